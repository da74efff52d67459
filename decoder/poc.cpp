// Zorvan. Licensed under the BSD 2-Clause licence.
// poc.cpp: picture order count of frame pictures, types 0, 1 and 2 (H.264 8.2.1)
#include "decoder/poc.h"

#include <string.h>

namespace QuelDec {

namespace {

// Conforming streams keep every count within 32 bits (8.2.1); damaged ones must not
// overflow, so sums are formed in 64 bits and wrapped.
int32_t WrapTo32(int64_t iValue) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(iValue)));
}

bool PocSpsValid(const TagPocSps& kSps) {
  if (kSps.iPocType < 0 || kSps.iPocType > 2)
    return false;
  if (kSps.iLog2MaxFrameNum < 4 || kSps.iLog2MaxFrameNum > 16)
    return false;
  if (kSps.iPocType == 0 && (kSps.iLog2MaxPocLsb < 4 || kSps.iLog2MaxPocLsb > 16))
    return false;
  if (kSps.iPocType == 1) {
    if (kSps.iNumRefFramesInPocCycle < 0 || kSps.iNumRefFramesInPocCycle > kMaxPocCycle)
      return false;
    if (kSps.iNumRefFramesInPocCycle > 0 && kSps.pOffsetForRefFrame == nullptr)
      return false;
  }
  return true;
}

// 8.2.1.2 / 8.2.1.3: FrameNumOffset of the current picture.
int64_t FrameNumOffset(const TagPocSps& kSps, const TagPocSlice& kSlice, const TagPocState& kState) {
  if (kSlice.bIdr)
    return 0;
  const int64_t kiMaxFrameNum = int64_t(1) << kSps.iLog2MaxFrameNum;
  const int64_t kiPrevOffset = kState.bPrevMmco5 ? 0 : kState.iPrevFrameNumOffset;
  const int32_t kiPrevFrameNum = kState.bPrevMmco5 ? 0 : kState.iPrevFrameNum;
  return kiPrevFrameNum > kSlice.iFrameNum ? kiPrevOffset + kiMaxFrameNum : kiPrevOffset;
}

}  // namespace

void QuelPocReset(TagPocState* pState) {
  memset(pState, 0, sizeof(*pState));
}

QuelCommon::QuelStatus QuelComputePoc(const TagPocSps& kSps, const TagPocSlice& kSlice, const TagPocState& kState,
                       TagPocResult* pResult) {
  memset(pResult, 0, sizeof(*pResult));
  if (!PocSpsValid(kSps))
    return 1;
  const int64_t kiMaxFrameNum = int64_t(1) << kSps.iLog2MaxFrameNum;
  if (kSlice.iFrameNum < 0 || kSlice.iFrameNum >= kiMaxFrameNum)
    return 1;
  int64_t iTop = 0, iBottom = 0;
  if (kSps.iPocType == 0) {
    // 8.2.1.1. The state already holds 0/0 after an IDR or the adjusted values after
    // an operation 5 (QuelPocUpdateAfterPicture).
    const int64_t kiMaxLsb = int64_t(1) << kSps.iLog2MaxPocLsb;
    if (kSlice.iPocLsb < 0 || kSlice.iPocLsb >= kiMaxLsb)
      return 1;
    const int64_t kiPrevMsb = kSlice.bIdr ? 0 : kState.iPrevPocMsb;
    const int64_t kiPrevLsb = kSlice.bIdr ? 0 : kState.iPrevPocLsb;
    const int64_t kiLsb = kSlice.iPocLsb;
    int64_t iMsb;
    if (kiLsb < kiPrevLsb && kiPrevLsb - kiLsb >= kiMaxLsb / 2)
      iMsb = kiPrevMsb + kiMaxLsb;
    else if (kiLsb > kiPrevLsb && kiLsb - kiPrevLsb > kiMaxLsb / 2)
      iMsb = kiPrevMsb - kiMaxLsb;
    else
      iMsb = kiPrevMsb;
    iTop = iMsb + kiLsb;
    iBottom = iTop + kSlice.iDeltaPocBottom;
    pResult->iPocMsb = WrapTo32(iMsb);
  } else if (kSps.iPocType == 1) {
    // 8.2.1.2
    const int64_t kiOffset = FrameNumOffset(kSps, kSlice, kState);
    const int32_t kiCycle = kSps.iNumRefFramesInPocCycle;
    int64_t iAbsFrameNum = kiCycle != 0 ? kiOffset + kSlice.iFrameNum : 0;
    if (kSlice.iNalRefIdc == 0 && iAbsFrameNum > 0)
      --iAbsFrameNum;
    // Offsets near 2^31 over many cycles exceed even 64 bits, so the sums wrap (unsigned): only
    // their low 32 bits reach the result.
    uint64_t uExpected = 0;
    if (iAbsFrameNum > 0) {
      uint64_t uDeltaPerCycle = 0;
      for (int32_t i = 0; i < kiCycle; ++i)
        uDeltaPerCycle += static_cast<uint64_t>(static_cast<int64_t>(kSps.pOffsetForRefFrame[i]));
      const int64_t kiCycleCnt = (iAbsFrameNum - 1) / kiCycle;
      const int64_t kiInCycle = (iAbsFrameNum - 1) % kiCycle;
      uExpected = static_cast<uint64_t>(kiCycleCnt) * uDeltaPerCycle;
      for (int64_t i = 0; i <= kiInCycle; ++i)
        uExpected += static_cast<uint64_t>(static_cast<int64_t>(kSps.pOffsetForRefFrame[i]));
    }
    if (kSlice.iNalRefIdc == 0)
      uExpected += static_cast<uint64_t>(static_cast<int64_t>(kSps.iOffsetForNonRefPic));
    const uint64_t kuTop = uExpected + static_cast<uint64_t>(static_cast<int64_t>(kSlice.iDeltaPoc[0]));
    const uint64_t kuBottom = kuTop + static_cast<uint64_t>(static_cast<int64_t>(kSps.iOffsetForTopToBottomField)) +
                              static_cast<uint64_t>(static_cast<int64_t>(kSlice.iDeltaPoc[1]));
    iTop = WrapTo32(static_cast<int64_t>(kuTop & 0xFFFFFFFFu));
    iBottom = WrapTo32(static_cast<int64_t>(kuBottom & 0xFFFFFFFFu));
    pResult->iFrameNumOffset = WrapTo32(kiOffset);
  } else {
    // 8.2.1.3
    const int64_t kiOffset = FrameNumOffset(kSps, kSlice, kState);
    int64_t iTemp = 0;
    if (!kSlice.bIdr)
      iTemp = kSlice.iNalRefIdc == 0 ? 2 * (kiOffset + kSlice.iFrameNum) - 1 : 2 * (kiOffset + kSlice.iFrameNum);
    iTop = iBottom = iTemp;
    pResult->iFrameNumOffset = WrapTo32(kiOffset);
  }
  pResult->iTopPoc = WrapTo32(iTop);
  pResult->iBottomPoc = WrapTo32(iBottom);
  pResult->iPoc = pResult->iTopPoc < pResult->iBottomPoc ? pResult->iTopPoc : pResult->iBottomPoc;
  return 0;
}

void QuelPocUpdateAfterPicture(const TagPocSps& kSps, const TagPocSlice& kSlice, TagPocResult* pResult,
                               TagPocState* pState) {
  if (kSlice.bMmco5) {
    // 8.2.1: after operation 5 the picture's counts are taken relative to its own
    // smaller field count (tempPicOrderCnt), so the frame's count becomes 0.
    const int32_t kiTemp = pResult->iPoc;
    pResult->iTopPoc = WrapTo32(int64_t(pResult->iTopPoc) - kiTemp);
    pResult->iBottomPoc = WrapTo32(int64_t(pResult->iBottomPoc) - kiTemp);
    pResult->iPoc = 0;
  }
  if (kSps.iPocType == 0) {
    // Only reference pictures feed prevPicOrderCntMsb/Lsb.
    if (kSlice.iNalRefIdc != 0) {
      if (kSlice.bMmco5) {
        pState->iPrevPocMsb = 0;
        pState->iPrevPocLsb = pResult->iTopPoc;
      } else {
        pState->iPrevPocMsb = pResult->iPocMsb;
        pState->iPrevPocLsb = kSlice.iPocLsb;
      }
    }
  } else {
    // Every picture feeds prevFrameNumOffset and prevFrameNum; operation 5 makes the
    // picture's frame_num count as 0 (7.4.3) and its FrameNumOffset as 0.
    pState->iPrevFrameNumOffset = kSlice.bMmco5 ? 0 : pResult->iFrameNumOffset;
    pState->iPrevFrameNum = kSlice.bMmco5 ? 0 : kSlice.iFrameNum;
    pState->bPrevMmco5 = false;
  }
}

}  // namespace QuelDec
