// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_block_writer.h: one CAVLC residual block (residual_block_cavlc) and the level/run analysis kernel
#ifndef ZORVAN_ENCODER_CAVLC_BLOCK_WRITER_H
#define ZORVAN_ENCODER_CAVLC_BLOCK_WRITER_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "encoder/function_table.h"

namespace QuelEnc {

/// The level/run analysis kernel (PCavlcParamCalFunc of the function table): pLevels holds
/// iEndIdx + 1 levels in scan order (iEndIdx 15 for a block with DC, 14 for an AC block, 3 for
/// chroma DC). Scanning from iEndIdx down to 0 it writes the non-zero levels into pLevel highest
/// frequency first, and into pRun[i] the number of zeros between pLevel[i] and the next lower
/// non-zero level (or the start of the block); *pTotalCoeff receives the number of non-zero levels.
/// Returns total_zeros (the zeros below the highest non-zero level). pLevel and pRun have room for
/// 16 entries; no alignment is required and the outputs do not alias the input.
int32_t CavlcParamCal_c(int16_t* pLevels, uint8_t* pRun, int16_t* pLevel, int32_t* pTotalCoeff, int32_t iEndIdx);
/// The level/run analysis kernel the CPU flags allow (CavlcParamCal_c with no flags).
PCavlcParamCalFunc QuelGetCavlcParamCalFunc(uint32_t uiCpuFlag);

/// Block category of a chroma DC block (selects the 2x2 total_zeros table).
const int32_t kiCavlcChromaDcCat = 3;
/// nC value that selects the chroma DC coeff_token table.
const int32_t kiCavlcChromaDcNc = 17;
/// Room a block needs in the output buffer, in bytes: 16 escaped levels with their tokens, runs and
/// the writer's 4-byte stores.
const int32_t kiCavlcMaxBlockBytes = 96;

/// Writes residual_block_cavlc (H.264 7.3.5.3.2, 9.2) of one block of scanned levels: iEndIdx as
/// in CavlcParamCal_c; bHasCoeffs false writes the coeff_token of an empty block without looking
/// at the levels; iBlockCat kiCavlcChromaDcCat selects the 2x2 total_zeros table; iNc is the
/// context value 0..16 or kiCavlcChromaDcNc. Returns 0, or ENC_RESULT_VLC_OVERFLOW (64) when a
/// level is too large for the escape code or when fewer than kiCavlcMaxBlockBytes bytes are left
/// before pBs->pBufEnd; then nothing is written.
int32_t WriteBlockResidualCavlc(PCavlcParamCalFunc pfnCavlcParamCal, int16_t* pLevels, int32_t iEndIdx, bool bHasCoeffs,
                                int32_t iBlockCat, int32_t iNc, TagBitStringAux* pBs);

}  // namespace QuelEnc

#endif
