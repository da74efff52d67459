// Zorvan. Licensed under the BSD 2-Clause licence.
// nal_encap.h: NAL units: opening and closing them over a staging writer, encapsulation with start code, header
// and emulation prevention, prefix and filler NAL units
#ifndef ZORVAN_ENCODER_NAL_ENCAP_H
#define ZORVAN_ENCODER_NAL_ENCAP_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "encoder/parameter_sets.h"
#include "encoder/slice.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// nal_unit_type values the encoder writes.
enum EQuelNalUnitType : int32_t {
  NAL_UNIT_CODED_SLICE = 1,
  NAL_UNIT_CODED_SLICE_IDR = 5,
  NAL_UNIT_SEI = 6,
  NAL_UNIT_SPS = 7,
  NAL_UNIT_PPS = 8,
  NAL_UNIT_FILLER_DATA = 12,
  NAL_UNIT_PREFIX = 14,
  NAL_UNIT_SUBSET_SPS = 15,
  NAL_UNIT_CODED_SLICE_EXT = 20
};

/// nal_ref_idc values.
enum EQuelNalRefIdc : int32_t { NRI_PRI_LOWEST = 0, NRI_PRI_LOW = 1, NRI_PRI_HIGH = 2, NRI_PRI_HIGHEST = 3 };

/// Start code and header bytes of a plain NAL unit, and of a prefix or scalable-slice NAL unit.
const int32_t kiNalHeaderBytes = 5;
const int32_t kiNalHeaderExtBytes = 8;

/// Bytes QuelEncodeNal needs for a payload of iPayloadSize bytes of nal_unit_type iNalType: the
/// header and every payload byte grown by emulation prevention in the worst case.
int32_t QuelNalEncapsulatedMaxSize(int32_t iNalType, int32_t iPayloadSize);

/// Opens the next NAL unit of the context's output record at the writer's (byte-aligned) position.
/// 0, or ENC_RESULT_MEM_OVERFLOW (32) when the NAL list is full.
int32_t QuelLoadNal(SQuelEncoderOutput* pOut, int32_t iNalType, int32_t iNalRefIdc);
/// Closes the NAL unit opened last: its payload ends at the writer's byte position. 0, or 32 when
/// none is open.
int32_t QuelUnloadNal(SQuelEncoderOutput* pOut);
/// The same over a slice's own buffer (at most two NAL units: prefix and slice).
int32_t QuelLoadNalForSlice(TagQuelSliceBs* pSliceBs, int32_t iNalType, int32_t iNalRefIdc);
int32_t QuelUnloadNalForSlice(TagQuelSliceBs* pSliceBs);

/// Encapsulates one NAL unit into pDst: start code 00 00 00 01, the header byte (and for types 14
/// and 20 the three SVC extension bytes from the TagNalUnitHeaderExt at pNalHeaderExt), then the
/// payload with emulation prevention (H.264 7.4.1). *pDstLen receives the bytes written. 0, or 1
/// when iDstBufferLen is below QuelNalEncapsulatedMaxSize (nothing is written).
int32_t QuelEncodeNal(TagQuelNalRaw* pRawNal, void* pNalHeaderExt, int32_t iDstBufferLen, void* pDst, int32_t* pDstLen);

/// Closes the NAL unit opened last in the context's output record and encapsulates it at the frame
/// buffer's write position (pNalHeaderExt for types 14 and 20), which advances; iSize receives its
/// size. 0, 32 when no unit is open, or 1 when the frame buffer is full.
int32_t QuelUnloadNalIntoFrame(TagQuelEncCtx* pCtx, void* pNalHeaderExt, int32_t& iSize);

/// prefix_nal_unit_svc payload for a NAL unit with iNalRefIdc > 0: store_ref_base_pic_flag 0,
/// additional_prefix_nal_unit_extension_flag 0 and the trailing bits. Returns 0.
int32_t QuelWriteSVCPrefixNal(TagBitStringAux* pBs, int32_t iNalRefIdc, bool bIdrFlag);

/// A prefix NAL unit for the current layer's slices into the frame buffer: its length goes to
/// pLayerBsInfo->pNalLengths[*pNalIdxInLayer], the NAL index and *pLayerSize grow, the frame
/// buffer's write position advances; iPayloadSize receives its size. 0 or the NAL layer's code.
int32_t AddPrefixNal(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, int32_t* pNalIdxInLayer, int32_t* pLayerSize,
                     int32_t eNalType, int32_t eNalRefIdc, int32_t& iPayloadSize);

/// A filler-data NAL unit of iLen 0xFF bytes into the frame buffer; iSize receives its size.
/// 0, ENC_RESULT_MEM_OVERFLOW (32) when the staging buffer or the NAL list is full, or 1.
int32_t WritePadding(TagQuelEncCtx* pCtx, int32_t iLen, int32_t& iSize);

}  // namespace QuelEnc

#endif
