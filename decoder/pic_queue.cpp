// Zorvan. Licensed under the BSD 2-Clause licence.
// pic_queue.cpp: the decoder picture pool: picture allocation, sizing, growth, shrinking, free pictures
#include "decoder/pic_queue.h"

#include <string.h>

#include "common/memory_align.h"
#include "decoder/decoder_context.h"
#include "decoder/decoder_thread.h"
#include "decoder/dq_layer.h"
#include "decoder/manage_dec_ref.h"

namespace QuelDec {

namespace {

// Pictures the reorder list may hold beyond the references (its 16 entries).
const int32_t kiReorderHeadroom = 16;
// Largest sample allocation accepted for one picture.
const uint64_t kuiMaxPictureBytes = 0x7FFF0000u;

// Puts the bookkeeping of an idle picture back to its start values. Sample planes, side arrays and
// iPicBufIndex are left alone, so callers set the index themselves. Because it zeroes the use
// count and drops the release action, it must not run on a picture that is still held.
void ResetPictureState(SPicture* pPic) {
  pPic->bUsedAsRef = false;
  pPic->bIsLongRef = false;
  pPic->iUseCount = 0;
  pPic->pReleaseAction = nullptr;
  pPic->bComplete = false;
  // Zero is a valid frame number, long-term index and layer id, so -1 marks these fields as unset.
  pPic->iFrameNum = -1;
  pPic->iFrameNumWrap = -1;
  pPic->iLongTermIdx = -1;
  pPic->iTemporalId = pPic->iSpatialId = pPic->iQualityId = -1;
  memset(pPic->pRefSnapshot, 0, sizeof(pPic->pRefSnapshot));
}

// Keeps a picture alive for the reorder list after its pool is gone; false when the
// retired list is full.
bool Retire(TagPicBuff* pKeep, SPicture* pPic) {
  // On false the picture is left untouched and still belongs to the caller, which has to decide
  // what becomes of it.
  if (pKeep == nullptr || pKeep->iRetiredCount >= kMaxRetiredPictures)
    return false;
  pPic->bRetired = true;
  // -1 means no release has been seen yet. A stamp taken from another pool's generation counter
  // would be meaningless here, so it is dropped on the move.
  pPic->iReleaseGeneration = -1;
  pPic->bUsedAsRef = false;
  pPic->bIsLongRef = false;
  // The picture leaves its pool's control, so the last release must not run the old action;
  // QuelSweepRetiredPictures of the new owner frees it instead.
  pPic->pReleaseAction = nullptr;
  // A retired picture has no slot in ppPictures, and an old index would point at some other
  // picture.
  pPic->iPicBufIndex = -1;
  pKeep->pRetired[pKeep->iRetiredCount++] = pPic;
  return true;
}

// Enlarges the pool to iNewCapacity, which must exceed the present capacity. The pointer array is
// replaced but the SPicture objects stay where they are, so picture pointers held elsewhere remain
// valid. The pool is changed only after every allocation has succeeded; on false it is as it was.
bool GrowPictureArray(TagPicBuff* pPool, int32_t iNewCapacity) {
  QuelCommon::CMemoryAlign* pMa = pPool->pAllocator;
  SPicture** ppNew = static_cast<SPicture**>(
      pMa->QuelMallocz(static_cast<uint32_t>(sizeof(SPicture*) * iNewCapacity), "PPicture*"));
  if (ppNew == nullptr)
    return false;
  for (int32_t i = 0; i < pPool->iCapacity; ++i)
    ppNew[i] = pPool->ppPictures[i];
  for (int32_t i = pPool->iCapacity; i < iNewCapacity; ++i) {
    ppNew[i] = AllocPictureCore(pMa, pPool->iPicWidth, pPool->iPicHeight, pPool->bParseOnly, 0);
    if (ppNew[i] == nullptr) {
      // Undoes only the pictures made in this call. Those below iCapacity were merely copied as
      // pointers and still belong to the pool.
      for (int32_t j = pPool->iCapacity; j < i; ++j)
        FreePicture(ppNew[j], pMa);
      pMa->QuelFree(ppNew, "PPicture*");
      return false;
    }
    ppNew[i]->iPicBufIndex = i;
  }
  pMa->QuelFree(pPool->ppPictures, "pPicBuf->queue");
  pPool->ppPictures = ppNew;
  pPool->iCapacity = iNewCapacity;
  return true;
}

}  // namespace

// Builds one picture: a single sample buffer holding all three planes with borders, plus
// per-macroblock side arrays. Sizes must be positive multiples of 16. With bParseOnly the plane
// pointers stay null but the side arrays are still made. The picture comes back with iPicBufIndex
// -1, belongs to no pool, and has to be freed by the caller or placed in one. Returns null on bad
// sizes or failed allocation.
SPicture* AllocPictureCore(QuelCommon::CMemoryAlign* pMa, int32_t iPicWidth, int32_t iPicHeight, bool bParseOnly,
                           int32_t iEventRows) {
  if (pMa == nullptr || iPicWidth <= 0 || iPicHeight <= 0 || (iPicWidth & 15) != 0 || (iPicHeight & 15) != 0)
    return nullptr;
  const int32_t kiMbWidth = iPicWidth >> 4, kiMbHeight = iPicHeight >> 4;
  // The cast comes before the product, so the count and all sizes derived from it are computed in
  // 64 bits and can be checked before they are narrowed.
  const uint64_t kuiMbCount = static_cast<uint64_t>(kiMbWidth) * kiMbHeight;
  // Luma stride: width plus 32-sample borders, a multiple of 32; chroma half of it.
  const uint64_t kuiLumaStride = (static_cast<uint64_t>(iPicWidth) + 95) & ~static_cast<uint64_t>(31);
  // Adding 95 is 64 for the two borders plus 31 to round up. For 1920x1088 the stride is 2015
  // rounded down to 1984 and the rows 1183 rounded down to 1152; for a width of 16 the stride is
  // 96, as 80 is not a multiple of 32.
  const uint64_t kuiLumaRows = (static_cast<uint64_t>(iPicHeight) + 95) & ~static_cast<uint64_t>(31);
  const uint64_t kuiChromaStride = kuiLumaStride >> 1;
  // Half the luma rows: for a height of 1088, 1183 >> 5 is 36, giving 576 rows. With the 1920
  // width each chroma plane is 992 * 576 = 571392 bytes and the whole buffer 3428352.
  const uint64_t kuiChromaRows = ((static_cast<uint64_t>(iPicHeight) + 95) >> 5) << 4;
  const uint64_t kuiLumaSize = kuiLumaStride * kuiLumaRows;
  const uint64_t kuiChromaSize = kuiChromaStride * kuiChromaRows;
  const uint64_t kuiTotal = kuiLumaSize + 2 * kuiChromaSize;
  // The second test covers the largest side array, the motion vectors at 64 bytes per macroblock.
  // Passing both keeps the 32-bit casts and products below from overflowing.
  if (kuiTotal > kuiMaxPictureBytes || kuiMbCount * 64 > kuiMaxPictureBytes)
    return nullptr;

  SPicture* pPic = static_cast<SPicture*>(pMa->QuelMallocz(sizeof(SPicture), "PPicture"));
  if (pPic == nullptr)
    return nullptr;
  // The structure was zeroed on allocation, so the pointers not yet set are null and FreePicture
  // can be called from any failure point below.
  pPic->pAllocator = pMa;
  pPic->iPlaneCount = 3;
  pPic->iWidth = iPicWidth;
  pPic->iHeight = iPicHeight;
  pPic->iMbWidth = kiMbWidth;
  pPic->iMbHeight = kiMbHeight;
  pPic->iMbNum = static_cast<int32_t>(kuiMbCount);
  pPic->iStrides[0] = static_cast<int32_t>(kuiLumaStride);
  pPic->iStrides[1] = pPic->iStrides[2] = static_cast<int32_t>(kuiChromaStride);
  ResetPictureState(pPic);
  pPic->iPicBufIndex = -1;
  if (!bParseOnly) {
    uint8_t* pBuf = static_cast<uint8_t*>(pMa->QuelMalloc(static_cast<uint32_t>(kuiTotal), "_pic->buffer[0]"));
    if (pBuf == nullptr) {
      FreePicture(pPic, pMa);
      return nullptr;
    }
    // 128 is the middle of the 8-bit range, so areas that are not decoded show as neutral grey
    // rather than as leftover memory.
    memset(pBuf, 128, static_cast<size_t>(kuiTotal));
    // Only pBuffer[0] is an allocation. The chroma entries point into the same block, which is why
    // FreePicture releases index 0 alone.
    pPic->pBuffer[0] = pBuf;
    pPic->pBuffer[1] = pBuf + kuiLumaSize;
    pPic->pBuffer[2] = pBuf + kuiLumaSize + kuiChromaSize;
    // pData points at the first visible sample, past the top and left borders: 32 rows and columns
    // for luma, 16 for chroma. With a stride of 1984 the luma offset is 32 * 1984 + 32 = 63520.
    pPic->pData[0] = pPic->pBuffer[0] + 32 * kuiLumaStride + 32;
    pPic->pData[1] = pPic->pBuffer[1] + 16 * kuiChromaStride + 16;
    pPic->pData[2] = pPic->pBuffer[2] + 16 * kuiChromaStride + 16;
  }
  const uint32_t kuiMbs = static_cast<uint32_t>(kuiMbCount);
  pPic->pMbCorrectlyDecodedFlag = static_cast<uint8_t*>(pMa->QuelMallocz(kuiMbs, "pPic->pMbCorrectlyDecodedFlag"));
  pPic->pNzc = static_cast<int8_t(*)[24]>(pMa->QuelMallocz(kuiMbs * 24, "pPic->pNzc"));
  pPic->pMbType = static_cast<uint32_t*>(pMa->QuelMallocz(kuiMbs * 4, "pPic->pMbType"));
  // 64 bytes per macroblock are 16 blocks of two 16-bit components, one array for each of the two
  // reference lists.
  pPic->pMv[0] = static_cast<int16_t(*)[16][2]>(pMa->QuelMallocz(kuiMbs * 64, "pPic->pMv[0]"));
  pPic->pMv[1] = static_cast<int16_t(*)[16][2]>(pMa->QuelMallocz(kuiMbs * 64, "pPic->pMv[1]"));
  pPic->pRefIndex[0] = static_cast<int8_t(*)[16]>(pMa->QuelMallocz(kuiMbs * 16, "pPic->pRefIndex[0]"));
  pPic->pRefIndex[1] = static_cast<int8_t(*)[16]>(pMa->QuelMallocz(kuiMbs * 16, "pPic->pRefIndex[1]"));
  // The allocations are tested together, since FreePicture cleans up whichever of them succeeded.
  if (pPic->pMbCorrectlyDecodedFlag == nullptr || pPic->pNzc == nullptr || pPic->pMbType == nullptr ||
      pPic->pMv[0] == nullptr || pPic->pMv[1] == nullptr || pPic->pRefIndex[0] == nullptr ||
      pPic->pRefIndex[1] == nullptr) {
    FreePicture(pPic, pMa);
    return nullptr;
  }
  if (iEventRows > 0 && QuelPicRowEventsCreate(pPic, iEventRows, pMa) != 0) {
    FreePicture(pPic, pMa);
    return nullptr;
  }
  return pPic;
}

// Frees the picture and all it owns without looking at the use count or reference flags. Callers
// must have settled that nobody needs it, and must drop their own pointers to it.
void FreePicture(SPicture* pPic, QuelCommon::CMemoryAlign* pMa) {
  if (pPic == nullptr || pMa == nullptr)
    return;
  QuelPicRowEventsDestroy(pPic, pMa);
  pMa->QuelFree(pPic->pBuffer[0], "_pic->buffer[0]");
  pMa->QuelFree(pPic->pMbCorrectlyDecodedFlag, "pPic->pMbCorrectlyDecodedFlag");
  pMa->QuelFree(pPic->pNzc, "pPic->pNzc");
  pMa->QuelFree(pPic->pMbType, "pPic->pMbType");
  pMa->QuelFree(pPic->pMv[0], "pPic->pMv[0]");
  pMa->QuelFree(pPic->pMv[1], "pPic->pMv[1]");
  pMa->QuelFree(pPic->pRefIndex[0], "pPic->pRefIndex[0]");
  pMa->QuelFree(pPic->pRefIndex[1], "pPic->pRefIndex[1]");
  QuelPicRowEventsDestroy(pPic, pMa);
  pMa->QuelFree(pPic, "PPicture");
}

// Pool size for a number of reference frames: two more than the references, so 4 gives 6 and 0
// gives 2. A negative number means the count is unknown and gives 18, which is 16 references plus
// two.
int32_t QuelPicBuffSize(int32_t iNumRefFrames) {
  const int32_t kiSize = iNumRefFrames < 0 ? 18 : iNumRefFrames + 2;
  return kiSize < 2 ? 2 : kiSize;
}

// Creates a pool with iCount pictures, 1 to 64, allocated up front. It returns either a complete
// pool or null, with nothing left allocated in the null case.
TagPicBuff* CreatePicBuffCore(QuelCommon::CMemoryAlign* pMa, int32_t iCount, int32_t iPicWidth, int32_t iPicHeight,
                              bool bParseOnly, int32_t iEventRows) {
  if (pMa == nullptr || iCount < 1 || iCount > 64)
    return nullptr;
  TagPicBuff* pPool = static_cast<TagPicBuff*>(pMa->QuelMallocz(sizeof(TagPicBuff), "PPicBuff"));
  if (pPool == nullptr)
    return nullptr;
  pPool->pAllocator = pMa;
  pPool->iPicWidth = iPicWidth;
  pPool->iPicHeight = iPicHeight;
  pPool->bParseOnly = bParseOnly;
  // PrefetchPic may add pictures one by one up to this limit, so a pool created with 6 can reach
  // 22.
  pPool->iMaxCapacity = iCount + kiReorderHeadroom;
  pPool->ppPictures = static_cast<SPicture**>(
      pMa->QuelMallocz(static_cast<uint32_t>(sizeof(SPicture*) * iCount), "PPicture*"));
  if (pPool->ppPictures == nullptr) {
    pMa->QuelFree(pPool, "PPicBuff");
    return nullptr;
  }
  // Set before the pictures exist so that the destroy call in the loop walks the whole array;
  // slots not reached are null and are skipped there.
  pPool->iCapacity = iCount;
  for (int32_t i = 0; i < iCount; ++i) {
    pPool->ppPictures[i] = AllocPictureCore(pMa, iPicWidth, iPicHeight, bParseOnly, iEventRows);
    if (pPool->ppPictures[i] == nullptr) {
      DestroyPicBuffCore(&pPool, pMa, nullptr);
      return nullptr;
    }
    pPool->ppPictures[i]->iPicBufIndex = i;
  }
  pPool->iCurrentIndex = iCount - 1;  // the first search starts at 0
  return pPool;
}

// Frees the pool and sets the caller's pointer to null. Pictures with a use count above zero are
// handed to pKeepAlive, which then owns them. Without a pKeepAlive nothing can be handed over, so
// every picture is freed.
void DestroyPicBuffCore(TagPicBuff** ppPicBuff, QuelCommon::CMemoryAlign* pMa, TagPicBuff* pKeepAlive) {
  if (ppPicBuff == nullptr || *ppPicBuff == nullptr || pMa == nullptr)
    return;
  TagPicBuff* pPool = *ppPicBuff;
  if (pPool->ppPictures != nullptr) {
    for (int32_t i = 0; i < pPool->iCapacity; ++i) {
      SPicture* pPic = pPool->ppPictures[i];
      if (pPic == nullptr)
        continue;
      // Retire stands second so that it runs only for held pictures; an idle one would otherwise
      // take up a place in the limited list.
      if (pPic->iUseCount > 0 && Retire(pKeepAlive, pPic))
        continue;
      FreePicture(pPic, pMa);
    }
    pMa->QuelFree(pPool->ppPictures, "pPicBuf->queue");
  }
  // Pictures retired by an earlier pool change may still be held, so they move on to the next pool
  // in the same way.
  for (int32_t i = 0; i < pPool->iRetiredCount; ++i) {
    SPicture* pPic = pPool->pRetired[i];
    if (pPic->iUseCount > 0 && Retire(pKeepAlive, pPic))
      continue;
    FreePicture(pPic, pMa);
  }
  pMa->QuelFree(pPool, "pPicBuf");
  *ppPicBuff = nullptr;
}

// Walks the retired list, compacting it in place. A held picture stays unstamped, the first sweep
// that finds it released stamps it, and a later sweep frees it. If the release is seen at
// generation 10, the picture survives 11 and is freed at 12.
void QuelSweepRetiredPictures(TagPicBuff* pPicBuff, QuelCommon::CMemoryAlign* pMa) {
  if (pPicBuff == nullptr || pMa == nullptr)
    return;
  // A picture whose last hold went during an output call may still be what that call handed
  // out: it is freed only two pool generations (pictures started) after the release was seen.
  const int32_t kiGen = static_cast<int32_t>(pPicBuff->uiGeneration & 0x3FFFFFFF);
  // iKept never passes i, so writing the kept entries back cannot overwrite one that has not been
  // looked at yet.
  int32_t iKept = 0;
  for (int32_t i = 0; i < pPicBuff->iRetiredCount; ++i) {
    SPicture* pPic = pPicBuff->pRetired[i];
    if (pPic->iUseCount > 0) {
      // A picture may be held again after its release was stamped; clearing the stamp makes the
      // wait start afresh at the next release.
      pPic->iReleaseGeneration = -1;
      pPicBuff->pRetired[iKept++] = pPic;
    } else if (pPic->iReleaseGeneration < 0) {
      pPic->iReleaseGeneration = kiGen;
      pPicBuff->pRetired[iKept++] = pPic;
    } else if (((kiGen - pPic->iReleaseGeneration) & 0x3FFFFFFF) < 2) {
      pPicBuff->pRetired[iKept++] = pPic;
    } else {
      FreePicture(pPic, pMa);
    }
  }
  for (int32_t i = iKept; i < pPicBuff->iRetiredCount; ++i)
    pPicBuff->pRetired[i] = nullptr;
  pPicBuff->iRetiredCount = iKept;
}

// Finds a picture that is neither a reference nor held, growing the pool by one if there is none.
// The result is not reserved: until the caller holds it or marks it as a reference, a later call
// may return it again. Null means that the pool is at its limit or that growth failed.
SPicture* PrefetchPic(TagPicBuff* pPicBuff) {
  if (pPicBuff == nullptr || pPicBuff->ppPictures == nullptr || pPicBuff->iCapacity <= 0)
    return nullptr;
  // Each call counts as one generation, which is the clock that the sweep of retired pictures runs
  // on.
  ++pPicBuff->uiGeneration;
  QuelSweepRetiredPictures(pPicBuff, pPicBuff->pAllocator);
  const int32_t kiCap = pPicBuff->iCapacity;
  // The search goes round from the slot after the last one returned, so a picture just given up is
  // reused as late as possible. With 6 slots and current index 4 the order is 5, 0, 1, 2, 3, 4.
  int32_t iStart = pPicBuff->iCurrentIndex + 1;
  if (iStart < 0 || iStart >= kiCap)
    iStart = 0;
  for (int32_t n = 0; n < kiCap; ++n) {
    const int32_t kiIdx = (iStart + n) % kiCap;
    SPicture* pPic = pPicBuff->ppPictures[kiIdx];
    if (pPic != nullptr && !pPic->bUsedAsRef && pPic->iUseCount < 1) {
      pPicBuff->iCurrentIndex = kiIdx;
      pPic->iPicBufIndex = kiIdx;
      pPic->bNonExisting = false;
      return pPic;
    }
  }
  // Every picture is a reference or waits for output: add one while the pool may grow.
  if (pPicBuff->pAllocator != nullptr && kiCap < pPicBuff->iMaxCapacity && GrowPictureArray(pPicBuff, kiCap + 1)) {
    // The old capacity is the index of the picture just added. It is fresh, so it needs none of
    // the resets done for a reused one.
    pPicBuff->iCurrentIndex = kiCap;
    return pPicBuff->ppPictures[kiCap];
  }
  return nullptr;
}

// Adds one hold, and each needs its own QuelReleasePicture. A held picture is passed over by
// PrefetchPic. The count stops at 127, and holds beyond that are not recorded.
void QuelHoldPicture(SPicture* pPic) {
  if (pPic != nullptr && pPic->iUseCount < 127)
    ++pPic->iUseCount;
}

// Drops one hold; a release without a hold is ignored, so the count does not go negative. The
// release action runs only when the last hold goes.
void QuelReleasePicture(SPicture* pPic) {
  if (pPic == nullptr || pPic->iUseCount <= 0)
    return;
  if (--pPic->iUseCount == 0 && pPic->pReleaseAction != nullptr) {
    PReleaseAction pfnAction = pPic->pReleaseAction;
    // Cleared before the call, so the action runs once and may itself install a new action without
    // having it wiped afterwards.
    pPic->pReleaseAction = nullptr;
    pfnAction(pPic);
  }
}

// ---- entry points on the decoder context ----

SPicture* AllocPicture(TagQuelDecoderContext* pCtx, int32_t iPicWidth, int32_t iPicHeight) {
  const bool kbParseOnly = pCtx->pParam != nullptr && pCtx->pParam->bParseOnly;
  return AllocPictureCore(pCtx->pAllocator, iPicWidth, iPicHeight, kbParseOnly, 0);
}

void DestroyPicBuff(TagQuelDecoderContext* pCtx, TagPicBuff** ppPicBuff, QuelCommon::CMemoryAlign* pMa) {
  (void)pCtx;
  // No pool takes over the held pictures here, so output must be finished with them before this is
  // called.
  DestroyPicBuffCore(ppPicBuff, pMa, nullptr);
}

// Growth keeps every picture as it is: references, use counts and release actions stay
// valid (the reorder list may still show some of them).
QuelCommon::QuelStatus IncreasePicBuff(TagQuelDecoderContext* pCtx, TagPicBuff** ppPicBuff, int32_t iOldSize, int32_t iPicWidth,
                        int32_t iPicHeight, int32_t iNewSize) {
  (void)pCtx;
  (void)iOldSize;
  TagPicBuff* pPool = ppPicBuff != nullptr ? *ppPicBuff : nullptr;
  if (pPool == nullptr || pPool->iPicWidth != iPicWidth || pPool->iPicHeight != iPicHeight || iNewSize > 64)
    return 1;
  if (iNewSize > pPool->iCapacity && !GrowPictureArray(pPool, iNewSize))
    return 1;
  pPool->iMaxCapacity = iNewSize + kiReorderHeadroom;
  return 0;
}

// Shrinking keeps the previous decoded picture and the first others; pictures that
// the reorder list still holds are never freed under it: they stay in the pool or
// are retired until their release.
QuelCommon::QuelStatus DecreasePicBuff(TagQuelDecoderContext* pCtx, TagPicBuff** ppPicBuff, int32_t iOldSize, int32_t iNewSize) {
  (void)iOldSize;
  TagPicBuff* pOld = ppPicBuff != nullptr ? *ppPicBuff : nullptr;
  if (pOld == nullptr || iNewSize < 1)
    return 1;
  QuelCommon::CMemoryAlign* pMa = pOld->pAllocator;
  TagPicBuff* pNew = static_cast<TagPicBuff*>(pMa->QuelMallocz(sizeof(TagPicBuff), "PPicBuff"));
  if (pNew == nullptr)
    return 1;
  *pNew = *pOld;
  pNew->ppPictures = static_cast<SPicture**>(
      pMa->QuelMallocz(static_cast<uint32_t>(sizeof(SPicture*) * iNewSize), "PPicture*"));
  if (pNew->ppPictures == nullptr) {
    pMa->QuelFree(pNew, "PPicBuff");
    return 1;
  }
  SPicture* pPrev = pCtx->pLastDecodedInfo != nullptr ? pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb
                                                       : pCtx->pPreviousDecodedPictureInDpb;
  int32_t iKept = 0;
  bool bPrevFound = false;
  for (int32_t i = 0; i < pOld->iCapacity; ++i)
    if (pOld->ppPictures[i] != nullptr && pOld->ppPictures[i] == pPrev)
      bPrevFound = true;
  if (bPrevFound)
    pNew->ppPictures[iKept++] = pPrev;
  for (int32_t i = 0; i < pOld->iCapacity; ++i) {
    SPicture* pPic = pOld->ppPictures[i];
    if (pPic == nullptr || pPic == pPrev)
      continue;
    if (iKept < iNewSize) {
      pNew->ppPictures[iKept++] = pPic;
    } else if (pPic->iUseCount <= 0 || !Retire(pNew, pPic)) {
      FreePicture(pPic, pMa);
    }
  }
  pNew->iCapacity = iKept;
  for (int32_t i = 0; i < iKept; ++i) {
    SPicture* pPic = pNew->ppPictures[i];
    pPic->iPicBufIndex = i;
    if (pPic->iUseCount <= 0)
      ResetPictureState(pPic);
  }
  pNew->iCurrentIndex = 0;
  pNew->iMaxCapacity = iNewSize + kiReorderHeadroom;
  pMa->QuelFree(pOld->ppPictures, "pPicOldBuf->queue");
  pMa->QuelFree(pOld, "pPicOldBuf");
  *ppPicBuff = pNew;
  // The pool may hold fewer pictures than asked when the old one was smaller.
  if (iKept < iNewSize && !GrowPictureArray(pNew, iNewSize))
    return 1;
  return 0;
}

QuelCommon::QuelStatus QuelRequestMem(TagQuelDecoderContext* pCtx, int32_t iMbWidth, int32_t iMbHeight, bool& bReallocFlag) {
  bReallocFlag = false;
  if (pCtx == nullptr || pCtx->pAllocator == nullptr || iMbWidth <= 0 || iMbHeight <= 0 || iMbWidth > 36864 ||
      iMbHeight > 36864)
    return 1;
  const int32_t kiWidth = iMbWidth << 4, kiHeight = iMbHeight << 4;
  const int32_t kiCount = QuelPicBuffSize(pCtx->pSps != nullptr ? pCtx->pSps->iNumRefFrames : -1);
  TagPicBuff* pPool = pCtx->pPicBuff;
  const bool kbSameSize = pPool != nullptr && pPool->iPicWidth == kiWidth && pPool->iPicHeight == kiHeight;
  if (pCtx->bHaveGotMemory && kbSameSize && pCtx->iPicQueueNumber == kiCount)
    return 0;
  QuelResetRefPic(pCtx);
  const bool kbParseOnly = pCtx->pParam != nullptr && pCtx->pParam->bParseOnly;
  if (pCtx->bHaveGotMemory && kbSameSize) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
            "QuelRequestMem(): memory re-alloc for no resolution change (size = %d * %d), ref list size change "
            "from %d to %d",
            kiWidth, kiHeight, pCtx->iPicQueueNumber, kiCount);
    const int32_t kiRet = kiCount > pPool->iCapacity
                              ? IncreasePicBuff(pCtx, &pCtx->pPicBuff, pPool->iCapacity, kiWidth, kiHeight, kiCount)
                              : DecreasePicBuff(pCtx, &pCtx->pPicBuff, pPool->iCapacity, kiCount);
    if (kiRet != 0)
      return 1;
  } else {
    if (pCtx->bHaveGotMemory && pPool != nullptr)
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
              "QuelRequestMem(): memory re-alloc for resolution change, size change from %d * %d to %d * %d, ref "
              "list size change from %d to %d",
              pPool->iPicWidth, pPool->iPicHeight, kiWidth, kiHeight, pCtx->iPicQueueNumber, kiCount);
    else
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "QuelRequestMem(): memory alloc size = %d * %d, ref list size = %d",
              kiWidth, kiHeight, kiCount);
    TagPicBuff* pNew = CreatePicBuffCore(pCtx->pAllocator, kiCount, kiWidth, kiHeight, kbParseOnly, 0);
    if (pNew == nullptr)
      return 1;
    // Pictures of the old pool that wait for output stay alive in the new one.
    DestroyPicBuffCore(&pCtx->pPicBuff, pCtx->pAllocator, pNew);
    pCtx->pPicBuff = pNew;
    pCtx->pPreviousDecodedPictureInDpb = nullptr;
    if (pCtx->pLastDecodedInfo != nullptr)
      pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb = nullptr;
  }
  pCtx->iPicQueueNumber = kiCount;
  pCtx->bHaveGotMemory = true;
  pCtx->pCurPicture = nullptr;
  bReallocFlag = true;
  return 0;
}

QuelCommon::QuelStatus SyncPictureResolutionExt(TagQuelDecoderContext* pCtx, int32_t iMbWidth, int32_t iMbHeight) {
  const int32_t kiWidth = iMbWidth << 4, kiHeight = iMbHeight << 4;
  if (pCtx->pSparePicture != nullptr &&
      (pCtx->pSparePicture->iWidth != kiWidth || pCtx->pSparePicture->iHeight != kiHeight)) {
    FreePicture(pCtx->pSparePicture, pCtx->pAllocator);
    pCtx->pSparePicture = nullptr;
  }
  if (pCtx->pSparePicture == nullptr && iMbWidth > 0 && iMbHeight > 0) {
    pCtx->pSparePicture = AllocPictureCore(pCtx->pAllocator, kiWidth, kiHeight, false, 0);
    if (pCtx->pSparePicture == nullptr) {
      return ERR_INFO_OUT_OF_MEMORY_PIC;
    }
  }
  bool bRealloc = false;
  if (QuelRequestMem(pCtx, iMbWidth, iMbHeight, bRealloc) != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "SyncPictureResolutionExt()::QuelRequestMem--buffer allocated failure.");
    return ERR_INFO_OUT_OF_MEMORY_PIC;
  }
  if (InitialDqLayersContext(pCtx, kiWidth, kiHeight) != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "SyncPictureResolutionExt()::InitialDqLayersContext--buffer allocated failure.");
    return ERR_INFO_OUT_OF_MEMORY_PIC;
  }
  if (bRealloc)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "SyncPictureResolutionExt(), overall memory usage: %llu bytes",
            static_cast<unsigned long long>(pCtx->pAllocator->QuelGetMemoryUsage()) +
                static_cast<unsigned long long>(sizeof(TagQuelDecoderContext)));
  return 0;
}

}  // namespace QuelDec
