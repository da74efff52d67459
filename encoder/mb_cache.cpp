// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_cache.cpp: allocation and release of the per-slice macroblock cache
#include "encoder/mb_cache.h"

namespace QuelEnc {

int32_t AllocMbCacheAligned(TagMbCache* pMbCache, QuelCommon::CMemoryAlign* pMa) {
  pMbCache->pMemPredMb = static_cast<uint8_t*>(pMa->QuelMallocz(512, "pMbCache->pMemPredMb"));
  if (!pMbCache->pMemPredMb) return 1;
  pMbCache->pCoeffLevel = static_cast<int16_t*>(pMa->QuelMallocz(768, "pMbCache->pCoeffLevel"));
  if (!pMbCache->pCoeffLevel) return 1;
  pMbCache->pSkipMb = static_cast<uint8_t*>(pMa->QuelMallocz(384, "pMbCache->pSkipMb"));
  if (!pMbCache->pSkipMb) return 1;
  pMbCache->pMemPredBlk4 = static_cast<uint8_t*>(pMa->QuelMallocz(32, "pMbCache->pMemPredBlk4"));
  if (!pMbCache->pMemPredBlk4) return 1;
  pMbCache->pBufferInterPredMe = static_cast<uint8_t*>(pMa->QuelMallocz(2560, "pMbCache->pBufferInterPredMe"));
  if (!pMbCache->pBufferInterPredMe) return 1;
  pMbCache->pPrevIntra4x4PredModeFlag =
      static_cast<int8_t*>(pMa->QuelMallocz(16, "pMbCache->pPrevIntra4x4PredModeFlag"));
  if (!pMbCache->pPrevIntra4x4PredModeFlag) return 1;
  pMbCache->pRemIntra4x4PredModeFlag = static_cast<int8_t*>(pMa->QuelMallocz(16, "pMbCache->pRemIntra4x4PredModeFlag"));
  if (!pMbCache->pRemIntra4x4PredModeFlag) return 1;
  pMbCache->pDct = static_cast<int16_t*>(pMa->QuelMallocz(816, "pMbCache->pDct"));
  if (!pMbCache->pDct) return 1;
  return 0;
}

namespace {

template <typename T>
void FreeOne(QuelCommon::CMemoryAlign* pMa, T*& p, const char* kpTag) {
  if (p) pMa->QuelFree(p, kpTag);
  p = nullptr;
}

}  // namespace

void FreeMbCache(TagMbCache* pMbCache, QuelCommon::CMemoryAlign* pMa) {
  FreeOne(pMa, pMbCache->pCoeffLevel, "pMbCache->pCoeffLevel");
  FreeOne(pMa, pMbCache->pMemPredMb, "pMbCache->pMemPredMb");
  FreeOne(pMa, pMbCache->pSkipMb, "pMbCache->pSkipMb");
  FreeOne(pMa, pMbCache->pMemPredBlk4, "pMbCache->pMemPredBlk4");
  FreeOne(pMa, pMbCache->pBufferInterPredMe, "pMbCache->pBufferInterPredMe");
  FreeOne(pMa, pMbCache->pPrevIntra4x4PredModeFlag, "pMbCache->pPrevIntra4x4PredModeFlag");
  FreeOne(pMa, pMbCache->pRemIntra4x4PredModeFlag, "pMbCache->pRemIntra4x4PredModeFlag");
  FreeOne(pMa, pMbCache->pDct, "pMbCache->pDct");
}

}  // namespace QuelEnc
