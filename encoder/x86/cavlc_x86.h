// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_x86.h: prototypes of the vectorised CAVLC level/run analysis
#ifndef ZORVAN_ENCODER_X86_CAVLC_X86_H
#define ZORVAN_ENCODER_X86_CAVLC_X86_H

#include <stdint.h>

namespace QuelEnc {

/// Same contract and results as CavlcParamCal_c of encoder/cavlc_block_writer.h: reads only pLevels[0 .. iEndIdx].
int32_t CavlcParamCal_sse2(int16_t* pLevels, uint8_t* pRun, int16_t* pLevel, int32_t* pTotalCoeff, int32_t iEndIdx);

}  // namespace QuelEnc

#endif
