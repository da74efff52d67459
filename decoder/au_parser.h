// Zorvan. Licensed under the BSD 2-Clause licence.
// au_parser.h: byte-stream scan, NAL headers and routing, raw and parse-only buffers, the NAL list
#ifndef ZORVAN_DECODER_AU_PARSER_H
#define ZORVAN_DECODER_AU_PARSER_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/dec_bit_reader.h"
#include "decoder/decoder_context.h"

namespace QuelDec {


/// The byte-stream decoder run by every decoding call: scans kpSrc (Annex B) into NAL units,
/// routes them and decodes every access unit that completes. Returns the running state.
int32_t QuelDecodeBs(TagQuelDecoderContext* pCtx, const uint8_t* kpSrc, int32_t iSrcLen, uint8_t** ppDst,
                     SBufferInfo* pDstBufInfo, SParserBsInfo* pDstBsInfo);

/// Pointer just past the first start code (two or more zero bytes then 0x01) of kpBuf, and the
/// number of bytes up to there; null when there is none.
const uint8_t* DetectStartCodePrefix(const uint8_t* kpBuf, int32_t* pOffset, int32_t iBufSize);

/// Header and routing of one NAL unit copied to the raw buffer (emulation bytes removed). Returns
/// the payload after its header, or null when the unit was dropped.
uint8_t* ParseNalHeader(TagQuelDecoderContext* pCtx, TagNalUnitHeader* pNalUnitHeader, uint8_t* pNal,
                        int32_t iNalSize, const uint8_t* pSrcNal, int32_t iSrcNalLen, int32_t* pConsumedBytes);
QuelCommon::QuelStatus ParseNonVclNal(TagQuelDecoderContext* pCtx, uint8_t* pRbsp, int32_t iRbspLen, const uint8_t* pSrcNal,
                       int32_t iSrcNalLen);
QuelCommon::QuelStatus ParseSei(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs);
QuelCommon::QuelStatus ParsePrefixNalUnit(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs);
void DecodeNalHeaderExt(TagNalUnit* pNal, const uint8_t* kpSrc);
void PrefetchNalHeaderExtSyntax(TagQuelDecoderContext* pCtx, TagNalUnit* pNal, const TagPrefixNalUnit* kpPrefix);

/// Access-unit boundary rules (7.4.1.2.4); true when cur starts a new access unit.
bool CheckAccessUnitBoundary(TagQuelDecoderContext* pCtx, const TagNalUnit* kpCurNal, const TagNalUnit* kpLastNal,
                             const TagSps* kpSps);
/// The extended rule between the last decoded picture's headers and a new slice.
/// True when kpCur starts at the first macroblock of an earlier slice of the same layer in the pending
/// access unit: a repeated slice, which begins another picture (no picture holds two slices starting at
/// one macroblock).
bool RepeatsSliceStart(const TagAccessUnits* kpAu, const TagNalUnit* kpCur);
bool CheckAccessUnitBoundaryExt(const TagNalUnitHeaderExt* kpLastNalHdrExt,
                                const TagNalUnitHeaderExt* kpCurNalHeaderExt, const TagSliceHeaders* kpLastSliceHeader,
                                const TagSliceHeaders* kpCurSliceHeader);
bool CheckNextAuNewSeq(TagQuelDecoderContext* pCtx, const TagNalUnit* kpCurNal, const TagSps* kpSps);

// Buffers.
QuelCommon::QuelStatus InitBsBuffer(TagQuelDecoderContext* pCtx);
QuelCommon::QuelStatus ExpandBsBuffer(TagQuelDecoderContext* pCtx, int32_t iSize);
QuelCommon::QuelStatus ExpandBsLenBuffer(TagQuelDecoderContext* pCtx, int32_t iCount);
/// Size check of one call's input: 0, or nonzero when it exceeds the access-unit limit (0x4 set)
/// or the buffer could not grow.
QuelCommon::QuelStatus CheckBsBuffer(TagQuelDecoderContext* pCtx, int32_t iSize);
QuelCommon::QuelStatus QuelInitStaticMemory(TagQuelDecoderContext* pCtx);
void QuelFreeStaticMemory(TagQuelDecoderContext* pCtx);

// NAL list.
QuelCommon::QuelStatus MemInitNalList(TagAccessUnits** ppAu, uint32_t uiCount, QuelCommon::CMemoryAlign* pMa);
int32_t MemFreeNalList(TagAccessUnits** ppAu, QuelCommon::CMemoryAlign* pMa);
QuelCommon::QuelStatus ExpandNalUnitList(TagAccessUnits** ppAu, int32_t iOrgSize, int32_t iExpSize, QuelCommon::CMemoryAlign* pMa);
TagNalUnit* MemGetNextNal(TagAccessUnits** ppAu, QuelCommon::CMemoryAlign* pMa);
/// Drops the last unit of the list.
void ForceClearCurrentNal(TagAccessUnits* pAu);
void ResetCurrentAccessUnit(TagQuelDecoderContext* pCtx);
void ForceResetCurrentAccessUnit(TagAccessUnits* pAu);

/// Bit length of a payload: bytes x 8 minus the zero bits after the stop bit of its last byte.
int32_t RbspBitLength(const uint8_t* kpBuf, int32_t iLen);

}  // namespace QuelDec

#endif
