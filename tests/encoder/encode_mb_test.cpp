// Zorvan. Licensed under the BSD 2-Clause licence.
// encode_mb_test.cpp: macroblock coding rules against hand-computed cases: the sparse-residual drops of inter
// macroblocks, the chroma coded-block pattern, DC-only intra 16x16 and the P-skip tests
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/dequant.h"
#include "common/memory_align.h"
#include "encoder/dq_layer.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/qp_tables.h"
#include "encoder/slice.h"

using namespace QuelEnc;

namespace {

constexpr int kQp = 28;

struct Fixture {
  QuelCommon::CMemoryAlign sMa{16};
  TagQuelFuncPointerList sFuncs{};
  TagQuelEncCtx sCtx{};
  TagDqLayer sLayer{};
  TagMB sMb{};
  int8_t iNzc[24];
  TagMbCache sCache{};
  std::vector<uint8_t> src, rec;

  Fixture() : src(48 * 48, 0), rec(48 * 48, 0) {
    QuelInitTransformQuantFuncs(&sFuncs.sTransformQuantFuncs, 0);
    sCtx.pFuncList = &sFuncs;
    sCtx.pCurDqLayer = &sLayer;
    EXPECT_EQ(0, AllocMbCacheAligned(&sCache, &sMa));
    memset(iNzc, 0x55, sizeof(iNzc));
    sMb.pNonZeroCount = iNzc;
    sMb.uiLumaQp = kQp;
    sMb.uiChromaQp = kQp;
    sMb.uiMbType = MB_TYPE_16x16;
    for (int i = 0; i < 3; ++i) {
      sLayer.iEncStride[i] = sLayer.iCsStride[i] = 48;
      sCache.pEncMb[i] = src.data() + 8 * 48 + 8;
      sCache.pDecMb[i] = rec.data() + 8 * 48 + 8;
    }
  }
  ~Fixture() { FreeMbCache(&sCache, &sMa); }
};

// The smallest coefficient of raster position iPos that quantises to iLevel with the given rows.
int16_t CoefficientFor(int iLevel, int iPos, const int16_t* kpFF, const int16_t* kpMF) {
  const int m = kpMF[iPos & 7], f = kpFF[iPos & 7];
  const int a = iLevel < 0 ? -iLevel : iLevel;
  const int c = (a * 65536 + m - 1) / m - f;
  return static_cast<int16_t>(iLevel < 0 ? -c : c);
}

const int16_t* kInterFF = g_kiQuantInterFF[kQp];
const int16_t* kMF = g_kiQuantMF[kQp];

struct InterCase {
  const char* name;
  // (block in quadrant order, raster position, level) of up to three non-zero levels
  int iLevels[3][3];
  int iCount;
  int iLumaCbp;
};

class InterLuma : public ::testing::TestWithParam<InterCase> {};

TEST_P(InterLuma, SparseResidualDrops) {
  const InterCase& c = GetParam();
  Fixture fx;
  int16_t* pCoeffs = fx.sCache.pCoeffLevel;
  memset(pCoeffs, 0, 384 * sizeof(int16_t));
  pCoeffs[256 + 5] = 77;  // chroma: cleared with the whole buffer when the luma is dropped
  for (int i = 0; i < c.iCount; ++i)
    pCoeffs[16 * c.iLevels[i][0] + c.iLevels[i][1]] = CoefficientFor(c.iLevels[i][2], c.iLevels[i][1], kInterFF, kMF);
  QuelEncInterY(&fx.sFuncs, &fx.sMb, &fx.sCache);
  EXPECT_EQ(c.iLumaCbp, fx.sMb.uiCbp & 15);
  for (int k = 0; k < 16; ++k) {
    const bool bKept = (c.iLumaCbp >> (k >> 2)) & 1;
    int iExpected = 0;
    for (int i = 0; i < c.iCount; ++i) iExpected += bKept && c.iLevels[i][0] == k;
    EXPECT_EQ(iExpected, fx.iNzc[g_kuiMbCountScan4Idx[k]]) << "block " << k;
    for (int p = 0; p < 16; ++p) {
      int iLevel = 0;
      for (int i = 0; i < c.iCount; ++i)
        if (c.iLevels[i][0] == k && c.iLevels[i][1] == p) iLevel = c.iLevels[i][2];
      // Kept coefficients are dequantised in place: level x D(q, class).
      EXPECT_EQ(bKept ? iLevel * g_kuiDequantCoeff[kQp][p & 7] : 0, pCoeffs[16 * k + p]) << "block " << k << " pos " << p;
    }
  }
  if (c.iLumaCbp == 0) {
    EXPECT_EQ(0, pCoeffs[256 + 5]);
  }
}

const InterCase kInterCases[] = {
    // One +-1 costs 3: the macroblock keeps nothing.
    {"single_one_dropped", {{0, 0, 1}}, 1, 0},
    {"single_minus_one_late_dropped", {{9, 15, -1}}, 1, 0},
    // Quadrant 0 costs 3, quadrant 1 costs 3 + 2 (a +-1 after two zeros): total 8 > 5, quadrant 0 (< 4) dropped.
    {"cheap_quadrant_dropped", {{0, 0, 1}, {4, 0, 1}, {5, 4, -1}}, 3, 2},
    // A level of 2 costs 9: always kept.
    {"level_two_kept", {{12, 5, 2}}, 1, 8},
};

INSTANTIATE_TEST_SUITE_P(EncodeMb, InterLuma, ::testing::ValuesIn(kInterCases),
                         [](const ::testing::TestParamInfo<InterCase>& i) { return std::string(i.param.name); });

// Residual 20 on every sample at QP 28: the 16 DCs are 320, the Hadamard DC (16 x 320 + 1) >> 1 = 2560, level
// ((2560 + 2 x 21) x 512) >> 16 = 20; 8.5.10 gives (20 x 256 + 2) >> 2 = 1280 per block and (1280 + 32) >> 6 = 20
// is added to every sample; the AC levels are 0 and the luma pattern stays 0.
TEST(EncodeMb, Intra16x16DcOnly) {
  Fixture fx;
  fx.sMb.uiMbType = MB_TYPE_INTRA16x16;
  uint8_t pred[256];
  for (int i = 0; i < 256; ++i) pred[i] = static_cast<uint8_t>(60 + (i % 7));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) fx.sCache.pEncMb[0][y * 48 + x] = static_cast<uint8_t>(pred[y * 16 + x] + 20);
  fx.sCache.pBestPredI16x16Blk = pred;
  QuelEncRecI16x16Y(&fx.sCtx, &fx.sMb, &fx.sCache);
  EXPECT_EQ(0, fx.sMb.uiCbp & 15);
  EXPECT_EQ(20, fx.sCache.pDct[256]);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(0, fx.sCache.pDct[256 + i]);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(0, fx.iNzc[k]);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pred[y * 16 + x] + 20, fx.sCache.pDecMb[0][y * 48 + x]) << x << "," << y;
}

struct ChromaCase {
  const char* name;
  bool bIntra;
  int16_t iDcValue;  // coefficient 0 of every block (a DC of the Hadamard)
  int iAcLevel;      // level of one AC coefficient of block 2 (0: none)
  int iChromaCbp;
  bool bAcKept;
};

class ChromaPattern : public ::testing::TestWithParam<ChromaCase> {};

TEST_P(ChromaPattern, DcAndAcGivePatternOneOrTwo) {
  const ChromaCase& c = GetParam();
  Fixture fx;
  fx.sMb.uiMbType = c.bIntra ? MB_TYPE_INTRA16x16 : MB_TYPE_16x16;
  fx.sMb.uiCbp = 0;
  int16_t* pCoeffs = fx.sCache.pCoeffLevel + 256;
  memset(pCoeffs, 0, 64 * sizeof(int16_t));
  const int16_t* kpFF = g_kiQuantInterFF[c.bIntra ? kQp + 6 : kQp];
  for (int b = 0; b < 4; ++b) pCoeffs[16 * b] = c.iDcValue;
  if (c.iAcLevel) pCoeffs[32 + 1] = CoefficientFor(c.iAcLevel, 1, kpFF, kMF);
  memset(fx.sCache.pDct + 272, 0x33, 64 * sizeof(int16_t));
  QuelEncRecUV(&fx.sFuncs, &fx.sMb, &fx.sCache, pCoeffs, 1);
  EXPECT_EQ(c.iChromaCbp, fx.sMb.uiCbp >> 4);
  // Cb block 2's count sits at position 20; the AC level of block 2 is the first AC in zigzag order.
  EXPECT_EQ(c.bAcKept ? 1 : 0, fx.iNzc[20]);
  EXPECT_EQ(c.bAcKept ? c.iAcLevel : 0, fx.sCache.pDct[272 + 32]);
  for (int i = 0; i < 64; ++i) {
    if (i != 32) {
      EXPECT_EQ(0, fx.sCache.pDct[272 + i]) << i;
    }
  }
}

const ChromaCase kChromaCases[] = {
    {"nothing", true, 0, 0, 0, false},
    {"dc_only_intra", true, 200, 0, 1, false},
    {"dc_and_ac_intra", true, 200, 1, 2, true},
    {"ac_only_intra", true, 0, 1, 2, true},
    // An inter plane of cost 3 is dropped; its DC stays.
    {"sparse_ac_inter_dropped", false, 200, 1, 1, false},
    {"large_ac_inter_kept", false, 0, 2, 2, true},
};

INSTANTIATE_TEST_SUITE_P(EncodeMb, ChromaPattern, ::testing::ValuesIn(kChromaCases),
                         [](const ::testing::TestParamInfo<ChromaCase>& i) { return std::string(i.param.name); });

TEST(EncodeMb, SkipTestsFailForLevelsOfTwo) {
  Fixture fx;
  int16_t* pCoeffs = fx.sCache.pCoeffLevel;
  memset(pCoeffs, 0, 384 * sizeof(int16_t));
  EXPECT_TRUE(QuelTryPYskip(&fx.sCtx, &fx.sMb, &fx.sCache));
  EXPECT_TRUE(QuelTryPUVskip(&fx.sCtx, &fx.sMb, &fx.sCache, 1));
  pCoeffs[16 * 7 + 3] = CoefficientFor(1, 3, kInterFF, kMF);
  EXPECT_TRUE(QuelTryPYskip(&fx.sCtx, &fx.sMb, &fx.sCache));  // cost 3
  memset(pCoeffs, 0, 384 * sizeof(int16_t));
  pCoeffs[16 * 7 + 3] = CoefficientFor(2, 3, kInterFF, kMF);
  EXPECT_FALSE(QuelTryPYskip(&fx.sCtx, &fx.sMb, &fx.sCache));
  memset(pCoeffs, 0, 384 * sizeof(int16_t));
  pCoeffs[320 + 16 + 5] = CoefficientFor(2, 5, kInterFF, kMF);
  EXPECT_TRUE(QuelTryPUVskip(&fx.sCtx, &fx.sMb, &fx.sCache, 1));
  EXPECT_FALSE(QuelTryPUVskip(&fx.sCtx, &fx.sMb, &fx.sCache, 2));
  // Two luma blocks with a +-1 at their first position: 3 + 3 = 6 > 5.
  memset(pCoeffs, 0, 384 * sizeof(int16_t));
  pCoeffs[0] = CoefficientFor(1, 0, kInterFF, kMF);
  pCoeffs[16 * 9] = CoefficientFor(-1, 0, kInterFF, kMF);
  EXPECT_FALSE(QuelTryPYskip(&fx.sCtx, &fx.sMb, &fx.sCache));
  // A chroma DC that quantises to a non-zero level fails the chroma test.
  memset(pCoeffs, 0, 384 * sizeof(int16_t));
  for (int b = 0; b < 4; ++b) pCoeffs[256 + 16 * b] = 300;
  EXPECT_FALSE(QuelTryPUVskip(&fx.sCtx, &fx.sMb, &fx.sCache, 1));
}

// An inter macroblock whose residual is 20 on every sample at QP 28: each luma block's DC is 320, level
// ((320 + 11) x 1024) >> 16 = 5 (cost 9: every quadrant kept), dequantised 5 x 256 = 1280, reconstructed
// (1280 + 32) >> 6 = 20; each chroma plane's Hadamard DC is 1280, level ((1280 + 22) x 512) >> 16 = 10, no AC
// (pattern 1), back to 1280 per block (8.5.11) and +20 on every sample. The reconstruction is added in place
// after the syntax, as the P loop does.
TEST(EncodeMb, InterMacroblockFlatResidual) {
  Fixture fx;
  std::unique_ptr<TagSlice> pSlice(new TagSlice());
  ASSERT_EQ(0, AllocMbCacheAligned(&pSlice->sMbCacheInfo, &fx.sMa));
  TagMbCache& c = pSlice->sMbCacheInfo;
  for (int i = 0; i < 384; ++i) c.pMemPredMb[i] = static_cast<uint8_t>(40 + i % 13);
  // Luma at rows 0-15, Cb and Cr side by side at rows 16-23 of one buffer of line size 48.
  std::vector<uint8_t> src(48 * 48), rec(48 * 48);
  c.pEncMb[0] = src.data(), c.pEncMb[1] = src.data() + 16 * 48, c.pEncMb[2] = src.data() + 16 * 48 + 16;
  c.pDecMb[0] = rec.data(), c.pDecMb[1] = rec.data() + 16 * 48, c.pDecMb[2] = rec.data() + 16 * 48 + 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) c.pEncMb[0][y * 48 + x] = static_cast<uint8_t>(c.pMemPredMb[16 * y + x] + 20);
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        c.pEncMb[p][y * 48 + x] = static_cast<uint8_t>(c.pMemPredMb[256 + 64 * (p - 1) + 8 * y + x] + 20);
  fx.sMb.uiCbp = 0;
  QuelInterMbEncode(&fx.sCtx, pSlice.get(), &fx.sMb);
  QuelPMbChromaEncode(&fx.sCtx, pSlice.get(), &fx.sMb);
  EXPECT_EQ(0x1F, fx.sMb.uiCbp);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(1, fx.iNzc[k]) << k;
  for (int k = 16; k < 24; ++k) EXPECT_EQ(0, fx.iNzc[k]) << k;
  EXPECT_EQ(5, c.pDct[0]);
  EXPECT_EQ(10, c.pDct[400]);
  EXPECT_EQ(10, c.pDct[404]);
  // Prediction into the picture, then the residual added in place.
  const TagTransformQuantFuncs& f = fx.sFuncs.sTransformQuantFuncs;
  for (int y = 0; y < 16; ++y) memcpy(c.pDecMb[0] + y * 48, c.pMemPredMb + 16 * y, 16);
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < 8; ++y) memcpy(c.pDecMb[p] + y * 48, c.pMemPredMb + 256 + 64 * (p - 1) + 8 * y, 8);
  for (int i = 0; i < 4; ++i) {
    uint8_t* pQ = c.pDecMb[0] + (i >> 1) * 8 * 48 + (i & 1) * 8;
    f.pfnIDctFourT4(pQ, 48, pQ, 48, c.pCoeffLevel + 64 * i);
  }
  f.pfnIDctFourT4(c.pDecMb[1], 48, c.pDecMb[1], 48, c.pCoeffLevel + 256);
  f.pfnIDctFourT4(c.pDecMb[2], 48, c.pDecMb[2], 48, c.pCoeffLevel + 320);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(c.pEncMb[0][y * 48 + x], c.pDecMb[0][y * 48 + x]) << x << "," << y;
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(c.pEncMb[p][y * 48 + x], c.pDecMb[p][y * 48 + x]) << p << ":" << x << "," << y;
  FreeMbCache(&pSlice->sMbCacheInfo, &fx.sMa);
}

TEST(EncodeMb, BlockStrideOffsets) {
  int32_t o[24];
  QuelGetEncBlockStrideOffset(o, 100, 50);
  const int32_t kExpected[24] = {0,   4,   400, 404, 8, 12, 408, 412, 800, 804, 1200, 1204,
                                 808, 812, 1208, 1212, 0, 4, 200, 204, 0,   4,   200,  204};
  for (int k = 0; k < 24; ++k) EXPECT_EQ(kExpected[k], o[k]) << k;
}

}  // namespace
