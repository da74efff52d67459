// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_scan.cpp: the walk through a stream's units, their layer and picture, and the layer summary
#include "tools/extract/layer_scan.h"

#include <algorithm>

#include "tools/util/rbsp.h"

namespace QuelTools {

namespace {

// 7.4.1.2.4: the slice starts a new picture of its layer.
bool FirstSliceOfPicture(const SliceInfo& kPrev, const NalHeader& kPrevHeader, const SliceInfo& kCur,
                         const NalHeader& kCurHeader) {
  const bool kPrevIdr = kPrevHeader.iType == kNalIdrSlice || (kPrevHeader.iType == kNalScalableSlice && kPrevHeader.bIdr);
  const bool kCurIdr = kCurHeader.iType == kNalIdrSlice || (kCurHeader.iType == kNalScalableSlice && kCurHeader.bIdr);
  return kCur.uiFirstMb == 0 || kCur.uiFrameNum != kPrev.uiFrameNum || kCur.uiPpsId != kPrev.uiPpsId ||
         kCur.bField != kPrev.bField || kCur.bBottomField != kPrev.bBottomField ||
         (kCurHeader.iRefIdc == 0) != (kPrevHeader.iRefIdc == 0) || kCur.uiPocLsb != kPrev.uiPocLsb ||
         kCur.iDeltaPocBottom != kPrev.iDeltaPocBottom || kCur.iDeltaPoc[0] != kPrev.iDeltaPoc[0] ||
         kCur.iDeltaPoc[1] != kPrev.iDeltaPoc[1] || kCurIdr != kPrevIdr ||
         (kCurIdr && kCur.uiIdrPicId != kPrev.uiIdrPicId);
}

}  // namespace

std::vector<NalUnit> SplitUnits(const std::vector<uint8_t>& kStream) {
  std::vector<NalUnit> units;
  const size_t kN = kStream.size();
  size_t i = 0;
  // Start of each unit: after 00 00 01.
  std::vector<std::pair<size_t, size_t>> starts;  // (start code offset, payload offset)
  while (i + 2 < kN) {
    if (kStream[i + 2] > 1) {
      i += 3;
      continue;
    }
    if (kStream[i] == 0 && kStream[i + 1] == 0 && kStream[i + 2] == 1) {
      const size_t kCode = i > 0 && kStream[i - 1] == 0 ? i - 1 : i;
      starts.emplace_back(kCode, i + 3);
      i += 3;
    } else {
      ++i;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t kBegin = starts[k].second;
    size_t uiEnd = k + 1 < starts.size() ? starts[k + 1].first : kN;
    while (uiEnd > kBegin && kStream[uiEnd - 1] == 0) --uiEnd;
    NalUnit u;
    u.kpData = kStream.data() + kBegin;
    u.iLen = uiEnd - kBegin;
    u.iStartCodeLen = kBegin - starts[k].first;
    u.iOffset = static_cast<long long>(starts[k].first);
    u.iIndex = static_cast<long long>(k);
    units.push_back(u);
  }
  return units;
}

bool HasScalableUnits(const std::vector<NalUnit>& kUnits) {
  for (const NalUnit& kUnit : kUnits) {
    if (kUnit.iLen == 0) continue;
    const int kType = kUnit.kpData[0] & 31;
    if (kType == kNalSubsetSps) return true;
    if (kType == kNalScalableSlice && kUnit.iLen > 1 && (kUnit.kpData[1] & 0x80) != 0) return true;
  }
  return false;
}

std::string DescribeUnit(const NalUnit& kUnit) {
  return "NAL unit " + std::to_string(kUnit.iIndex + 1) + " at byte " + std::to_string(kUnit.iOffset) + " (type " +
         std::to_string(kUnit.iLen ? kUnit.kpData[0] & 31 : 0) + ")";
}

bool LayerWalker::Take(const NalUnit& kUnit, std::string* pError) {
  m_bSlice = false;
  m_bNewPicture = m_bOutOfOrder = false;
  if (kUnit.iLen == 0) {
    m_sHeader = NalHeader();
    m_bPrefixBefore = false;
    return true;
  }
  if (!ParseNalHeader(kUnit.kpData, kUnit.iLen, &m_sHeader)) {
    *pError = DescribeUnit(kUnit) + ": its header is damaged";
    return false;
  }
  const NalHeader& h = m_sHeader;
  const bool kPrefixBefore = m_bPrefixBefore;
  m_bPrefixBefore = h.iType == kNalPrefix && h.bExtension;
  if (m_bPrefixBefore) m_sPrefix = h;
  const bool kScalableSlice = h.iType == kNalScalableSlice && h.bExtension;
  const bool kWanted = h.iType == kNalSps || h.iType == kNalSubsetSps || h.iType == kNalPps ||
                       h.iType == kNalSlice || h.iType == kNalIdrSlice || kScalableSlice;
  if (!kWanted) return true;
  m_sRbsp = Unescape(kUnit.kpData + h.iBytes, kUnit.iLen - h.iBytes);
  std::string why;
  if (h.iType == kNalSps || h.iType == kNalSubsetSps) {
    StoredSet<SpsInfo> set;
    if (!ParseSps(m_sRbsp, h.iType == kNalSubsetSps, &set.sInfo, &why)) {
      *pError = DescribeUnit(kUnit) + ": a damaged " + (h.iType == kNalSps ? "" : "subset ") +
                "sequence parameter set: " + why;
      return false;
    }
    set.sUnit.assign(kUnit.kpData, kUnit.kpData + kUnit.iLen);
    set.sRbsp = m_sRbsp;
    (h.iType == kNalSps ? m_sSps : m_sSubsetSps)[set.sInfo.uiId] = std::move(set);
    return true;
  }
  if (h.iType == kNalPps) {
    StoredSet<PpsInfo> set;
    if (!ParsePps(m_sRbsp, &set.sInfo, &why)) {
      *pError = DescribeUnit(kUnit) + ": a damaged picture parameter set: " + why;
      return false;
    }
    set.sUnit.assign(kUnit.kpData, kUnit.kpData + kUnit.iLen);
    set.sRbsp = m_sRbsp;
    m_sPpsSets[set.sInfo.uiId] = std::move(set);
    return true;
  }
  // A slice: its first fields name the picture parameter set.
  RbspReader r(m_sRbsp);
  r.Ue();
  r.Ue();
  const uint32_t kPpsId = r.Ue();
  if (r.Failed()) {
    *pError = DescribeUnit(kUnit) + ": a damaged slice header: its first fields cannot be read";
    return false;
  }
  auto kPps = m_sPpsSets.find(kPpsId);
  if (kPps == m_sPpsSets.end()) {
    *pError = DescribeUnit(kUnit) + ": the slice refers to picture parameter set " + std::to_string(kPpsId) +
              ", which the stream has not given before it";
    return false;
  }
  const auto& kSpsTable = kScalableSlice ? m_sSubsetSps : m_sSps;
  auto kSps = kSpsTable.find(kPps->second.sInfo.uiSpsId);
  if (kSps == kSpsTable.end()) {
    *pError = DescribeUnit(kUnit) + ": the slice refers to " + (kScalableSlice ? "subset " : "") +
              "sequence parameter set " + std::to_string(kPps->second.sInfo.uiSpsId) +
              ", which the stream has not given before it";
    return false;
  }
  if (!ParseSliceHeader(m_sRbsp, h, kSps->second.sInfo, kPps->second.sInfo, &m_sSlice, &why)) {
    *pError = DescribeUnit(kUnit) + ": a damaged slice header: " + why;
    return false;
  }
  m_pPps = &kPps->second;
  m_pSps = &kSps->second;
  m_bSlice = true;
  if (m_bScalable) {
    m_iKey = kScalableSlice ? 16 * h.iDependencyId + h.iQualityId : 0;
  } else {
    m_iKey = (static_cast<long long>(kSps->second.sInfo.iWidth) << 16) | kSps->second.sInfo.iHeight;
  }
  m_iTemporalId = kScalableSlice ? h.iTemporalId : (kPrefixBefore ? m_sPrefix.iTemporalId : 0);
  m_bTemporalIdKnown = kScalableSlice || kPrefixBefore;
  PictureState& pic = m_sPictures[m_iKey];
  m_bNewPicture = !pic.bAny || FirstSliceOfPicture(pic.sLast, pic.sHeader, m_sSlice, h);
  m_bOutOfOrder = !m_bNewPicture && m_sSlice.uiFirstMb < pic.sLast.uiFirstMb;
  pic.bAny = true;
  pic.sLast = m_sSlice;
  pic.sHeader = h;
  return true;
}

bool ScanLayers(const std::vector<NalUnit>& kUnits, StreamLayers* pLayers, std::string* pError) {
  StreamLayers out;
  out.bScalable = HasScalableUnits(kUnits);
  LayerWalker walker(out.bScalable);
  std::map<long long, LayerSummary> layers;
  long long iPrefixBytes = 0;
  for (const NalUnit& kUnit : kUnits) {
    if (!walker.Take(kUnit, pError)) return false;
    const NalHeader& h = walker.Header();
    const long long kUnitBytes = static_cast<long long>(kUnit.iLen + kUnit.iStartCodeLen);
    if (h.iType == kNalPrefix) iPrefixBytes = kUnitBytes;
    if (!walker.IsSlice()) continue;
    const SliceInfo& s = walker.Slice();
    const SpsInfo& kSps = walker.Sps().sInfo;
    const PpsInfo& kPps = walker.Pps().sInfo;
    if (!out.bTiming && kSps.bTiming && kSps.uiNumUnitsInTick && kSps.uiTimeScale) {
      out.bTiming = true;
      out.uiNumUnitsInTick = kSps.uiNumUnitsInTick;
      out.uiTimeScale = kSps.uiTimeScale;
    }
    const long long kQuality = out.bScalable ? walker.Key() % 16 : 0;
    const long long kKey = walker.Key() - kQuality;
    LayerSummary& L = layers[kKey];
    L.iKey = kKey;
    if (kQuality > 0) {
      L.bQualityUnits = true;
      continue;
    }
    const bool kFirst = L.iFrames == 0 && L.iBytes == 0;
    L.bScalableUnits = h.iType == kNalScalableSlice;
    if (kFirst) {
      L.iWidth = kSps.iWidth;
      L.iHeight = kSps.iHeight;
    } else if (L.iWidth != kSps.iWidth || L.iHeight != kSps.iHeight) {
      L.bSizeChanges = true;
    }
    if (walker.NewPicture()) ++L.iFrames;
    L.iBytes += kUnitBytes + (h.iType != kNalScalableSlice ? iPrefixBytes : 0);
    iPrefixBytes = 0;
    L.iMaxTemporalId = std::max(L.iMaxTemporalId, walker.TemporalId());
    L.bTemporalIdKnown = L.bTemporalIdKnown || walker.TemporalIdKnown();
    L.bCabac = L.bCabac || kPps.bCabac;
    L.bBSlices = L.bBSlices || s.Kind() == 1;
    L.bWeighted = L.bWeighted || (kPps.bWeightedPred && s.Kind() != 2) || (kPps.uiWeightedBipredIdc && s.Kind() == 1);
    L.bTransform8x8 = L.bTransform8x8 || kPps.bTransform8x8;
    L.bScalingMatrix = L.bScalingMatrix || kPps.bScalingMatrix || kSps.bScalingMatrix;
    L.bSliceGroups = L.bSliceGroups || kPps.uiNumSliceGroups > 1;
    L.bRedundant = L.bRedundant || kPps.bRedundantPicCnt;
    L.bOutOfOrder = L.bOutOfOrder || walker.OutOfOrder();
    if (!L.strRefusal.empty() || h.iType != kNalScalableSlice) continue;
    if (!h.bNoInterLayerPred) {
      L.strRefusal = "it uses inter-layer prediction (its pictures are predicted from a lower layer), so it "
                     "cannot be decoded on its own";
    } else if (h.bUseRefBasePic) {
      L.strRefusal = "it predicts from base representations of its pictures (use_ref_base_pic_flag), which a plain "
                     "stream cannot carry";
    } else if (s.uiDisableDeblocking > 2) {
      L.strRefusal = "it uses the scalable deblocking mode " +
                     std::to_string(s.uiDisableDeblocking) + " (disable_deblocking_filter_idc), which a plain stream "
                     "cannot carry";
    } else if (s.uiScanIdxStart != 0 || s.uiScanIdxEnd != 15) {
      L.strRefusal = "it codes only part of each block's coefficients (scan_idx_start/scan_idx_end), which a plain "
                     "stream cannot carry";
    } else if (!kPps.bCabac && (s.iDataStart - s.iPlainEnd + s.iQpStart - s.iMarkingEnd) % 8 != 0) {
      // Without CABAC the slice data is not byte-aligned: dropping a number of header bits that is not
      // a multiple of 8 would move the alignment that I_PCM macroblocks depend on.
      L.strRefusal = "its CAVLC slice headers carry scalable fields (slice_header_restriction_flag 0) whose removal "
                     "would shift the byte alignment of the slice data";
    } else if (kSps.ChromaArrayType() != 1 || kSps.iBitDepthLuma != 8 || kSps.iBitDepthChroma != 8 ||
               kSps.bTransformBypass) {
      L.strRefusal = "it is not 8-bit 4:2:0";
    }
  }
  for (auto& kEntry : layers) out.sLayers.push_back(kEntry.second);
  if (!out.bScalable) {
    // Simulcast: lowest first by picture area, then width.
    std::stable_sort(out.sLayers.begin(), out.sLayers.end(), [](const LayerSummary& a, const LayerSummary& b) {
      const long long kA = static_cast<long long>(a.iWidth) * a.iHeight;
      const long long kB = static_cast<long long>(b.iWidth) * b.iHeight;
      return kA != kB ? kA < kB : a.iWidth < b.iWidth;
    });
  }
  for (size_t i = 0; i < out.sLayers.size(); ++i) {
    LayerSummary& L = out.sLayers[i];
    L.iIndex = out.bScalable ? static_cast<int>(L.iKey / 16) : static_cast<int>(i);
  }
  *pLayers = out;
  return true;
}

}  // namespace QuelTools
