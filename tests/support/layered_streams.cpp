// Zorvan. Licensed under the BSD 2-Clause licence.
// layered_streams.cpp: scalable and simulcast test streams made from plain ones
#include "tests/support/layered_streams.h"

#include <map>

#include "common/bit_writer.h"
#include "tools/extract/layer_scan.h"
#include "tools/extract/layer_syntax.h"
#include "tools/util/rbsp.h"

namespace QuelTest {

namespace {

using Unit = std::vector<uint8_t>;  // NAL unit without its start code

// Groups of units, each ending with a slice.
std::vector<std::vector<Unit>> AccessUnits(const std::vector<uint8_t>& kStream) {
  std::vector<std::vector<Unit>> out(1);
  for (const QuelTools::NalUnit& kUnit : QuelTools::SplitUnits(kStream)) {
    if (kUnit.iLen == 0) continue;
    out.back().emplace_back(kUnit.kpData, kUnit.kpData + kUnit.iLen);
    const int kType = kUnit.kpData[0] & 31;
    if (kType == 1 || kType == 5) out.emplace_back();
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

void Append(const Unit& kUnit, std::vector<uint8_t>* pOut) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  pOut->insert(pOut->end(), kStartCode, kStartCode + 4);
  pOut->insert(pOut->end(), kUnit.begin(), kUnit.end());
}

Unit MakeUnit(const std::vector<uint8_t>& kHeader, const std::vector<uint8_t>& kRbsp) {
  Unit u(kHeader);
  QuelTools::AppendEscaped(kRbsp, &u);
  return u;
}

// A writer over a buffer with room for iBytes.
class Bits {
 public:
  explicit Bits(size_t iBytes) : m_sBuf(iBytes + 64) {
    QuelCommon::BsInitWriter(&m_sBs, m_sBuf.data(), static_cast<int32_t>(m_sBuf.size()));
  }
  void Put(int n, uint32_t v) { QuelCommon::BsWriteBits(&m_sBs, n, v); }
  void Ue(uint32_t v) { QuelCommon::BsWriteUE(&m_sBs, v); }
  void Copy(const std::vector<uint8_t>& kFrom, size_t uiBegin, size_t uiEnd) {
    QuelTools::RbspReader r(kFrom);
    r.Seek(uiBegin);
    for (size_t i = uiBegin; i < uiEnd; ++i) Put(1, r.Bits(1));
  }
  bool Aligned() const { return QuelCommon::BsWriterBitsPos(&m_sBs) % 8 == 0; }
  std::vector<uint8_t> Finish() {
    QuelCommon::BsRbspTrailingBits(&m_sBs);
    m_sBuf.resize(static_cast<size_t>(m_sBs.pBufCur - m_sBs.pBufStart));
    return m_sBuf;
  }
  // The bytes written so far when they end on a byte boundary (no trailing bits added).
  std::vector<uint8_t> FinishAligned() {
    const int32_t kBits = QuelCommon::BsWriterBitsPos(&m_sBs);
    QuelCommon::BsRbspTrailingBits(&m_sBs);
    m_sBuf.resize(static_cast<size_t>(kBits / 8));
    return m_sBuf;
  }

 private:
  std::vector<uint8_t> m_sBuf;
  TagBitStringAux m_sBs;
};

bool HighSyntax(int iProfile) {
  return iProfile == 100 || iProfile == 110 || iProfile == 122 || iProfile == 244;
}

// The subset set (G.7.3.2.1.4) with the sequence data of a plain set. The data ends where the plain
// set's trailing bits begin.
Unit SubsetSps(const Unit& kSps, bool bRestriction) {
  const std::vector<uint8_t> kRbsp = QuelTools::Unescape(kSps.data() + 1, kSps.size() - 1);
  QuelTools::RbspReader r(kRbsp);
  const int kProfile = static_cast<int>(r.Bits(8));
  r.Bits(8);
  const uint32_t kLevel = r.Bits(8);
  r.Ue();
  const size_t kIdEnd = r.Position();
  Bits w(kRbsp.size());
  w.Put(8, HighSyntax(kProfile) ? 86 : 83);
  w.Put(8, 0);
  w.Put(8, kLevel);
  w.Copy(kRbsp, 24, kIdEnd);
  if (!HighSyntax(kProfile)) {
    w.Ue(1);    // chroma_format_idc
    w.Ue(0);    // bit_depth_luma_minus8
    w.Ue(0);    // bit_depth_chroma_minus8
    w.Put(2, 0);  // qpprime_y_zero_transform_bypass_flag, seq_scaling_matrix_present_flag
  }
  w.Copy(kRbsp, kIdEnd, r.StopBit());
  w.Put(1, 1);  // inter_layer_deblocking_filter_control_present_flag
  w.Put(2, 0);  // extended_spatial_scalability_idc
  w.Put(1, 0);  // chroma_phase_x_plus1_flag
  w.Put(2, 1);  // chroma_phase_y_plus1
  w.Put(1, 0);  // seq_tcoeff_level_prediction_flag
  w.Put(1, bRestriction ? 1 : 0);
  w.Put(1, 0);  // svc_vui_parameters_present_flag
  w.Put(1, 0);  // additional_extension2_flag
  return MakeUnit({static_cast<uint8_t>(0x60 | 15)}, w.Finish());
}

}  // namespace

std::vector<uint8_t> MakeScalableStream(const std::vector<uint8_t>& kBase, const std::vector<uint8_t>& kUpper,
                                        const ScalableLayerOptions& kOptions) {
  const auto kBaseAus = AccessUnits(kBase);
  const auto kUpperAus = AccessUnits(kUpper);
  if (kBaseAus.size() != kUpperAus.size()) return {};
  std::map<uint32_t, QuelTools::SpsInfo> sps;
  std::map<uint32_t, QuelTools::PpsInfo> pps;
  std::vector<uint8_t> out;
  std::string error;
  for (size_t a = 0; a < kBaseAus.size(); ++a) {
    // G.7.4.1.2.3: the parameter sets of both layers come before the first slice of the access unit.
    std::vector<uint8_t> slices;
    for (const Unit& kUnit : kBaseAus[a]) {
      const int kType = kUnit[0] & 31, kRef = (kUnit[0] >> 5) & 3;
      if (kType == 1 || kType == 5) {
        // G.7.3.2.12.1: prefix_nal_unit_svc(): store_ref_base_pic_flag 0 and no extension, for references.
        const std::vector<uint8_t> kHeader = {static_cast<uint8_t>((kRef << 5) | 14),
                                              static_cast<uint8_t>(0x80 | (kType == 5 ? 0x40 : 0)), 0x80, 0x07};
        Append(MakeUnit(kHeader, kRef ? std::vector<uint8_t>{0x20} : std::vector<uint8_t>{}), &slices);
        Append(kUnit, &slices);
      } else {
        Append(kUnit, &out);
      }
    }
    for (const Unit& kUnit : kUpperAus[a]) {
      const int kType = kUnit[0] & 31, kRef = (kUnit[0] >> 5) & 3;
      const std::vector<uint8_t> kRbsp = QuelTools::Unescape(kUnit.data() + 1, kUnit.size() - 1);
      if (kType == 7) {
        QuelTools::SpsInfo s;
        if (!QuelTools::ParseSps(kRbsp, false, &s, &error)) return {};
        s.bSliceHeaderRestriction = kOptions.bHeaderRestriction;
        s.bSubset = true;
        sps[s.uiId] = s;
        Append(SubsetSps(kUnit, kOptions.bHeaderRestriction), &out);
      } else if (kType == 8) {
        QuelTools::PpsInfo p;
        if (!QuelTools::ParsePps(kRbsp, &p, &error)) return {};
        pps[p.uiId] = p;
        Append(kUnit, &out);
      } else if (kType == 1 || kType == 5) {
        const bool kIdr = kType == 5;
        const std::vector<uint8_t> kHeader = {
            static_cast<uint8_t>((kRef << 5) | 20), static_cast<uint8_t>(0x80 | (kIdr ? 0x40 : 0)),
            static_cast<uint8_t>((kOptions.bClaimInterLayerPred ? 0 : 0x80) | (kOptions.iDependencyId << 4)), 0x07};
        if (kOptions.bHeaderRestriction) {
          Append(MakeUnit(kHeader, kRbsp), &slices);
          continue;
        }
        // The scalable fields go where G.7.3.3.4 puts them; the slice data follows, realigned for CABAC.
        QuelTools::RbspReader r(kRbsp);
        r.Ue();
        r.Ue();
        const uint32_t kPpsId = r.Ue();
        if (!pps.count(kPpsId) || !sps.count(pps[kPpsId].uiSpsId)) return {};
        const QuelTools::PpsInfo& kPps = pps[kPpsId];
        QuelTools::NalHeader h;
        h.iRefIdc = kRef;
        h.iType = kType;
        QuelTools::SpsInfo plain = sps[kPps.uiSpsId];
        plain.bSubset = false;
        QuelTools::SliceInfo s;
        if (!QuelTools::ParseSliceHeader(kRbsp, h, plain, kPps, &s, &error)) return {};
        Bits w(kRbsp.size());
        w.Copy(kRbsp, 0, s.iMarkingEnd);
        if (kRef) w.Put(1, 0);  // store_ref_base_pic_flag
        w.Copy(kRbsp, s.iMarkingEnd, s.iPlainEnd);
        w.Put(4, 0);   // scan_idx_start
        w.Put(4, 15);  // scan_idx_end
        std::vector<uint8_t> rbsp;
        if (kPps.bCabac) {
          while (!w.Aligned()) w.Put(1, 1);
          for (size_t i = (s.iDataStart + 7) / 8; i < kRbsp.size(); ++i) w.Put(8, kRbsp[i]);
          rbsp = w.FinishAligned();
        } else {
          w.Copy(kRbsp, s.iDataStart, r.StopBit());
          rbsp = w.Finish();
        }
        Append(MakeUnit(kHeader, rbsp), &slices);
      }
    }
    out.insert(out.end(), slices.begin(), slices.end());
  }
  return out;
}

std::vector<uint8_t> MakeSimulcastStream(const std::vector<uint8_t>& kLow, const std::vector<uint8_t>& kHigh) {
  const auto kLowAus = AccessUnits(kLow);
  const auto kHighAus = AccessUnits(kHigh);
  std::vector<uint8_t> out;
  for (size_t a = 0; a < kLowAus.size() || a < kHighAus.size(); ++a) {
    if (a < kLowAus.size())
      for (const Unit& kUnit : kLowAus[a]) Append(kUnit, &out);
    if (a < kHighAus.size())
      for (const Unit& kUnit : kHighAus[a]) Append(kUnit, &out);
  }
  return out;
}

}  // namespace QuelTest
