// Zorvan. Licensed under the BSD 2-Clause licence.
// fmo.h: slice-group maps (flexible macroblock ordering, map types 0 and 1)
#ifndef ZORVAN_DECODER_FMO_H
#define ZORVAN_DECODER_FMO_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/parameter_sets.h"

namespace QuelCommon {
class CMemoryAlign;
}

namespace QuelDec {

enum { FMO_LIST_SIZE = MAX_PPS_COUNT };

/// Internal results of the slice-group map builder.
enum {
  ERR_FMO_NONE = 0,
  ERR_FMO_ALLOC = 1,         ///< allocation failed, or a map type 2..6 (not supported)
  ERR_FMO_BAD_MAP = 1063     ///< unknown map type or invalid group count
};

/// Slice-group map of one PPS.
struct TagFmo {
  uint8_t* pMbAllocMap;      ///< slice group of each macroblock (raster order)
  int32_t iCountMbNum;       ///< macroblocks the map was built for
  int32_t iSliceGroupCount;
  int32_t iSliceGroupType;
  bool bActiveFlag;
};

/// Builds the map for pPps over a picture of iMbWidth x iMbHeight macroblocks.
QuelCommon::QuelStatus InitFmo(TagFmo* pFmo, const TagPps* pPps, int32_t iMbWidth, int32_t iMbHeight,
                QuelCommon::CMemoryAlign* pMa);
/// Rebuilds the map when it is inactive or was built for another size, type or group count.
QuelCommon::QuelStatus FmoParamUpdate(TagFmo* pFmo, const TagSps* pSps, const TagPps* pPps, int32_t* pActiveFmoNum,
                       QuelCommon::CMemoryAlign* pMa);
bool FmoParamSetsChanged(const TagFmo* pFmo, int32_t iCountNumMb, int32_t iSliceGroupType,
                         int32_t iSliceGroupCount);
/// Slice group of macroblock iMbXy, -1 outside the map.
int32_t FmoMbToSliceGroup(const TagFmo* pFmo, int32_t iMbXy);
/// Next macroblock after iMbXy in the same slice group, -1 at the end.
int32_t FmoNextMb(const TagFmo* pFmo, int32_t iMbXy);
void UninitFmoList(TagFmo* pFmo, int32_t iCount, int32_t iActiveFmoNum, QuelCommon::CMemoryAlign* pMa);

}  // namespace QuelDec

#endif
