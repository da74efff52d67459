// Zorvan. Licensed under the BSD 2-Clause licence.
// manage_dec_ref.cpp: reference lists of P and B slices, their modification, marking, frame-number gaps
#include "decoder/manage_dec_ref.h"

#include <string.h>

#include "common/mc.h"
#include "decoder/decoder_context.h"
#include "decoder/pic_queue.h"

namespace QuelDec {

namespace {

// Raises 0 to 1, so the marking code has room for at least the current picture even when the
// parameter set announces no references.
int32_t MaxRefFrames(int32_t iMaxNumRefFrames) {
  return iMaxNumRefFrames > 1 ? iMaxNumRefFrames : 1;
}

// The remainder of a negative value is negative in C++, so it is moved up: -2 with a maximum of 16
// gives 14. iMaxFrameNum must be positive.
int32_t ModFrameNum(int32_t iValue, int32_t iMaxFrameNum) {
  int32_t iMod = iValue % iMaxFrameNum;
  return iMod < 0 ? iMod + iMaxFrameNum : iMod;
}

// Clears what marks a picture as a reference; the samples stay.
void ClearRefMarks(SPicture* pPic) {
  pPic->bUsedAsRef = false;
  pPic->bIsLongRef = false;
  pPic->iLongTermIdx = -1;
}

// Closes the gap so the list stays contiguous and in order, and nulls the freed last entry.
// SetUnRef runs last, when the list no longer names the picture. iIdx must be below the count.
void RemoveShortAt(TagRefPic* pRefPic, int32_t iIdx) {
  SPicture* pPic = pRefPic->pShortTermList[iIdx];
  for (int32_t i = iIdx; i + 1 < pRefPic->uiShortTermCount; ++i)
    pRefPic->pShortTermList[i] = pRefPic->pShortTermList[i + 1];
  --pRefPic->uiShortTermCount;
  pRefPic->pShortTermList[pRefPic->uiShortTermCount] = nullptr;
  SetUnRef(pPic);
}

// Works like RemoveShortAt on the long-term list, whose ascending index order survives the shift.
void RemoveLongAt(TagRefPic* pRefPic, int32_t iIdx) {
  SPicture* pPic = pRefPic->pLongTermList[iIdx];
  for (int32_t i = iIdx; i + 1 < pRefPic->uiLongTermCount; ++i)
    pRefPic->pLongTermList[i] = pRefPic->pLongTermList[i + 1];
  --pRefPic->uiLongTermCount;
  pRefPic->pLongTermList[pRefPic->uiLongTermCount] = nullptr;
  SetUnRef(pPic);
}

// Returns a position in the list, not a frame number. Entries below the count are taken to be
// non-null, which the insert and remove functions keep true.
int32_t FindShortByFrameNum(const TagRefPic* pRefPic, int32_t iFrameNum) {
  for (int32_t i = 0; i < pRefPic->uiShortTermCount; ++i)
    if (pRefPic->pShortTermList[i]->iFrameNum == iFrameNum)
      return i;
  return -1;
}

// Returns the list position of a long-term index, or -1. Positions and indices differ as soon as
// an index is unused: with indices 0 and 3, index 3 is at position 1.
int32_t FindLongByIdx(const TagRefPic* pRefPic, int32_t iLongTermIdx) {
  for (int32_t i = 0; i < pRefPic->uiLongTermCount; ++i)
    if (pRefPic->pLongTermList[i]->iLongTermIdx == iLongTermIdx)
      return i;
  return -1;
}

// Inserts a picture into the long-term list at its index position.
int32_t InsertLong(TagRefPic* pRefPic, SPicture* pPic, int32_t iLongTermIdx) {
  // One entry of the array is left unused, so a full list still ends in a null pointer.
  if (pRefPic->uiLongTermCount >= kMaxRefListEntries - 1)
    return ERR_INFO_REF_LIST_FULL;
  int32_t iPos = 0;
  // Finds the first entry whose index is not smaller: with 0, 2 and 5 in the list, index 3 goes to
  // position 2. Callers first remove a picture that already has the index, so indices stay unique.
  while (iPos < pRefPic->uiLongTermCount && pRefPic->pLongTermList[iPos]->iLongTermIdx < iLongTermIdx)
    ++iPos;
  for (int32_t i = pRefPic->uiLongTermCount; i > iPos; --i)
    pRefPic->pLongTermList[i] = pRefPic->pLongTermList[i - 1];
  pRefPic->pLongTermList[iPos] = pPic;
  ++pRefPic->uiLongTermCount;
  pPic->bUsedAsRef = true;
  pPic->bIsLongRef = true;
  pPic->iLongTermIdx = iLongTermIdx;
  return 0;
}

int32_t InsertShortFront(TagRefPic* pRefPic, SPicture* pPic) {
  if (pRefPic->uiShortTermCount >= kMaxRefListEntries - 1)
    return ERR_INFO_REF_LIST_FULL;
  // Shifts from the end towards the front, so no entry is overwritten before it has been copied.
  for (int32_t i = pRefPic->uiShortTermCount; i > 0; --i)
    pRefPic->pShortTermList[i] = pRefPic->pShortTermList[i - 1];
  pRefPic->pShortTermList[0] = pPic;
  ++pRefPic->uiShortTermCount;
  pPic->bUsedAsRef = true;
  pPic->bIsLongRef = false;
  pPic->iLongTermIdx = -1;
  return 0;
}

// 8.2.5.3 sliding window: the oldest short-term frame (last entry) leaves while the
// references fill max_num_ref_frames.
int32_t SlidingWindowCore(TagRefPic* pRefPic, int32_t iMaxNumRefFrames) {
  const int32_t kiMax = MaxRefFrames(iMaxNumRefFrames);
  // Comparing with >= leaves a free place for the picture about to be inserted: with a maximum of
  // 4, three short-term and one long-term picture lose one short-term picture and 3 remain.
  while (pRefPic->uiShortTermCount + pRefPic->uiLongTermCount >= kiMax) {
    // Long-term pictures alone fill the limit. The window does not remove those, so the caller has
    // to decide; under concealment that is RemainOneBufferCore.
    if (pRefPic->uiShortTermCount == 0)
      return ERR_INFO_SLIDING_WINDOW_EMPTY;
    RemoveShortAt(pRefPic, pRefPic->uiShortTermCount - 1);
  }
  return 0;
}

// Room for one more reference under concealment: sliding window when short-term
// pictures exist, else long-term pictures by index, sparing the last long-term one.
int32_t RemainOneBufferCore(TagRefPic* pRefPic, int32_t iMaxNumRefFrames) {
  const int32_t kiMax = MaxRefFrames(iMaxNumRefFrames);
  if (pRefPic->uiShortTermCount + pRefPic->uiLongTermCount < kiMax)
    return 0;
  if (pRefPic->uiShortTermCount > 0)
    return SlidingWindowCore(pRefPic, iMaxNumRefFrames);
  // Goes through the indices upward and passes over the picture last made long-term, recognised by
  // its frame number. That exception holds for this pass alone; if there is still no room, the
  // next loop removes from the end of the list without it.
  for (int32_t iIdx = 0; iIdx <= pRefPic->iMaxLongTermIdx &&
                         pRefPic->uiShortTermCount + pRefPic->uiLongTermCount >= kiMax;
       ++iIdx) {
    const int32_t kiPos = FindLongByIdx(pRefPic, iIdx);
    if (kiPos < 0 || pRefPic->pLongTermList[kiPos]->iFrameNum == pRefPic->iLastLtrFrameNum)
      continue;
    RemoveLongAt(pRefPic, kiPos);
  }
  // Long-term pictures with indices above the maximum (a damaged stream) go last.
  while (pRefPic->uiLongTermCount > 0 && pRefPic->uiShortTermCount + pRefPic->uiLongTermCount >= kiMax)
    RemoveLongAt(pRefPic, pRefPic->uiLongTermCount - 1);
  return pRefPic->uiShortTermCount + pRefPic->uiLongTermCount < kiMax ? 0 : ERR_INFO_REF_LIST_FULL;
}

// Runs one marking command on the lists. A command naming a picture that is not there is logged
// and returns 0, so the commands after it still run. pBecameLong tells the caller that the current
// picture is already in the long-term list and must not enter the short-term one.
int32_t RunMmco(TagRefPic* pRefPic, SPicture* pPic, const TagRefMarkParam& kParam, const TagMmcoOp& kOp,
                bool* pBecameLong) {
  const int32_t kiMaxFrameNum = 1 << kParam.iLog2MaxFrameNum;
  switch (kOp.iMmco) {
  case MMCO_SHORT2UNUSED: {
    // 8.2.5.4.1; picNumX of a frame identifies the frame_num modulo MaxFrameNum.
    const int32_t kiPos = FindShortByFrameNum(pRefPic, ModFrameNum(kOp.iPicNumX, kiMaxFrameNum));
    if (kiPos >= 0)
      RemoveShortAt(pRefPic, kiPos);
    else if (kParam.pLogCtx != nullptr)
      QuelLog(kParam.pLogCtx, LOG_LEVEL_WARNING, "MMCO_SHORT2UNUSED: delete an empty entry from short term list");
    return 0;
  }
  case MMCO_LONG2UNUSED: {
    // 8.2.5.4.2
    const int32_t kiPos = FindLongByIdx(pRefPic, kOp.iLongTermPicNum);
    if (kiPos >= 0)
      RemoveLongAt(pRefPic, kiPos);
    else if (kParam.pLogCtx != nullptr)
      QuelLog(kParam.pLogCtx, LOG_LEVEL_WARNING, "MMCO_LONG2UNUSED: delete an empty entry from long term list");
    return 0;
  }
  case MMCO_SHORT2LONG: {
    // 8.2.5.4.3
    if (kOp.iLongTermFrameIdx < 0 || kOp.iLongTermFrameIdx > pRefPic->iMaxLongTermIdx)
      return ERR_INFO_INVALID_LTR_INDEX;
    const int32_t kiPos = FindShortByFrameNum(pRefPic, ModFrameNum(kOp.iPicNumX, kiMaxFrameNum));
    if (kiPos < 0) {
      if (kParam.pLogCtx != nullptr)
        QuelLog(kParam.pLogCtx, LOG_LEVEL_WARNING, "MMCO_LONG2LONG: delete an empty entry from short term list");
      return 0;
    }
    SPicture* pTarget = pRefPic->pShortTermList[kiPos];
    // An index names one picture at a time, so its present holder leaves first. That changes the
    // long-term list alone, and kiPos stays valid.
    const int32_t kiLongPos = FindLongByIdx(pRefPic, kOp.iLongTermFrameIdx);
    if (kiLongPos >= 0)
      RemoveLongAt(pRefPic, kiLongPos);
    // The entry is taken out by hand instead of through RemoveShortAt, because that would call
    // SetUnRef and could wipe the frame number of a picture that remains a reference.
    for (int32_t i = kiPos; i + 1 < pRefPic->uiShortTermCount; ++i)
      pRefPic->pShortTermList[i] = pRefPic->pShortTermList[i + 1];
    --pRefPic->uiShortTermCount;
    pRefPic->pShortTermList[pRefPic->uiShortTermCount] = nullptr;
    pRefPic->iLastLtrFrameNum = pTarget->iFrameNum;
    return InsertLong(pRefPic, pTarget, kOp.iLongTermFrameIdx);
  }
  case MMCO_SET_MAX_LONG: {
    // 8.2.5.4.4
    pRefPic->iMaxLongTermIdx = kOp.iMaxLongTermFrameIdx < -1 ? -1 : kOp.iMaxLongTermFrameIdx;
    // Runs downward because RemoveLongAt shifts the later entries; going up would skip the one
    // that moved into the gap.
    for (int32_t i = pRefPic->uiLongTermCount - 1; i >= 0; --i)
      if (pRefPic->pLongTermList[i]->iLongTermIdx > pRefPic->iMaxLongTermIdx)
        RemoveLongAt(pRefPic, i);
    return 0;
  }
  case MMCO_RESET:
    // 8.2.5.4.5; the picture's frame_num counts as 0 from here on (7.4.3).
    QuelResetRefState(pRefPic, true);
    pRefPic->iMaxLongTermIdx = -1;
    // The caller then inserts the picture into the emptied lists under frame number 0, unless a
    // later command makes it long-term.
    pPic->iFrameNum = 0;
    return 0;
  case MMCO_LONG: {
    // 8.2.5.4.6
    if (kOp.iLongTermFrameIdx < 0 || kOp.iLongTermFrameIdx > pRefPic->iMaxLongTermIdx)
      return ERR_INFO_INVALID_LTR_INDEX;
    const int32_t kiLongPos = FindLongByIdx(pRefPic, kOp.iLongTermFrameIdx);
    if (kiLongPos >= 0)
      RemoveLongAt(pRefPic, kiLongPos);
    // No sliding window runs in adaptive mode, so the commands themselves must have made room.
    // Under concealment QuelMarkPictureCore frees a place and runs this command once more.
    if (pRefPic->uiShortTermCount + pRefPic->uiLongTermCount >= MaxRefFrames(kParam.iMaxNumRefFrames))
      return ERR_INFO_REF_LIST_FULL;
    const int32_t kiRet = InsertLong(pRefPic, pPic, kOp.iLongTermFrameIdx);
    if (kiRet == 0) {
      *pBecameLong = true;
      // Remembered so that RemainOneBufferCore can spare the newest long-term picture in its first
      // pass.
      pRefPic->iLastLtrFrameNum = pPic->iFrameNum;
    }
    return kiRet;
  }
  default:
    return ERR_INFO_INVALID_MMCO;
  }
}

}  // namespace

void SetUnRef(SPicture* pRef) {
  if (pRef == nullptr)
    return;
  // The marks go at once, even while the picture is still in use, so it stops counting as a
  // reference immediately.
  ClearRefMarks(pRef);
  // A positive use count means someone still needs the frame number and the other fields. The rest
  // of the reset is left as the release action and runs through this same function.
  if (pRef->iUseCount > 0) {
    // The reorder list still shows the picture: the rest waits for its release.
    pRef->pReleaseAction = SetUnRef;
    return;
  }
  pRef->bComplete = false;
  pRef->iFrameNum = -1;
  pRef->iFrameNumWrap = -1;
  pRef->iLongTermIdx = -1;
  pRef->iTemporalId = pRef->iSpatialId = pRef->iQualityId = -1;
  pRef->iUseCount = 0;
  pRef->pReleaseAction = nullptr;
  pRef->bNonExisting = false;
  // The snapshot points at other pictures, which may have been reused by the time this one is
  // taken from the pool again.
  memset(pRef->pRefSnapshot, 0, sizeof(pRef->pRefSnapshot));
}

void QuelResetRefState(TagRefPic* pRefPic, bool bUnRef) {
  // The pictures are unmarked before the lists are cleared, since the lists are the way to reach
  // them. With bUnRef false the lists are emptied and the pictures stay untouched.
  if (bUnRef) {
    for (int32_t i = 0; i < pRefPic->uiShortTermCount; ++i)
      SetUnRef(pRefPic->pShortTermList[i]);
    for (int32_t i = 0; i < pRefPic->uiLongTermCount; ++i)
      SetUnRef(pRefPic->pLongTermList[i]);
  }
  memset(pRefPic->pRefLists, 0, sizeof(pRefPic->pRefLists));
  memset(pRefPic->pShortTermList, 0, sizeof(pRefPic->pShortTermList));
  memset(pRefPic->pLongTermList, 0, sizeof(pRefPic->pLongTermList));
  pRefPic->uiRefListCount[0] = pRefPic->uiRefListCount[1] = 0;
  pRefPic->uiShortTermCount = 0;
  pRefPic->uiLongTermCount = 0;
  pRefPic->iMaxLongTermIdx = -1;
  pRefPic->iLastLtrFrameNum = -1;
}

QuelCommon::QuelStatus QuelBuildPRefList(TagRefPic* pRefPic, int32_t iCurFrameNum, int32_t iMaxFrameNum) {
  // 8.2.4.1: FrameNumWrap, then 8.2.4.2.1: short-term by descending PicNum, long-term
  // by ascending LongTermPicNum.
  SPicture* pShort[kMaxRefListEntries];
  const int32_t kiShort = pRefPic->uiShortTermCount;
  for (int32_t i = 0; i < kiShort; ++i) {
    SPicture* pPic = pRefPic->pShortTermList[i];
    pPic->iFrameNumWrap = pPic->iFrameNum > iCurFrameNum ? pPic->iFrameNum - iMaxFrameNum : pPic->iFrameNum;
    pShort[i] = pPic;
  }
  for (int32_t i = 1; i < kiShort; ++i) {  // insertion sort, stable
    SPicture* pKey = pShort[i];
    int32_t j = i - 1;
    while (j >= 0 && pShort[j]->iFrameNumWrap < pKey->iFrameNumWrap) {
      pShort[j + 1] = pShort[j];
      --j;
    }
    pShort[j + 1] = pKey;
  }
  memset(pRefPic->pRefLists, 0, sizeof(pRefPic->pRefLists));
  int32_t iCount = 0;
  for (int32_t i = 0; i < kiShort && iCount < kMaxRefListEntries - 1; ++i)
    pRefPic->pRefLists[LIST_0][iCount++] = pShort[i];
  for (int32_t i = 0; i < pRefPic->uiLongTermCount && iCount < kMaxRefListEntries - 1; ++i)
    pRefPic->pRefLists[LIST_0][iCount++] = pRefPic->pLongTermList[i];
  pRefPic->uiRefListCount[LIST_0] = static_cast<uint8_t>(iCount);
  pRefPic->uiRefListCount[LIST_1] = 0;
  return iCount > 0 ? 0 : ERR_INFO_REFERENCE_MISSING;
}

QuelCommon::QuelStatus QuelBuildBRefLists(TagRefPic* pRefPic, int32_t iCurPoc) {
  // 8.2.4.2.3
  SPicture* pBefore[kMaxRefListEntries];
  SPicture* pAfter[kMaxRefListEntries];
  int32_t iBefore = 0, iAfter = 0;
  for (int32_t i = 0; i < pRefPic->uiShortTermCount; ++i) {
    SPicture* pPic = pRefPic->pShortTermList[i];
    if (pPic->iPoc < iCurPoc)
      pBefore[iBefore++] = pPic;
    else
      pAfter[iAfter++] = pPic;
  }
  // Before: descending POC; after: ascending POC (stable insertion sorts).
  for (int32_t i = 1; i < iBefore; ++i) {
    SPicture* pKey = pBefore[i];
    int32_t j = i - 1;
    while (j >= 0 && pBefore[j]->iPoc < pKey->iPoc) {
      pBefore[j + 1] = pBefore[j];
      --j;
    }
    pBefore[j + 1] = pKey;
  }
  for (int32_t i = 1; i < iAfter; ++i) {
    SPicture* pKey = pAfter[i];
    int32_t j = i - 1;
    while (j >= 0 && pAfter[j]->iPoc > pKey->iPoc) {
      pAfter[j + 1] = pAfter[j];
      --j;
    }
    pAfter[j + 1] = pKey;
  }
  memset(pRefPic->pRefLists, 0, sizeof(pRefPic->pRefLists));
  const int32_t kiLimit = kMaxRefListEntries - 1;
  int32_t iCount0 = 0, iCount1 = 0;
  for (int32_t i = 0; i < iBefore && iCount0 < kiLimit; ++i)
    pRefPic->pRefLists[LIST_0][iCount0++] = pBefore[i];
  for (int32_t i = 0; i < iAfter && iCount0 < kiLimit; ++i)
    pRefPic->pRefLists[LIST_0][iCount0++] = pAfter[i];
  for (int32_t i = 0; i < iAfter && iCount1 < kiLimit; ++i)
    pRefPic->pRefLists[LIST_1][iCount1++] = pAfter[i];
  for (int32_t i = 0; i < iBefore && iCount1 < kiLimit; ++i)
    pRefPic->pRefLists[LIST_1][iCount1++] = pBefore[i];
  for (int32_t i = 0; i < pRefPic->uiLongTermCount; ++i) {
    if (iCount0 < kiLimit)
      pRefPic->pRefLists[LIST_0][iCount0++] = pRefPic->pLongTermList[i];
    if (iCount1 < kiLimit)
      pRefPic->pRefLists[LIST_1][iCount1++] = pRefPic->pLongTermList[i];
  }
  if (iCount1 > 1 && iCount0 == iCount1 &&
      memcmp(pRefPic->pRefLists[LIST_0], pRefPic->pRefLists[LIST_1], sizeof(SPicture*) * iCount0) == 0) {
    SPicture* pTmp = pRefPic->pRefLists[LIST_1][0];
    pRefPic->pRefLists[LIST_1][0] = pRefPic->pRefLists[LIST_1][1];
    pRefPic->pRefLists[LIST_1][1] = pTmp;
  }
  pRefPic->uiRefListCount[LIST_0] = static_cast<uint8_t>(iCount0);
  pRefPic->uiRefListCount[LIST_1] = static_cast<uint8_t>(iCount1);
  return iCount0 > 0 ? 0 : ERR_INFO_REFERENCE_MISSING;
}

QuelCommon::QuelStatus QuelModifyRefList(TagRefPic* pRefPic, int32_t iList, const TagRefListModOp* pOps, int32_t iOpCount,
                          int32_t iCurFrameNum, int32_t iMaxFrameNum, int32_t iNumActive) {
  if (iList < 0 || iList > 1 || iNumActive < 1 || iNumActive > kMaxRefListEntries - 1 || iMaxFrameNum <= 0)
    return ERR_INFO_INVALID_PTR;
  SPicture** pList = pRefPic->pRefLists[iList];
  // 8.2.4.2: entries past num_ref_idx_lX_active_minus1 are dropped from the initial list.
  for (int32_t i = iNumActive; i < kMaxRefListEntries; ++i)
    pList[i] = nullptr;
  int32_t iRet = 0;
  int32_t iPicNumPred = iCurFrameNum;  // CurrPicNum of a frame
  int32_t iRefIdx = 0;
  for (int32_t iOp = 0; iOp < iOpCount && pOps[iOp].iIdc != 3; ++iOp) {
    const TagRefListModOp& kOp = pOps[iOp];
    if (iRefIdx >= iNumActive || kOp.iIdc < 0 || kOp.iIdc > 2) {
      iRet = ERR_INFO_INVALID_PTR;
      break;
    }
    SPicture* pPic = nullptr;
    int32_t iTarget = 0;
    if (kOp.iIdc < 2) {
      // 8.2.4.3.1
      if (kOp.iAbsDiffPicNum < 1 || kOp.iAbsDiffPicNum > iMaxFrameNum) {
        iRet = ERR_INFO_INVALID_PTR;
        break;
      }
      int32_t iNoWrap;
      if (kOp.iIdc == 0) {
        iNoWrap = iPicNumPred - kOp.iAbsDiffPicNum;
        if (iNoWrap < 0)
          iNoWrap += iMaxFrameNum;
      } else {
        iNoWrap = iPicNumPred + kOp.iAbsDiffPicNum;
        if (iNoWrap >= iMaxFrameNum)
          iNoWrap -= iMaxFrameNum;
      }
      iPicNumPred = iNoWrap;
      iTarget = iNoWrap > iCurFrameNum ? iNoWrap - iMaxFrameNum : iNoWrap;
      for (int32_t i = 0; i < pRefPic->uiShortTermCount; ++i) {
        SPicture* pCand = pRefPic->pShortTermList[i];
        const int32_t kiWrap = pCand->iFrameNum > iCurFrameNum ? pCand->iFrameNum - iMaxFrameNum : pCand->iFrameNum;
        if (kiWrap == iTarget) {
          pPic = pCand;
          break;
        }
      }
    } else {
      // 8.2.4.3.2
      iTarget = kOp.iLongTermPicNum;
      const int32_t kiPos = FindLongByIdx(pRefPic, iTarget);
      pPic = kiPos >= 0 ? pRefPic->pLongTermList[kiPos] : nullptr;
    }
    if (pPic == nullptr) {
      iRet = ERR_INFO_REFERENCE_MISSING;
      continue;  // the entry stays as it is; later commands still apply
    }
    for (int32_t c = iNumActive; c > iRefIdx; --c)
      pList[c] = pList[c - 1];
    pList[iRefIdx++] = pPic;
    int32_t n = iRefIdx;
    for (int32_t c = iRefIdx; c <= iNumActive; ++c) {
      SPicture* pCand = pList[c];
      // PicNumF / LongTermPicNumF: only the picture just placed matches (a picture is
      // either short-term or long-term, never both).
      if (pCand != pPic)
        pList[n++] = pCand;
    }
    for (; n <= iNumActive; ++n)
      pList[n] = nullptr;
  }
  pList[iNumActive] = nullptr;
  int32_t iCount = 0;
  while (iCount < iNumActive && pList[iCount] != nullptr)
    ++iCount;
  pRefPic->uiRefListCount[iList] = static_cast<uint8_t>(iCount);
  return iRet;
}

QuelCommon::QuelStatus QuelMarkPictureCore(TagRefPic* pRefPic, SPicture* pPic, const TagRefMarkParam& kParam) {
  if (pRefPic == nullptr || pPic == nullptr || kParam.iLog2MaxFrameNum < 4 || kParam.iLog2MaxFrameNum > 16)
    return ERR_INFO_INVALID_PTR;
  pPic->iFrameNum = kParam.iFrameNum;
  bool bBecameLong = false;
  int32_t iResult = 0;
  if (kParam.bIdr) {
    // 8.2.5.1: an IDR picture drops every reference.
    QuelResetRefState(pRefPic, true);
    if (kParam.bLongTermReferenceFlag) {
      pRefPic->iMaxLongTermIdx = 0;
      pRefPic->iLastLtrFrameNum = pPic->iFrameNum;
      InsertLong(pRefPic, pPic, 0);
      return 0;
    }
    pRefPic->iMaxLongTermIdx = -1;
  } else {
    // A second picture with a frame_num already in the short-term list replaces it.
    const int32_t kiDup = FindShortByFrameNum(pRefPic, pPic->iFrameNum);
    if (kiDup >= 0 && pRefPic->pShortTermList[kiDup] != pPic) {
      RemoveShortAt(pRefPic, kiDup);
      iResult = ERR_INFO_DUPLICATE_FRAME_NUM;
    }
    if (kParam.bAdaptiveMarking) {
      bool bEnded = false;
      const int32_t kiCount = kParam.iMmcoCount < 66 ? kParam.iMmcoCount : 66;
      for (int32_t i = 0; i < kiCount && kParam.pMmco != nullptr; ++i) {
        if (kParam.pMmco[i].iMmco == MMCO_END) {
          bEnded = true;
          break;
        }
        int32_t iRet = RunMmco(pRefPic, pPic, kParam, kParam.pMmco[i], &bBecameLong);
        if (iRet != 0) {
          if (!kParam.bConcealment)
            return iRet;
          if (RemainOneBufferCore(pRefPic, kParam.iMaxNumRefFrames) != 0)
            return iRet;
          if (kParam.pMmco[i].iMmco == MMCO_LONG && iRet == ERR_INFO_REF_LIST_FULL &&
              RunMmco(pRefPic, pPic, kParam, kParam.pMmco[i], &bBecameLong) != 0)
            return iRet;
        }
      }
      if (!bEnded && kParam.iMmcoCount >= 66 && !kParam.bConcealment)
        return ERR_INFO_INVALID_MMCO;
    } else {
      int32_t iRet = SlidingWindowCore(pRefPic, kParam.iMaxNumRefFrames);
      if (iRet != 0) {
        if (!kParam.bConcealment || RemainOneBufferCore(pRefPic, kParam.iMaxNumRefFrames) != 0)
          return iRet;
      }
    }
  }
  if (!bBecameLong) {
    if (pRefPic->uiShortTermCount + pRefPic->uiLongTermCount >= MaxRefFrames(kParam.iMaxNumRefFrames)) {
      if (!kParam.bConcealment || RemainOneBufferCore(pRefPic, kParam.iMaxNumRefFrames) != 0)
        return ERR_INFO_REF_LIST_FULL;
    }
    const int32_t kiRet = InsertShortFront(pRefPic, pPic);
    if (kiRet != 0)
      return kiRet;
  }
  return iResult;
}

int32_t QuelFillFrameNumGapCore(TagRefPic* pRefPic, int32_t iPrevRefFrameNum, int32_t iCurFrameNum,
                                int32_t iMaxFrameNum, int32_t iMaxNumRefFrames, PGetGapPicture pfnGetPic,
                                void* pUser) {
  // 8.2.5.2: each skipped frame_num becomes a "non-existing" short-term frame that
  // enters through the sliding window. Frames that would slide out again before the
  // current picture are not made at all.
  if (iMaxFrameNum <= 0 || iPrevRefFrameNum < 0 || iCurFrameNum < 0)
    return 0;
  // Number of skipped frames, across a wrap too: with maximum 16, previous 14 and current 2 the
  // value is -13, which becomes 3, for frames 15, 0 and 1.
  int32_t iGap = ModFrameNum(iCurFrameNum - iPrevRefFrameNum - 1, iMaxFrameNum);
  const int32_t kiKeep = MaxRefFrames(iMaxNumRefFrames);
  int32_t iFirst = iPrevRefFrameNum + 1;
  // With two references kept, previous 3 and current 10, six frames are skipped: 4 to 9. iFirst
  // moves from 4 to 8 and iGap drops to 2, so just 8 and 9 are made.
  if (iGap > kiKeep) {
    // Every short-term frame older than the gap leaves too (the last kiKeep gap frames
    // push out everything before them).
    for (int32_t i = pRefPic->uiShortTermCount - 1; i >= 0; --i)
      RemoveShortAt(pRefPic, i);
    iFirst += iGap - kiKeep;
    iGap = kiKeep;
  }
  int32_t iUsed = 0;
  for (int32_t k = 0; k < iGap; ++k) {
    // Runs before the picture is requested, so that a picture leaving the window can go back to
    // the pool in time to be used.
    if (SlidingWindowCore(pRefPic, iMaxNumRefFrames) != 0)
      break;
    const int32_t kiFrameNum = ModFrameNum(iFirst + k, iMaxFrameNum);
    SPicture* pPic = pfnGetPic(pUser, kiFrameNum);
    if (pPic == nullptr)
      break;
    // Set after the callback, since GetGapPicture resets the picture and with it the frame number.
    pPic->iFrameNum = kiFrameNum;
    if (InsertShortFront(pRefPic, pPic) != 0)
      break;
    ++iUsed;
  }
  // Fewer frames than asked for is not reported as an error: the loop ends quietly when the
  // window, the pool or the list gives no room.
  return iUsed;
}

// ---- entry points on the decoder context ----

namespace {

TagSliceHeaders* CurSliceHeader(TagQuelDecoderContext* pCtx) {
  return pCtx->pCurrentLayer != nullptr ? &pCtx->pCurrentLayer->sLayerInfo.sSliceHeader : nullptr;
}

// Prefers the set attached to the slice header and falls back on the context's active one. The
// result can be null, which callers check.
TagSps* CurSps(TagQuelDecoderContext* pCtx, TagSliceHeaders* pSh) {
  if (pSh != nullptr && pSh->pSps != nullptr)
    return pSh->pSps;
  return pCtx->pSps;
}

bool Concealing(const TagQuelDecoderContext* pCtx) {
  return pCtx->iErrorConMethod != 0 && (pCtx->pParam == nullptr || !pCtx->pParam->bParseOnly);
}

// A free picture of the pool other than the one being decoded.
SPicture* PrefetchOtherPic(TagQuelDecoderContext* pCtx) {
  // The raised use count makes the current picture look occupied during the search. It is taken
  // back by a plain decrement, so the count ends as it was and no release action is triggered.
  SPicture* pCur = pCtx->pCurPicture;
  if (pCur != nullptr)
    ++pCur->iUseCount;
  SPicture* pPic = PrefetchPic(pCtx->pPicBuff);
  if (pCur != nullptr)
    --pCur->iUseCount;
  return pPic;
}

// Gives a made-up picture zero motion, so that data from the buffer's earlier use is not read as
// co-located motion. Null planes are skipped.
void ClearMotion(SPicture* pPic) {
  const size_t kuiMbs = static_cast<size_t>(pPic->iMbNum);
  if (pPic->pMbType != nullptr)
    memset(pPic->pMbType, 0, kuiMbs * sizeof(uint32_t));
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    if (pPic->pMv[iList] != nullptr)
      memset(pPic->pMv[iList], 0, kuiMbs * 64);
    if (pPic->pRefIndex[iList] != nullptr)
      memset(pPic->pRefIndex[iList], 0, kuiMbs * 16);
  }
}

// Samples of a stand-in reference: a copy of pSrc when it has the same size, else gray.
void FillStandIn(TagQuelDecoderContext* pCtx, SPicture* pPic, const SPicture* pSrc) {
  if (pPic->pBuffer[0] == nullptr)
    return;
  // Covers the luma plane with its borders and then both chroma planes, which must lie in one
  // block from pBuffer[0]. For height 144, luma takes (144 + 95) & ~31 = 224 lines and each chroma
  // plane 7 * 16 = 112. The allocation must be at least this large.
  const size_t kuiBytes = static_cast<size_t>(pPic->iStrides[0]) * ((pPic->iHeight + 95) & ~31) +
                          2 * static_cast<size_t>(pPic->iStrides[1]) * (((pPic->iHeight + 95) >> 5) << 4);
  // A source that is the picture itself would make the memcpy overlap; that case, like a missing
  // source or another size, ends in the gray fill.
  if (pSrc != nullptr && pSrc != pPic && pSrc->pBuffer[0] != nullptr && pSrc->iWidth == pPic->iWidth &&
      pSrc->iHeight == pPic->iHeight) {
    memcpy(pPic->pBuffer[0], pSrc->pBuffer[0], kuiBytes);
    return;
  }
  memset(pPic->pBuffer[0], 128, kuiBytes);
  (void)pCtx;
}

// Carries what GetGapPicture needs between calls. sPoc is a private copy that moves on with each
// inferred frame, so the decoder's own record of the last picture stays as it was.
struct GapFillState {
  TagQuelDecoderContext* pCtx;
  TagSps* pSps;
  TagPocState sPoc;
  SPicture* pSource;
};

SPicture* GetGapPicture(void* pUser, int32_t iFrameNum) {
  GapFillState* pState = static_cast<GapFillState*>(pUser);
  SPicture* pPic = PrefetchOtherPic(pState->pCtx);
  if (pPic == nullptr)
    return nullptr;
  // Comes before the fields are set, because SetUnRef clears bNonExisting and the ids.
  // InitRefPicList later recognises the inferred frame by that flag.
  SetUnRef(pPic);
  pPic->bComplete = false;
  pPic->bNonExisting = true;
  pPic->bIdrFlag = false;
  pPic->iSpsId = pState->pSps->iSpsId;
  pPic->eSliceType = P_SLICE;
  pPic->uiTimeStamp = 0;
  // 8.2.1 for types 1 and 2 gives the inferred frame its count; type 0 has none, so
  // it takes that of the newest real reference (an ordinary value for every later
  // count difference).
  pPic->iPoc = pState->pSource != nullptr ? pState->pSource->iPoc : 0;
  if (pState->pSps->uiPocType != 0) {
    TagPocSps sPocSps = {};
    sPocSps.iPocType = static_cast<int32_t>(pState->pSps->uiPocType);
    sPocSps.iLog2MaxPocLsb = pState->pSps->iLog2MaxPocLsb;
    sPocSps.iLog2MaxFrameNum = pState->pSps->uiLog2MaxFrameNum;
    sPocSps.bDeltaPicOrderAlwaysZero = pState->pSps->bDeltaPicOrderAlwaysZeroFlag;
    sPocSps.iOffsetForNonRefPic = pState->pSps->iOffsetForNonRefPic;
    sPocSps.iOffsetForTopToBottomField = pState->pSps->iOffsetForTopToBottomField;
    sPocSps.iNumRefFramesInPocCycle = pState->pSps->iNumRefFramesInPocCycle;
    sPocSps.pOffsetForRefFrame = pState->pSps->iOffsetForRefFrame;
    TagPocSlice sSlice = {};
    // The inferred frame counts as a reference picture in the calculation, since a gap frame
    // enters the short-term list.
    sSlice.iNalRefIdc = 1;
    sSlice.iFrameNum = iFrameNum;
    TagPocResult sRes;
    if (QuelComputePoc(sPocSps, sSlice, pState->sPoc, &sRes) == 0) {
      pPic->iPoc = sRes.iPoc;
      // The next inferred frame is calculated from this one, so the frames have to be requested in
      // decoding order. If the calculation fails, the count taken from the source stays.
      QuelPocUpdateAfterPicture(sPocSps, sSlice, &sRes, &pState->sPoc);
    }
  }
  if (Concealing(pState->pCtx))
    FillStandIn(pState->pCtx, pPic, pState->pSource);
  ClearMotion(pPic);
  return pPic;
}

void SnapshotLists(TagQuelDecoderContext* pCtx, SPicture* pPic) {
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    for (int32_t i = 0; i < kMaxRefListEntries; ++i) {
      SPicture* pRef = pCtx->sRefPic.pRefLists[iList][i];
      pPic->pRefSnapshot[iList][i] = pRef;
      // The count and the long-term mark are stored by value, because the referenced picture can
      // be unmarked or reused later while this snapshot is still read.
      pPic->iRefSnapshotPoc[iList][i] = pRef != nullptr ? pRef->iPoc : 0;
      pPic->bRefSnapshotLong[iList][i] = pRef != nullptr && pRef->bIsLongRef;
    }
  }
}

}  // namespace

void QuelResetRefPic(TagQuelDecoderContext* pCtx) {
  if (pCtx == nullptr)
    return;
  QuelResetRefState(&pCtx->sRefPic, true);
}

void QuelResetRefPicWithoutUnRef(TagQuelDecoderContext* pCtx) {
  if (pCtx == nullptr)
    return;
  QuelResetRefState(&pCtx->sRefPic, false);
}

QuelCommon::QuelStatus SlidingWindow(TagQuelDecoderContext* pCtx, TagRefPic* pRefPic) {
  TagSps* pSps = CurSps(pCtx, CurSliceHeader(pCtx));
  const int32_t kiRet = SlidingWindowCore(pRefPic, pSps != nullptr ? pSps->iNumRefFrames : 1);
  if (kiRet != 0)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "No reference picture in short term list when sliding window");
  return kiRet;
}

QuelCommon::QuelStatus RemainOneBufferInDpbForEC(TagQuelDecoderContext* pCtx, TagRefPic* pRefPic) {
  TagSps* pSps = CurSps(pCtx, CurSliceHeader(pCtx));
  const int32_t kiRet = RemainOneBufferCore(pRefPic, pSps != nullptr ? pSps->iNumRefFrames : 1);
  if (kiRet != 0)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "RemainOneBufferInDpbForEC(): empty one DPB failed for EC!");
  return kiRet;
}

// Searches by frame number and returns the position in the list, not the long-term index; -1 when
// there is none.
int32_t GetLTRFrameIndex(TagRefPic* pRefPic, int32_t iFrameNum) {
  for (int32_t i = 0; i < pRefPic->uiLongTermCount; ++i)
    if (pRefPic->pLongTermList[i]->iFrameNum == iFrameNum)
      return i;
  return -1;
}

QuelCommon::QuelStatus QuelDelLongFromListSetUnref(TagRefPic* pRefPic, uint32_t uiLongTermFrameIdx) {
  const int32_t kiPos = FindLongByIdx(pRefPic, static_cast<int32_t>(uiLongTermFrameIdx));
  if (kiPos < 0)
    return ERR_INFO_REFERENCE_MISSING;
  RemoveLongAt(pRefPic, kiPos);
  return 0;
}

int32_t QuelCheckAndRecoverForFutureDecoding(TagQuelDecoderContext* pCtx) {
  TagSliceHeaders* pSh = CurSliceHeader(pCtx);
  TagRefPic* pRefPic = &pCtx->sRefPic;
  // Intra slices need no reference, and without concealment the empty list is left for the list
  // builders to report as a missing reference.
  if (pSh == nullptr || pSh->eSliceType == I_SLICE || pSh->eSliceType == SI_SLICE || !Concealing(pCtx))
    return 0;
  if (pRefPic->uiShortTermCount + pRefPic->uiLongTermCount > 0)
    return 0;
  // No reference at all (a lost IDR, or a stream that starts mid-way): a stand-in
  // frame keeps decoding going; the output is flagged as concealed.
  SPicture* pPic = PrefetchOtherPic(pCtx);
  if (pPic == nullptr) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelInitRefList()::PrefetchPic for EC errors.");
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY_PIC;
  }
  SetUnRef(pPic);
  pPic->bComplete = false;
  pPic->bIdrFlag = false;
  pPic->iSpsId = pSh->iSpsId;
  pPic->iPpsId = pSh->iPpsId;
  SPicture* pPrev = pCtx->pLastDecodedInfo != nullptr ? pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb
                                                       : pCtx->pPreviousDecodedPictureInDpb;
  if (pCtx->iErrorConMethod >= 3 && pCtx->iErrorConMethod <= 7 && pPrev == pPic)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "QuelInitRefList()::EC memcpy overlap.");
  FillStandIn(pCtx, pPic, pCtx->iErrorConMethod >= 3 && pCtx->iErrorConMethod <= 7 ? pPrev : nullptr);
  ClearMotion(pPic);
  pPic->iFrameNum = 0;
  pPic->iPoc = 0;
  if (pPic->pBuffer[0] != nullptr && pCtx->sExpandPicFunc.pfnExpandLumaPicture != nullptr)
    QuelCommon::ExpandReferencingPicture(pPic->pData, pPic->iWidth, pPic->iHeight, pPic->iStrides,
                                         pCtx->sExpandPicFunc.pfnExpandLumaPicture,
                                         pCtx->sExpandPicFunc.pfnExpandChromaPicture);
  pCtx->iDecodeState |= DS_DATA_CONCEALED;
  const int32_t kiDup = FindShortByFrameNum(pRefPic, 0);
  if (kiDup >= 0)
    RemoveShortAt(pRefPic, kiDup);
  return InsertShortFront(pRefPic, pPic);
}

void QuelFillFrameNumGap(TagQuelDecoderContext* pCtx) {
  TagSliceHeaders* pSh = CurSliceHeader(pCtx);
  TagSps* pSps = CurSps(pCtx, pSh);
  if (pSh == nullptr || pSps == nullptr || pSh->bIdrFlag || !pSps->bGapsInFrameNumValueAllowedFlag ||
      pCtx->pLastDecodedInfo == nullptr)
    return;
  const int32_t kiMaxFrameNum = 1 << pSps->uiLog2MaxFrameNum;
  const int32_t kiPrev = pCtx->pLastDecodedInfo->iPrevFrameNum;
  const int32_t kiCur = pSh->iFrameNum;
  if (kiPrev < 0 || kiCur == kiPrev || kiCur == (kiPrev + 1) % kiMaxFrameNum)
    return;
  TagRefPic* pRefPic = &pCtx->sRefPic;
  // Already filled by an earlier slice of this picture.
  if (pRefPic->uiShortTermCount > 0 &&
      pRefPic->pShortTermList[0]->iFrameNum == (kiCur + kiMaxFrameNum - 1) % kiMaxFrameNum)
    return;
  GapFillState sState;
  sState.pCtx = pCtx;
  sState.pSps = pSps;
  sState.sPoc = pCtx->pLastDecodedInfo->sPocState;
  // The newest reference lends its samples to the inferred frames; a hold keeps the
  // pool from handing it out when the sliding window drops it meanwhile.
  sState.pSource = pRefPic->uiShortTermCount > 0 ? pRefPic->pShortTermList[0] : nullptr;
  QuelHoldPicture(sState.pSource);
  QuelFillFrameNumGapCore(pRefPic, kiPrev, kiCur, kiMaxFrameNum, pSps->iNumRefFrames, GetGapPicture, &sState);
  QuelReleasePicture(sState.pSource);
}

QuelCommon::QuelStatus QuelInitRefList(TagQuelDecoderContext* pCtx, int32_t iPoc) {
  (void)iPoc;
  TagSliceHeaders* pSh = CurSliceHeader(pCtx);
  TagSps* pSps = CurSps(pCtx, pSh);
  if (pSh == nullptr || pSps == nullptr)
    return ERR_INFO_INVALID_PTR;
  const int32_t kiRet = QuelCheckAndRecoverForFutureDecoding(pCtx);
  if (kiRet != 0)
    return kiRet;
  return QuelBuildPRefList(&pCtx->sRefPic, pSh->iFrameNum, 1 << pSps->uiLog2MaxFrameNum);
}

QuelCommon::QuelStatus QuelInitBSliceRefList(TagQuelDecoderContext* pCtx, int32_t iPoc) {
  const int32_t kiRet = QuelCheckAndRecoverForFutureDecoding(pCtx);
  if (kiRet != 0)
    return kiRet;
  return QuelBuildBRefLists(&pCtx->sRefPic, iPoc);
}

QuelCommon::QuelStatus QuelReorderRefList(TagQuelDecoderContext* pCtx) {
  TagSliceHeaders* pSh = CurSliceHeader(pCtx);
  TagSps* pSps = CurSps(pCtx, pSh);
  if (pSh == nullptr || pSps == nullptr)
    return ERR_INFO_INVALID_PTR;
  const int32_t kiMaxFrameNum = 1 << pSps->uiLog2MaxFrameNum;
  const int32_t kiLists = pSh->eSliceType == B_SLICE ? 2 : 1;
  int32_t iResult = 0;
  for (int32_t iList = 0; iList < kiLists; ++iList) {
    if (pCtx->sRefPic.uiRefListCount[iList] == 0)
      return ERR_INFO_REFERENCE_MISSING;
    const TagRefPicListReorderSyntax& kSyn = pSh->pRefPicListReordering;
    TagRefListModOp sOps[MAX_REF_PIC_LIST_COMMANDS];
    int32_t iOpCount = 0;
    if (kSyn.bRefPicListReorderingFlag[iList]) {
      int32_t iCount = kSyn.uiReorderingCount[iList];
      if (iCount > static_cast<int32_t>(MAX_REF_PIC_LIST_COMMANDS))
        iCount = MAX_REF_PIC_LIST_COMMANDS;
      const int32_t kiCount = iCount;
      for (int32_t i = 0; i < kiCount; ++i) {
        sOps[i].iIdc = kSyn.sReorderingSyn[iList][i].uiReorderingOfPicNumsIdc;
        sOps[i].iAbsDiffPicNum = static_cast<int32_t>(kSyn.sReorderingSyn[iList][i].uiAbsDiffPicNumMinus1);
        sOps[i].iLongTermPicNum = kSyn.sReorderingSyn[iList][i].uiLongTermPicNum;
      }
      iOpCount = kiCount;
      // A reference of this layer made under another SPS cannot be predicted from.
      for (int32_t i = 0; i < pCtx->sRefPic.uiRefListCount[iList]; ++i) {
        SPicture* pRef = pCtx->sRefPic.pRefLists[iList][i];
        if (pRef != nullptr && pRef->iSpsId != pSh->iSpsId) {
          QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "QuelReorderRefList()::::BASE LAYER::::iSpsId:%d, ref_sps_id:%d",
                  pSh->iSpsId, pRef->iSpsId);
          return ERR_INFO_REF_SPS_MISMATCH;
        }
      }
    }
    int32_t iNumActive = pSh->uiRefCount[iList];
    if (iNumActive < 1)
      iNumActive = 1;
    if (iNumActive > kMaxRefListEntries - 1)
      iNumActive = kMaxRefListEntries - 1;
    const int32_t kiRet = QuelModifyRefList(&pCtx->sRefPic, iList, sOps, iOpCount, pSh->iFrameNum, kiMaxFrameNum,
                                            iNumActive);
    if (kiRet != 0 && iResult == 0)
      iResult = kiRet;
  }
  return iResult;
}

QuelCommon::QuelStatus InitRefPicList(TagQuelDecoderContext* pCtx, uint8_t iList, int32_t iPoc) {
  (void)iList;
  TagSliceHeaders* pSh = CurSliceHeader(pCtx);
  if (pCtx == nullptr || pSh == nullptr)
    return ERR_INFO_INVALID_PTR;
  QuelFillFrameNumGap(pCtx);
  int32_t iRet;
  if (pSh->eSliceType == B_SLICE)
    iRet = QuelInitBSliceRefList(pCtx, iPoc);
  else
    iRet = QuelInitRefList(pCtx, iPoc);
  if (pSh->eSliceType == I_SLICE || pSh->eSliceType == SI_SLICE)
    return 0;  // an intra slice predicts from nothing
  if (iRet != 0)
    return iRet;
  iRet = QuelReorderRefList(pCtx);
  if (iRet != 0)
    return iRet;
  // 8.2.5.2: prediction from a frame inferred for a frame_num gap means the gap was a
  // loss. The first entry of a list is what skipped and direct macroblocks use.
  const int32_t kiLists = pSh->eSliceType == B_SLICE ? 2 : 1;
  for (int32_t iL = 0; iL < kiLists; ++iL) {
    const SPicture* kpFirst = pCtx->sRefPic.pRefLists[iL][0];
    if (kpFirst != nullptr && kpFirst->bNonExisting)
      return ERR_INFO_REFERENCE_MISSING;
  }
  return 0;
}

QuelCommon::QuelStatus QuelMarkAsRef(TagQuelDecoderContext* pCtx, SPicture* pPic) {
  if (pCtx == nullptr)
    return ERR_INFO_INVALID_PTR;
  if (pPic == nullptr)
    pPic = pCtx->pCurPicture;
  TagSliceHeaders* pSh = CurSliceHeader(pCtx);
  TagSps* pSps = CurSps(pCtx, pSh);
  if (pPic == nullptr || pSh == nullptr || pSps == nullptr)
    return ERR_INFO_INVALID_PTR;
  SnapshotLists(pCtx, pPic);
  pPic->iSpsId = pSh->iSpsId;
  pPic->iPpsId = pSh->iPpsId;
  const TagRefPicMarking& kMark = pSh->sRefMarking;
  TagMmcoOp sOps[MAX_MMCO_COUNT + 1];
  int32_t iOpCount = kMark.iMmcoCount < 0 ? 0 : kMark.iMmcoCount;
  if (iOpCount > MAX_MMCO_COUNT)
    iOpCount = MAX_MMCO_COUNT;
  bool bMmco5 = false;
  for (int32_t i = 0; i < iOpCount; ++i) {
    const TagMmcoSyntax& kSyn = kMark.sMmcoRef[i];
    sOps[i].iMmco = static_cast<int32_t>(kSyn.uiMmcoType > 7 ? 7 : kSyn.uiMmcoType);
    sOps[i].iPicNumX = kSyn.iPicNumX;
    sOps[i].iLongTermPicNum = static_cast<int32_t>(kSyn.uiLongTermPicNum & 0x7FFFFFFF);
    sOps[i].iLongTermFrameIdx = static_cast<int32_t>(kSyn.uiLongTermFrameIdx & 0x7FFFFFFF);
    sOps[i].iMaxLongTermFrameIdx = kSyn.iMaxLongTermFrameIdx;
    bMmco5 = bMmco5 || kSyn.uiMmcoType == MMCO_RESET;
  }
  TagRefMarkParam sParam = {};
  sParam.bIdr = pSh->bIdrFlag;
  sParam.bLongTermReferenceFlag = kMark.bLongTermRefFlag;
  sParam.bAdaptiveMarking = kMark.bAdaptiveRefPicMarkingModeFlag && !pSh->bIdrFlag;
  sParam.iMmcoCount = iOpCount;
  sParam.pMmco = sOps;
  sParam.iMaxNumRefFrames = pSps->iNumRefFrames;
  sParam.iFrameNum = pSh->iFrameNum;
  sParam.iLog2MaxFrameNum = pSps->uiLog2MaxFrameNum;
  sParam.bConcealment = Concealing(pCtx);
  sParam.pLogCtx = &pCtx->sLogCtx;
  const int32_t kiRet = QuelMarkPictureCore(&pCtx->sRefPic, pPic, sParam);
  if (sParam.bAdaptiveMarking) {
    for (int32_t i = 0; i < iOpCount; ++i) {
      if ((sOps[i].iMmco == MMCO_SHORT2LONG || sOps[i].iMmco == MMCO_LONG) && kiRet != ERR_INFO_INVALID_LTR_INDEX) {
        pCtx->bLtrMarkingFeedback = true;
        pCtx->iLtrMarkedFrameNumFeedback = pSh->iFrameNum;
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
                sOps[i].iMmco == MMCO_LONG ? "ex_mark_avc():::MMCO_LONG:::LTR marking....iFrameNum: %d"
                                           : "ex_mark_avc():::MMCO_SHORT2LONG:::LTR marking....iFrameNum: %d",
                pSh->iFrameNum);
      }
    }
  }
  if (bMmco5 && kiRet != ERR_INFO_INVALID_PTR) {
    // 8.2.1: the picture's count becomes relative to itself (0 for a frame).
    pPic->iPoc = 0;
    pCtx->bLastHasMmco5 = true;
    if (pCtx->pLastDecodedInfo != nullptr)
      pCtx->pLastDecodedInfo->bLastHasMmco5 = true;
  }
  if (sParam.bConcealment && (kiRet == ERR_INFO_REF_LIST_FULL || kiRet == ERR_INFO_SLIDING_WINDOW_EMPTY))
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "RemainOneBufferInDpbForEC(): empty one DPB failed for EC!");
  return kiRet;
}

}  // namespace QuelDec
