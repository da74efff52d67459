// Zorvan. Licensed under the BSD 2-Clause licence.
// bipred_weights_test.cpp: explicit weight tables whose bi-prediction reduces to the plain average
// in some planes and not in others, and identity weights written explicitly, in hand-written streams
// checked against the formulas of the standard and against ffmpeg
#include <gtest/gtest.h>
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

int Clip1(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

// 8.4.2.3.2, one list and two lists.
int WeightOne(int x, int w, int o, int iLogWd) {
  return iLogWd >= 1 ? Clip1(((x * w + (1 << (iLogWd - 1))) >> iLogWd) + o) : Clip1(x * w + o);
}
int WeightTwo(int a, int b, int w0, int w1, int o0, int o1, int iLogWd) {
  return Clip1(((a * w0 + b * w1 + (1 << iLogWd)) >> (iLogWd + 1)) + ((o0 + o1 + 1) >> 1));
}

// Weight and offset of component iComp (0 luma, 1 Cb, 2 Cr); the defaults when its flag is off.
void Weight(const WriterWeight& kW, int iComp, const WriterSlice& kS, int* pW, int* pO) {
  if (iComp == 0) {
    *pW = kW.bLuma ? kW.iLumaWeight : 1 << kS.iLumaLog2Wd;
    *pO = kW.bLuma ? kW.iLumaOffset : 0;
  } else {
    *pW = kW.bChroma ? kW.iChromaWeight[iComp - 1] : 1 << kS.iChromaLog2Wd;
    *pO = kW.bChroma ? kW.iChromaOffset[iComp - 1] : 0;
  }
}

// Planar I420 of the 2x2 picture from 384 samples per macroblock.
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

// Macroblock m predicted with zero motion from the I_PCM pictures uiSeed0 (list 0) and uiSeed1
// (list 1) under the weights of references iRef0 / iRef1 of kS.
std::vector<uint8_t> ExpectedMb(const WriterSlice& kS, WriterPred ePred, int iRef0, int iRef1, int m,
                                uint32_t uiSeed0, uint32_t uiSeed1) {
  const std::vector<uint8_t> a = PcmSamples(uiSeed0, m), b = PcmSamples(uiSeed1, m);
  const WriterWeight kNone;
  const WriterWeight& k0 = static_cast<size_t>(iRef0) < kS.vWeightL0.size() ? kS.vWeightL0[iRef0] : kNone;
  const WriterWeight& k1 = static_cast<size_t>(iRef1) < kS.vWeightL1.size() ? kS.vWeightL1[iRef1] : kNone;
  std::vector<uint8_t> o(384);
  for (int i = 0; i < 384; i++) {
    const int c = i < 256 ? 0 : (i < 320 ? 1 : 2);
    const int iLogWd = c ? kS.iChromaLog2Wd : kS.iLumaLog2Wd;
    int w0, o0, w1, o1;
    Weight(k0, c, kS, &w0, &o0);
    Weight(k1, c, kS, &w1, &o1);
    const int x0 = a[static_cast<size_t>(i)], x1 = b[static_cast<size_t>(i)];
    int v;
    if (ePred == kPredBi)
      v = WeightTwo(x0, x1, w0, w1, o0, o1, iLogWd);
    else if (ePred == kPredL1)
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

// Weight tables of one case: denominators and two indices per list.
struct BiWeightCase {
  const char* kpName;
  int iLumaLog2Wd, iChromaLog2Wd;
  WriterWeight sL0[2], sL1[2];
};

void PrintTo(const BiWeightCase& c, std::ostream* os) { *os << c.kpName; }

const BiWeightCase kCases[] = {
    // Every plane 2^logWD on both sides without offsets: the plain average everywhere.
    {"all_planes_average", 5, 3,
     {MakeWeight(true, 32, 0, true, 8, 0, 8, 0), MakeWeight(true, 32, 0, true, 8, 0, 8, 0)},
     {MakeWeight(true, 32, 0, true, 8, 0, 8, 0), MakeWeight(false, 0, 0, false, 0, 0, 0, 0)}},
    // Luma averages, chroma is weighted (and Cb differs from Cr).
    {"luma_average_chroma_weighted", 5, 3,
     {MakeWeight(true, 32, 0, true, 5, -3, 8, 0), MakeWeight(true, 32, 0, true, 11, 4, 8, 9)},
     {MakeWeight(true, 32, 0, true, 11, 4, 8, 0), MakeWeight(true, 32, 0, true, 3, -2, 8, -9)}},
    // Equal weights 2^logWD with a combined offset: not an average.
    {"equal_weights_with_offset", 4, 2,
     {MakeWeight(true, 16, 3, true, 4, 0, 4, 0), MakeWeight(true, 16, -7, true, 4, 2, 4, 1)},
     {MakeWeight(true, 16, -1, true, 4, 0, 4, 0), MakeWeight(true, 16, 0, true, 4, 0, 4, 0)}},
    // Offsets that round to a combined 0 ((o0 + o1 + 1) >> 1 with o0 + o1 = 0 or -1).
    {"offsets_cancel", 5, 1,
     {MakeWeight(true, 32, 5, true, 2, -1, 2, 7), MakeWeight(true, 32, -1, true, 2, 40, 2, -1)},
     {MakeWeight(true, 32, -5, true, 2, 0, 2, -7), MakeWeight(true, 32, 0, true, 2, -40, 2, 1)}},
    // logWD 0 (weights 1) against the largest denominator, whose 2^7 is no valid weight (w0 + w1
    // stays within 128: ffmpeg clips larger results at this denominator to 127, the formula does not).
    {"denominators_0_and_7", 0, 7,
     {MakeWeight(true, 1, 0, true, 64, 0, 64, 0), MakeWeight(true, 1, 0, true, -28, 0, 1, 0)},
     {MakeWeight(true, 1, 0, true, 64, 0, 64, 0), MakeWeight(true, 2, 0, true, 64, 0, 60, 0)}},
};

class BiWeights : public ::testing::TestWithParam<BiWeightCase> {};

// I_PCM 21 (POC 0) and 22 (POC 4); a B picture (POC 2; lists 21, 22 / 22, 21) with the case's
// explicit weights: Bi (0, 0), Bi (1, 1), Bi (0, 1) and L1 index 0; then a weighted P picture
// whose list-0 index 0 writes identity chroma weights explicitly (luma weighted) and index 1
// identity luma weights (chroma weighted).
TEST_P(BiWeights, MatchFormulaAndFfmpeg) {
  const BiWeightCase& c = GetParam();
  WriterSps sps;
  sps.iMbWidth = kMbW;
  sps.iMbHeight = kMbH;
  sps.iNumReorderFrames = 1;
  WriterPps pps;
  pps.bWeightedPred = true;
  pps.iWeightedBipredIdc = 1;
  H264TestWriter w;
  w.Sps(sps);
  w.Pps(pps);
  WriterSlice sI;
  sI.iSliceType = kWriterI;
  sI.bIdr = true;
  w.Slice(sI, PcmMbs(21, kMbW, kMbH));
  WriterSlice sI2;
  sI2.iSliceType = kWriterI;
  sI2.iFrameNum = 1;
  sI2.iPocLsb = 4;
  w.Slice(sI2, PcmMbs(22, kMbW, kMbH));

  WriterSlice b;
  b.iSliceType = kWriterB;
  b.iFrameNum = 2;
  b.iPocLsb = 2;
  b.iNalRefIdc = 0;
  b.bOverride = true;
  b.iNumRefL0 = 2;
  b.iNumRefL1 = 2;
  b.iLumaLog2Wd = c.iLumaLog2Wd;
  b.iChromaLog2Wd = c.iChromaLog2Wd;
  b.vWeightL0 = {c.sL0[0], c.sL0[1]};
  b.vWeightL1 = {c.sL1[0], c.sL1[1]};
  const WriterPred kPred[kMbs] = {kPredBi, kPredBi, kPredBi, kPredL1};
  const int kRef0[kMbs] = {0, 1, 0, 0}, kRef1[kMbs] = {0, 1, 1, 0};
  std::vector<WriterMb> sB(kMbs);
  for (int m = 0; m < kMbs; m++) {
    sB[m].eKind = kMbB16x16;
    sB[m].ePred = kPred[m];
    sB[m].iRefL0 = kRef0[m];
    sB[m].iRefL1 = kRef1[m];
  }
  w.Slice(b, sB);
  const uint32_t kSeedL0[2] = {21, 22}, kSeedL1[2] = {22, 21};
  std::vector<std::vector<uint8_t>> sBMbs;
  for (int m = 0; m < kMbs; m++)
    sBMbs.push_back(ExpectedMb(b, kPred[m], kRef0[m], kRef1[m], m, kSeedL0[kRef0[m]], kSeedL1[kRef1[m]]));

  WriterSlice p;
  p.iSliceType = kWriterP;
  p.iFrameNum = 2;
  p.iPocLsb = 6;
  p.bOverride = true;
  p.iNumRefL0 = 2;
  p.iLumaLog2Wd = c.iLumaLog2Wd < 7 ? c.iLumaLog2Wd : 6;  // 2^7 is no valid weight
  p.iChromaLog2Wd = c.iChromaLog2Wd < 7 ? c.iChromaLog2Wd : 6;
  const int kiLumaOne = 1 << p.iLumaLog2Wd, kiChromaOne = 1 << p.iChromaLog2Wd;
  p.vWeightL0 = {MakeWeight(true, kiLumaOne + 3, -4, true, kiChromaOne, 0, kiChromaOne, 0),
                 MakeWeight(true, kiLumaOne, 0, true, kiChromaOne, 6, kiChromaOne - 1, 0)};
  std::vector<WriterMb> sP(kMbs);
  const int kRefP[kMbs] = {0, 1, 1, 0};
  for (int m = 0; m < kMbs; m++) {
    sP[m].eKind = kMbP16x16;
    sP[m].iRefL0 = kRefP[m];
  }
  w.Slice(p, sP);
  // P list: 22, 21.
  const uint32_t kSeedP[2] = {22, 21};
  std::vector<std::vector<uint8_t>> sPMbs;
  for (int m = 0; m < kMbs; m++) sPMbs.push_back(ExpectedMb(p, kPredL0, kRefP[m], 0, m, kSeedP[kRefP[m]], 0));

  const std::vector<std::vector<uint8_t>> kExpected = {PcmPicture(21, kMbW, kMbH), Compose(sBMbs),
                                                       PcmPicture(22, kMbW, kMbH), Compose(sPMbs)};
  TempDir sDir;
  const std::string kPath = sDir.File(std::string(c.kpName) + ".264");
  ASSERT_TRUE(WriteFile(kPath, w.Bytes().data(), w.Bytes().size()));
  std::vector<DecodedFrame> sFrames;
  int iStates = 0;
  ASSERT_TRUE(DecodeWithZorvan(kPath, &sFrames, &iStates, 0));
  EXPECT_EQ(0, iStates);
  ASSERT_EQ(kExpected.size(), sFrames.size());
  for (size_t i = 0; i < kExpected.size(); i++)
    EXPECT_TRUE(kExpected[i] == sFrames[i].sData) << "frame " << i << " differs from the formula";
  if (!HaveTool("ffmpeg")) return;
  std::vector<uint8_t> sRef;
  ASSERT_TRUE(FfmpegDecodeRaw(kPath, &sRef));
  ASSERT_EQ(kExpected.size() * kFrameBytes, sRef.size());
  for (size_t i = 0; i < kExpected.size(); i++)
    EXPECT_EQ(0, memcmp(sRef.data() + i * kFrameBytes, kExpected[i].data(), kFrameBytes))
        << "ffmpeg frame " << i << " differs from the formula";
}

INSTANTIATE_TEST_SUITE_P(Explicit, BiWeights, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BiWeightCase>& i) { return std::string(i.param.kpName); });

}  // namespace
