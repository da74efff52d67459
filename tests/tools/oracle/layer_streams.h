// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_streams.h: one spatial layer of a multi-layer stream rewritten as a plain stream for an outside decoder:
// the slices of the layer with the parameter sets they use, enhancement slices (type 20, without inter-layer
// prediction and with the restricted header) turned into types 1 and 5, their subset SPS into an SPS
#ifndef ZORVAN_TESTS_TOOLS_ORACLE_LAYER_STREAMS_H
#define ZORVAN_TESTS_TOOLS_ORACLE_LAYER_STREAMS_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

namespace QuelTest {

using ByteVec = std::vector<uint8_t>;

/// NAL units of an Annex B stream, without start codes and trailing zero bytes.
inline std::vector<ByteVec> AnnexBUnits(const ByteVec& kStream) {
  std::vector<ByteVec> units;
  size_t i = 0;
  const size_t kN = kStream.size();
  auto fnNextStart = [&](size_t from) {
    for (size_t k = from; k + 2 < kN; ++k)
      if (kStream[k] == 0 && kStream[k + 1] == 0 && kStream[k + 2] == 1) return k;
    return kN;
  };
  i = fnNextStart(0);
  while (i < kN) {
    const size_t kBegin = i + 3;
    const size_t kNext = fnNextStart(kBegin);
    size_t iEnd = kNext;
    while (iEnd > kBegin && kStream[iEnd - 1] == 0) --iEnd;
    if (iEnd > kBegin) units.emplace_back(kStream.begin() + kBegin, kStream.begin() + iEnd);
    i = kNext;
  }
  return units;
}

inline ByteVec RemoveEmulationPrevention(const ByteVec& kNal) {
  ByteVec out;
  int iZeros = 0;
  for (uint8_t b : kNal) {
    if (iZeros >= 2 && b == 3) {
      iZeros = 0;
      continue;
    }
    out.push_back(b);
    iZeros = b == 0 ? iZeros + 1 : 0;
  }
  return out;
}

inline ByteVec AddEmulationPrevention(const ByteVec& kRbsp) {
  ByteVec out;
  int iZeros = 0;
  for (uint8_t b : kRbsp) {
    if (iZeros >= 2 && b <= 3) {
      out.push_back(3);
      iZeros = 0;
    }
    out.push_back(b);
    iZeros = b == 0 ? iZeros + 1 : 0;
  }
  return out;
}

/// Exp-Golomb reader over an RBSP; reads past the end give zero bits and set bOver.
struct RbspReader {
  const ByteVec& kData;
  size_t iPos;
  bool bOver = false;
  RbspReader(const ByteVec& kD, size_t iBit) : kData(kD), iPos(iBit) {}
  uint32_t Bit() {
    if (iPos / 8 >= kData.size()) {
      bOver = true;
      return 0;
    }
    const uint32_t v = (kData[iPos / 8] >> (7 - iPos % 8)) & 1;
    ++iPos;
    return v;
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Ue() {
    int iZeros = 0;
    while (Bit() == 0 && !bOver && iZeros < 32) ++iZeros;
    return (1u << iZeros) - 1 + Bits(iZeros);
  }
};

/// What the test needs of an SPS (or the SPS part of a subset SPS): id, cropped size and where its data ends.
struct SpsFacts {
  uint32_t uiId = 0;
  int iWidth = 0;
  int iHeight = 0;
  bool bVui = false;
  size_t iEndBit = 0;  // first bit after seq_parameter_set_data when it has no VUI
  bool bOk = false;
};

/// Parses seq_parameter_set_data from the RBSP of a type 7 or 15 unit (frame pictures, 4:2:0, no scaling lists, as
/// this encoder writes them) up to the VUI flag.
inline SpsFacts ParseSpsFacts(const ByteVec& kRbsp) {
  SpsFacts f;
  RbspReader r(kRbsp, 8);
  const uint32_t kProfile = r.Bits(8);
  r.Bits(16);
  f.uiId = r.Ue();
  if (kProfile == 100 || kProfile == 110 || kProfile == 122 || kProfile == 244 || kProfile == 44 || kProfile == 83 ||
      kProfile == 86 || kProfile == 118 || kProfile == 128) {
    if (r.Ue() != 1) return f;
    r.Ue();
    r.Ue();
    r.Bit();
    if (r.Bit()) return f;  // scaling matrices
  }
  r.Ue();
  const uint32_t kPocType = r.Ue();
  if (kPocType == 0) r.Ue();
  if (kPocType == 1) return f;
  r.Ue();
  r.Bit();
  int w = static_cast<int>(r.Ue() + 1) * 16;
  int h = static_cast<int>(r.Ue() + 1) * 16;
  if (!r.Bit()) return f;  // field coding
  r.Bit();
  if (r.Bit()) {
    const int l = static_cast<int>(r.Ue()), rr = static_cast<int>(r.Ue()), t = static_cast<int>(r.Ue()),
              b = static_cast<int>(r.Ue());
    w -= 2 * (l + rr);
    h -= 2 * (t + b);
  }
  f.iWidth = w;
  f.iHeight = h;
  f.bVui = r.Bit() != 0;
  f.iEndBit = r.iPos;
  f.bOk = !r.bOver;
  return f;
}

/// The SPS part of a subset SPS as a type 7 unit of the High profile (which keeps the fields the scalable profiles
/// share with it).
inline ByteVec SubsetSpsAsSps(const ByteVec& kRbsp, const SpsFacts& kFacts) {
  std::vector<uint8_t> bits;
  RbspReader r(kRbsp, 16);
  ByteVec out = {static_cast<uint8_t>((kRbsp[0] & 0x60) | 7), 100};
  uint32_t uiAcc = 0;
  int iCount = 0;
  while (r.iPos < kFacts.iEndBit) {
    uiAcc = (uiAcc << 1) | r.Bit();
    if (++iCount == 8) {
      out.push_back(static_cast<uint8_t>(uiAcc));
      uiAcc = 0;
      iCount = 0;
    }
  }
  uiAcc = (uiAcc << 1) | 1;  // rbsp_stop_one_bit
  ++iCount;
  out.push_back(static_cast<uint8_t>(uiAcc << (8 - iCount)));
  return AddEmulationPrevention(out);
}

/// The entropy_coding_mode_flag of every PPS of a stream: 1 all CABAC, 0 all CAVLC, -1 mixed or none.
inline int PpsEntropyMode(const ByteVec& kStream) {
  int iMode = -2;
  for (const ByteVec& kNal : AnnexBUnits(kStream)) {
    if ((kNal[0] & 31) != 8) continue;
    const ByteVec kRbsp = RemoveEmulationPrevention(kNal);
    RbspReader r(kRbsp, 8);
    r.Ue();
    r.Ue();
    const int kFlag = static_cast<int>(r.Bit());
    if (iMode != -2 && iMode != kFlag) return -1;
    iMode = kFlag;
  }
  return iMode == -2 ? -1 : iMode;
}

/// Spatial layer iLayer (0 the lowest) of a stream as a plain Annex B stream. Scalable streams: layer 0 is the
/// base layer (types 1 and 5), higher layers their type 20 slices of that dependency id. Simulcast streams: the
/// slices whose SPS has the size iWidth x iHeight. Each parameter set is written before the first slice that uses
/// it and again when it changes. Empty when the stream cannot be read so.
inline ByteVec ExtractLayerStream(const ByteVec& kStream, bool bSimulcast, int iLayer, int iWidth, int iHeight) {
  struct Set {
    ByteVec sUnit;  // as it goes into the output
    int iWidth = 0, iHeight = 0;
  };
  std::map<uint32_t, Set> sps, subsetSps;
  std::map<uint32_t, std::pair<ByteVec, uint32_t>> pps;  // unit, SPS id
  std::map<std::pair<int, uint32_t>, ByteVec> written;
  ByteVec out;
  auto fnPut = [&out](const ByteVec& kUnit) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), kUnit.begin(), kUnit.end());
  };
  auto fnPutSet = [&](int iKind, uint32_t uiId, const ByteVec& kUnit) {
    auto it = written.find({iKind, uiId});
    if (it != written.end() && it->second == kUnit) return;
    written[{iKind, uiId}] = kUnit;
    fnPut(kUnit);
  };
  for (const ByteVec& kNal : AnnexBUnits(kStream)) {
    const int kType = kNal[0] & 31;
    if (kType == 7 || kType == 15) {
      const ByteVec kRbsp = RemoveEmulationPrevention(kNal);
      const SpsFacts kFacts = ParseSpsFacts(kRbsp);
      // The subset SPS is cut after its SPS part, which must then end at the VUI flag.
      if (!kFacts.bOk || (kType == 15 && kFacts.bVui)) return ByteVec();
      Set s;
      s.sUnit = kType == 7 ? kNal : SubsetSpsAsSps(kRbsp, kFacts);
      s.iWidth = kFacts.iWidth;
      s.iHeight = kFacts.iHeight;
      (kType == 7 ? sps : subsetSps)[kFacts.uiId] = s;
    } else if (kType == 8) {
      const ByteVec kRbsp = RemoveEmulationPrevention(kNal);
      RbspReader r(kRbsp, 8);
      const uint32_t kPpsId = r.Ue();
      pps[kPpsId] = {kNal, r.Ue()};
    } else if (kType == 1 || kType == 5 || kType == 20) {
      ByteVec sUnit;
      std::map<uint32_t, Set>* pSpace = &sps;
      if (kType == 20) {
        if (bSimulcast || iLayer == 0 || kNal.size() < 5 || ((kNal[2] >> 4) & 7) != iLayer) continue;
        // no_inter_layer_pred_flag must be set: the slice then reads as a plain one.
        if (!(kNal[1] & 0x80)) return ByteVec();
        const bool kbIdr = (kNal[1] >> 6) & 1;
        sUnit.push_back(static_cast<uint8_t>((kNal[0] & 0x60) | (kbIdr ? 5 : 1)));
        sUnit.insert(sUnit.end(), kNal.begin() + 4, kNal.end());
        pSpace = &subsetSps;
      } else {
        if (!bSimulcast && iLayer != 0) continue;
        sUnit = kNal;
      }
      const ByteVec kRbsp = RemoveEmulationPrevention(sUnit);
      RbspReader r(kRbsp, 8);
      r.Ue();
      r.Ue();
      const uint32_t kPpsId = r.Ue();
      auto itPps = pps.find(kPpsId);
      if (itPps == pps.end()) return ByteVec();
      auto itSps = pSpace->find(itPps->second.second);
      if (itSps == pSpace->end()) return ByteVec();
      if (bSimulcast && (itSps->second.iWidth != iWidth || itSps->second.iHeight != iHeight)) continue;
      fnPutSet(7, itSps->first, itSps->second.sUnit);
      fnPutSet(8, kPpsId, itPps->second.first);
      fnPut(sUnit);
    }
  }
  return out;
}

}  // namespace QuelTest

#endif
