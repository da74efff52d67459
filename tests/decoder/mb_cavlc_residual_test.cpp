// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_cavlc_residual_test.cpp: CAVLC residual blocks and dequantisation against hand-worked bit strings
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/cavlc_residual.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/mb_cache.h"

using namespace QuelDec;

namespace {

std::vector<uint8_t> BitsToBytes(const std::string& kBits) {
  std::vector<uint8_t> v((kBits.size() + 7) / 8 + 8, 0);
  for (size_t i = 0; i < kBits.size(); i++)
    if (kBits[i] == '1') v[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  return v;
}

struct ResidualCase {
  const char* kpName;
  const char* kpBits;       // the block's bits; a "1" stop bit is appended
  int32_t iLeft, iTop;      // neighbour counts for nC (255 = unavailable)
  int32_t iKind;
  int32_t iMaxCoeff;
  int32_t iPart;            // 8x8 kinds: part 0..3
  int32_t iQp;
  int32_t iExpectRet;
  int32_t iExpectBits;      // bits consumed on success
  int32_t iExpectTotal;     // count written to the cache (-1: not written)
  std::vector<std::pair<int32_t, int32_t>> sExpect;  // (coefficient index, value); others 0
};

void PrintTo(const ResidualCase& c, std::ostream* os) { *os << c.kpName; }

class CavlcResidual : public ::testing::TestWithParam<ResidualCase> {};

TEST_P(CavlcResidual, DecodesHandWorkedBlock) {
  const ResidualCase& c = GetParam();
  std::string sBits = std::string(c.kpBits) + "1";
  std::vector<uint8_t> sBuf = BitsToBytes(sBits);
  TagBitStringAux sBs;
  ASSERT_EQ(0, DecInitBits(&sBs, sBuf.data(), static_cast<int32_t>(sBits.size())));
  uint8_t uiNzc[48];
  memset(uiNzc, 0, sizeof(uiNzc));
  const bool bChromaDc = c.iKind == ResCbDcIntra || c.iKind == ResCrDcIntra;
  const int32_t iIndex = bChromaDc ? 16 : 0;
  const int32_t iPos = g_kuiCache48CountScan4Idx[iIndex + (c.iKind >= ResLuma8x8Intra ? c.iPart : 0)];
  uiNzc[iPos - 1] = static_cast<uint8_t>(c.iLeft);
  uiNzc[iPos - 8] = static_cast<uint8_t>(c.iTop);
  uiNzc[iPos] = 99;
  std::vector<int16_t> sCoeff(384, 0);
  TagDequantTables* pDeq = new TagDequantTables();
  int32_t iRet;
  static const uint8_t kuiDcScan[4] = {0, 1, 2, 3};
  if (c.iKind >= ResLuma8x8Intra)
    iRet = QuelResidualBlockCavlc8x8(QuelGetCavlcTables(), uiNzc, &sBs, c.iPart, c.iMaxCoeff, g_kuiZigzagScan8x8,
                                     c.iKind, sCoeff.data(), c.iPart, static_cast<uint8_t>(c.iQp), pDeq);
  else
    iRet = QuelResidualBlockCavlc(QuelGetCavlcTables(), uiNzc, &sBs, iIndex, c.iMaxCoeff,
                                  bChromaDc ? kuiDcScan : g_kuiZigzagScan4x4, c.iKind, sCoeff.data(),
                                  static_cast<uint8_t>(c.iQp), pDeq);
  delete pDeq;
  ASSERT_EQ(c.iExpectRet, iRet);
  if (iRet) {
    EXPECT_EQ(0, BsGetBitsPos(&sBs)) << "the reader advances only on success";
    return;
  }
  EXPECT_EQ(c.iExpectBits, BsGetBitsPos(&sBs));
  EXPECT_EQ(c.iExpectTotal < 0 ? 99 : c.iExpectTotal, uiNzc[iPos]);
  std::vector<int16_t> sWant(384, 0);
  for (auto& e : c.sExpect) sWant[e.first] = static_cast<int16_t>(e.second);
  for (int32_t i = 0; i < 384; i++) EXPECT_EQ(sWant[i], sCoeff[i]) << "coefficient " << i;
}

// Values worked by hand from H.264 9.2 and 8.5.12.1 (flat scaling; LevelScale4x4(0, 0, 0) = 160,
// (0, 0, 1) = 208; LevelScale8x8(0, 0, 1) = 304).
const ResidualCase kCases[] = {
    // coeff_token 01 (1 coefficient, 1 trailing one), sign +, total_zeros 010 (2): scan 2 = raster 4.
    {"one_trailing_one", "01" "0" "010", 0, 0, ResLuma4x4Intra, 16, 0, 0, 0, 6, 1, {{4, 13}}},
    // Escape: level_prefix 16, 13-bit suffix 0: levelCode = 15 + 15 + 2^13 - 4096 + 2 = 4128 -> 2065.
    {"level_prefix_16_escape", "000101" "00000000000000001" "0000000000000" "1", 0, 0, ResLuma4x4Intra, 16, 0, 0, 0,
     37, 1, {{0, 20650}}},
    // Same with suffix 5: levelCode 4133 (odd) -> -2067.
    {"level_prefix_16_negative", "000101" "00000000000000001" "0000000000101" "1", 0, 0, ResLuma4x4Intra, 16, 0, 0, 0,
     37, 1, {{0, -20670}}},
    // level_prefix 15, suffixLength 0: 12-bit suffix, +15: levelCode = 15 + 0 + 15 + 2 = 32 -> 17.
    {"level_prefix_15", "000101" "0000000000000001" "000000000000" "1", 0, 0, ResLuma4x4Intra, 16, 0, 0, 0, 35, 1,
     {{0, 170}}},
    // Two trailing ones (+1, -1), total_zeros 10, run_before 0000001 = 10: positions 11 and 0.
    {"run_before_10", "001" "0" "1" "00010" "0000001", 0, 0, ResLuma4x4Intra, 16, 0, 0, 0, 17, 2,
     {{10, 10}, {0, -10}}},
    // run_before 00000001 = 11 with 10 zeros left.
    {"run_before_too_long", "001" "0" "1" "00010" "00000001", 0, 0, ResLuma4x4Intra, 16, 0, 0, ERR_CAVLC_RUN_BEFORE,
     0, 0, {}},
    // Neighbour counts 7 and 8: nC = 8, the 6-bit code 000001 (1 coefficient, 1 trailing one).
    {"nc_8_fixed_length", "000001" "0" "1", 7, 8, ResLuma4x4Intra, 16, 0, 0, 0, 8, 1, {{0, 10}}},
    // An AC block (15 coefficients) coded with 16 coefficients: 0000 11 (16, 3) in class 3.
    {"too_many_coefficients", "111111", 8, 8, ResCbAcIntra, 15, 0, 0, ERR_CAVLC_TOTAL_ZEROS, 0, 0, {}},
    // Chroma DC: coeff_token 1 (1, 1), sign +, total_zeros 1 (0): c0 = 1, 2x2 transform gives 1
    // everywhere, dequantised (1 x 10) >> 1 = 5.
    {"chroma_dc", "1" "0" "1", 255, 255, ResCbDcIntra, 4, 0, 0, 0, 3, -1, {{0, 5}, {16, 5}, {32, 5}, {48, 5}}},
    // Intra16x16 DC: one DC of 1; the Hadamard spreads it to all 16 blocks, (160 + 32) >> 6 = 3.
    {"luma_dc", "01" "0" "1", 255, 255, ResI16LumaDc, 16, 0, 0, 0, 4, -1,
     {{0, 3}, {16, 3}, {32, 3}, {48, 3}, {64, 3}, {80, 3}, {96, 3}, {112, 3}, {128, 3}, {144, 3}, {160, 3},
      {176, 3}, {192, 3}, {208, 3}, {224, 3}, {240, 3}}},
    // The second DC in zig-zag order (block column 1, row 0): rows of the transform give +1 for
    // block columns 0 and 1 and -1 for columns 2 and 3: (160 + 32) >> 6 = 3, (-160 + 32) >> 6 = -2.
    {"luma_dc_second", "01" "0" "011", 255, 255, ResI16LumaDc, 16, 0, 0, 0, 6, -1,
     {{0, 3}, {16, 3}, {32, 3}, {48, 3}, {128, 3}, {144, 3}, {160, 3}, {176, 3}, {64, -2}, {80, -2}, {96, -2},
      {112, -2}, {192, -2}, {208, -2}, {224, -2}, {240, -2}}},
    // 8x8 part 1: its first coefficient is 8x8 scan position 1 (raster 1): (304 + 32) >> 6 = 5.
    {"luma8x8_part1", "01" "0" "1", 255, 255, ResLuma8x8Intra, 16, 1, 0, 0, 4, 1, {{1, 5}}},
    // The same at QP 36: QP / 6 = 6, so the product is taken as it is: 1 x 304.
    {"luma8x8_qp36", "01" "0" "1", 255, 255, ResLuma8x8Intra, 16, 1, 36, 0, 4, 1, {{1, 304}}},
};

INSTANTIATE_TEST_SUITE_P(Blocks, CavlcResidual, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResidualCase>& i) { return std::string(i.param.kpName); });

// A new set of lists under the same parameter-set id must not reuse the tables of the old ones.
TEST(CavlcDequant, RebuildsWhenListsChange) {
  TagDequantTables* pDeq = new TagDequantTables();
  uint8_t uiL4[6][16], uiL8[6][64];
  memset(uiL4, 16, sizeof(uiL4));
  memset(uiL8, 16, sizeof(uiL8));
  QuelSetDequantLists(pDeq, uiL4, uiL8);
  // Flat lists (16) give the flat factors: level 3 at raster 5 (v = 20 for QP % 6 = 2), QP 20:
  // (3 x 16 x (20 << 3) + 8) >> 4 = 480.
  EXPECT_EQ(480, QuelDequant4x4(pDeq, ResLuma4x4Inter, 20, 5, 3));
  memset(uiL4, 32, sizeof(uiL4));
  QuelSetDequantLists(pDeq, uiL4, uiL8);
  EXPECT_EQ(960, QuelDequant4x4(pDeq, ResLuma4x4Inter, 20, 5, 3));
  // Only the 8x8 inter list changes: QP 51 position 0 (v = 28 for QP % 6 = 3):
  // (1 x 40 x 28) << (8 - 6) = 4480; the intra list keeps 16 x 28 << 2 = 1792.
  uiL8[1][0] = 40;
  QuelSetDequantLists(pDeq, uiL4, uiL8);
  EXPECT_EQ(4480, QuelDequant8x8(pDeq, ResLuma8x8Inter, 51, 0, 1));
  EXPECT_EQ(1792, QuelDequant8x8(pDeq, ResLuma8x8Intra, 51, 0, 1));
  QuelSetDequantLists(pDeq, nullptr, nullptr);
  EXPECT_EQ(1792, QuelDequant8x8(pDeq, ResLuma8x8Inter, 51, 0, 1));
  delete pDeq;
}

// Damaged input: random bit strings never read outside the buffer and fail or succeed cleanly.
TEST(CavlcResidualDamaged, RandomBitsStayInBounds) {
  uint32_t uiSeed = 12345;
  for (int32_t t = 0; t < 3000; t++) {
    std::vector<uint8_t> sBuf(1 + t % 7);
    for (auto& b : sBuf) {
      uiSeed = uiSeed * 1103515245u + 12345u;
      b = static_cast<uint8_t>((uiSeed >> 16) & (t % 3 ? 0xff : 0x0f));
    }
    TagBitStringAux sBs;
    ASSERT_EQ(0, DecInitBits(&sBs, sBuf.data(), static_cast<int32_t>(sBuf.size() * 8)));
    uint8_t uiNzc[48];
    memset(uiNzc, static_cast<uint8_t>(t % 17), sizeof(uiNzc));
    std::vector<int16_t> sCoeff(384, 0);
    const int32_t iKind = (t & 1) ? ResLuma4x4Inter : ResCrDcInter;
    static const uint8_t kuiDcScan[4] = {0, 1, 2, 3};
    int32_t iRet = QuelResidualBlockCavlc(QuelGetCavlcTables(), uiNzc, &sBs, (t & 1) ? 5 : 20, (t & 1) ? 16 : 4,
                                          (t & 1) ? g_kuiZigzagScan4x4 : kuiDcScan, iKind, sCoeff.data(),
                                          static_cast<uint8_t>(t % 52), nullptr);
    EXPECT_LE(BsGetBitsPos(&sBs), sBs.iBits);
    (void)iRet;
  }
}

}  // namespace
