// Zorvan. Licensed under the BSD 2-Clause licence.
// error_con.h: error concealment of pictures with missing macroblocks (frame copy, co-located copy,
// motion-compensated copy) and the completeness bookkeeping of concealed references
#ifndef ZORVAN_DECODER_ERROR_CON_H
#define ZORVAN_DECODER_ERROR_CON_H

#include <stdint.h>

#include "common/status.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagMCRefMember;
struct SPicture;

/// Binds the concealment copy kernels (16x16 luma, 8x8 chroma) for the configured method and clears
/// the output freeze for methods 2, 4 and 6. Methods 0, 1 and 3 bind nothing. Call when a context is
/// configured and whenever the method changes.
void InitErrorCon(TagQuelDecoderContext* pCtx);

/// True when at least one macroblock of the current picture is not flagged as decoded correctly
/// (false when the active SPS or the layer arrays are missing).
bool NeedErrorCon(TagQuelDecoderContext* pCtx);

/// Conceals the current picture by the configured method and marks it: DS_DATA_CONCEALED in the
/// running state and bComplete cleared. Method 0 only sets DS_BITSTREAM_ERROR.
void ImplementErrorCon(TagQuelDecoderContext* pCtx);

/// Methods 1 and 3: the whole picture becomes a copy of the previous decoded picture (grey for
/// method 1 on an IDR picture, or without a usable previous picture).
void DoErrorConFrameCopy(TagQuelDecoderContext* pCtx);
/// Methods 2, 4 and 5: every missing macroblock is copied from the co-located one of the previous
/// picture (grey for method 2 on an IDR picture, or without a usable previous picture).
void DoErrorConSliceCopy(TagQuelDecoderContext* pCtx);
/// Methods 6 and 7: every missing macroblock is predicted from the previous picture with the
/// average list-0 vector of the correctly decoded macroblocks (GetAvilInfoFromCorrectMb first).
void DoErrorConSliceMVCopy(TagQuelDecoderContext* pCtx);
/// Fills iConcealMvs and pConcealRefs from the correctly decoded inter macroblocks of the current
/// picture: per list-0 reference index the truncated mean vector and the picture it names.
void GetAvilInfoFromCorrectMb(TagQuelDecoderContext* pCtx);
/// One macroblock of the motion-compensated copy: prediction from pMCRefMem's source planes into
/// pCur at macroblock (iMbX, iMbY). iUnused is not read.
void DoMbECMvCopy(TagQuelDecoderContext* pCtx, SPicture* pCur, SPicture* pPrev, int32_t iMbX, int32_t iMbY,
                  TagMCRefMember* pMCRefMem, int32_t iUnused = 0);

/// The access unit driver's step for a finished picture with missing macroblocks (concealment on):
/// deblocks the decoded macroblocks, conceals the rest by the configured method and counts the picture
/// as fully reconstructed. Returns false (nothing done) when there is nothing to conceal or the
/// picture's size does not fit the layer arrays.
bool ConcealIncompletePicture(TagQuelDecoderContext* pCtx);

/// Marks the current (concealed) picture as a reference and, when that succeeds, extends its borders.
/// Returns the marking result.
QuelCommon::QuelStatus MarkECFrameAsRef(TagQuelDecoderContext* pCtx);

/// Whether every picture that the inter macroblocks of the current slice predict from (lists 0 and
/// 1) is complete. Walks the slice's macroblocks in slice order (the slice-group map with FMO) and
/// stops at the first macroblock that names an incomplete picture.
bool CheckRefPicturesComplete(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
