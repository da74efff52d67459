// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_output.h: parameter sets as NAL units in the frame output (at IDR pictures and on request)
#ifndef ZORVAN_ENCODER_PARASET_OUTPUT_H
#define ZORVAN_ENCODER_PARASET_OUTPUT_H

#include <stdint.h>

#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// SPS iIdx of the context as one NAL unit at the frame buffer's write position, which advances;
/// iSize receives its size (start code included). 0, ENC_RESULT_MEM_OVERFLOW (32) when the
/// staging buffer or the NAL list is full, or 1 when the frame buffer is.
int32_t QuelWriteOneSPS(TagQuelEncCtx* pCtx, int32_t iIdx, int32_t& iSize);
/// PPS iIdx, as QuelWriteOneSPS.
int32_t QuelWriteOnePPS(TagQuelEncCtx* pCtx, int32_t iIdx, int32_t& iSize);
/// Subset SPS iIdx, as QuelWriteOneSPS.
int32_t QuelWriteOneSubsetSPS(TagQuelEncCtx* pCtx, int32_t iIdx, int32_t& iSize);

/// All sets of the context in the order SPS, subset SPS, PPS; their lengths go to pNalLen (room
/// for MAX_NAL_UNITS_IN_LAYER), their count to *pNumNal and their bytes to *pTotalSize.
/// 0, ENC_RESULT_UNEXPECTED (4) for a null argument, or the first NAL write's code.
int32_t QuelWriteParameterSets(TagQuelEncCtx* pCtx, int32_t* pNalLen, int32_t* pNumNal, int32_t* pTotalSize);

/// The sets of an IDR access unit into the output layers. On entry pLayerBsInfo->pBsBuf is the
/// frame buffer's write position and pLayerBsInfo->pNalLengths the next free length entry; each
/// layer made is filled (kind 0, frame type IDR, its NAL count), the next layer record is prepared
/// (its pBsBuf and pNalLengths), pLayerBsInfo and iLayerNum advance and iFrameSize grows.
/// Scalable stream: all sets in one layer, then every layer's idr_pic_id increments.
int32_t WriteSsvcParaset(TagQuelEncCtx* pCtx, int32_t iSpatialNum, SLayerBSInfo*& pLayerBsInfo, int32_t& iLayerNum,
                         int32_t& iFrameSize);
/// Simulcast, non-listing strategies: SPS iIdx in one layer, PPS iIdx in another.
int32_t WriteSavcParaset(TagQuelEncCtx* pCtx, int32_t iIdx, SLayerBSInfo*& pLayerBsInfo, int32_t& iLayerNum,
                         int32_t& iFrameSize);
/// Listing strategies: every layer's idr_pic_id increments; all SPS and subset SPS in use in one
/// layer, then all PPS in use in another.
int32_t WriteSavcParaset_Listing(TagQuelEncCtx* pCtx, int32_t iSpatialNum, SLayerBSInfo*& pLayerBsInfo,
                                 int32_t& iLayerNum, int32_t& iFrameSize);

/// The public request: all current sets into layer 0 of *pFbi (the output writer and the frame
/// buffer start again). 0, ENC_RESULT_UNEXPECTED (4) without a context or record, or the
/// NAL layer's code (then the record holds no layer).
int32_t QuelEncoderEncodeParameterSets(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi);

}  // namespace QuelEnc

#endif
