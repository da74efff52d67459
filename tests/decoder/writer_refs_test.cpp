// Zorvan. Licensed under the BSD 2-Clause licence.
// writer_refs_test.cpp: hand-written streams whose pictures are known in advance: reference marking
// (every memory_management_control_operation, long-term references), list modification, slices with
// their own lists, picture order count types 1 and 2, explicit weighted prediction; checked against
// the known pictures and against ffmpeg, then damaged
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/h264_test_writer.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

enum { kMbW = 2, kMbH = 2, kMbs = kMbW * kMbH };
const size_t kFrameBytes = kMbs * 384;

// 384 samples per macroblock, composed into planar I420.
std::vector<uint8_t> Compose(const std::vector<std::vector<uint8_t>>& kMbSamples) {
  const int w = kMbW * 16, h = kMbH * 16;
  std::vector<uint8_t> v(kFrameBytes);
  uint8_t* pY = v.data();
  uint8_t* pU = pY + w * h;
  uint8_t* pV = pU + w * h / 4;
  for (int m = 0; m < kMbs; m++) {
    const std::vector<uint8_t>& s = kMbSamples[static_cast<size_t>(m)];
    const int mx = m % kMbW, my = m / kMbW;
    for (int i = 0; i < 256; i++) pY[(my * 16 + i / 16) * w + mx * 16 + i % 16] = s[static_cast<size_t>(i)];
    for (int i = 0; i < 64; i++) {
      pU[(my * 8 + i / 8) * (w / 2) + mx * 8 + i % 8] = s[static_cast<size_t>(256 + i)];
      pV[(my * 8 + i / 8) * (w / 2) + mx * 8 + i % 8] = s[static_cast<size_t>(320 + i)];
    }
  }
  return v;
}

// A picture whose macroblock m is the co-located macroblock of the I_PCM picture kSeeds[m].
std::vector<uint8_t> FromSeeds(const std::vector<uint32_t>& kSeeds) {
  std::vector<std::vector<uint8_t>> v;
  for (int m = 0; m < kMbs; m++) v.push_back(PcmSamples(kSeeds[static_cast<size_t>(m)], m));
  return Compose(v);
}

std::vector<uint8_t> Whole(uint32_t uiSeed) {
  return FromSeeds(std::vector<uint32_t>(kMbs, uiSeed));
}

struct Decoded {
  std::vector<std::vector<uint8_t>> vFrames;
  int iStates = 0;
};

Decoded DecodeBytes(const std::vector<uint8_t>& kStream, const TempDir& kDir, const std::string& kName,
                    int iErrorCon = 0) {
  Decoded d;
  const std::string kPath = kDir.File(kName);
  EXPECT_TRUE(WriteFile(kPath, kStream.data(), kStream.size()));
  std::vector<DecodedFrame> sFrames;
  EXPECT_TRUE(DecodeWithZorvan(kPath, &sFrames, &d.iStates, iErrorCon));
  for (const DecodedFrame& f : sFrames) d.vFrames.push_back(f.sData);
  // Workers see the marking, long-term and order-count state of the moment each picture was handed
  // over, while the calling thread marks the next ones: two workers decode the same pictures. (What
  // concealment makes of a damaged stream may differ with workers; those are left out.)
  if (d.iStates != 0) return d;
  std::vector<DecodedFrame> sThreaded;
  int iThreadStates = 0;
  EXPECT_TRUE(DecodeWithZorvan(kPath, &sThreaded, &iThreadStates, iErrorCon, 2));
  EXPECT_EQ(iThreadStates, d.iStates) << kName << " with two workers";
  EXPECT_EQ(sThreaded.size(), sFrames.size()) << kName << " with two workers";
  for (size_t i = 0; i < sFrames.size() && i < sThreaded.size(); i++)
    EXPECT_TRUE(sThreaded[i].sData == sFrames[i].sData) << kName << " with two workers, picture " << i;
  return d;
}

// The decoded frames equal the expected ones; ffmpeg (when present) agrees with them too.
void CheckStream(const std::vector<uint8_t>& kStream, const std::vector<std::vector<uint8_t>>& kExpected,
                 const std::string& kName) {
  TempDir sDir;
  const Decoded d = DecodeBytes(kStream, sDir, kName + ".264");
  EXPECT_EQ(0, d.iStates) << kName;
  ASSERT_EQ(kExpected.size(), d.vFrames.size()) << kName;
  for (size_t i = 0; i < kExpected.size(); i++)
    EXPECT_TRUE(kExpected[i] == d.vFrames[i]) << kName << ": frame " << i << " differs from the known picture";
  if (!HaveTool("ffmpeg")) return;
  std::vector<uint8_t> sRef;
  ASSERT_TRUE(FfmpegDecodeRaw(sDir.File(kName + ".264"), &sRef)) << kName;
  ASSERT_EQ(kExpected.size() * kFrameBytes, sRef.size()) << kName << ": ffmpeg frame count";
  for (size_t i = 0; i < kExpected.size(); i++)
    EXPECT_TRUE(memcmp(sRef.data() + i * kFrameBytes, kExpected[i].data(), kFrameBytes) == 0)
        << kName << ": ffmpeg frame " << i << " differs from the known picture";
}

WriterSps BaseSps(int iPocType) {
  WriterSps s;
  s.iPocType = iPocType;
  s.iMbWidth = kMbW;
  s.iMbHeight = kMbH;
  s.iMaxNumRefFrames = 4;
  return s;
}

WriterSlice Header(int iType, int iFrameNum, int iPoc, int iNalRefIdc) {
  WriterSlice s;
  s.iSliceType = iType;
  s.iFrameNum = iFrameNum;
  s.iPocLsb = iPoc;
  s.iNalRefIdc = iNalRefIdc;
  return s;
}

std::vector<WriterMb> PMbs(int iRef) {
  std::vector<WriterMb> v(kMbs);
  for (WriterMb& m : v) {
    m.eKind = kMbP16x16;
    m.iRefL0 = iRef;
  }
  return v;
}

// ---------------------------------------------------------------------------------------------
// Reference marking and list modification. I_PCM reference pictures A, B, C, ... (seeds 1, 2, 3,
// ...; frame_num 0, 1, 2, ...) with the given marking, then one non-reference P picture per
// reference index k copying the picture at index k of its list with zero motion. A wrong marking
// or list puts a different I_PCM picture at that index.
struct RefCase {
  const char* kpName;
  int iPcmPictures;
  bool bIdrLongTerm;
  std::vector<std::vector<WriterMmco>> vMarking;  // per I_PCM picture after the first
  std::vector<WriterListMod> vMods;               // list modification of the P pictures
  std::vector<uint32_t> vExpectedList;            // seeds at reference indices 0, 1, ...
};

std::vector<uint8_t> WriteRefCase(const RefCase& c, std::vector<std::vector<uint8_t>>* pExpected) {
  H264TestWriter w;
  w.Sps(BaseSps(0));
  w.Pps(WriterPps());
  int iFrameNum = 0, iPoc = 0;
  for (int p = 0; p < c.iPcmPictures; p++) {
    WriterSlice s = Header(kWriterI, iFrameNum, iPoc, 1);
    bool bMmco5 = false;
    if (p == 0) {
      s.bIdr = true;
      s.bLongTermReference = c.bIdrLongTerm;
    } else if (static_cast<size_t>(p - 1) < c.vMarking.size() && !c.vMarking[static_cast<size_t>(p - 1)].empty()) {
      s.bAdaptiveMarking = true;
      s.vMmco = c.vMarking[static_cast<size_t>(p - 1)];
      for (const WriterMmco& m : s.vMmco) bMmco5 = bMmco5 || m.iOp == 5;
    }
    w.Slice(s, PcmMbs(static_cast<uint32_t>(p + 1), kMbW, kMbH));
    pExpected->push_back(Whole(static_cast<uint32_t>(p + 1)));
    // After operation 5 the picture counts as frame_num 0 with order count 0 (8.2.1, 8.2.5.4.1).
    iFrameNum = bMmco5 ? 1 : iFrameNum + 1;
    iPoc = bMmco5 ? 2 : iPoc + 2;
  }
  for (size_t k = 0; k < c.vExpectedList.size(); k++) {
    WriterSlice s = Header(kWriterP, iFrameNum, iPoc, 0);
    iPoc += 2;
    s.bOverride = true;
    s.iNumRefL0 = static_cast<int>(c.vExpectedList.size());
    s.bModL0 = !c.vMods.empty();
    s.vModL0 = c.vMods;
    w.Slice(s, PMbs(static_cast<int>(k)));
    pExpected->push_back(Whole(c.vExpectedList[k]));
  }
  return w.Bytes();
}

// Seeds: A 1, B 2, C 3, D 4, E 5. PicNum equals frame_num here (no wrap).
const RefCase kRefCases[] = {
    // Sliding window alone: E (the fifth reference of four) removes A, the smallest FrameNumWrap.
    {"SlidingWindow", 5, false, {}, {}, {5, 4, 3, 2}},
    // D, operation 1 with difference_of_pic_nums_minus1 1: picNumX 3 - 2 = 1 (B) becomes unused.
    {"Mmco1", 4, false, {{}, {}, {{1, 1, 0}}}, {}, {4, 3, 1}},
    // C marks A long-term 0 and B long-term 1; D, operation 2 on LongTermPicNum 0, drops A.
    {"Mmco2", 4, false, {{}, {{4, 3, 0}, {3, 1, 0}, {3, 0, 1}}, {{2, 0, 0}}}, {}, {4, 3, 2}},
    // D turns B (picNumX 1) into long-term 0: it moves behind the short-term pictures.
    {"Mmco3", 4, false, {{}, {}, {{4, 1, 0}, {3, 1, 0}}}, {}, {4, 3, 1, 2}},
    // C makes A long-term 0; D gives index 0 to B, which leaves A unused (8.2.5.4.3).
    {"Mmco3TakesIndexInUse", 4, false, {{}, {{4, 2, 0}, {3, 1, 0}}, {{3, 1, 0}}}, {}, {4, 3, 2}},
    // C: A long-term 1, B long-term 2; D, operation 4 with max_long_term_frame_idx_plus1 2, drops B.
    // E then fits in four frames without the sliding window (with B kept, C would go).
    {"Mmco4", 5, false, {{}, {{4, 3, 0}, {3, 1, 1}, {3, 0, 2}}, {{4, 2, 0}}, {}}, {}, {5, 4, 3, 1}},
    // D, operation 5: everything before it is unused; E follows as frame_num 1.
    {"Mmco5", 5, false, {{}, {}, {{5, 0, 0}}, {}}, {}, {5, 4}},
    // D, operation 6: the current picture becomes long-term 0, after the short-term C, B, A.
    {"Mmco6", 4, false, {{}, {}, {{4, 1, 0}, {6, 0, 0}}}, {}, {3, 2, 1, 4}},
    // An IDR picture with long_term_reference_flag: the sliding window at E removes B, not A.
    {"IdrLongTermReference", 5, true, {}, {}, {5, 4, 3, 1}},
    // Modification: subtract 2 (picNum 1, B), then long_term_pic_num 0 (A); C follows.
    {"ModShortThenLongTerm", 3, true, {}, {{0, 1}, {2, 0}}, {2, 1, 3}},
    // Modification of short-term pictures: subtract 3 (picNum 0, A), then add 2 (picNum 2, C).
    {"ModSubtractThenAdd", 3, false, {}, {{0, 2}, {1, 1}}, {1, 3, 2}},
    // A long-term picture moved to the front: A, then the initial C, B.
    {"ModLongTermFirst", 3, true, {}, {{2, 0}}, {1, 3, 2}},
    // A long-term picture made by operation 3 and put first by long_term_pic_num 2.
    {"ModLongTermFromMmco3", 4, false, {{}, {}, {{4, 3, 0}, {3, 1, 2}}}, {{2, 2}}, {2, 4, 3, 1}},
};

void PrintTo(const RefCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class WriterRefs : public ::testing::TestWithParam<RefCase> {};

TEST_P(WriterRefs, PictureAtEachIndexIsTheMarkedOne) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteRefCase(GetParam(), &sExpected);
  CheckStream(kStream, sExpected, GetParam().kpName);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterRefs, ::testing::ValuesIn(kRefCases),
                         [](const ::testing::TestParamInfo<RefCase>& i) { return std::string(i.param.kpName); });

// frame_num wraps (four bits): seventeen I_PCM references, frame_num 0..15 then 0; the P picture
// (frame_num 1) holds frame_num 0, 15, 14, 13 as picNum 0, -1, -2, -3 (8.2.4.1). Subtracting 3 from
// CurrPicNum 1 wraps to picNumNoWrap 14 (frame_num 14); adding 1 gives 15 (frame_num 15); the rest
// keep the initial order.
std::vector<uint8_t> WriteFrameNumWrap(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterSps sps = BaseSps(0);
  sps.iLog2MaxPocLsbMinus4 = 4;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(WriterPps());
  for (int p = 0; p < 17; p++) {
    WriterSlice s = Header(kWriterI, p % 16, 2 * p, 1);
    s.bIdr = p == 0;
    w.Slice(s, PcmMbs(static_cast<uint32_t>(100 + p), kMbW, kMbH));
    pExpected->push_back(Whole(static_cast<uint32_t>(100 + p)));
  }
  const uint32_t kList[4] = {114, 115, 116, 113};
  for (int k = 0; k < 4; k++) {
    WriterSlice s = Header(kWriterP, 1, 34 + 2 * k, 0);
    s.bOverride = true;
    s.iNumRefL0 = 4;
    s.bModL0 = true;
    s.vModL0 = {{0, 2}, {1, 0}};
    w.Slice(s, PMbs(k));
    pExpected->push_back(Whole(kList[k]));
  }
  return w.Bytes();
}

TEST(WriterRefsWrap, ModificationAcrossFrameNumWrap) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteFrameNumWrap(&sExpected);
  CheckStream(kStream, sExpected, "frame_num_wrap");
}

// One P picture in two slices: the top row's list puts A first by modification, the bottom row uses
// the initial list C, B, A (a P_Skip takes index 0, a P_L0_16x16 index 1).
std::vector<uint8_t> WriteSlicesWithOwnLists(std::vector<std::vector<uint8_t>>* pExpected) {
  H264TestWriter w;
  w.Sps(BaseSps(0));
  w.Pps(WriterPps());
  for (int p = 0; p < 3; p++) {
    WriterSlice s = Header(kWriterI, p, 2 * p, 1);
    s.bIdr = p == 0;
    w.Slice(s, PcmMbs(static_cast<uint32_t>(p + 1), kMbW, kMbH));
    pExpected->push_back(Whole(static_cast<uint32_t>(p + 1)));
  }
  WriterSlice s0 = Header(kWriterP, 3, 6, 0);
  s0.bOverride = true;
  s0.iNumRefL0 = 3;
  s0.bModL0 = true;
  s0.vModL0 = {{0, 2}};
  std::vector<WriterMb> sTop = PMbs(0);
  sTop.resize(kMbW);
  sTop[0].eKind = kMbSkip;
  w.Slice(s0, sTop);
  WriterSlice s1 = s0;
  s1.iFirstMb = kMbW;
  s1.bModL0 = false;
  s1.vModL0.clear();
  std::vector<WriterMb> sBottom = PMbs(1);
  sBottom.resize(kMbW);
  sBottom[0].eKind = kMbSkip;
  w.Slice(s1, sBottom);
  pExpected->push_back(FromSeeds({1, 1, 3, 2}));
  return w.Bytes();
}

TEST(WriterSlices, EachSliceCopiesFromItsOwnList) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteSlicesWithOwnLists(&sExpected);
  CheckStream(kStream, sExpected, "slices_own_lists");
}

// ---------------------------------------------------------------------------------------------
// Picture order count type 2: output in decoding order, non-reference pictures between references.
std::vector<uint8_t> WritePocType2(std::vector<std::vector<uint8_t>>* pExpected) {
  H264TestWriter w;
  w.Sps(BaseSps(2));
  w.Pps(WriterPps());
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  w.Slice(s, PcmMbs(21, kMbW, kMbH));
  w.Slice(Header(kWriterI, 1, 0, 1), PcmMbs(22, kMbW, kMbH));
  WriterSlice p = Header(kWriterP, 2, 0, 0);
  p.bOverride = true;
  p.iNumRefL0 = 2;
  w.Slice(p, PMbs(1));  // index 1: the IDR picture
  w.Slice(Header(kWriterI, 2, 0, 1), PcmMbs(23, kMbW, kMbH));
  p.iFrameNum = 3;
  w.Slice(p, PMbs(1));  // index 1: picture 22
  *pExpected = {Whole(21), Whole(22), Whole(21), Whole(23), Whole(22)};
  return w.Bytes();
}

TEST(WriterPoc, Type2OutputsInDecodingOrder) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WritePocType2(&sExpected);
  CheckStream(kStream, sExpected, "poc2");
}

int Clip1(int x) {
  return x < 0 ? 0 : (x > 255 ? 255 : x);
}

// Sample-wise default bi-prediction of two I_PCM pictures (8.4.2.3.1).
std::vector<uint8_t> Average(uint32_t uiA, uint32_t uiB) {
  std::vector<std::vector<uint8_t>> v;
  for (int m = 0; m < kMbs; m++) {
    const std::vector<uint8_t> a = PcmSamples(uiA, m), b = PcmSamples(uiB, m);
    std::vector<uint8_t> o(384);
    for (int i = 0; i < 384; i++)
      o[static_cast<size_t>(i)] =
          static_cast<uint8_t>((a[static_cast<size_t>(i)] + b[static_cast<size_t>(i)] + 1) >> 1);
    v.push_back(o);
  }
  return Compose(v);
}

// A B picture (POC 6) over A (IDR, long-term 0, POC 0), B (POC 8) and C (POC 4), decoded A, B, C.
// Initial lists (8.2.4.2.3): L0 C, B, A; L1 B, C, A. The top slice modifies both lists (L0 A, C, B
// by long_term_pic_num 0; L1 C, B, A by subtracting 1 from CurrPicNum 3); the bottom slice keeps the
// initial lists. Each macroblock names the pictures it must average or copy.
std::vector<uint8_t> WriteBSlicesWithLongTerm(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterSps sps = BaseSps(0);
  sps.iNumReorderFrames = 2;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(WriterPps());
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  s.bLongTermReference = true;
  w.Slice(s, PcmMbs(51, kMbW, kMbH));
  w.Slice(Header(kWriterI, 1, 8, 1), PcmMbs(52, kMbW, kMbH));
  w.Slice(Header(kWriterI, 2, 4, 1), PcmMbs(53, kMbW, kMbH));
  WriterSlice b0 = Header(kWriterB, 3, 6, 0);
  b0.bOverride = true;
  b0.iNumRefL0 = 3;
  b0.iNumRefL1 = 3;
  b0.bModL0 = true;
  b0.vModL0 = {{2, 0}};
  b0.bModL1 = true;
  b0.vModL1 = {{0, 0}};
  std::vector<WriterMb> sTop(kMbW);
  sTop[0].eKind = kMbB16x16;
  sTop[0].ePred = kPredBi;
  sTop[1].eKind = kMbB16x16;
  sTop[1].ePred = kPredL1;
  sTop[1].iRefL1 = 2;
  w.Slice(b0, sTop);
  WriterSlice b1 = b0;
  b1.iFirstMb = kMbW;
  b1.bModL0 = b1.bModL1 = false;
  b1.vModL0.clear();
  b1.vModL1.clear();
  std::vector<WriterMb> sBottom(kMbW);
  sBottom[0].eKind = kMbB16x16;
  sBottom[0].ePred = kPredBi;
  sBottom[1].eKind = kMbB16x16;
  sBottom[1].ePred = kPredL0;
  sBottom[1].iRefL0 = 2;
  w.Slice(b1, sBottom);
  auto Avg = [](uint32_t uiA, uint32_t uiB, int m) {
    const std::vector<uint8_t> a = PcmSamples(uiA, m), b = PcmSamples(uiB, m);
    std::vector<uint8_t> o(384);
    for (size_t i = 0; i < 384; i++) o[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    return o;
  };
  const std::vector<uint8_t> kB = Compose({Avg(51, 53, 0), PcmSamples(51, 1), Avg(53, 52, 2), PcmSamples(51, 3)});
  *pExpected = {Whole(51), Whole(53), kB, Whole(52)};
  return w.Bytes();
}

TEST(WriterSlices, BSlicesModifyBothListsWithLongTerm) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteBSlicesWithLongTerm(&sExpected);
  CheckStream(kStream, sExpected, "b_slices_long_term");
}

// Picture order count type 1 (8.2.1.2), offset_for_ref_frame {4, 6}, offset_for_non_ref_pic -2:
// references at 0, 4, 10, 14; non-reference B pictures at 2, 5 (delta_pic_order_cnt[0] -3) and 12,
// each decoded after the reference that follows it in output order. The B pictures average their
// two neighbours by the default lists (8.2.4.2.3), so a wrong count also shows in the samples.
std::vector<uint8_t> WritePocType1(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterSps sps = BaseSps(1);
  sps.vOffsetForRefFrame = {4, 6};
  sps.iOffsetForNonRefPic = -2;
  sps.iNumReorderFrames = 1;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(WriterPps());
  std::vector<WriterMb> sBi(kMbs);
  for (WriterMb& m : sBi) {
    m.eKind = kMbB16x16;
    m.ePred = kPredBi;
  }
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  w.Slice(s, PcmMbs(31, kMbW, kMbH));                          // POC 0
  w.Slice(Header(kWriterI, 1, 0, 1), PcmMbs(32, kMbW, kMbH));  // POC 4
  w.Slice(Header(kWriterB, 2, 0, 0), sBi);                     // POC 2: 31 and 32
  w.Slice(Header(kWriterI, 2, 0, 1), PcmMbs(33, kMbW, kMbH));  // POC 10
  WriterSlice b = Header(kWriterB, 3, 0, 0);
  b.iDeltaPocCnt0 = -3;
  w.Slice(b, sBi);                                             // POC 5: 32 and 33
  w.Slice(Header(kWriterI, 3, 0, 1), PcmMbs(34, kMbW, kMbH));  // POC 14
  w.Slice(Header(kWriterB, 4, 0, 0), sBi);                     // POC 12: 33 and 34
  *pExpected = {Whole(31), Average(31, 32), Whole(32), Average(32, 33), Whole(33), Average(33, 34), Whole(34)};
  return w.Bytes();
}

TEST(WriterPoc, Type1OrdersAndListsByCount) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WritePocType1(&sExpected);
  CheckStream(kStream, sExpected, "poc1");
}

// Picture order count type 0 with a four-bit pic_order_cnt_lsb: references at 0, 4, ..., 28 and
// non-reference B pictures between them, each decoded after its later neighbour; the lsb wraps at 16
// and 32 (8.2.1.1), so output order and the B lists depend on PicOrderCntMsb.
std::vector<uint8_t> WritePocType0Wrap(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterSps sps = BaseSps(0);
  sps.iLog2MaxPocLsbMinus4 = 0;
  sps.iNumReorderFrames = 1;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(WriterPps());
  std::vector<WriterMb> sBi(kMbs);
  for (WriterMb& m : sBi) {
    m.eKind = kMbB16x16;
    m.ePred = kPredBi;
  }
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  w.Slice(s, PcmMbs(80, kMbW, kMbH));
  pExpected->push_back(Whole(80));
  for (int k = 1; k < 8; k++) {
    w.Slice(Header(kWriterI, k, (4 * k) % 16, 1), PcmMbs(static_cast<uint32_t>(80 + k), kMbW, kMbH));
    w.Slice(Header(kWriterB, k + 1, (4 * k - 2) % 16, 0), sBi);
    pExpected->push_back(Average(static_cast<uint32_t>(79 + k), static_cast<uint32_t>(80 + k)));
    pExpected->push_back(Whole(static_cast<uint32_t>(80 + k)));
  }
  return w.Bytes();
}

TEST(WriterPoc, Type0LsbWrapOrdersAndLists) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WritePocType0Wrap(&sExpected);
  CheckStream(kStream, sExpected, "poc0_wrap");
}

// ---------------------------------------------------------------------------------------------
// Explicit weighted prediction (8.4.2.3.2), computed here from the formulas of the standard.
int WeightOne(int x, int w, int o, int iLogWd) {
  return iLogWd >= 1 ? Clip1(((x * w + (1 << (iLogWd - 1))) >> iLogWd) + o) : Clip1(x * w + o);
}
int WeightTwo(int a, int b, int w0, int w1, int o0, int o1, int iLogWd) {
  return Clip1(((a * w0 + b * w1 + (1 << iLogWd)) >> (iLogWd + 1)) + ((o0 + o1 + 1) >> 1));
}

// Weights of one component (0 luma, 1 Cb, 2 Cr) of one reference, defaults when the flag is off.
void Weight(const WriterWeight& kW, int iComp, int iLumaLog2Wd, int iChromaLog2Wd, int* pW, int* pO) {
  if (iComp == 0) {
    *pW = kW.bLuma ? kW.iLumaWeight : 1 << iLumaLog2Wd;
    *pO = kW.bLuma ? kW.iLumaOffset : 0;
  } else {
    *pW = kW.bChroma ? kW.iChromaWeight[iComp - 1] : 1 << iChromaLog2Wd;
    *pO = kW.bChroma ? kW.iChromaOffset[iComp - 1] : 0;
  }
}

// The expected macroblock m of a weighted picture; uiSeedL0/L1 are the I_PCM sources of its indices.
std::vector<uint8_t> WeightedMb(const WriterSlice& kS, const WriterMb& kMb, int m, uint32_t uiSeedL0,
                                uint32_t uiSeedL1) {
  const std::vector<uint8_t> a = PcmSamples(uiSeedL0, m), b = PcmSamples(uiSeedL1, m);
  const WriterWeight kNone;
  const WriterWeight& k0 =
      static_cast<size_t>(kMb.iRefL0) < kS.vWeightL0.size() ? kS.vWeightL0[static_cast<size_t>(kMb.iRefL0)] : kNone;
  const WriterWeight& k1 =
      static_cast<size_t>(kMb.iRefL1) < kS.vWeightL1.size() ? kS.vWeightL1[static_cast<size_t>(kMb.iRefL1)] : kNone;
  std::vector<uint8_t> o(384);
  for (int i = 0; i < 384; i++) {
    const int c = i < 256 ? 0 : (i < 320 ? 1 : 2);
    const int iLogWd = c ? kS.iChromaLog2Wd : kS.iLumaLog2Wd;
    int w0, o0, w1, o1;
    Weight(k0, c, kS.iLumaLog2Wd, kS.iChromaLog2Wd, &w0, &o0);
    Weight(k1, c, kS.iLumaLog2Wd, kS.iChromaLog2Wd, &w1, &o1);
    const int x0 = a[static_cast<size_t>(i)], x1 = b[static_cast<size_t>(i)];
    int v;
    if (kMb.ePred == kPredBi)
      v = WeightTwo(x0, x1, w0, w1, o0, o1, iLogWd);
    else if (kMb.ePred == kPredL1)
      v = WeightOne(x1, w1, o1, iLogWd);
    else
      v = WeightOne(x0, w0, o0, iLogWd);
    o[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  return o;
}

WriterWeight MakeWeight(bool bLuma, int lw, int lo, bool bChroma, int cbw, int cbo, int crw, int cro) {
  WriterWeight w;
  w.bLuma = bLuma;
  w.iLumaWeight = lw;
  w.iLumaOffset = lo;
  w.bChroma = bChroma;
  w.iChromaWeight[0] = cbw;
  w.iChromaOffset[0] = cbo;
  w.iChromaWeight[1] = crw;
  w.iChromaOffset[1] = cro;
  return w;
}

// I_PCM 41 (POC 0) and 42 (POC 4); a B picture (POC 2, lists 41, 42 / 42, 41) with explicit weights
// that differ between Cb and Cr: macroblocks Bi (0, 0), L0 only, L1 only, Bi (1, 1); then a
// weighted P picture (POC 6) whose indices 0 and 1 carry different weights, with a P_Skip.
std::vector<uint8_t> WriteWeighted(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterSps sps = BaseSps(0);
  sps.iNumReorderFrames = 1;
  WriterPps pps;
  pps.bWeightedPred = true;
  pps.iWeightedBipredIdc = 1;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(pps);
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  w.Slice(s, PcmMbs(41, kMbW, kMbH));
  w.Slice(Header(kWriterI, 1, 4, 1), PcmMbs(42, kMbW, kMbH));

  WriterSlice b = Header(kWriterB, 2, 2, 0);
  b.bOverride = true;
  b.iNumRefL0 = 2;
  b.iNumRefL1 = 2;
  b.iLumaLog2Wd = 5;
  b.iChromaLog2Wd = 3;
  b.vWeightL0 = {MakeWeight(true, 40, 3, true, 5, 10, 10, -20), MakeWeight(true, -20, 100, true, 12, -60, 3, 7)};
  b.vWeightL1 = {MakeWeight(true, 20, -7, true, 4, -2, -1, 4), MakeWeight(false, 0, 0, true, 8, 5, 8, -5)};
  std::vector<WriterMb> sB(kMbs);
  const WriterPred kPreds[kMbs] = {kPredBi, kPredL0, kPredL1, kPredBi};
  for (int m = 0; m < kMbs; m++) {
    sB[static_cast<size_t>(m)].eKind = kMbB16x16;
    sB[static_cast<size_t>(m)].ePred = kPreds[m];
    sB[static_cast<size_t>(m)].iRefL0 = m == 3 ? 1 : 0;
    sB[static_cast<size_t>(m)].iRefL1 = m == 3 ? 1 : 0;
  }
  w.Slice(b, sB);
  // L0: 41, 42; L1: 42, 41.
  std::vector<std::vector<uint8_t>> sBMbs;
  for (int m = 0; m < kMbs; m++) {
    const WriterMb& kMb = sB[static_cast<size_t>(m)];
    sBMbs.push_back(WeightedMb(b, kMb, m, kMb.iRefL0 ? 42 : 41, kMb.iRefL1 ? 41 : 42));
  }

  WriterSlice p = Header(kWriterP, 2, 6, 1);
  p.bOverride = true;
  p.iNumRefL0 = 2;
  p.iLumaLog2Wd = 2;
  p.iChromaLog2Wd = 0;
  p.vWeightL0 = {MakeWeight(true, 7, -30, false, 0, 0, 0, 0), MakeWeight(true, 3, 40, true, 2, -100, -1, 255 - 128)};
  std::vector<WriterMb> sP = PMbs(0);
  sP[1].iRefL0 = 1;
  sP[2].iRefL0 = 1;
  sP[3].eKind = kMbSkip;
  w.Slice(p, sP);
  // P list: 42, 41.
  std::vector<std::vector<uint8_t>> sPMbs;
  for (int m = 0; m < kMbs; m++) {
    const WriterMb& kMb = sP[static_cast<size_t>(m)];
    WriterMb sAs = kMb;
    if (sAs.eKind == kMbSkip) sAs.iRefL0 = 0;
    sPMbs.push_back(WeightedMb(p, sAs, m, sAs.iRefL0 ? 41 : 42, 0));
  }
  *pExpected = {Whole(41), Compose(sBMbs), Whole(42), Compose(sPMbs)};
  return w.Bytes();
}

TEST(WriterWeights, ExplicitBAndPWeightsFollowTheFormula) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteWeighted(&sExpected);
  CheckStream(kStream, sExpected, "weights");
}

// A weighted P picture in two slices with their own tables for the same reference (and, in the
// bottom slice, its own index count): the top row weighs 71 one way, the bottom row another.
std::vector<uint8_t> WriteSliceWeights(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterPps pps;
  pps.bWeightedPred = true;
  H264TestWriter w;
  w.Sps(BaseSps(0));
  w.Pps(pps);
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  w.Slice(s, PcmMbs(71, kMbW, kMbH));
  w.Slice(Header(kWriterI, 1, 2, 1), PcmMbs(72, kMbW, kMbH));
  WriterSlice p0 = Header(kWriterP, 2, 4, 0);
  p0.iLumaLog2Wd = 6;
  p0.iChromaLog2Wd = 1;
  p0.vWeightL0 = {MakeWeight(true, 90, -12, true, 1, 30, 3, -40)};
  std::vector<WriterMb> sTop = PMbs(0);
  sTop.resize(kMbW);
  sTop[1].eKind = kMbSkip;
  w.Slice(p0, sTop);
  WriterSlice p1 = Header(kWriterP, 2, 4, 0);
  p1.iFirstMb = kMbW;
  p1.bOverride = true;
  p1.iNumRefL0 = 2;
  p1.iLumaLog2Wd = 0;
  p1.iChromaLog2Wd = 7;
  p1.vWeightL0 = {MakeWeight(true, 1, 17, true, 100, 0, 127, -128), MakeWeight(true, 2, -128, false, 0, 0, 0, 0)};
  std::vector<WriterMb> sBottom = PMbs(1);
  sBottom.resize(kMbW);
  sBottom[0].iRefL0 = 0;
  w.Slice(p1, sBottom);
  // P list: 72, 71.
  std::vector<std::vector<uint8_t>> sMbs;
  WriterMb sCopy;
  sCopy.ePred = kPredL0;
  sMbs.push_back(WeightedMb(p0, sCopy, 0, 72, 0));
  sMbs.push_back(WeightedMb(p0, sCopy, 1, 72, 0));
  sMbs.push_back(WeightedMb(p1, sCopy, 2, 72, 0));
  sCopy.iRefL0 = 1;
  sMbs.push_back(WeightedMb(p1, sCopy, 3, 71, 0));
  *pExpected = {Whole(71), Whole(72), Compose(sMbs)};
  return w.Bytes();
}

TEST(WriterWeights, EachSliceHasItsOwnTable) {
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteSliceWeights(&sExpected);
  CheckStream(kStream, sExpected, "slice_weights");
}

// Implicit weights (weighted_bipred_idc 2, 8.4.2.3.1): I_PCM 61 (POC 0) and 62 (POC 8), a B picture
// at POC 2 with lists 61, 62 / 62, 61. Bi (0, 0) and Bi (1, 1) weigh by distance, Bi (0, 1) names
// the same picture twice (equal weights), L0 index 1 alone is an unweighted copy.
int Clip3(int lo, int hi, int x) {
  return x < lo ? lo : (x > hi ? hi : x);
}

void ImplicitWeights(int iCurr, int iPoc0, int iPoc1, int* pW0, int* pW1) {
  const int tb = Clip3(-128, 127, iCurr - iPoc0), td = Clip3(-128, 127, iPoc1 - iPoc0);
  *pW0 = *pW1 = 32;
  if (td == 0) return;
  const int tx = (16384 + std::abs(td / 2)) / td;
  const int iScale = Clip3(-1024, 1023, (tb * tx + 32) >> 6);
  if ((iScale >> 2) < -64 || (iScale >> 2) > 128) return;
  *pW0 = 64 - (iScale >> 2);
  *pW1 = iScale >> 2;
}

std::vector<uint8_t> WriteImplicit(std::vector<std::vector<uint8_t>>* pExpected) {
  WriterSps sps = BaseSps(0);
  sps.iNumReorderFrames = 1;
  WriterPps pps;
  pps.iWeightedBipredIdc = 2;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(pps);
  WriterSlice s = Header(kWriterI, 0, 0, 1);
  s.bIdr = true;
  w.Slice(s, PcmMbs(61, kMbW, kMbH));
  w.Slice(Header(kWriterI, 1, 8, 1), PcmMbs(62, kMbW, kMbH));
  WriterSlice b = Header(kWriterB, 2, 2, 0);
  b.bOverride = true;
  b.iNumRefL0 = 2;
  b.iNumRefL1 = 2;
  std::vector<WriterMb> sMbs(kMbs);
  const int kRef0[kMbs] = {0, 1, 0, 1}, kRef1[kMbs] = {0, 1, 1, 0};
  for (int m = 0; m < kMbs; m++) {
    sMbs[static_cast<size_t>(m)].eKind = kMbB16x16;
    sMbs[static_cast<size_t>(m)].ePred = m == 3 ? kPredL0 : kPredBi;
    sMbs[static_cast<size_t>(m)].iRefL0 = kRef0[m];
    sMbs[static_cast<size_t>(m)].iRefL1 = kRef1[m];
  }
  w.Slice(b, sMbs);
  const uint32_t kSeedL0[2] = {61, 62}, kSeedL1[2] = {62, 61};
  const int kPocL0[2] = {0, 8}, kPocL1[2] = {8, 0};
  std::vector<std::vector<uint8_t>> sOut;
  for (int m = 0; m < kMbs; m++) {
    const std::vector<uint8_t> a = PcmSamples(kSeedL0[kRef0[m]], m), c = PcmSamples(kSeedL1[kRef1[m]], m);
    int w0, w1;
    ImplicitWeights(2, kPocL0[kRef0[m]], kPocL1[kRef1[m]], &w0, &w1);
    std::vector<uint8_t> o(384);
    for (size_t i = 0; i < 384; i++)
      o[i] = static_cast<uint8_t>(m == 3 ? a[i] : WeightTwo(a[i], c[i], w0, w1, 0, 0, 5));
    sOut.push_back(o);
  }
  *pExpected = {Whole(61), Compose(sOut), Whole(62)};
  return w.Bytes();
}

TEST(WriterWeights, ImplicitWeightsByDistance) {
  int w0 = 0, w1 = 0;
  ImplicitWeights(2, 0, 8, &w0, &w1);
  EXPECT_EQ(48, w0);  // the nearer picture weighs more
  EXPECT_EQ(16, w1);
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteImplicit(&sExpected);
  CheckStream(kStream, sExpected, "implicit");
}

// ---------------------------------------------------------------------------------------------
// Damaged variants of every stream above: cut at many points, single and burst bit flips. Under the
// sanitizer build a bad read or write ends the run; here the decoder must return every call.
// Start offset and length of each NAL unit (at its four-byte start code).
std::vector<std::pair<size_t, size_t>> SplitUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> sStarts;
  for (size_t i = 0; i + 4 <= kData.size(); i++)
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 0 && kData[i + 3] == 1) sStarts.push_back(i);
  std::vector<std::pair<size_t, size_t>> v;
  for (size_t k = 0; k < sStarts.size(); k++)
    v.push_back({sStarts[k], (k + 1 < sStarts.size() ? sStarts[k + 1] : kData.size()) - sStarts[k]});
  return v;
}

std::vector<std::vector<uint8_t>> AllStreams() {
  std::vector<std::vector<uint8_t>> v;
  std::vector<std::vector<uint8_t>> sIgnored;
  for (const RefCase& c : kRefCases) v.push_back(WriteRefCase(c, &sIgnored));
  v.push_back(WriteSlicesWithOwnLists(&sIgnored));
  v.push_back(WritePocType2(&sIgnored));
  v.push_back(WritePocType1(&sIgnored));
  v.push_back(WriteWeighted(&sIgnored));
  v.push_back(WriteFrameNumWrap(&sIgnored));
  v.push_back(WriteBSlicesWithLongTerm(&sIgnored));
  v.push_back(WriteImplicit(&sIgnored));
  v.push_back(WriteSliceWeights(&sIgnored));
  v.push_back(WritePocType0Wrap(&sIgnored));
  return v;
}

TEST(WriterDamaged, CutAndFlippedStreamsDecodeWithoutFault) {
  TempDir sDir;
  uint32_t x = 777;
  int iRuns = 0;
  for (const std::vector<uint8_t>& kStream : AllStreams()) {
    for (int iCon : {0, 2}) {
      for (int iCut = 1; iCut <= 6; iCut++) {
        std::vector<uint8_t> v(kStream.begin(),
                               kStream.begin() + static_cast<std::ptrdiff_t>(kStream.size() * iCut / 7));
        const Decoded d = DecodeBytes(v, sDir, "cut.264", iCon);
        EXPECT_LE(d.vFrames.size(), 32u);
        iRuns++;
      }
      for (int iFlip = 0; iFlip < 20; iFlip++) {
        std::vector<uint8_t> v = kStream;
        const int iBits = 1 + iFlip % 4;
        for (int k = 0; k < iBits; k++) {
          x = x * 1103515245u + 12345u;
          const size_t kPos = 5 + (x >> 8) % (v.size() - 5);
          v[kPos] ^= static_cast<uint8_t>(1u << ((x >> 4) & 7));
        }
        const Decoded d = DecodeBytes(v, sDir, "flip.264", iCon);
        EXPECT_LE(d.vFrames.size(), 32u);
        iRuns++;
      }
      // Each NAL unit after the parameter sets left out in turn.
      const std::vector<std::pair<size_t, size_t>> kUnits = SplitUnits(kStream);
      for (size_t u = 2; u < kUnits.size(); u++) {
        std::vector<uint8_t> v(kStream.begin(), kStream.begin() + static_cast<std::ptrdiff_t>(kUnits[u].first));
        v.insert(v.end(), kStream.begin() + static_cast<std::ptrdiff_t>(kUnits[u].first + kUnits[u].second),
                 kStream.end());
        const Decoded d = DecodeBytes(v, sDir, "drop.264", iCon);
        EXPECT_LT(d.vFrames.size(), kUnits.size() - 2);
        iRuns++;
      }
    }
  }
  EXPECT_GT(iRuns, 100);
}

// Each unit of a marking stream left out: a lost reference picture (a frame_num gap the stream does
// not allow) reports DS_REF_LOST and, without concealment, nothing after it is shown until an IDR
// picture; a lost non-reference P picture costs only that picture, the others stay exact.
TEST_P(WriterRefs, LeftOutPicture) {
  TempDir sDir;
  std::vector<std::vector<uint8_t>> sExpected;
  const std::vector<uint8_t> kStream = WriteRefCase(GetParam(), &sExpected);
  const std::vector<std::pair<size_t, size_t>> kUnits = SplitUnits(kStream);
  ASSERT_EQ(sExpected.size() + 2, kUnits.size());
  for (size_t u = 3; u < kUnits.size(); u++) {
    std::vector<uint8_t> v(kStream.begin(), kStream.begin() + static_cast<std::ptrdiff_t>(kUnits[u].first));
    v.insert(v.end(), kStream.begin() + static_cast<std::ptrdiff_t>(kUnits[u].first + kUnits[u].second), kStream.end());
    const Decoded d = DecodeBytes(v, sDir, "drop.264");
    const size_t kPicture = u - 2;
    if (kPicture < static_cast<size_t>(GetParam().iPcmPictures)) {
      EXPECT_NE(0, d.iStates & DS_REF_LOST) << "reference picture " << kPicture << " left out";
      ASSERT_EQ(kPicture, d.vFrames.size()) << "reference picture " << kPicture << " left out";
    } else {
      EXPECT_EQ(0, d.iStates) << "P picture " << kPicture << " left out";
      std::vector<std::vector<uint8_t>> sRest = sExpected;
      sRest.erase(sRest.begin() + static_cast<std::ptrdiff_t>(kPicture));
      ASSERT_EQ(sRest.size(), d.vFrames.size()) << "P picture " << kPicture << " left out";
      for (size_t f = 0; f < sRest.size(); f++) EXPECT_TRUE(sRest[f] == d.vFrames[f]) << "frame " << f;
    }
  }
}

// Out-of-range values written into otherwise sound streams (A, B, C as references, then a P
// picture over three indices whose header or data is bent). Every one must be refused or contained
// without a fault; those that break a syntax range must be reported.
struct BentCase {
  const char* kpName;
  bool bMustReport;
  void (*pBend)(WriterSlice* pC, WriterSlice* pP, std::vector<WriterMb>* pMbs);
};

const BentCase kBentCases[] = {
    {"NumRefIdx33", true, [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>*) { p->iNumRefL0 = 33; }},
    {"NumRefIdxHuge", true, [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>*) { p->iNumRefL0 = 1 << 20; }},
    {"ModDiffBeyondMaxPicNum", true,
     [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>*) {
       p->bModL0 = true;
       p->vModL0 = {{0, 1000}};
     }},
    {"ModAbsentLongTerm", true,
     [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>*) {
       p->bModL0 = true;
       p->vModL0 = {{2, 5}};
     }},
    {"ModIdcInvalid", true,
     [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>*) {
       p->bModL0 = true;
       p->vModL0 = {{4, 0}};
     }},
    {"ModMoreCommandsThanIndices", false,
     [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>*) {
       p->bModL0 = true;
       for (int i = 0; i < 40; i++) p->vModL0.push_back({i % 2, 0});
     }},
    {"MmcoOpInvalid", true,
     [](WriterSlice* c, WriterSlice*, std::vector<WriterMb>*) {
       c->bAdaptiveMarking = true;
       c->vMmco = {{7, 0, 0}};
     }},
    {"MmcoAbsentPicture", false,
     [](WriterSlice* c, WriterSlice*, std::vector<WriterMb>*) {
       c->bAdaptiveMarking = true;
       c->vMmco = {{1, 100, 0}, {2, 9, 0}};
     }},
    {"MmcoLongTermIdxAboveMax", false,
     [](WriterSlice* c, WriterSlice*, std::vector<WriterMb>*) {
       c->bAdaptiveMarking = true;
       c->vMmco = {{4, 1, 0}, {3, 0, 10}, {6, 1000, 0}};
     }},
    {"MmcoMaxLongTermHuge", false,
     [](WriterSlice* c, WriterSlice*, std::vector<WriterMb>*) {
       c->bAdaptiveMarking = true;
       c->vMmco = {{4, 100000, 0}, {3, 0, 90000}};
     }},
    {"MmcoEndless", true,
     [](WriterSlice* c, WriterSlice*, std::vector<WriterMb>*) {
       c->bAdaptiveMarking = true;
       for (int i = 0; i < 300; i++) c->vMmco.push_back({1, 0, 0});
     }},
    {"RefIdxBeyondActive", true, [](WriterSlice*, WriterSlice*, std::vector<WriterMb>* m) { (*m)[1].iRefL0 = 7; }},
    // A P slice whose skip run overruns the picture ends at its last macroblock; a B slice fails.
    {"SkipRunBeyondPictureP", false,
     [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>* m) {
       (*m)[3].eKind = kMbSkip;
       p->iSkipRunExtra = 50;
     }},
    {"SkipRunBeyondPictureB", true,
     [](WriterSlice*, WriterSlice* p, std::vector<WriterMb>* m) {
       p->iSliceType = kWriterB;
       p->iNumRefL1 = 3;
       for (WriterMb& mb : *m) mb.eKind = kMbB16x16;
       (*m)[3].eKind = kMbSkip;
       p->iSkipRunExtra = 50;
     }},
    {"MbTypeInvalid", true,
     [](WriterSlice*, WriterSlice*, std::vector<WriterMb>* m) { (*m)[2].iMbTypeOverride = 100; }},
};

void PrintTo(const BentCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class WriterBent : public ::testing::TestWithParam<BentCase> {};

TEST_P(WriterBent, RefusedOrContained) {
  const BentCase& kCase = GetParam();
  WriterSlice sC = Header(kWriterI, 2, 4, 1);
  WriterSlice sP = Header(kWriterP, 3, 6, 0);
  sP.bOverride = true;
  sP.iNumRefL0 = 3;
  std::vector<WriterMb> sMbs = PMbs(2);
  kCase.pBend(&sC, &sP, &sMbs);
  H264TestWriter w;
  w.Sps(BaseSps(0));
  w.Pps(WriterPps());
  WriterSlice sA = Header(kWriterI, 0, 0, 1);
  sA.bIdr = true;
  w.Slice(sA, PcmMbs(1, kMbW, kMbH));
  w.Slice(Header(kWriterI, 1, 2, 1), PcmMbs(2, kMbW, kMbH));
  w.Slice(sC, PcmMbs(3, kMbW, kMbH));
  w.Slice(sP, sMbs);
  TempDir sDir;
  for (int iCon : {0, 2}) {
    const Decoded d = DecodeBytes(w.Bytes(), sDir, "bent.264", iCon);
    if (kCase.bMustReport) {
      EXPECT_NE(0, d.iStates) << kCase.kpName << ", concealment " << iCon;
    }
    EXPECT_LE(d.vFrames.size(), 4u);
    // The pictures before the bent one are exact.
    for (size_t f = 0; f < d.vFrames.size() && f < 2; f++)
      EXPECT_TRUE(d.vFrames[f] == Whole(static_cast<uint32_t>(f + 1)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterBent, ::testing::ValuesIn(kBentCases),
                         [](const ::testing::TestParamInfo<BentCase>& i) { return std::string(i.param.kpName); });

// A reference picture dropped from the stream: the P pictures that need it report DS_REF_LOST.
TEST(WriterDamaged, MissingReferenceIsReported) {
  TempDir sDir;
  H264TestWriter w;
  w.Sps(BaseSps(0));
  w.Pps(WriterPps());
  for (int p = 0; p < 3; p++) {
    WriterSlice s = Header(kWriterI, p, 2 * p, 1);
    s.bIdr = p == 0;
    w.Slice(s, PcmMbs(static_cast<uint32_t>(p + 1), kMbW, kMbH));
  }
  WriterSlice s = Header(kWriterP, 3, 6, 0);
  s.bOverride = true;
  s.iNumRefL0 = 3;
  w.Slice(s, PMbs(2));
  // Units: SPS, PPS, A, B, C, P. Without B the P picture's index 2 has no picture.
  const std::vector<uint8_t> kCut = DropNals(w.Bytes(), w.NalStarts(), {3});
  const Decoded d = DecodeBytes(kCut, sDir, "lost.264");
  EXPECT_NE(0, d.iStates & DS_REF_LOST) << "states 0x" << std::hex << d.iStates;
  // With slice-copy concealment the loss is reported too, and the pictures keep coming.
  const Decoded kConcealed = DecodeBytes(kCut, sDir, "lost_concealed.264", 2);
  EXPECT_NE(0, kConcealed.iStates & DS_REF_LOST) << "states 0x" << std::hex << kConcealed.iStates;
  EXPECT_EQ(3u, kConcealed.vFrames.size());
  const Decoded kWhole = DecodeBytes(w.Bytes(), sDir, "whole.264");
  EXPECT_EQ(0, kWhole.iStates);
  ASSERT_EQ(4u, kWhole.vFrames.size());
  EXPECT_TRUE(kWhole.vFrames[3] == Whole(1));
}

}  // namespace
