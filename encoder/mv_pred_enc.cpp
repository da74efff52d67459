// Zorvan. Licensed under the BSD 2-Clause licence.
// mv_pred_enc.cpp: motion-vector prediction on the encoder's motion cache and the motion updates of decided partitions
#include "encoder/mv_pred_enc.h"

#include "common/mv_pred_common.h"

namespace QuelEnc {

namespace {

// The common cores read list 0 only, from the cache as it is laid out for both codecs.
inline int16_t (*MvArray(const TagMVComponentUnit* kpMvComp))[QuelCommon::kMvCacheSize][2] {
  return reinterpret_cast<int16_t(*)[QuelCommon::kMvCacheSize][2]>(const_cast<TagMV*>(kpMvComp->sMotionVectorCache));
}
inline int8_t (*RefArray(const TagMVComponentUnit* kpMvComp))[QuelCommon::kMvCacheSize] {
  return reinterpret_cast<int8_t(*)[QuelCommon::kMvCacheSize]>(const_cast<int8_t*>(kpMvComp->iRefIndexCache));
}

// Cache entries of a rectangle of iW x iH 4x4 blocks whose top-left block is iPartIdx (quadrant order).
void FillCache(TagMVComponentUnit* pMvComp, int32_t iPartIdx, int32_t iW, int32_t iH, int8_t iRef, const TagMV* kpMv) {
  const int32_t kiTopLeft = QuelCommon::g_kuiCache30ScanIdx[iPartIdx];
  for (int32_t y = 0; y < iH; ++y)
    for (int32_t x = 0; x < iW; ++x) {
      pMvComp->sMotionVectorCache[kiTopLeft + 6 * y + x] = *kpMv;
      pMvComp->iRefIndexCache[kiTopLeft + 6 * y + x] = iRef;
    }
}

// Raster 4x4 blocks of the same rectangle in the macroblock record; quadrant references by raster quadrant.
void FillMb(TagMB* pCurMb, int32_t iPartIdx, int32_t iW, int32_t iH, int8_t iRef, const TagMV* kpMv) {
  const int32_t kiCache = QuelCommon::g_kuiCache30ScanIdx[iPartIdx];
  const int32_t kiX = kiCache % 6 - 1, kiY = kiCache / 6 - 1;
  for (int32_t y = 0; y < iH; ++y)
    for (int32_t x = 0; x < iW; ++x) pCurMb->sMv[(kiY + y) * 4 + kiX + x] = *kpMv;
  for (int32_t y = kiY >> 1; y < (kiY + iH + 1) >> 1; ++y)
    for (int32_t x = kiX >> 1; x < (kiX + iW + 1) >> 1; ++x) pCurMb->pRefIndex[y * 2 + x] = iRef;
}

}  // namespace

void PredMv(const TagMVComponentUnit* kpMvComp, int8_t iPartIdx, int8_t iPartWidth, int8_t iRef, TagMV* pMvp) {
  int16_t iMvp[2];
  QuelCommon::PredMv(MvArray(kpMvComp), RefArray(kpMvComp), QuelCommon::LIST_0, iPartIdx, iPartWidth, iRef, iMvp);
  pMvp->iMvX = iMvp[0];
  pMvp->iMvY = iMvp[1];
}

void PredInter16x8Mv(const TagMVComponentUnit* kpMvComp, int8_t iPartIdx, int8_t iRef, TagMV* pMvp) {
  int16_t iMvp[2];
  QuelCommon::PredInter16x8Mv(MvArray(kpMvComp), RefArray(kpMvComp), QuelCommon::LIST_0, iPartIdx, iRef, iMvp);
  pMvp->iMvX = iMvp[0];
  pMvp->iMvY = iMvp[1];
}

void PredInter8x16Mv(const TagMVComponentUnit* kpMvComp, int8_t iPartIdx, int8_t iRef, TagMV* pMvp) {
  int16_t iMvp[2];
  QuelCommon::PredInter8x16Mv(MvArray(kpMvComp), RefArray(kpMvComp), QuelCommon::LIST_0, iPartIdx, iRef, iMvp);
  pMvp->iMvX = iMvp[0];
  pMvp->iMvY = iMvp[1];
}

void PredSkipMv(const TagMbCache* kpMbCache, TagMV* pMvp) {
  const TagMVComponentUnit* kpC = &kpMbCache->sMvComponents;
  const int32_t kiA = 6, kiB = 1;  // left of block 0, above block 0
  const int8_t kiRefA = kpC->iRefIndexCache[kiA], kiRefB = kpC->iRefIndexCache[kiB];
  const TagMV kMvA = kpC->sMotionVectorCache[kiA], kMvB = kpC->sMotionVectorCache[kiB];
  if (kiRefA == QuelCommon::kiRefNotAvail || kiRefB == QuelCommon::kiRefNotAvail ||
      (kiRefA == 0 && kMvA.iMvX == 0 && kMvA.iMvY == 0) || (kiRefB == 0 && kMvB.iMvX == 0 && kMvB.iMvY == 0)) {
    pMvp->iMvX = 0;
    pMvp->iMvY = 0;
    return;
  }
  PredMv(kpC, 0, 4, 0, pMvp);
}

void UpdateP16x16MotionInfo(TagMbCache* pMbCache, TagMB* pCurMb, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, 0, 4, 4, iRef, kpMv);
  FillMb(pCurMb, 0, 4, 4, iRef, kpMv);
}

void UpdateP16x8MotionInfo(TagMbCache* pMbCache, TagMB* pCurMb, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, iPartIdx, 4, 2, iRef, kpMv);
  FillMb(pCurMb, iPartIdx, 4, 2, iRef, kpMv);
}

void update_P8x16_motion_info(TagMbCache* pMbCache, TagMB* pCurMb, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, iPartIdx, 2, 4, iRef, kpMv);
  FillMb(pCurMb, iPartIdx, 2, 4, iRef, kpMv);
}

void UpdateP8x8MotionInfo(TagMbCache* pMbCache, TagMB* pCurMb, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, iPartIdx, 2, 2, iRef, kpMv);
  FillMb(pCurMb, iPartIdx, 2, 2, iRef, kpMv);
}

void UpdateP16x8Motion2Cache(TagMbCache* pMbCache, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, iPartIdx, 4, 2, iRef, kpMv);
}

void UpdateP8x16Motion2Cache(TagMbCache* pMbCache, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, iPartIdx, 2, 4, iRef, kpMv);
}

void UpdateP8x8Motion2Cache(TagMbCache* pMbCache, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv) {
  FillCache(&pMbCache->sMvComponents, iPartIdx, 2, 2, iRef, kpMv);
}

void UpdateMbMv_c(TagMV* pMvs, const TagMV* kpMv) {
  for (int32_t i = 0; i < 16; ++i) pMvs[i] = *kpMv;
}

}  // namespace QuelEnc
