// Zorvan. Licensed under the BSD 2-Clause licence.
// mt_resource.h: building and releasing the thread resources and the task manager of slice-parallel coding
#ifndef ZORVAN_ENCODER_MT_RESOURCE_H
#define ZORVAN_ENCODER_MT_RESOURCE_H

#include <stdint.h>

#include "encoder/param_svc.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// The thread resources of a context coded on two or more threads: the record ("SSliceThreading"), its locks
/// and free-slot semaphore, the task manager (on the worker pool), min(4, pool threads) zeroed staging buffers of
/// iFrameBufferSize bytes and the context's coding-error lock. 0, or 1 on a missing argument or any failure
/// (what was made stays recorded for ReleaseMtResource).
int32_t RequestMtResource(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pParam, int32_t iFrameBufferSize,
                          int32_t iCountBsLen, bool bDynamicSlice);
/// Deletes the task manager (its tasks and its pool reference), frees the staging buffers and the record and
/// destroys the locks. A context without thread resources is left alone.
void ReleaseMtResource(TagQuelEncCtx** ppCtx);

}  // namespace QuelEnc

#endif
