// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_scan.h: a walk through the NAL units of a scalable or simulcast stream that keeps its parameter
// sets and tells which layer and picture each slice belongs to, and the summary of every layer
#ifndef ZORVAN_TOOLS_EXTRACT_LAYER_SCAN_H
#define ZORVAN_TOOLS_EXTRACT_LAYER_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tools/extract/layer_syntax.h"

namespace QuelTools {

/// One NAL unit of the input: the bytes after its start code, trailing zero bytes left out.
struct NalUnit {
  const uint8_t* kpData = nullptr;
  size_t iLen = 0;
  size_t iStartCodeLen = 0;
  long long iOffset = 0;  ///< of the start code in the input
  long long iIndex = 0;   ///< 0 for the first unit
};

/// Splits Annex B bytes into units. Bytes before the first start code are left out.
std::vector<NalUnit> SplitUnits(const std::vector<uint8_t>& kStream);

/// Whether any unit is a subset sequence parameter set or a scalable slice: the layers are then told
/// apart by dependency_id, otherwise (simulcast) by their picture size.
bool HasScalableUnits(const std::vector<NalUnit>& kUnits);

/// A parameter set as last received under its id.
template <class Info>
struct StoredSet {
  std::vector<uint8_t> sUnit;  ///< the NAL unit as received (header and escaped payload)
  std::vector<uint8_t> sRbsp;  ///< its RBSP
  Info sInfo;
};

/// Walks the units in order. Parameter sets are kept per id (a later one replaces an earlier one); each
/// slice is parsed with the sets it refers to and given its layer key: 16 x dependency_id + quality_id in
/// a scalable stream, width << 16 | height of its sequence parameter set in a simulcast one.
class LayerWalker {
 public:
  explicit LayerWalker(bool bScalable) : m_bScalable(bScalable) {}

  /// Takes the next unit. False with the reason for a unit that is damaged beyond reading (a parameter
  /// set or slice header cut short or out of range, a slice without its parameter sets).
  bool Take(const NalUnit& kUnit, std::string* pError);

  const NalHeader& Header() const { return m_sHeader; }
  /// The unit just taken is a slice (type 1, 5 or 20); the accessors below describe it.
  bool IsSlice() const { return m_bSlice; }
  long long Key() const { return m_iKey; }
  bool NewPicture() const { return m_bNewPicture; }
  /// The slice starts before an earlier slice of its picture (arbitrary slice order).
  bool OutOfOrder() const { return m_bOutOfOrder; }
  /// Temporal id: from the unit's own header, or for a plain slice from the prefix unit before it.
  int TemporalId() const { return m_iTemporalId; }
  /// A header gave the temporal id (a plain slice without a prefix unit carries none).
  bool TemporalIdKnown() const { return m_bTemporalIdKnown; }
  const SliceInfo& Slice() const { return m_sSlice; }
  const std::vector<uint8_t>& Rbsp() const { return m_sRbsp; }
  const StoredSet<PpsInfo>& Pps() const { return *m_pPps; }
  /// The sequence set the slice uses: a subset set for a type 20 slice.
  const StoredSet<SpsInfo>& Sps() const { return *m_pSps; }

 private:
  struct PictureState {
    bool bAny = false;
    SliceInfo sLast;
    NalHeader sHeader;
  };

  bool m_bScalable;
  std::map<uint32_t, StoredSet<SpsInfo>> m_sSps;
  std::map<uint32_t, StoredSet<SpsInfo>> m_sSubsetSps;
  std::map<uint32_t, StoredSet<PpsInfo>> m_sPpsSets;
  std::map<long long, PictureState> m_sPictures;
  NalHeader m_sHeader;
  NalHeader m_sPrefix;
  bool m_bPrefixBefore = false;
  bool m_bSlice = false;
  long long m_iKey = 0;
  bool m_bNewPicture = false;
  bool m_bOutOfOrder = false;
  int m_iTemporalId = 0;
  bool m_bTemporalIdKnown = false;
  SliceInfo m_sSlice;
  std::vector<uint8_t> m_sRbsp;
  const StoredSet<PpsInfo>* m_pPps = nullptr;
  const StoredSet<SpsInfo>* m_pSps = nullptr;
};

/// What one layer of the stream holds.
struct LayerSummary {
  int iIndex = 0;           ///< the D of --layer D
  long long iKey = 0;       ///< the slices' layer key (quality 0 in a scalable stream)
  bool bScalableUnits = false;  ///< its slices are type 20 units
  int iWidth = 0;
  int iHeight = 0;
  bool bSizeChanges = false;
  long long iFrames = 0;
  long long iBytes = 0;     ///< slices and their prefix units, with start codes
  int iMaxTemporalId = 0;
  bool bTemporalIdKnown = false;  ///< its slices or their prefix units carry temporal ids
  bool bQualityUnits = false;   ///< units of quality_id above 0 (left out on extraction)
  // Coding tools, for the profile of the plain stream.
  bool bCabac = false;
  bool bBSlices = false;
  bool bWeighted = false;
  bool bTransform8x8 = false;
  bool bScalingMatrix = false;
  bool bSliceGroups = false;
  bool bRedundant = false;
  bool bOutOfOrder = false;
  /// Why the layer cannot be turned into a plain stream ("" when it can).
  std::string strRefusal;
};

/// The layers of a stream, lowest first.
struct StreamLayers {
  bool bScalable = false;
  std::vector<LayerSummary> sLayers;
  bool bTiming = false;  ///< a sequence parameter set carries VUI timing
  uint32_t uiNumUnitsInTick = 0;
  uint32_t uiTimeScale = 0;
};

/// Walks the whole stream once. False with the reason (unit number and offset) for a damaged unit.
bool ScanLayers(const std::vector<NalUnit>& kUnits, StreamLayers* pLayers, std::string* pError);

/// "unit N at byte X (type T)": how messages name a unit.
std::string DescribeUnit(const NalUnit& kUnit);

}  // namespace QuelTools

#endif
