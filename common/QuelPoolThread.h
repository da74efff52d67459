// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelPoolThread.h: a thread of its own taken from the process-wide worker pool (the decoder's frame workers):
// start on a procedure and argument, join
#ifndef ZORVAN_COMMON_QUEL_POOL_THREAD_H
#define ZORVAN_COMMON_QUEL_POOL_THREAD_H

#include <stdint.h>

#include "common/QuelThreadLib.h"

namespace QuelCommon {

struct TagPoolThread;
/// A running worker: null when none.
typedef TagPoolThread* SDecThread;

/// Runs pRoutine(pArg) on a dedicated thread of the worker pool (the pool is referenced until the join). 0, or
/// 1 when the pool, the record or the thread cannot be made (*pThread is then null).
int32_t ThreadCreate(SDecThread* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg);
/// Waits until the procedure has returned and gives the thread and the pool reference back. 0, or 1 for a null
/// handle.
int32_t ThreadWait(SDecThread hThread);

}  // namespace QuelCommon

#endif
