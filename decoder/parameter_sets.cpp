// Zorvan. Licensed under the BSD 2-Clause licence.
// parameter_sets.cpp: SPS, subset SPS, PPS and VUI parsing, level limits, scaling lists, storage rules
#include "decoder/parameter_sets.h"

#include <string.h>

#include "common/memory_align.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/decoder_context.h"

namespace QuelDec {

// Tables 7-3 and 7-4 in raster order (generated from the shared table files).
const uint8_t g_kuiDequantScaling4x4Default[2][16] = {
    {6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42},
    {10, 14, 20, 24, 14, 20, 24, 27, 20, 24, 27, 30, 24, 27, 30, 34}};
// Row 0 is the intra list and row 1 the inter list. ParseScalingList picks the row with k & 1,
// because the 8x8 lists alternate between intra and inter in the syntax. Being in raster order
// already, a row is copied as it is, while lists read from the stream go through the zig-zag scan
// first.
const uint8_t g_kuiDequantScaling8x8Default[2][64] = {
    {6,  10, 13, 16, 18, 23, 25, 27, 10, 11, 16, 18, 23, 25, 27, 29, 13, 16, 18, 23, 25, 27,
     29, 31, 16, 18, 23, 25, 27, 29, 31, 33, 18, 23, 25, 27, 29, 31, 33, 36, 23, 25, 27, 29,
     31, 33, 36, 38, 25, 27, 29, 31, 33, 36, 38, 40, 27, 29, 31, 33, 36, 38, 40, 42},
    {9,  13, 15, 17, 19, 21, 22, 24, 13, 13, 17, 19, 21, 22, 24, 25, 15, 17, 19, 21, 22, 24,
     25, 27, 17, 19, 21, 22, 24, 25, 27, 28, 19, 21, 22, 24, 25, 27, 28, 30, 21, 22, 24, 25,
     27, 28, 30, 32, 22, 24, 25, 27, 28, 30, 32, 33, 24, 25, 27, 28, 30, 32, 33, 35}};

namespace {

// Zig-zag scans (Tables 8-12, 8-13, frame): scan position -> raster index. Scaling lists are
// always mapped with these.
const uint8_t kuiZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const uint8_t kuiZigzag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// H.264 Table E-1: sample aspect ratio per aspect_ratio_idc 0..16.
const uint16_t kuiSarTable[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                     {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                     {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

// Handed to the read macros as the error for a failed read. kiErrSps and kiErrPps have the same
// value, so the code alone does not tell an SPS failure from a PPS failure; the VUI has a value of
// its own.
const int32_t kiErrSps = GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_ACCESS);
const int32_t kiErrVui = GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_VUI);
const int32_t kiErrPps = GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_ACCESS);

inline TagLogContext* LogCtx(TagQuelDecoderContext* pCtx) { return &pCtx->sLogCtx; }

// 83 and 86 are the scalable profiles; ParseSps accepts them in a plain SPS as well as in a subset
// SPS. A new profile added here must also be considered in the ParseSps test that decides whether
// the chroma format, bit depth and scaling fields are present.
bool IsSupportedProfile(uint32_t uiProfile) {
  return uiProfile == 66 || uiProfile == 77 || uiProfile == 83 || uiProfile == 86 || uiProfile == 88 ||
         uiProfile == 100;
}

// Reads one scaling list (7.3.2.1.1.1) into raster order; *pUseDefault tells the caller to take the
// default list instead.
int32_t ReadOneScalingList(TagBitStringAux* pBs, uint8_t* pList, int32_t iSize, bool* pUseDefault) {
  // The scan follows from the list size: 16 selects the 4x4 scan, and other sizes are taken as
  // 8x8.
  const uint8_t* kpScan = iSize == 16 ? kuiZigzag4x4 : kuiZigzag8x8;
  // Both start at 8, the predictor the standard gives for the first entry. iLast is the last value
  // stored, and iNext becomes 0 when the rest of the list is no longer coded.
  int32_t iLast = 8, iNext = 8;
  *pUseDefault = false;
  for (int32_t j = 0; j < iSize; j++) {
    if (iNext != 0) {
      int32_t iDelta;
      QUEL_READ_SE(pBs, iDelta, GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SCALING_LIST));
      // The bound keeps the sum below from going negative, since iLast + iDelta + 256 is then at
      // least 128.
      if (iDelta < -128 || iDelta > 127)
        return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SCALING_LIST);
      // The value wraps modulo 256: with iLast 8 a delta of -10 gives 254, and with iLast 200 a
      // delta of 127 gives 71.
      iNext = (iLast + iDelta + 256) % 256;
      // A zero in the very first position means "use the default list". pList has not been written
      // at this point, so the caller has to fill it.
      if (j == 0 && iNext == 0) {
        *pUseDefault = true;
        return 0;
      }
    }
    // After a zero at a later position the last value repeats to the end without further reads. If
    // entry 2 is 20 and the next delta is -20, entries 3 to 15 of a 4x4 list all become 20.
    pList[kpScan[j]] = static_cast<uint8_t>(iNext == 0 ? iLast : iNext);
    iLast = pList[kpScan[j]];
  }
  return 0;
}

// Writes bits MSB first into a small RBSP buffer (parse-only rewrite of a subset SPS).
struct TagBitWriter {
  // The buffer belongs to the caller and receives the raw payload, without emulation prevention
  // bytes.
  uint8_t* pBuf;
  // Capacity in bytes, whereas iBitPos counts bits.
  int32_t iCap;
  int32_t iBitPos;
  // Set once and not cleared by the writing functions, so a caller can issue a whole series of
  // writes and test it a single time at the end.
  bool bOverflow;
};

// Writes the low n bits of uiValue, highest first; n of 0 writes nothing. On overflow iBitPos
// stays where it is, so later writes stop at the same check and the buffer end is not passed.
void PutBits(TagBitWriter* pW, uint32_t uiValue, int32_t n) {
  for (int32_t i = n - 1; i >= 0; i--) {
    const int32_t iByte = pW->iBitPos >> 3;
    if (iByte >= pW->iCap) {
      pW->bOverflow = true;
      return;
    }
    // Each byte is cleared when its first bit is written, so the bits can be ORed in whatever the
    // buffer held before.
    if ((pW->iBitPos & 7) == 0) pW->pBuf[iByte] = 0;
    if ((uiValue >> i) & 1) pW->pBuf[iByte] |= static_cast<uint8_t>(0x80 >> (pW->iBitPos & 7));
    pW->iBitPos++;
  }
}

// Exp-Golomb code: iLen zero bits, then value + 1 in iLen + 1 bits. For 3, v is 4 and iLen is 2,
// which gives 00 followed by 100.
void PutUe(TagBitWriter* pW, uint32_t uiValue) {
  // 64 bits are needed because 0xFFFFFFFF + 1 is 2^32, which would wrap to 0 in 32 bits.
  const uint64_t v = static_cast<uint64_t>(uiValue) + 1;
  int32_t iLen = 0;
  while ((v >> iLen) > 1) iLen++;
  PutBits(pW, 0, iLen);
  // PutBits takes at most 32 bits at a time. The top part is written separately when the code has
  // 33 bits, which happens just for the value 0xFFFFFFFF; otherwise the count is 0.
  PutBits(pW, static_cast<uint32_t>(v >> 32), iLen + 1 > 32 ? iLen + 1 - 32 : 0);
  PutBits(pW, static_cast<uint32_t>(v), iLen + 1 > 32 ? 32 : iLen + 1);
}

// Maps signed values onto unsigned codes in the order 0, 1, -1, 2, -2: 1 becomes 1, -1 becomes 2,
// 2 becomes 3. The 64-bit copy keeps the doubling from overflowing.
void PutSe(TagBitWriter* pW, int32_t iValue) {
  const int64_t v = iValue;
  PutUe(pW, static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

// Parse-only copy of a parameter set as received: four-byte start code, the unit without trailing
// zero bytes. Fails when it does not fit the record.
int32_t StoreParamSetCopy(TagParamSetBsInfo* pInfo, int32_t iId, const uint8_t* kpSrc, int32_t iLen) {
  while (iLen > 0 && kpSrc[iLen - 1] == 0) iLen--;
  // The check comes before the first write, so a unit that is empty after trimming, or too long
  // with its start code, leaves the earlier record intact. A non-zero return means failure.
  if (iLen <= 0 || iLen + 4 > SPS_PPS_BS_SIZE) return 1;
  pInfo->pBsBuf[0] = pInfo->pBsBuf[1] = pInfo->pBsBuf[2] = 0;
  pInfo->pBsBuf[3] = 1;
  memcpy(pInfo->pBsBuf + 4, kpSrc, iLen);
  pInfo->iBsLen = iLen + 4;
  pInfo->iId = iId;
  return 0;
}

// Parse-only rewrite of a subset SPS as a plain Main-profile SPS (the scalable layer is re-emitted
// as a single-layer stream).
int32_t RewriteSubsetSpsForParseOnly(TagQuelDecoderContext* pCtx, const TagSps* kpSps, TagParamSetBsInfo* pInfo) {
  // The set is first written as plain bits into this buffer and then escaped into pInfo, because
  // emulation prevention works on whole bytes and can lengthen the data.
  uint8_t* pTmp = static_cast<uint8_t*>(pCtx->pAllocator->QuelMallocz(SPS_PPS_BS_SIZE, "Temp buffer for parse only usage."));
  if (!pTmp) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "sps buffer alloc failed for parse only!");
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_OUT_OF_MEMORY);
  }
  TagBitWriter sW = {pTmp, SPS_PPS_BS_SIZE, 0, false};
  // NAL header of an ordinary SPS: nal_ref_idc 3 and nal_unit_type 7, in place of the subset SPS
  // type 15.
  PutBits(&sW, 0x67, 8);
  // Main profile. Its SPS has no chroma format, bit depth or scaling fields, so the level and the
  // id are followed directly by log2_max_frame_num_minus4.
  PutBits(&sW, 77, 8);
  PutBits(&sW, kpSps->bConstraintSet0Flag, 1);
  PutBits(&sW, kpSps->bConstraintSet1Flag, 1);
  PutBits(&sW, kpSps->bConstraintSet2Flag, 1);
  PutBits(&sW, kpSps->bConstraintSet3Flag, 1);
  // Fills the constraint byte up to eight bits after the four flags.
  PutBits(&sW, 0, 4);
  PutBits(&sW, kpSps->uiLevelIdc, 8);
  PutUe(&sW, kpSps->iSpsId);
  // ParseSps stores the value with 4 already added, so it is taken off again here; the POC LSB
  // length below and the sizes minus 1 are turned back in the same way.
  PutUe(&sW, kpSps->uiLog2MaxFrameNum - 4);
  PutUe(&sW, kpSps->uiPocType);
  if (kpSps->uiPocType == 0) {
    PutUe(&sW, kpSps->iLog2MaxPocLsb - 4);
  } else if (kpSps->uiPocType == 1) {
    PutBits(&sW, kpSps->bDeltaPicOrderAlwaysZeroFlag, 1);
    PutSe(&sW, kpSps->iOffsetForNonRefPic);
    PutSe(&sW, kpSps->iOffsetForTopToBottomField);
    PutUe(&sW, kpSps->iNumRefFramesInPocCycle);
    for (int32_t i = 0; i < kpSps->iNumRefFramesInPocCycle; i++) PutSe(&sW, kpSps->iOffsetForRefFrame[i]);
  }
  PutUe(&sW, kpSps->iNumRefFrames);
  PutBits(&sW, kpSps->bGapsInFrameNumValueAllowedFlag, 1);
  PutUe(&sW, kpSps->iMbWidth - 1);
  // The syntax counts map units. ParseSps refuses sets with frame_mbs_only_flag 0, so a map unit
  // row is one macroblock row and the frame height can be written directly.
  PutUe(&sW, kpSps->iMbHeight - 1);
  PutBits(&sW, kpSps->bFrameMbsOnlyFlag, 1);
  if (!kpSps->bFrameMbsOnlyFlag) PutBits(&sW, kpSps->bMbaffFlag, 1);
  PutBits(&sW, kpSps->bDirect8x8InferenceFlag, 1);
  PutBits(&sW, kpSps->bFrameCroppingFlag, 1);
  if (kpSps->bFrameCroppingFlag) {
    PutUe(&sW, kpSps->uiFrameCropLeftOffset);
    PutUe(&sW, kpSps->uiFrameCropRightOffset);
    PutUe(&sW, kpSps->uiFrameCropTopOffset);
    PutUe(&sW, kpSps->uiFrameCropBottomOffset);
  }
  // A VUI in the received set is not carried over.
  PutBits(&sW, 0, 1);  // vui_parameters_present_flag
  PutBits(&sW, 1, 1);  // rbsp_stop_one_bit
  while (sW.iBitPos & 7) PutBits(&sW, 0, 1);
  int32_t iRet = 0;
  // Tested once for all the writes above. iBsLen and iId are set just on success, and the
  // temporary buffer is released on either path.
  if (sW.bOverflow) {
    iRet = GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_PARSE_ONLY_TOO_LARGE);
  } else {
    pInfo->pBsBuf[0] = pInfo->pBsBuf[1] = pInfo->pBsBuf[2] = 0;
    pInfo->pBsBuf[3] = 1;
    // The NAL header is passed through as well; 0x67 is non-zero and therefore does not affect the
    // escaping. The capacity leaves out the four start code bytes, which must stay unescaped.
    const int32_t iWritten = RBSP2EBSP(pInfo->pBsBuf + 4, SPS_PPS_BS_SIZE - 4, pTmp, sW.iBitPos >> 3);
    if (iWritten < 0) {
      iRet = GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_PARSE_ONLY_TOO_LARGE);
    } else {
      pInfo->iBsLen = iWritten + 4;
      pInfo->iId = kpSps->iSpsId;
    }
  }
  pCtx->pAllocator->QuelFree(pTmp, "Temp buffer for parse only usage.");
  return iRet;
}

// An SPS and a subset SPS may share an id, so the id alone is not enough: units of the slice
// extension type count as users of the subset table, the others as users of the plain table. No
// list, or an empty one, means no user.
bool AnyListUnitUsesSps(TagQuelDecoderContext* pCtx, int32_t iSpsId, bool bSubset) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (!pAu) return false;
  for (uint32_t i = 0; i < pAu->uiListUnitCount; i++) {
    const TagNalUnit* kpNal = pAu->pUnits[i];
    const bool bExt = kpNal->sNalHeaderExt.sNalUnitHeader.eNalUnitType == NAL_UNIT_CODED_SLICE_EXT;
    if (bExt == bSubset && kpNal->sSliceHeader.iSpsId == iSpsId) return true;
  }
  return false;
}

// Unlike the SPS check this one ignores the unit type, because plain and extension slices refer to
// the same PPS table.
bool AnyListUnitUsesPps(TagQuelDecoderContext* pCtx, int32_t iPpsId) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (!pAu) return false;
  for (uint32_t i = 0; i < pAu->uiListUnitCount; i++) {
    if (pAu->pUnits[i]->sSliceHeader.iPpsId == iPpsId) return true;
  }
  return false;
}

// Makes the last unit of the list the end of the pending access unit.
void ClosePendingAccessUnit(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (pAu && pAu->uiListUnitCount > 0) {
    // uiAuLast is an index, not a count: with three units waiting it becomes 2. An empty list is
    // left alone, which also keeps the subtraction from wrapping below zero.
    pAu->uiAuLast = pAu->uiListUnitCount - 1;
    pCtx->bAuComplete = true;
  }
}

// Storing rule of a parsed SPS or subset SPS (the new set must not disturb a picture that uses the
// old one: it waits in the extra entry until the pending picture is done).
void StoreSps(TagQuelDecoderContext* pCtx, const TagSubsetSps& kNew, bool bSubset) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  const int32_t iId = kNew.sSps.iSpsId;
  if (bSubset) {
    TagSubsetSps* pEntry = &pT->sSubsetSpsBuffer[iId];
    // Even an active entry can be replaced at once: if no units wait and the current SPS has
    // another id, control falls through to the direct store at the end of the branch.
    if (CheckSpsActive(pCtx, &pEntry->sSps, true)) {
      // Repeated identical sets are common in streams. Returning here avoids ending an access unit
      // for a set that changes nothing.
      if (memcmp(pEntry, &kNew, sizeof(kNew)) == 0) return;
      // Units in the list were parsed against the old set. The new one is parked in the extra
      // entry at index MAX_SPS_COUNT, and the list is closed so that those units can be decoded
      // before the exchange.
      if (pCtx->pAccessUnitList && pCtx->pAccessUnitList->uiListUnitCount > 0) {
        pT->sSubsetSpsBuffer[MAX_SPS_COUNT] = kNew;
        pT->iOverwriteSubsetSpsId = iId;
        // iPendingOverwrites holds one bit per table: 0x1 for the PPS, 0x2 for the SPS and 0x4 for
        // the subset SPS. The matching id field tells which entry the parked set belongs to.
        pT->iPendingOverwrites |= 0x4;
        ClosePendingAccessUnit(pCtx);
        return;
      }
      // No units wait, but the current SPS has this id. The set is parked all the same; there is
      // no access unit to close.
      if (pCtx->pSps && pCtx->pSps->iSpsId == iId) {
        pT->sSubsetSpsBuffer[MAX_SPS_COUNT] = kNew;
        pT->iOverwriteSubsetSpsId = iId;
        pT->iPendingOverwrites |= 0x4;
        return;
      }
    }
    *pEntry = kNew;
    pT->bSubsetSpsPresent[iId] = true;
    pT->bAnySubsetSpsSeen = true;
    return;
  }
  // The same rule for the plain table, which compares and stores just the TagSps part of the
  // parsed set.
  TagSps* pEntry = &pT->sSpsBuffer[iId];
  if (CheckSpsActive(pCtx, pEntry, false)) {
    if (memcmp(pEntry, &kNew.sSps, sizeof(TagSps)) == 0) return;
    if (pCtx->pAccessUnitList && pCtx->pAccessUnitList->uiListUnitCount > 0) {
      pT->sSpsBuffer[MAX_SPS_COUNT] = kNew.sSps;
      pT->iOverwriteSpsId = iId;
      pT->iPendingOverwrites |= 0x2;
      ClosePendingAccessUnit(pCtx);
      return;
    }
    if (pCtx->pSps && pCtx->pSps->iSpsId == iId) {
      pT->sSpsBuffer[MAX_SPS_COUNT] = kNew.sSps;
      pT->iOverwriteSpsId = iId;
      pT->iPendingOverwrites |= 0x2;
      return;
    }
  }
  *pEntry = kNew.sSps;
  pT->bSpsPresent[iId] = true;
  pT->bAnySpsSeen = true;
}

}  // namespace

// Resets the flags and counters around the tables. The entries themselves, their present flags and
// the active layer pointers are not touched, so a caller that needs empty tables has to clear them
// separately.
void QuelDecoderSpsPpsDefaults(TagParamSetTables* pTables) {
  pTables->bPlainAvcOnly = true;
  pTables->bAnySpsSeen = pTables->bAnySubsetSpsSeen = pTables->bAnyPpsSeen = false;
  pTables->iSpsMissingRun = pTables->iPpsMissingRun = 0;
  // -1 lies outside the range of valid ids, so the first invalid id that arrives cannot match it.
  pTables->iLastInvalidPpsId = pTables->iLastInvalidSpsId = pTables->iLastInvalidSubsetSpsId = -1;
  pTables->iLastInvalidPpsIdCount = pTables->iLastInvalidSpsIdCount = pTables->iLastInvalidSubsetSpsIdCount = 0;
  pTables->iPendingOverwrites = 0;
}

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. A level that is not listed gives null, which ParseSps turns into an error.
const TagLevelLimits* GetLevelLimits(int32_t iLevelIdc, bool bConstraintSet3) {
  // Level 11 with constraint set 3 is looked up as level 1b, listed under 9: the frame limit is
  // then 99 macroblocks instead of 396.
  if (iLevelIdc == 11 && bConstraintSet3) iLevelIdc = 9;
  for (int32_t i = 0; i < LEVEL_NUMBER; i++) {
    if (g_ksLevelLimits[i].uiLevelIdc == iLevelIdc) return &g_ksLevelLimits[i];
  }
  return nullptr;
}

QuelCommon::QuelStatus ParseScalingList(const TagSps* kpSps, TagBitStringAux* pBs, bool bIsPps, bool bTransform8x8,
                         bool* pPresentFlags, uint8_t (*pLists4x4)[16], uint8_t (*pLists8x8)[64]) {
  const uint32_t uiChroma = kpSps ? kpSps->uiChromaFormatIdc : 1;
  int32_t iListCount = bIsPps ? 6 + (bTransform8x8 ? (uiChroma == 3 ? 6 : 2) : 0) : (uiChroma == 3 ? 12 : 8);
  // Rule B (the SPS's lists as fall-back) applies to a PPS whose SPS carries a matrix.
  const bool bRuleB = bIsPps && kpSps && kpSps->bSeqScalingMatrixPresentFlag;
  const uint8_t* kpFall4x4[2] = {bRuleB ? kpSps->iScalingList4x4[0] : g_kuiDequantScaling4x4Default[0],
                                 bRuleB ? kpSps->iScalingList4x4[3] : g_kuiDequantScaling4x4Default[1]};
  const uint8_t* kpFall8x8[2] = {bRuleB ? kpSps->iScalingList8x8[0] : g_kuiDequantScaling8x8Default[0],
                                 bRuleB ? kpSps->iScalingList8x8[1] : g_kuiDequantScaling8x8Default[1]};
  // Lists the PPS does not send keep the flat value (16).
  memset(pLists4x4, 16, 6 * 16);
  memset(pLists8x8, 16, 6 * 64);
  for (int32_t i = 0; i < 12; i++) pPresentFlags[i] = false;
  for (int32_t i = 0; i < iListCount; i++) {
    uint32_t uiFlag;
    QUEL_READ_FLAG(pBs, uiFlag, GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SCALING_LIST));
    pPresentFlags[i] = uiFlag != 0;
    if (i < 6) {
      if (uiFlag) {
        bool bDefault;
        int32_t iRet = ReadOneScalingList(pBs, pLists4x4[i], 16, &bDefault);
        if (iRet) return iRet;
        if (bDefault) memcpy(pLists4x4[i], g_kuiDequantScaling4x4Default[i < 3 ? 0 : 1], 16);
      } else if (i == 0 || i == 3) {
        memcpy(pLists4x4[i], kpFall4x4[i == 0 ? 0 : 1], 16);
      } else {
        memcpy(pLists4x4[i], pLists4x4[i - 1], 16);
      }
    } else {
      const int32_t k = i - 6;
      if (uiFlag) {
        bool bDefault;
        int32_t iRet = ReadOneScalingList(pBs, pLists8x8[k], 64, &bDefault);
        if (iRet) return iRet;
        if (bDefault) memcpy(pLists8x8[k], g_kuiDequantScaling8x8Default[k & 1], 64);
      } else if (k < 2) {
        memcpy(pLists8x8[k], kpFall8x8[k], 64);
      } else {
        memcpy(pLists8x8[k], pLists8x8[k - 2], 64);
      }
    }
  }
  // 8x8 lists that were not in the syntax at all still follow the fall-back of the first two.
  if (iListCount < 8) {
    memcpy(pLists8x8[0], kpFall8x8[0], 64);
    memcpy(pLists8x8[1], kpFall8x8[1], 64);
  }
  return 0;
}

namespace {

// hrd_parameters() (E.1.2): read and discarded, with the count checked before the loop.
int32_t SkipHrd(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs) {
  uint32_t uiCpbCnt, v;
  QUEL_READ_UE(pBs, uiCpbCnt, kiErrVui);
  // The syntax element is a count minus 1, so 31 stands for 32 entries and the loop below runs up
  // to and including uiCpbCnt.
  if (uiCpbCnt > 31) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax cpb_cnt_minus1 %u", uiCpbCnt);
    return kiErrVui;
  }
  // The values are dropped, but the reads have to match the syntax exactly, or the VUI fields that
  // follow would start at the wrong bit.
  QUEL_READ_BITS(pBs, 4, v, kiErrVui);
  QUEL_READ_BITS(pBs, 4, v, kiErrVui);
  for (uint32_t i = 0; i <= uiCpbCnt; i++) {
    QUEL_READ_UE(pBs, v, kiErrVui);
    QUEL_READ_UE(pBs, v, kiErrVui);
    QUEL_READ_FLAG(pBs, v, kiErrVui);
  }
  // Four fields of five bits each, skipped in a single read.
  QUEL_READ_BITS(pBs, 20, v, kiErrVui);
  return 0;
}

// pic_width_in_mbs_minus1 or pic_height_in_mbs_minus1 (7.4.2.1.1) plus one: refused beyond the
// decoder's size or when its square passes 8 x MaxFS of the highest level (A.3.1 f, g); beyond that
// of the signalled level it is only reported.
int32_t ReadSizeInMbs(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, const TagLevelLimits* kpLevel,
                      const TagLevelLimits* kpTop, const char* kpName, uint64_t* pSize) {
  uint32_t v;
  QUEL_READ_UE(pBs, v, kiErrSps);
  // Tested before 1 is added, so v + 1 cannot wrap in the assignment to n.
  if (v >= MAX_MB_SIZE) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "%s(%u) invalid!", kpName, v + 1);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_WIDTH_OR_HEIGHT);
  }
  const uint64_t n = v + 1;
  // Level 10 allows 99 macroblocks, so n * n may be at most 792 and a side at most 28 macroblocks.
  // A longer side is still accepted with a warning up to 543, where the highest level ends at 8 x
  // 36864 = 294912.
  if (8ull * kpLevel->uiMaxFS < n * n) {
    if (8ull * kpTop->uiMaxFS < n * n) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "the %s exceeds the level limits!", kpName);
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_WIDTH_OR_HEIGHT);
    }
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "the %s exceeds the level limits!", kpName);
  }
  *pSize = n;
  return 0;
}

// One of the bitstream_restriction values (E.2.1) whose range is 0..16: a value beyond it is
// reported and kept.
int32_t ReadVuiLimit(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, const char* kpName, uint32_t* pValue) {
  uint32_t v;
  QUEL_READ_UE(pBs, v, kiErrVui);
  *pValue = v;
  if (v > 16) QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax %s %u", kpName, v);
  return 0;
}

}  // namespace

QuelCommon::QuelStatus ParseVui(TagQuelDecoderContext* pCtx, TagSps* pSps, TagBitStringAux* pBs) {
  TagVui* pVui = &pSps->sVui;
  uint32_t v;
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bAspectRatioInfoPresentFlag = v;
  if (v) {
    QUEL_READ_BITS(pBs, 8, v, kiErrVui);
    pVui->uiAspectRatioIdc = v;
    if (v <= 16) {
      pVui->uiSarWidth = kuiSarTable[v][0];
      pVui->uiSarHeight = kuiSarTable[v][1];
    } else if (v == 255) {
      QUEL_READ_BITS(pBs, 16, v, kiErrVui);
      pVui->uiSarWidth = v;
      QUEL_READ_BITS(pBs, 16, v, kiErrVui);
      pVui->uiSarHeight = v;
    }
  }
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bOverscanInfoPresentFlag = v;
  if (v) {
    QUEL_READ_FLAG(pBs, v, kiErrVui);
    pVui->bOverscanAppropriateFlag = v;
  }
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bVideoSignalTypePresentFlag = v;
  if (v) {
    QUEL_READ_BITS(pBs, 3, v, kiErrVui);
    pVui->uiVideoFormat = static_cast<uint8_t>(v);
    QUEL_READ_FLAG(pBs, v, kiErrVui);
    pVui->bVideoFullRangeFlag = v;
    QUEL_READ_FLAG(pBs, v, kiErrVui);
    pVui->bColourDescriptionPresentFlag = v;
    if (v) {
      QUEL_READ_BITS(pBs, 8, v, kiErrVui);
      pVui->uiColourPrimaries = static_cast<uint8_t>(v);
      QUEL_READ_BITS(pBs, 8, v, kiErrVui);
      pVui->uiTransferCharacteristics = static_cast<uint8_t>(v);
      QUEL_READ_BITS(pBs, 8, v, kiErrVui);
      pVui->uiMatrixCoeffs = static_cast<uint8_t>(v);
    }
  }
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bChromaLocInfoPresentFlag = v;
  if (v) {
    QUEL_READ_UE(pBs, v, kiErrVui);
    pVui->uiChromaSampleLocTypeTopField = v;
    if (v > 5) QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax chroma_sample_loc_type_top_field %u", v);
    QUEL_READ_UE(pBs, v, kiErrVui);
    pVui->uiChromaSampleLocTypeBottomField = v;
    if (v > 5)
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax chroma_sample_loc_type_bottom_field %u", v);
  }
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bTimingInfoPresentFlag = v;
  if (v) {
    uint32_t uiHi, uiLo;
    QUEL_READ_BITS(pBs, 16, uiHi, kiErrVui);
    QUEL_READ_BITS(pBs, 16, uiLo, kiErrVui);
    pVui->uiNumUnitsInTick = (uiHi << 16) | uiLo;
    if (pVui->uiNumUnitsInTick == 0)
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax num_units_in_tick %u", pVui->uiNumUnitsInTick);
    QUEL_READ_BITS(pBs, 16, uiHi, kiErrVui);
    QUEL_READ_BITS(pBs, 16, uiLo, kiErrVui);
    pVui->uiTimeScale = (uiHi << 16) | uiLo;
    if (pVui->uiTimeScale == 0)
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax time_scale %u", pVui->uiTimeScale);
    QUEL_READ_FLAG(pBs, v, kiErrVui);
    pVui->bFixedFrameRateFlag = v;
  }
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bNalHrdParamPresentFlag = v;
  if (v) {
    int32_t iRet = SkipHrd(pCtx, pBs);
    if (iRet) return iRet;
  }
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bVclHrdParamPresentFlag = v;
  if (v) {
    int32_t iRet = SkipHrd(pCtx, pBs);
    if (iRet) return iRet;
  }
  if (pVui->bNalHrdParamPresentFlag || pVui->bVclHrdParamPresentFlag) QUEL_READ_FLAG(pBs, v, kiErrVui);
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bPicStructPresentFlag = v;
  QUEL_READ_FLAG(pBs, v, kiErrVui);
  pVui->bBitstreamRestrictionFlag = v;
  if (v) {
    QUEL_READ_FLAG(pBs, v, kiErrVui);
    pVui->bMotionVectorsOverPicBoundariesFlag = v;
    const struct {
      const char* kpName;
      uint32_t* pValue;
    } kLimits[] = {
        {"max_bytes_per_pic_denom", &pVui->uiMaxBytesPerPicDenom},
        {"max_bits_per_mb_denom", &pVui->uiMaxBitsPerMbDenom},
        {"log2_max_mv_length_horizontal", &pVui->uiLog2MaxMvLengthHorizontal},
        {"log2_max_mv_length_vertical", &pVui->uiLog2MaxMvLengthVertical},
        {"max_num_reorder_frames", &pVui->uiMaxNumReorderFrames},
        {"max_dec_frame_buffering", &pVui->uiMaxDecFrameBuffering},
    };
    for (const auto& k : kLimits) {
      const int32_t iRet = ReadVuiLimit(pCtx, pBs, k.kpName, k.pValue);
      if (iRet) return iRet;
    }
  }
  return 0;
}

QuelCommon::QuelStatus DecodeSpsSvcExt(TagQuelDecoderContext* pCtx, TagSubsetSps* pSpsExt, TagBitStringAux* pBs) {
  TagSpsSvcExt* pExt = &pSpsExt->sSpsSvcExt;
  uint32_t v;
  int32_t iSe;
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pExt->bInterLayerDeblockingFilterCtrlPresentFlag = v;
  QUEL_READ_BITS(pBs, 2, v, kiErrSps);
  pExt->uiExtendedSpatialScalability = static_cast<uint8_t>(v);
  if (v == 3) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
            "DecodeSpsSvcExt():extended_spatial_scalability (%d) != 0, ESS not supported!", 3);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_UNSUPPORTED_ESS);
  }
  pExt->bChromaPhaseXPlus1Flag = false;
  pExt->uiChromaPhaseYPlus1 = 1;
  if (pSpsExt->sSps.uiChromaArrayType == 1) {
    QUEL_READ_FLAG(pBs, v, kiErrSps);
    pExt->bChromaPhaseXPlus1Flag = v;
    QUEL_READ_BITS(pBs, 2, v, kiErrSps);
    pExt->uiChromaPhaseYPlus1 = static_cast<uint8_t>(v);
  }
  pExt->bSeqRefLayerChromaPhaseXPlus1Flag = pExt->bChromaPhaseXPlus1Flag;
  pExt->uiSeqRefLayerChromaPhaseYPlus1 = pExt->uiChromaPhaseYPlus1;
  if (pExt->uiExtendedSpatialScalability == 1) {
    if (pSpsExt->sSps.uiChromaArrayType > 0) {
      QUEL_READ_FLAG(pBs, v, kiErrSps);
      pExt->bSeqRefLayerChromaPhaseXPlus1Flag = v;
      QUEL_READ_BITS(pBs, 2, v, kiErrSps);
      pExt->uiSeqRefLayerChromaPhaseYPlus1 = static_cast<uint8_t>(v);
    }
    static const char* const kpNames[4] = {"left", "top", "right", "bottom"};
    int32_t* pOffsets[4] = {&pExt->iSeqScaledRefLayerLeftOffset, &pExt->iSeqScaledRefLayerTopOffset,
                            &pExt->iSeqScaledRefLayerRightOffset, &pExt->iSeqScaledRefLayerBottomOffset};
    for (int32_t i = 0; i < 4; i++) {
      QUEL_READ_SE(pBs, iSe, kiErrSps);
      *pOffsets[i] = iSe;
      if (iSe < -32768 || iSe > 32767)
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid syntax seq_scaled_ref_layer_%s_offset %d", kpNames[i], iSe);
    }
  }
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pExt->bSeqTCoeffLevelPredFlag = v;
  pExt->bAdaptiveTCoeffLevelPredFlag = false;
  if (v) {
    QUEL_READ_FLAG(pBs, v, kiErrSps);
    pExt->bAdaptiveTCoeffLevelPredFlag = v;
  }
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pExt->bSliceHeaderRestrictionFlag = v;
  return 0;
}

QuelCommon::QuelStatus ParseSps(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, int32_t* pPicWidth, int32_t* pPicHeight,
                 const uint8_t* kpSrcNal, int32_t iSrcNalLen) {
  const bool bSubset = pCtx->iCurNalType == NAL_UNIT_SUBSET_SPS;
  TagSubsetSps sNew;
  memset(&sNew, 0, sizeof(sNew));
  TagSps* pSps = &sNew.sSps;
  uint32_t v;
  int32_t iSe;

  QUEL_READ_BITS(pBs, 8, v, kiErrSps);
  const uint32_t uiProfile = v;
  if (!IsSupportedProfile(uiProfile)) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "SPS ID can not be supported!\n");
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
            "ParseSps(): profile_idc %u is not supported (8-bit 4:2:0 profiles 66, 77, 83, 86, 88, 100 only); "
            "the sequence parameter set is skipped.",
            uiProfile);
    return 0;
  }
  pSps->uiProfileIdc = static_cast<uint8_t>(uiProfile);
  QUEL_READ_BITS(pBs, 8, v, kiErrSps);
  pSps->bConstraintSet0Flag = (v >> 7) & 1;
  pSps->bConstraintSet1Flag = (v >> 6) & 1;
  pSps->bConstraintSet2Flag = (v >> 5) & 1;
  pSps->bConstraintSet3Flag = (v >> 4) & 1;
  QUEL_READ_BITS(pBs, 8, v, kiErrSps);
  pSps->uiLevelIdc = static_cast<uint8_t>(v);
  QUEL_READ_UE(pBs, v, kiErrSps);
  if (v >= MAX_SPS_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, " iSpsId is out of range! \n");
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_SPS_ID_OVERFLOW);
  }
  pSps->iSpsId = static_cast<int32_t>(v);
  pSps->pSLevelLimits = GetLevelLimits(pSps->uiLevelIdc, pSps->bConstraintSet3Flag);
  if (!pSps->pSLevelLimits) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseSps(): level_idx (%d).\n", pSps->uiLevelIdc);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_UNMATCHED_LEVEL_IDC);
  }
  pSps->uiChromaFormatIdc = 1;
  pSps->uiChromaArrayType = 1;
  pSps->uiBitDepthLuma = pSps->uiBitDepthChroma = 8;
  memset(pSps->iScalingList4x4, 16, sizeof(pSps->iScalingList4x4));
  memset(pSps->iScalingList8x8, 16, sizeof(pSps->iScalingList8x8));
  if (uiProfile == 83 || uiProfile == 86 || uiProfile == 100) {
    QUEL_READ_UE(pBs, v, kiErrSps);
    if (v > 1) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseSps(): chroma_format_idc (%d) <=1 supported.",
              static_cast<int32_t>(v));
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_CHROMA_FORMAT);
    }
    pSps->uiChromaFormatIdc = static_cast<uint8_t>(v);
    pSps->uiChromaArrayType = static_cast<uint8_t>(v);
    QUEL_READ_UE(pBs, v, kiErrSps);
    if (v != 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseSps(): bit_depth_luma (%d) Only 8 bit supported.",
              static_cast<int32_t>(v > 64 ? 64 : v + 8));
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_BIT_DEPTH);
    }
    QUEL_READ_UE(pBs, v, kiErrSps);
    if (v != 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseSps(): bit_depth_chroma (%d). Only 8 bit supported.",
              static_cast<int32_t>(v > 64 ? 64 : v + 8));
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_BIT_DEPTH);
    }
    QUEL_READ_FLAG(pBs, v, kiErrSps);
    pSps->bQpPrimeYZeroTransfBypassFlag = v;
    QUEL_READ_FLAG(pBs, v, kiErrSps);
    pSps->bSeqScalingMatrixPresentFlag = v;
    if (v) {
      int32_t iRet = ParseScalingList(pSps, pBs, false, false, pSps->bSeqScalingListPresentFlag,
                                      pSps->iScalingList4x4, pSps->iScalingList8x8);
      if (iRet) return iRet;
    }
  }
  QUEL_READ_UE(pBs, v, kiErrSps);
  if (v > 12) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax log2_max_frame_num_minus4 %u", v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_LOG2_MAX_FRAME_NUM_MINUS4);
  }
  pSps->uiLog2MaxFrameNum = static_cast<int32_t>(v) + 4;
  QUEL_READ_UE(pBs, v, kiErrSps);
  if (v > 2) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, " illegal pic_order_cnt_type: %u ! ", v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_POC_TYPE);
  }
  pSps->uiPocType = v;
  if (v == 0) {
    QUEL_READ_UE(pBs, v, kiErrSps);
    if (v > 12) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax log2_max_pic_order_cnt_lsb_minus4 %u", v);
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_LOG2_MAX_PIC_ORDER_CNT_LSB_MINUS4);
    }
    pSps->iLog2MaxPocLsb = static_cast<int32_t>(v) + 4;
  } else if (v == 1) {
    QUEL_READ_FLAG(pBs, v, kiErrSps);
    pSps->bDeltaPicOrderAlwaysZeroFlag = v;
    QUEL_READ_SE(pBs, iSe, kiErrSps);
    pSps->iOffsetForNonRefPic = iSe;
    QUEL_READ_SE(pBs, iSe, kiErrSps);
    pSps->iOffsetForTopToBottomField = iSe;
    QUEL_READ_UE(pBs, v, kiErrSps);
    if (v > 255) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax num_ref_frames_in_pic_order_cnt_cycle %u", v);
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_NUM_REF_FRAME_IN_PIC_ORDER_CNT_CYCLE);
    }
    pSps->iNumRefFramesInPocCycle = static_cast<int32_t>(v);
    for (int32_t i = 0; i < pSps->iNumRefFramesInPocCycle; i++) {
      QUEL_READ_SE(pBs, iSe, kiErrSps);
      pSps->iOffsetForRefFrame[i] = iSe;
    }
  }
  QUEL_READ_UE(pBs, v, kiErrSps);
  const uint32_t uiNumRefFrames = v;
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pSps->bGapsInFrameNumValueAllowedFlag = v;

  const TagLevelLimits* kpLevel = pSps->pSLevelLimits;
  const TagLevelLimits* kpTop = &g_ksLevelLimits[LEVEL_NUMBER - 1];
  uint64_t w = 0, h = 0;
  int32_t iSizeRet = ReadSizeInMbs(pCtx, pBs, kpLevel, kpTop, "pic_width_in_mbs", &w);
  if (iSizeRet) return iSizeRet;
  iSizeRet = ReadSizeInMbs(pCtx, pBs, kpLevel, kpTop, "pic_height_in_mbs", &h);
  if (iSizeRet) return iSizeRet;
  if (kpLevel->uiMaxFS < w * h) {
    if (kpTop->uiMaxFS < w * h) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "the total count of mb exceeds the level limits!");
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_WIDTH_OR_HEIGHT);
    }
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "the total count of mb exceeds the level limits!");
  }
  pSps->iMbWidth = static_cast<uint32_t>(w);
  pSps->iMbHeight = static_cast<uint32_t>(h);
  pSps->uiTotalMbCount = static_cast<uint32_t>(w * h);
  if (uiNumRefFrames > MAX_REF_PIC_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax max_num_ref_frames %u", uiNumRefFrames);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_MAX_NUM_REF_FRAMES);
  }
  uint64_t uiDpbLimit = kpLevel->uiMaxDPBMbs / (w * h);
  if (uiDpbLimit > MAX_REF_PIC_COUNT) uiDpbLimit = MAX_REF_PIC_COUNT;
  if (uiNumRefFrames > uiDpbLimit) QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, " max_num_ref_frames exceeds level limits!");
  pSps->iNumRefFrames = static_cast<int32_t>(uiNumRefFrames);

  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pSps->bFrameMbsOnlyFlag = v;
  if (!v) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseSps(): frame_mbs_only_flag (%d) not supported.", 0);
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
            "ParseSps(): field and MBAFF/PAFF coding is not supported; the sequence parameter set is refused.");
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_UNSUPPORTED_INTERLACE);
  }
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pSps->bDirect8x8InferenceFlag = v;
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pSps->bFrameCroppingFlag = v;
  if (v) {
    uint32_t uiL, uiR, uiT, uiB;
    QUEL_READ_UE(pBs, uiL, kiErrSps);
    QUEL_READ_UE(pBs, uiR, kiErrSps);
    QUEL_READ_UE(pBs, uiT, kiErrSps);
    QUEL_READ_UE(pBs, uiB, kiErrSps);
    // 64-bit sums: the coded offsets may be anything up to 2^32 - 2.
    const uint64_t uiLr = static_cast<uint64_t>(uiL) + uiR;
    const uint64_t uiTb = static_cast<uint64_t>(uiT) + uiB;
    if (uiLr > (16 * w) / 2) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "frame_crop_left_offset + frame_crop_right_offset exceeds limits!");
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SPS_FRAME_CROPPING);
    }
    if (uiTb > (16 * h) / 2) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "frame_crop_top_offset + frame_crop_bottom_offset exceeds limits!");
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SPS_FRAME_CROPPING);
    }
    const int64_t iVisW = static_cast<int64_t>(16 * w) - 2 * static_cast<int64_t>(uiLr);
    const int64_t iVisH = static_cast<int64_t>(16 * h) - 2 * static_cast<int64_t>(uiTb);
    if (iVisW <= 0 || iVisH <= 0 || iVisW * iVisH < 256) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR,
              "frame cropping leaves %lld x %lld visible samples, less than one macroblock; refused.",
              static_cast<long long>(iVisW), static_cast<long long>(iVisH));
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SPS_FRAME_CROPPING);
    }
    pSps->uiFrameCropLeftOffset = uiL;
    pSps->uiFrameCropRightOffset = uiR;
    pSps->uiFrameCropTopOffset = uiT;
    pSps->uiFrameCropBottomOffset = uiB;
  }
  QUEL_READ_FLAG(pBs, v, kiErrSps);
  pSps->bVuiParamPresentFlag = v;
  if (v) {
    int32_t iRet = ParseVui(pCtx, pSps, pBs);
    if (iRet) return iRet;
  }
  if (bSubset && (uiProfile == 83 || uiProfile == 86)) {
    int32_t iRet = DecodeSpsSvcExt(pCtx, &sNew, pBs);
    if (iRet) return iRet;
    QUEL_READ_FLAG(pBs, v, kiErrSps);
    sNew.bSvcVuiParamPresentFlag = v;
  }

  if (pCtx->pParam && pCtx->pParam->bParseOnly) {
    int32_t iPayload = iSrcNalLen;
    while (iPayload > 0 && kpSrcNal[iPayload - 1] == 0) iPayload--;
    if (iPayload > MAX_SPS_PAYLOAD_PARSE_ONLY - 1) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "sps payload size (%d) too large for parse only (%d), not supported!",
              iPayload, MAX_SPS_PAYLOAD_PARSE_ONLY);
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_PARSE_ONLY_TOO_LARGE);
    }
    TagParamSetTables* pT = &pCtx->sParamSetTables;
    if (bSubset) {
      int32_t iRet = RewriteSubsetSpsForParseOnly(pCtx, pSps, &pT->sSubsetSpsBsInfo[pSps->iSpsId]);
      if (iRet) {
        if (!(pCtx->iDecodeState & DS_OUT_OF_MEMORY)) pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        return iRet;
      }
    } else if (StoreParamSetCopy(&pT->sSpsBsInfo[pSps->iSpsId], pSps->iSpsId, kpSrcNal, iSrcNalLen)) {
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_PARSE_ONLY_TOO_LARGE);
    }
  }
  if (uiProfile == 83 || uiProfile == 86) pCtx->sParamSetTables.bPlainAvcOnly = false;

  StoreSps(pCtx, sNew, bSubset);
  if (pPicWidth) *pPicWidth = static_cast<int32_t>(16 * w);
  if (pPicHeight) *pPicHeight = static_cast<int32_t>(16 * h);
  return 0;
}

QuelCommon::QuelStatus ParsePps(TagQuelDecoderContext* pCtx, TagPps* pPpsList, TagBitStringAux* pBs, const uint8_t* kpSrcNal,
                 int32_t iSrcNalLen) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  TagPps sNew;
  memset(&sNew, 0, sizeof(sNew));
  uint32_t v;
  int32_t iSe;
  QUEL_READ_UE(pBs, v, kiErrPps);
  if (v >= MAX_PPS_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): pic_parameter_set_id (%u) out of range.", v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_PPS_ID_OVERFLOW);
  }
  sNew.iPpsId = static_cast<int32_t>(v);
  QUEL_READ_UE(pBs, v, kiErrPps);
  if (v >= MAX_SPS_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): seq_parameter_set_id (%u) out of range.", v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_SPS_ID_OVERFLOW);
  }
  sNew.iSpsId = static_cast<int32_t>(v);
  QUEL_READ_FLAG(pBs, v, kiErrPps);
  sNew.bEntropyCodingModeFlag = v;
  QUEL_READ_FLAG(pBs, v, kiErrPps);
  sNew.bPicOrderPresentFlag = v;
  QUEL_READ_UE(pBs, v, kiErrPps);
  if (v >= MAX_SLICEGROUP_IDS) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): num_slice_groups_minus1 (%u) out of range.", v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SLICEGROUP);
  }
  sNew.uiNumSliceGroups = v + 1;
  if (sNew.uiNumSliceGroups > 1) {
    QUEL_READ_UE(pBs, v, kiErrPps);
    if (v > 1) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): slice_group_map_type (%d): support only 0,1.",
              static_cast<int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v));
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_UNSUPPORTED_FMO_SLICE_GROUP_TYPE);
    }
    sNew.uiSliceGroupMapType = v;
    if (v == 0) {
      for (uint32_t i = 0; i < sNew.uiNumSliceGroups; i++) {
        QUEL_READ_UE(pBs, v, kiErrPps);
        // A run longer than the largest picture is meaningless; it would only overflow the map walk.
        if (v >= static_cast<uint32_t>(MAX_MB_SIZE) * MAX_MB_SIZE) {
          QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): run_length_minus1 (%u) out of range.", v);
          return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SLICEGROUP);
        }
        sNew.uiRunLength[i] = v + 1;
      }
    }
  }
  QUEL_READ_UE(pBs, v, kiErrPps);
  if (v >= MAX_REF_PIC_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): num_ref_idx_l0_default_active_minus1 (%u) out of range.",
            v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_REFERENCE_OVERFLOW);
  }
  sNew.uiNumRefIdxL0Active = v + 1;
  QUEL_READ_UE(pBs, v, kiErrPps);
  if (v >= MAX_REF_PIC_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParsePps(): num_ref_idx_l1_default_active_minus1 (%u) out of range.",
            v);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_REFERENCE_OVERFLOW);
  }
  sNew.uiNumRefIdxL1Active = v + 1;
  QUEL_READ_FLAG(pBs, v, kiErrPps);
  sNew.bWeightedPredFlag = v;
  QUEL_READ_BITS(pBs, 2, v, kiErrPps);
  sNew.uiWeightedBipredIdc = static_cast<uint8_t>(v);
  QUEL_READ_SE(pBs, iSe, kiErrPps);
  if (iSe < -26 || iSe > 25) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax pic_init_qp_minus26 + 26 %d", iSe + 26);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_PIC_INIT_QP);
  }
  sNew.iPicInitQp = iSe + 26;
  QUEL_READ_SE(pBs, iSe, kiErrPps);
  if (iSe < -26 || iSe > 25) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax pic_init_qs_minus26 + 26 %d", iSe + 26);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_PIC_INIT_QS);
  }
  sNew.iPicInitQs = iSe + 26;
  QUEL_READ_SE(pBs, iSe, kiErrPps);
  if (iSe < -12 || iSe > 12) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax chroma_qp_index_offset %d", iSe);
    return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_CHROMA_QP_INDEX_OFFSET);
  }
  sNew.iChromaQpIndexOffset[0] = sNew.iChromaQpIndexOffset[1] = iSe;
  QUEL_READ_FLAG(pBs, v, kiErrPps);
  sNew.bDeblockingFilterControlPresentFlag = v;
  QUEL_READ_FLAG(pBs, v, kiErrPps);
  sNew.bConstainedIntraPredFlag = v;
  QUEL_READ_FLAG(pBs, v, kiErrPps);
  sNew.bRedundantPicCntPresentFlag = v;
  if (BsMoreRbspData(pBs)) {
    QUEL_READ_FLAG(pBs, v, kiErrPps);
    sNew.bTransform8x8ModeFlag = v;
    QUEL_READ_FLAG(pBs, v, kiErrPps);
    sNew.bPicScalingMatrixPresentFlag = v;
    if (v) {
      if (!pT->bSpsPresent[sNew.iSpsId]) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "ParsePps(): sps_id (%d) does not exist for scaling_list. This PPS (%d) is marked as invalid.",
                sNew.iSpsId, sNew.iPpsId);
        return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_SPS_ID);
      }
      int32_t iRet = ParseScalingList(&pT->sSpsBuffer[sNew.iSpsId], pBs, true, sNew.bTransform8x8ModeFlag,
                                      sNew.bPicScalingListPresentFlag, sNew.iScalingList4x4, sNew.iScalingList8x8);
      if (iRet) return iRet;
    }
    QUEL_READ_SE(pBs, iSe, kiErrPps);
    if (iSe < -12 || iSe > 12) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax chroma_qp_index_offset %d", iSe);
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_CHROMA_QP_INDEX_OFFSET);
    }
    sNew.iChromaQpIndexOffset[1] = iSe;
  }
  if (!sNew.bPicScalingMatrixPresentFlag) {
    memset(sNew.iScalingList4x4, 16, sizeof(sNew.iScalingList4x4));
    memset(sNew.iScalingList8x8, 16, sizeof(sNew.iScalingList8x8));
  }

  if (pCtx->pParam && pCtx->pParam->bParseOnly) {
    int32_t iPayload = iSrcNalLen;
    while (iPayload > 0 && kpSrcNal[iPayload - 1] == 0) iPayload--;
    if (iPayload >= MAX_SPS_PAYLOAD_PARSE_ONLY ||
        StoreParamSetCopy(&pT->sPpsBsInfo[sNew.iPpsId], sNew.iPpsId, kpSrcNal, iSrcNalLen)) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "pps payload size (%d) too large for parse only (%d), not supported!",
              iPayload, MAX_SPS_PAYLOAD_PARSE_ONLY);
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_PARSE_ONLY_TOO_LARGE);
    }
  }

  // Storing: a set in use by the picture being decoded, or by slices still waiting in the
  // access-unit list, is not replaced at once; it waits until that access unit is done.
  const int32_t iId = sNew.iPpsId;
  TagPps* pEntry = &pPpsList[iId];
  const bool bInUse = (pCtx->pPps && pCtx->pPps->iPpsId == iId && pCtx->iTotalNumMbRec > 0) ||
                      AnyListUnitUsesPps(pCtx, iId) || (pCtx->pPps && pCtx->pPps == pEntry);
  if (bInUse && pT->bPpsPresent[iId]) {
    if (memcmp(pEntry, &sNew, sizeof(sNew)) == 0) return 0;
    pPpsList[MAX_PPS_COUNT] = sNew;
    pT->iOverwritePpsId = iId;
    pT->iPendingOverwrites |= 0x1;
    ClosePendingAccessUnit(pCtx);
    return 0;
  }
  *pEntry = sNew;
  pT->bPpsPresent[iId] = true;
  return 0;
}

// The tests go from exact to indirect: first whether a layer points at this entry, then whether
// the current picture or a waiting unit refers to its id. pSps has to be the table entry itself
// and not a copy, since the first test compares addresses.
bool CheckSpsActive(TagQuelDecoderContext* pCtx, TagSps* pSps, bool bUseSubsetFlag) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  for (int32_t i = 0; i < MAX_DQ_LAYER_NUM; i++) {
    if (pT->pActiveLayerSps[i] == pSps) return true;
  }
  const int32_t iId = pSps->iSpsId;
  // An entry that was never filled has a size of 0 and cannot be in use. The id is checked too,
  // because it indexes the present flags on the next line.
  if (pSps->iMbWidth == 0 || pSps->iMbHeight == 0 || iId < 0 || iId >= MAX_SPS_COUNT) return false;
  if (bUseSubsetFlag ? !pT->bSubsetSpsPresent[iId] : !pT->bSpsPresent[iId]) return false;
  if (pCtx->iTotalNumMbRec > 0 && pCtx->pSps && pCtx->pSps->iSpsId == iId) return true;
  return AnyListUnitUsesSps(pCtx, iId, bUseSubsetFlag);
}

QuelCommon::QuelStatus ParseRefBasePicMarking(TagBitStringAux* pBs, TagRefBasePicMarking* pMarking) {
  const int32_t kiErr = GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, ERR_INFO_INVALID_MMCO_NUM);
  uint32_t v;
  QUEL_READ_FLAG(pBs, v, kiErr);
  pMarking->bAdaptiveRefBasePicMarkingModeFlag = v;
  if (!v) return 0;
  for (int32_t i = 0; i < MAX_MMCO_COUNT; i++) {
    uint32_t uiOp;
    QUEL_READ_UE(pBs, uiOp, kiErr);
    if (uiOp > 2) return GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, ERR_INFO_INVALID_MMCO_OPCODE);
    pMarking->mmco_base[i].uiMmcoType = uiOp;
    if (uiOp == 0) return 0;
    if (uiOp == 1) {
      QUEL_READ_UE(pBs, v, kiErr);
      if (v > 0xFFFF) return GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, ERR_INFO_INVALID_MMCO_OPCODE);
      pMarking->mmco_base[i].iShortFrameNum = static_cast<int32_t>(v) + 1;
    } else {
      QUEL_READ_UE(pBs, v, kiErr);
      pMarking->mmco_base[i].uiLongTermPicNum = v;
    }
  }
  return kiErr;
}

void CopySpsPps(TagQuelDecoderContext* pFromCtx, TagQuelDecoderContext* pToCtx) {
  TagParamSetTables* pFrom = &pFromCtx->sParamSetTables;
  TagParamSetTables* pTo = &pToCtx->sParamSetTables;
  // The copy includes the waiting entries and the pending bits. The level pointers inside the sets
  // stay valid because they refer to the constant table, but the active layer pointers still refer
  // to the source and are redirected below.
  memcpy(pTo, pFrom, sizeof(TagParamSetTables));
  for (int32_t i = 0; i < MAX_DQ_LAYER_NUM; i++) {
    TagSps* pSps = pFrom->pActiveLayerSps[i];
    // Cleared first, so a pointer that lies in neither table becomes null instead of pointing into
    // the other context.
    pTo->pActiveLayerSps[i] = nullptr;
    if (!pSps) continue;
    // Runs up to and including MAX_SPS_COUNT to cover the extra entry. A layer that pointed at
    // entry 3 of the source's subset table then points at entry 3 of the destination's.
    for (int32_t k = 0; k <= MAX_SPS_COUNT; k++) {
      if (pSps == &pFrom->sSpsBuffer[k]) pTo->pActiveLayerSps[i] = &pTo->sSpsBuffer[k];
      if (pSps == &pFrom->sSubsetSpsBuffer[k].sSps) pTo->pActiveLayerSps[i] = &pTo->sSubsetSpsBuffer[k].sSps;
    }
  }
}

// Turns a raw payload into NAL unit bytes and returns the length written, or -1 when pDst is too
// small, in which case pDst holds a partial result. The output can be longer than the input, so
// the two buffers must not overlap.
int32_t RBSP2EBSP(uint8_t* pDst, int32_t iDstCap, const uint8_t* kpSrc, int32_t iSrcLen) {
  int32_t iZeros = 0, iOut = 0;
  for (int32_t i = 0; i < iSrcLen; i++) {
    // Two zeros followed by a byte of 0 to 3 could be taken for a start code or an escape, so 00
    // 00 01 becomes 00 00 03 01. A byte of 4 or more needs no escape.
    if (iZeros == 2 && kpSrc[i] <= 3) {
      if (iOut >= iDstCap) return -1;
      pDst[iOut++] = 3;
      // Counting restarts after the inserted byte, so five zeros become 00 00 03 00 00 03 00 and
      // iZeros does not rise above 2.
      iZeros = 0;
    }
    // Checked again because the inserted byte may have taken the last free place.
    if (iOut >= iDstCap) return -1;
    pDst[iOut++] = kpSrc[i];
    iZeros = kpSrc[i] == 0 ? iZeros + 1 : 0;
  }
  return iOut;
}

}  // namespace QuelDec
