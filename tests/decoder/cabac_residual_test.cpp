// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_residual_test.cpp: significance maps and coefficient levels of every residual block
// category: random blocks are coded by the encoder's CABAC coder with the ctxIdx the standard's
// clauses give (9.3.3.1.3, Tables 9-34, 9-40, 9-43), then parsed; positions, levels and the final
// state of all 460 contexts must agree, and cut-off data must fail without reading past its end
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/dec_cabac.h"
#include "decoder/parse_mb_syn_cabac.h"
#include "tests/decoder/cabac_bin_writer.h"

namespace {

using namespace QuelDec;

// Bins are coded with the encoder's CABAC coder.
using Enc = QuelTest::CabacBinWriter;

// ctxIdx rules of the residual block syntax written out from the standard.
int MaxNumCoeff(int cat) {
  static const int kMax[6] = {16, 15, 16, 4, 15, 64};
  return kMax[cat];
}
int SigCtx(int cat, int i) {
  static const int kOff[5] = {0, 15, 29, 44, 47};  // Table 9-40, significant_coeff_flag
  if (cat == 5) return 402 + g_kuiSignificantCoeffFlagOffset8x8[i];
  return 105 + kOff[cat] + (cat == 3 ? (i < 2 ? i : 2) : i);
}
int LastCtx(int cat, int i) {
  static const int kOff[5] = {0, 15, 29, 44, 47};
  if (cat == 5) return 417 + g_kuiLastCoeffFlagOffset8x8[i];
  return 166 + kOff[cat] + (cat == 3 ? (i < 2 ? i : 2) : i);
}
int LevelBase(int cat) {
  static const int kOff[5] = {0, 10, 20, 30, 39};  // Table 9-40, coeff_abs_level_minus1
  return cat == 5 ? 426 : 227 + kOff[cat];
}

// One block: coefficient values by scan position (at least one non-zero).
using Block = std::vector<int32_t>;

void EncodeBlock(Enc* pEnc, SQuel_Cabac_Element* pCtx, int cat, const Block& kBlk) {
  const int n = MaxNumCoeff(cat);
  int iLast = n - 1;
  while (kBlk[iLast] == 0) iLast--;
  for (int i = 0; i < n - 1; i++) {
    pEnc->Decision(&pCtx[SigCtx(cat, i)], kBlk[i] != 0);
    if (kBlk[i] != 0) {
      pEnc->Decision(&pCtx[LastCtx(cat, i)], i == iLast);
      if (i == iLast) break;
    }
  }
  int iEq1 = 0, iGt1 = 0;
  const int iBase = LevelBase(cat);
  for (int i = iLast; i >= 0; i--) {
    if (kBlk[i] == 0) continue;
    const uint32_t uiMinus1 = static_cast<uint32_t>(kBlk[i] < 0 ? -kBlk[i] : kBlk[i]) - 1;
    // Prefix TU with cMax 14: bin 0 at the first increment, bins 1.. at the second.
    const int iInc0 = iGt1 ? 0 : (1 + iEq1 < 4 ? 1 + iEq1 : 4);
    const int iCap = cat == 3 ? 3 : 4;
    const int iInc1 = 5 + (iGt1 < iCap ? iGt1 : iCap);
    const uint32_t uiPrefix = uiMinus1 < 14 ? uiMinus1 : 14;
    for (uint32_t b = 0; b < uiPrefix; b++) pEnc->Decision(&pCtx[iBase + (b == 0 ? iInc0 : iInc1)], 1);
    if (uiPrefix < 14) pEnc->Decision(&pCtx[iBase + (uiPrefix == 0 ? iInc0 : iInc1)], 0);
    if (uiMinus1 >= 14) {  // UEG0 suffix (9.3.2.3)
      uint32_t v = uiMinus1 - 14;
      int k = 0;
      while (v >= (1u << k)) {
        pEnc->Bypass(1);
        v -= 1u << k;
        k++;
      }
      pEnc->Bypass(0);
      while (k--) pEnc->Bypass((v >> k) & 1);
    }
    pEnc->Bypass(kBlk[i] < 0);
    if (uiMinus1 == 0)
      iEq1++;
    else
      iGt1++;
  }
}

struct ResidualCase {
  const char* name;
  int iCat;
  uint32_t uiSeed;
  int iDensity;   // percent of non-zero positions
  int iBigShare;  // percent of non-zero values drawn from 15..5000 (escape suffixes)
};
const ResidualCase kCases[] = {
    {"i16_dc", 0, 11, 40, 10},        {"i16_ac", 1, 12, 30, 5},          {"luma4x4_sparse", 2, 13, 10, 2},
    {"luma4x4_dense", 2, 14, 95, 30}, {"chroma_dc", 3, 15, 60, 20},      {"chroma_ac", 4, 16, 25, 5},
    {"luma8x8_sparse", 5, 17, 6, 3},  {"luma8x8_dense", 5, 18, 90, 40}, {"luma8x8_last_only", 5, 19, 0, 50},
};

void PrintTo(const ResidualCase& kCase, std::ostream* pOs) {
  *pOs << kCase.name;
}

std::vector<Block> RandomBlocks(const ResidualCase& c, int iCount) {
  std::mt19937 rng(c.uiSeed);
  const int n = MaxNumCoeff(c.iCat);
  std::vector<Block> v;
  for (int b = 0; b < iCount; b++) {
    Block blk(n, 0);
    for (int i = 0; i < n; i++)
      if (static_cast<int>(rng() % 100) < c.iDensity) {
        const bool bBig = static_cast<int>(rng() % 100) < c.iBigShare;
        const int32_t a = bBig ? 15 + static_cast<int32_t>(rng() % 4986) : 1 + static_cast<int32_t>(rng() % 3);
        blk[i] = (rng() & 1) ? -a : a;
      }
    // Every block has a coefficient; some have only the last position or only the first.
    if (b % 7 == 0) blk.assign(n, 0);
    bool bAny = false;
    for (int32_t x : blk) bAny |= x != 0;
    if (!bAny) blk[(b % 2) ? n - 1 : 0] = (b % 3) ? 1 : -20;
    v.push_back(blk);
  }
  return v;
}

class CabacResidual : public ::testing::TestWithParam<ResidualCase> {};

TEST_P(CabacResidual, BlocksRoundTrip) {
  const ResidualCase& c = GetParam();
  SQuel_Cabac_Element ctxEnc[kiCabacCtxCount], ctxDec[kiCabacCtxCount];
  QuelCabacContextInitArray(ctxEnc, 1, 2, 28);
  memcpy(ctxDec, ctxEnc, sizeof(ctxEnc));
  const std::vector<Block> blocks = RandomBlocks(c, 150);
  Enc enc;
  for (const Block& b : blocks) EncodeBlock(&enc, ctxEnc, c.iCat, b);
  // Exact-size heap copy: a read beyond it is caught by the address sanitizer.
  const std::vector<uint8_t> data = enc.Finish();
  SQuelCabacDecEngine eng;
  ASSERT_EQ(0, InitCabacDecEngine(&eng, data.data(), data.data() + data.size()));
  const int n = MaxNumCoeff(c.iCat);
  for (size_t b = 0; b < blocks.size(); b++) {
    uint8_t uiPos[64];
    int32_t iLevels[64];
    int32_t iCount = 0;
    ASSERT_EQ(0, ParseSignificantMapCabac(&eng, ctxDec, c.iCat, n, uiPos, &iCount)) << "block " << b;
    ASSERT_EQ(0, ParseSignificantCoeffCabac(&eng, ctxDec, c.iCat, iCount, iLevels)) << "block " << b;
    Block got(n, 0);
    for (int k = 0; k < iCount; k++) {
      ASSERT_LT(uiPos[k], n);
      if (k) {
        ASSERT_LT(uiPos[k], uiPos[k - 1]) << "positions highest first";
      }
      got[uiPos[k]] = iLevels[k];
    }
    ASSERT_EQ(blocks[b], got) << "block " << b;
  }
  uint32_t uiEnd = 0;
  ASSERT_EQ(0, DecodeTerminateCabac(&eng, &uiEnd));
  EXPECT_EQ(1u, uiEnd);
  EXPECT_EQ(static_cast<int32_t>(data.size()), CabacConsumedBytes(&eng));
  for (int i = 0; i < kiCabacCtxCount; i++) {
    EXPECT_EQ(ctxEnc[i].uiState, ctxDec[i].uiState) << "ctxIdx " << i;
    EXPECT_EQ(ctxEnc[i].uiMPS, ctxDec[i].uiMPS) << "ctxIdx " << i;
  }
}

// The same data cut short: parsing stops with ERR_CABAC_NO_BS_TO_READ (the copy is exactly sized,
// so the sanitizer build sees any read past it), and once failed the engine keeps failing.
TEST_P(CabacResidual, CutDataFailsCleanly) {
  const ResidualCase& c = GetParam();
  SQuel_Cabac_Element ctxInit[kiCabacCtxCount];
  QuelCabacContextInitArray(ctxInit, 1, 2, 28);
  const std::vector<Block> blocks = RandomBlocks(c, 40);
  SQuel_Cabac_Element ctxEnc[kiCabacCtxCount];
  memcpy(ctxEnc, ctxInit, sizeof(ctxEnc));
  Enc enc;
  for (const Block& b : blocks) EncodeBlock(&enc, ctxEnc, c.iCat, b);
  const std::vector<uint8_t> data = enc.Finish();
  const int n = MaxNumCoeff(c.iCat);
  for (size_t iLen = 2; iLen < data.size(); iLen += 1 + data.size() / 23) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + iLen);
    SQuel_Cabac_Element ctxDec[kiCabacCtxCount];
    memcpy(ctxDec, ctxInit, sizeof(ctxDec));
    SQuelCabacDecEngine eng;
    ASSERT_EQ(0, InitCabacDecEngine(&eng, cut.data(), cut.data() + cut.size()));
    int32_t iRet = 0;
    for (size_t b = 0; b < blocks.size() && !iRet; b++) {
      uint8_t uiPos[64];
      int32_t iLevels[64];
      int32_t iCount = 0;
      iRet = ParseSignificantMapCabac(&eng, ctxDec, c.iCat, n, uiPos, &iCount);
      if (!iRet) iRet = ParseSignificantCoeffCabac(&eng, ctxDec, c.iCat, iCount, iLevels);
    }
    EXPECT_EQ(ERR_CABAC_NO_BS_TO_READ, iRet) << "length " << iLen;
    uint32_t uiBin = 0;
    EXPECT_EQ(ERR_CABAC_NO_BS_TO_READ, DecodeBypassCabac(&eng, &uiBin)) << "length " << iLen;
  }
}

INSTANTIATE_TEST_SUITE_P(Cat, CabacResidual, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResidualCase>& i) { return std::string(i.param.name); });

// A block size that does not belong to the category is refused before any bin is read.
TEST(CabacResidualArgs, WrongCoefficientCountIsRefused) {
  const uint8_t kData[4] = {0x12, 0x34, 0x56, 0x78};
  SQuelCabacDecEngine eng;
  ASSERT_EQ(0, InitCabacDecEngine(&eng, kData, kData + 4));
  SQuel_Cabac_Element ctx[kiCabacCtxCount];
  QuelCabacContextInitArray(ctx, 2, 0, 26);
  uint8_t uiPos[64];
  int32_t iLevels[64];
  int32_t iCount = 7;
  const SQuelCabacDecEngine kBefore = eng;
  EXPECT_NE(0, ParseSignificantMapCabac(&eng, ctx, 5, 16, uiPos, &iCount));
  EXPECT_EQ(0, iCount);
  EXPECT_NE(0, ParseSignificantMapCabac(&eng, ctx, 6, 16, uiPos, &iCount));
  EXPECT_NE(0, ParseSignificantCoeffCabac(&eng, ctx, 3, 5, iLevels));
  EXPECT_EQ(kBefore.pBuffCurr, eng.pBuffCurr);
  EXPECT_EQ(kBefore.uiOffset, eng.uiOffset);
  EXPECT_EQ(kBefore.uiRange, eng.uiRange);
  EXPECT_EQ(kBefore.iBitsLeft, eng.iBitsLeft);
}

}  // namespace
