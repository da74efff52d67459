// Zorvan. Licensed under the BSD 2-Clause licence.
// fmo.cpp: slice-group maps of map types 0 (interleaved) and 1 (dispersed), H.264 8.2.2.1 and 8.2.2.2
#include "decoder/fmo.h"

#include <string.h>

#include "common/memory_align.h"

namespace QuelDec {

namespace {

// 8.2.2.1: runs of run_length_minus1 + 1 macroblocks per group, cycling until the picture is full.
void BuildInterleaved(TagFmo* pFmo, const TagPps* kpPps, int32_t iMbCount) {
  // Index of the next macroblock without a group; the outer loop repeats the groups until it
  // reaches the end. With runs of 3 and 2 and 12 macroblocks the map is 0 0 0 1 1 0 0 0 1 1 0 0,
  // the last run being cut to 2. Every pass has to advance, so at least one run length must be
  // above zero.
  int32_t i = 0;
  const int32_t iGroups = pFmo->iSliceGroupCount;
  do {
    for (int32_t g = 0; g < iGroups && i < iMbCount; g++) {
      const uint32_t uiRun = kpPps->uiRunLength[g];
      // The run is bounded by what is left of the picture, so no index leaves the map.
      const int32_t iLeft = iMbCount - i;
      // Compared as unsigned before the cast, so a run beyond the int32_t range is cut to iLeft
      // instead of turning negative.
      const int32_t iRun = uiRun > static_cast<uint32_t>(iLeft) ? iLeft : static_cast<int32_t>(uiRun);
      memset(pFmo->pMbAllocMap + i, g, iRun);
      i += iRun;
    }
  } while (i < iMbCount);
}

// 8.2.2.2: group of macroblock i = ((i mod w) + (((i / w) x groups) / 2)) mod groups.
void BuildDispersed(TagFmo* pFmo, int32_t iMbWidth, int32_t iMbCount) {
  const int32_t iGroups = pFmo->iSliceGroupCount;
  for (int32_t i = 0; i < iMbCount; i++) {
    // Each row shifts the pattern by half the group count. With two groups and a width of 4, the
    // rows read 0 1 0 1 and 1 0 1 0, a checkerboard.
    pFmo->pMbAllocMap[i] = static_cast<uint8_t>(((i % iMbWidth) + (((i / iMbWidth) * iGroups) / 2)) % iGroups);
  }
}

}  // namespace

QuelCommon::QuelStatus InitFmo(TagFmo* pFmo, const TagPps* kpPps, int32_t iMbWidth, int32_t iMbHeight,
                QuelCommon::CMemoryAlign* pMa) {
  if (!pFmo || !kpPps || iMbWidth <= 0 || iMbHeight <= 0) return ERR_FMO_BAD_MAP;
  const int32_t iMbCount = iMbWidth * iMbHeight;
  if (pFmo->pMbAllocMap) {
    pMa->QuelFree(pFmo->pMbAllocMap, "_fmo->pMbAllocMap");
    pFmo->pMbAllocMap = nullptr;
  }
  pFmo->iCountMbNum = 0;
  pFmo->pMbAllocMap = static_cast<uint8_t*>(pMa->QuelMallocz(iMbCount, "_fmo->pMbAllocMap"));
  if (!pFmo->pMbAllocMap) return ERR_FMO_ALLOC;
  pFmo->iCountMbNum = iMbCount;
  const int32_t iGroups = static_cast<int32_t>(kpPps->uiNumSliceGroups);
  if (iGroups < 2) {
    pFmo->iSliceGroupCount = 1;
    pFmo->iSliceGroupType = 0;
    return ERR_FMO_NONE;
  }
  if (iGroups > MAX_SLICEGROUP_IDS) return ERR_FMO_BAD_MAP;
  pFmo->iSliceGroupCount = iGroups;
  pFmo->iSliceGroupType = static_cast<int32_t>(kpPps->uiSliceGroupMapType);
  switch (kpPps->uiSliceGroupMapType) {
    case 0:
      BuildInterleaved(pFmo, kpPps, iMbCount);
      return ERR_FMO_NONE;
    case 1:
      BuildDispersed(pFmo, iMbWidth, iMbCount);
      return ERR_FMO_NONE;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return ERR_FMO_ALLOC;
    default:
      return ERR_FMO_BAD_MAP;
  }
}

bool FmoParamSetsChanged(const TagFmo* kpFmo, int32_t iCountNumMb, int32_t iSliceGroupType,
                         int32_t iSliceGroupCount) {
  // An inactive entry counts as changed, so a failed build is tried again on the next update.
  return !kpFmo->bActiveFlag || kpFmo->iCountMbNum != iCountNumMb || kpFmo->iSliceGroupType != iSliceGroupType ||
         kpFmo->iSliceGroupCount != iSliceGroupCount;
}

QuelCommon::QuelStatus FmoParamUpdate(TagFmo* pFmo, const TagSps* kpSps, const TagPps* kpPps, int32_t* pActiveFmoNum,
                       QuelCommon::CMemoryAlign* pMa) {
  const int32_t iMbCount = static_cast<int32_t>(kpSps->uiTotalMbCount);
  const int32_t iGroups = kpPps->uiNumSliceGroups < 2 ? 1 : static_cast<int32_t>(kpPps->uiNumSliceGroups);
  const int32_t iType = iGroups < 2 ? 0 : static_cast<int32_t>(kpPps->uiSliceGroupMapType);
  // A map of type 0 also depends on the run lengths, which may change under the same PPS id.
  if (!FmoParamSetsChanged(pFmo, iMbCount, iType, iGroups) && (iGroups < 2 || iType != 0)) return ERR_FMO_NONE;
  const bool bWasActive = pFmo->bActiveFlag;
  pFmo->bActiveFlag = false;
  int32_t iRet = InitFmo(pFmo, kpPps, static_cast<int32_t>(kpSps->iMbWidth), static_cast<int32_t>(kpSps->iMbHeight),
                         pMa);
  if (iRet != ERR_FMO_NONE) {
    if (bWasActive && *pActiveFmoNum > 0) --*pActiveFmoNum;
    return iRet;
  }
  pFmo->bActiveFlag = true;
  if (!bWasActive && *pActiveFmoNum < FMO_LIST_SIZE) ++*pActiveFmoNum;
  return ERR_FMO_NONE;
}

int32_t FmoMbToSliceGroup(const TagFmo* kpFmo, int32_t iMbXy) {
  if (!kpFmo || !kpFmo->pMbAllocMap || iMbXy < 0 || iMbXy >= kpFmo->iCountMbNum) return -1;
  return kpFmo->pMbAllocMap[iMbXy];
}

// Scans upwards for the next macroblock of the same group. The result -1 means either that iMbXy
// was the last of its group or that there is no valid map or index.
int32_t FmoNextMb(const TagFmo* kpFmo, int32_t iMbXy) {
  if (!kpFmo || !kpFmo->pMbAllocMap || iMbXy < 0 || iMbXy >= kpFmo->iCountMbNum) return -1;
  const uint8_t uiGroup = kpFmo->pMbAllocMap[iMbXy];
  for (int32_t i = iMbXy + 1; i < kpFmo->iCountMbNum; i++) {
    if (kpFmo->pMbAllocMap[i] == uiGroup) return i;
  }
  return -1;
}

void UninitFmoList(TagFmo* pFmo, int32_t iCount, int32_t iActiveFmoNum, QuelCommon::CMemoryAlign* pMa) {
  (void)iActiveFmoNum;
  if (!pFmo) return;
  // All entries are visited, not just active ones, because an entry whose build failed may still
  // own a map. Clearing it afterwards drops the freed pointer, so a second call finds nothing to
  // free.
  for (int32_t i = 0; i < iCount; i++) {
    if (pFmo[i].pMbAllocMap) pMa->QuelFree(pFmo[i].pMbAllocMap, "_fmo->pMbAllocMap");
    memset(&pFmo[i], 0, sizeof(TagFmo));
  }
}

}  // namespace QuelDec
