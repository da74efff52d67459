// Zorvan. Licensed under the BSD 2-Clause licence.
// write_seeds.cpp: writes the fuzz seeds that x264 cannot make (POC type 1, long-term references
// and every memory management operation, slice groups of map types 0 and 1, scalable-extension
// units) with the test stream writer. Run once: write_seeds DIR; the files are kept in tests/fuzz/seeds/.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/h264_test_writer.h"

using namespace QuelTest;

namespace {

bool Save(const std::string& kDir, const char* kpName, const std::vector<uint8_t>& kData) {
  const std::string kPath = kDir + "/" + kpName;
  FILE* f = fopen(kPath.c_str(), "wb");
  if (!f) return false;
  const bool kOk = fwrite(kData.data(), 1, kData.size(), f) == kData.size();
  return fclose(f) == 0 && kOk;
}

WriterMb Mb(WriterMbKind eKind) {
  WriterMb m;
  m.eKind = eKind;
  return m;
}

std::vector<WriterMb> Skips(int iCount) { return std::vector<WriterMb>(static_cast<size_t>(iCount), Mb(kMbSkip)); }

std::vector<WriterMb> Refs(int iCount, int iRef) {
  WriterMb m;
  m.eKind = kMbP16x16;
  m.iRefL0 = iRef;
  return std::vector<WriterMb>(static_cast<size_t>(iCount), m);
}

// 32x16, POC type 1 with two reference offsets: an IDR, reference and non-reference P pictures.
std::vector<uint8_t> PocType1() {
  H264TestWriter w;
  WriterSps sps;
  sps.iMbWidth = 2;
  sps.iMbHeight = 1;
  sps.iPocType = 1;
  sps.iOffsetForNonRefPic = -1;
  sps.vOffsetForRefFrame = {2, 4};
  sps.iNumReorderFrames = 1;
  w.Sps(sps);
  w.Pps(WriterPps{});
  WriterSlice s;
  s.bIdr = true;
  w.Slice(s, PcmMbs(11, 2, 1));
  int iFrameNum = 1;
  for (int i = 0; i < 5; ++i) {
    WriterSlice p;
    p.iSliceType = kWriterP;
    p.iFrameNum = iFrameNum;
    p.iNalRefIdc = (i % 2 == 0) ? 1 : 0;
    p.iDeltaPocCnt0 = (i == 3) ? -2 : 0;
    w.Slice(p, i == 2 ? PcmMbs(12 + i, 2, 1) : Skips(2));
    if (p.iNalRefIdc) iFrameNum++;
  }
  return w.Bytes();
}

// 32x32: a long-term IDR, then P pictures that mark with every memory management operation and
// reach the long-term pictures through list modification.
std::vector<uint8_t> LongTerm() {
  H264TestWriter w;
  WriterSps sps;
  sps.iMaxNumRefFrames = 4;
  w.Sps(sps);
  WriterPps pps;
  pps.iNumRefIdxL0DefaultActive = 2;
  w.Pps(pps);
  WriterSlice idr;
  idr.bIdr = true;
  idr.bLongTermReference = true;
  w.Slice(idr, PcmMbs(21, 2, 2));
  struct Step {
    std::vector<WriterMmco> vMmco;
    std::vector<WriterListMod> vMod;
  };
  const Step kSteps[] = {
      {{{4, 3}}, {}},                   // up to 3 long-term indices (the IDR keeps index 0)
      {{{3, 0, 1}}, {}},                // the previous short-term picture becomes long-term 1
      {{{6, 2}}, {{2, 1}}},             // this picture becomes long-term 2; list from long-term 1
      {{{1, 1}}, {{2, 0}}},             // the short-term picture before the last unmarked
      {{{2, 1}}, {{2, 2}}},             // long-term 1 unmarked
      {{{5}}, {}},                      // everything unmarked, the order counts start again
      {{{4, 1}, {6, 0}}, {}},           // only index 0 allowed, this picture long-term 0
      {{}, {{2, 0}}},
  };
  int iFrameNum = 1, iPoc = 2;
  for (const Step& k : kSteps) {
    WriterSlice p;
    p.iSliceType = kWriterP;
    p.iFrameNum = iFrameNum;
    p.iPocLsb = iPoc & 255;
    p.bAdaptiveMarking = !k.vMmco.empty();
    p.vMmco = k.vMmco;
    p.bModL0 = !k.vMod.empty();
    p.vModL0 = k.vMod;
    p.bOverride = true;
    p.iNumRefL0 = 1;
    w.Slice(p, iFrameNum == 3 ? PcmMbs(30, 2, 2) : Refs(4, 0));
    const bool kReset = !k.vMmco.empty() && k.vMmco[0].iOp == 5;
    iFrameNum = kReset ? 1 : iFrameNum + 1;
    iPoc = kReset ? 2 : iPoc + 2;
  }
  return w.Bytes();
}

// 48x32 Baseline with slice groups: map type 0 (runs of 2 and 1 macroblocks) or 1 (dispersed over
// three groups); one slice per group, an IDR and P pictures.
std::vector<uint8_t> SliceGroups(int iMapType) {
  H264TestWriter w;
  WriterSps sps;
  sps.iProfileIdc = 66;
  sps.iMbWidth = 3;
  sps.iMbHeight = 2;
  w.Sps(sps);
  WriterPps pps;
  pps.iSliceGroupMapType = iMapType;
  pps.iNumSliceGroups = iMapType == 0 ? 2 : 3;
  pps.vRunLengthMinus1 = {1, 0};
  w.Pps(pps);
  // Group of each macroblock: type 0 repeats runs 2, 1 over the raster; type 1 is
  // ((x + ((y * n) / 2)) % n) for n groups and a picture 3 macroblocks wide.
  std::vector<int> vGroup(6);
  for (int i = 0; i < 6; ++i) {
    const int x = i % 3, y = i / 3, n = pps.iNumSliceGroups;
    vGroup[i] = iMapType == 0 ? ((i % 3) < 2 ? 0 : 1) : (x + ((y * n) / 2)) % n;
  }
  for (int iPic = 0; iPic < 4; ++iPic) {
    for (int g = 0; g < pps.iNumSliceGroups; ++g) {
      int iFirst = -1, iCount = 0;
      for (int i = 0; i < 6; ++i) {
        if (vGroup[i] != g) continue;
        if (iFirst < 0) iFirst = i;
        ++iCount;
      }
      if (iFirst < 0) continue;
      WriterSlice s;
      s.iFirstMb = iFirst;
      s.bIdr = iPic == 0;
      s.iSliceType = iPic == 0 ? kWriterI : kWriterP;
      s.iFrameNum = iPic;
      s.iPocLsb = 2 * iPic;
      std::vector<WriterMb> vMbs;
      if (iPic == 0 || iPic == 2) {
        const std::vector<WriterMb> kAll = PcmMbs(40 + iPic, 3, 2);
        for (int i = 0; i < 6; ++i) {
          if (vGroup[i] == g) vMbs.push_back(kAll[i]);
        }
      } else {
        vMbs = iPic == 1 ? Skips(iCount) : Refs(iCount, 0);
      }
      w.Slice(s, vMbs);
    }
  }
  return w.Bytes();
}

// 32x16 with scalable-extension units: a prefix unit (type 14) before every base slice and, when
// bEnhancement, an enhancement slice unit (type 20, dependency_id 1, no subset parameter set) after
// it; both with a three-byte extension header.
std::vector<uint8_t> ScalableUnits(bool bEnhancement) {
  H264TestWriter w;
  WriterSps sps;
  sps.iMbWidth = 2;
  sps.iMbHeight = 1;
  w.Sps(sps);
  w.Pps(WriterPps{});
  for (int iPic = 0; iPic < 3; ++iPic) {
    // svc_extension_flag 1, idr_flag, priority_id 0 | no_inter_layer_pred, dependency_id,
    // quality_id | temporal_id, use_ref_base_pic, discardable, output_flag, reserved_three_2bits
    const uint8_t kIdr = iPic == 0 ? 0x40 : 0x00;
    w.RawNal(0x6E, {static_cast<uint8_t>(0x80 | kIdr), 0x80, 0x07, 0x20});
    WriterSlice s;
    s.bIdr = iPic == 0;
    s.iSliceType = iPic == 0 ? kWriterI : kWriterP;
    s.iFrameNum = iPic;
    s.iPocLsb = 2 * iPic;
    w.Slice(s, iPic == 0 ? PcmMbs(50, 2, 1) : Skips(2));
    if (bEnhancement) w.RawNal(0x74, {static_cast<uint8_t>(0x80 | kIdr), 0x10, 0x07, 0x88, 0x84, 0x21, 0x40});
  }
  return w.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: write_seeds DIR\n");
    return 2;
  }
  const std::string kDir = argv[1];
  const bool kOk = Save(kDir, "writer_32x16_poc_type1.264", PocType1()) &&
                   Save(kDir, "writer_32x32_long_term_mmco.264", LongTerm()) &&
                   Save(kDir, "writer_48x32_fmo_type0.264", SliceGroups(0)) &&
                   Save(kDir, "writer_48x32_fmo_type1.264", SliceGroups(1)) &&
                   Save(kDir, "writer_32x16_scalable_prefix.264", ScalableUnits(false)) &&
                   Save(kDir, "writer_32x16_scalable_units.264", ScalableUnits(true));
  if (!kOk) fprintf(stderr, "write_seeds: cannot write to %s\n", kDir.c_str());
  return kOk ? 0 : 1;
}
