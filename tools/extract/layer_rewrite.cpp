// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_rewrite.cpp: plain parameter sets and slices from scalable ones, and the extraction of one layer
#include "tools/extract/layer_rewrite.h"

#include <map>

#include "common/bit_writer.h"
#include "tools/util/rbsp.h"

namespace QuelTools {

namespace {

// Room the writer may use beyond the bytes it is given: it stores whole cache words.
const size_t kWriterSlack = 16;

// Copies bits [uiFrom, uiTo) of kRbsp into the writer.
void CopyBits(const std::vector<uint8_t>& kRbsp, size_t uiFrom, size_t uiTo, TagBitStringAux* pBs) {
  RbspReader r(kRbsp);
  r.Seek(uiFrom);
  while (uiFrom < uiTo) {
    const int kN = uiTo - uiFrom >= 24 ? 24 : static_cast<int>(uiTo - uiFrom);
    QuelCommon::BsWriteBits(pBs, kN, r.Bits(kN));
    uiFrom += static_cast<size_t>(kN);
  }
}

std::vector<uint8_t> Finish(TagBitStringAux* pBs, std::vector<uint8_t>* pBuf) {
  QuelCommon::BsRbspTrailingBits(pBs);
  pBuf->resize(static_cast<size_t>(pBs->pBufCur - pBs->pBufStart));
  return *pBuf;
}

}  // namespace

int PlainProfile(const LayerSummary& kLayer, const SpsInfo& kSps, bool* pbConstrained) {
  const bool kFormatPlain = kSps.ChromaArrayType() == 1 && kSps.iBitDepthLuma == 8 && kSps.iBitDepthChroma == 8 &&
                            !kSps.bTransformBypass && !kSps.bScalingMatrix && !kLayer.bScalingMatrix &&
                            !kLayer.bTransform8x8;
  const bool kArbitrary = kLayer.bSliceGroups || kLayer.bRedundant || kLayer.bOutOfOrder;
  const bool kBaseline = kFormatPlain && kSps.bFrameMbsOnly && !kLayer.bCabac && !kLayer.bBSlices && !kLayer.bWeighted;
  *pbConstrained = kBaseline && !kArbitrary;
  if (kBaseline) return 66;
  if (kFormatPlain && !kArbitrary) return 77;
  return 100;
}

std::vector<uint8_t> PlainSpsRbsp(const std::vector<uint8_t>& kSubsetRbsp, const SpsInfo& kSps, int iProfile,
                                  bool bConstrained) {
  std::vector<uint8_t> buf(kSubsetRbsp.size() + kWriterSlack);
  TagBitStringAux bs;
  QuelCommon::BsInitWriter(&bs, buf.data(), static_cast<int32_t>(buf.size()));
  // A.3.1, A.3.2: level 1b is level_idc 11 with constraint_set3_flag for Baseline and Main, 9 for High.
  const bool kLevel1b = kSps.iLevelIdc == 9 || (kSps.iLevelIdc == 11 && (kSps.iConstraintFlags & 0x10) != 0);
  int iLevel = kSps.iLevelIdc;
  bool bSet3 = false;
  if (kLevel1b) {
    iLevel = iProfile == 100 ? 9 : 11;
    bSet3 = iProfile != 100;
  }
  const int kFlags = ((iProfile == 66) << 7) | ((iProfile == 77 || (iProfile == 66 && bConstrained)) << 6) |
                     (bSet3 << 4);
  QuelCommon::BsWriteBits(&bs, 8, static_cast<uint32_t>(iProfile));
  QuelCommon::BsWriteBits(&bs, 8, static_cast<uint32_t>(kFlags));
  QuelCommon::BsWriteBits(&bs, 8, static_cast<uint32_t>(iLevel));
  CopyBits(kSubsetRbsp, kSps.iIdStart, kSps.iFormatStart, &bs);
  // The scalable profiles carry the high-profile format fields; Baseline and Main have none.
  if (iProfile == 100) CopyBits(kSubsetRbsp, kSps.iFormatStart, kSps.iFormatEnd, &bs);
  CopyBits(kSubsetRbsp, kSps.iFormatEnd, kSps.iDataEnd, &bs);
  return Finish(&bs, &buf);
}

std::vector<uint8_t> PlainSliceRbsp(const std::vector<uint8_t>& kRbsp, const SliceInfo& kSlice, bool bCabac) {
  std::vector<uint8_t> buf(kRbsp.size() + kWriterSlack);
  TagBitStringAux bs;
  QuelCommon::BsInitWriter(&bs, buf.data(), static_cast<int32_t>(buf.size()));
  CopyBits(kRbsp, 0, kSlice.iMarkingEnd, &bs);
  CopyBits(kRbsp, kSlice.iQpStart, kSlice.iDeblockingIdcStart, &bs);
  if (kSlice.iDeblockingIdcEnd > kSlice.iDeblockingIdcStart) QuelCommon::BsWriteUE(&bs, kSlice.uiDisableDeblocking);
  CopyBits(kRbsp, kSlice.iDeblockingIdcEnd, kSlice.iPlainEnd, &bs);
  const RbspReader kReader(kRbsp);
  if (bCabac) {
    // 7.3.4: cabac_alignment_one_bit up to the byte boundary, then the arithmetic-coded bytes as they
    // are, with the stop bit and any cabac_zero_words.
    while (QuelCommon::BsWriterBitsPos(&bs) % 8 != 0) QuelCommon::BsWriteOneBit(&bs, 1);
    const size_t kFrom = (kSlice.iDataStart + 7) / 8;
    for (size_t i = kFrom; i < kRbsp.size(); ++i) QuelCommon::BsWriteBits(&bs, 8, kRbsp[i]);
    // Everything is byte-aligned: store what is pending without trailing bits of our own.
    const int32_t kBits = QuelCommon::BsWriterBitsPos(&bs);
    QuelCommon::BsRbspTrailingBits(&bs);
    buf.resize(static_cast<size_t>(kBits / 8));
    return buf;
  }
  const size_t kStop = kReader.StopBit();
  CopyBits(kRbsp, kSlice.iDataStart, kStop > kSlice.iDataStart ? kStop : kSlice.iDataStart, &bs);
  return Finish(&bs, &buf);
}

void AppendNal(int iRefIdc, int iType, const std::vector<uint8_t>& kRbsp, std::vector<uint8_t>* pOut) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  pOut->insert(pOut->end(), kStartCode, kStartCode + 4);
  pOut->push_back(static_cast<uint8_t>((iRefIdc << 5) | iType));
  AppendEscaped(kRbsp, pOut);
}

bool ExtractLayer(const std::vector<NalUnit>& kUnits, const StreamLayers& kLayers, const LayerSummary& kLayer,
                  std::vector<uint8_t>* pOut, std::string* pError) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  LayerWalker walker(kLayers.bScalable);
  // What was last written under each id, to write a set again only when it changes or an IDR picture
  // starts.
  std::map<uint32_t, std::vector<uint8_t>> writtenSps, writtenPps;
  auto fnAppendUnit = [&](const std::vector<uint8_t>& kUnit) {
    pOut->insert(pOut->end(), kStartCode, kStartCode + 4);
    pOut->insert(pOut->end(), kUnit.begin(), kUnit.end());
  };
  for (const NalUnit& kUnit : kUnits) {
    if (!walker.Take(kUnit, pError)) return false;
    if (!walker.IsSlice() || walker.Key() != kLayer.iKey) continue;
    const NalHeader& h = walker.Header();
    const bool kScalable = h.iType == kNalScalableSlice;
    const bool kIdr = kScalable ? h.bIdr : h.iType == kNalIdrSlice;
    const SliceInfo& s = walker.Slice();
    const StoredSet<SpsInfo>& kSps = walker.Sps();
    const StoredSet<PpsInfo>& kPps = walker.Pps();

    std::vector<uint8_t> spsUnit;
    if (kScalable) {
      bool bConstrained = false;
      const int kProfile = PlainProfile(kLayer, kSps.sInfo, &bConstrained);
      AppendNal(3, kNalSps, PlainSpsRbsp(kSps.sRbsp, kSps.sInfo, kProfile, bConstrained), &spsUnit);
      spsUnit.erase(spsUnit.begin(), spsUnit.begin() + 4);
    } else {
      spsUnit = kSps.sUnit;
    }
    const bool kStart = walker.NewPicture() && kIdr;
    auto& lastSps = writtenSps[kSps.sInfo.uiId];
    auto& lastPps = writtenPps[kPps.sInfo.uiId];
    const bool kSpsChanged = lastSps != spsUnit;
    if (kStart || kSpsChanged) {
      fnAppendUnit(spsUnit);
      lastSps = spsUnit;
    }
    if (kStart || kSpsChanged || lastPps != kPps.sUnit) {
      fnAppendUnit(kPps.sUnit);
      lastPps = kPps.sUnit;
    }
    if (!kScalable) {
      fnAppendUnit(std::vector<uint8_t>(kUnit.kpData, kUnit.kpData + kUnit.iLen));
      continue;
    }
    if (!s.bFull || !kLayer.strRefusal.empty()) {
      *pError = DescribeUnit(kUnit) + ": " +
                (kLayer.strRefusal.empty() ? std::string("the slice cannot be rewritten") : kLayer.strRefusal);
      return false;
    }
    AppendNal(h.iRefIdc, kIdr ? kNalIdrSlice : kNalSlice, PlainSliceRbsp(walker.Rbsp(), s, kPps.sInfo.bCabac), pOut);
  }
  return true;
}

}  // namespace QuelTools
