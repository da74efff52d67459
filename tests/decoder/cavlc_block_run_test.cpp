// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_block_run_test.cpp: a run of CAVLC 4x4 blocks on one bit window against hand-worked bits, and its overrun
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "decoder/cavlc_residual.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/mb_cache.h"

using namespace QuelDec;

namespace {

std::vector<uint8_t> BitsToBytes(const std::string& kBits) {
  std::vector<uint8_t> v((kBits.size() + 7) / 8, 0);
  for (size_t i = 0; i < kBits.size(); i++)
    if (kBits[i] == '1') v[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  return v;
}

// The four blocks of luma quadrant 0 with every neighbour outside it available with count 0:
//   block 0: nC 0, coeff_token 01 (one trailing one), sign 0, total_zeros 1: +1 at raster 0;
//   block 1: left block 0 (1), top 0: nC 1, coeff_token 1 (no coefficient);
//   block 2: left 0, top block 0 (1): nC 1, coeff_token 1;
//   block 3: left block 2 (0), top block 1 (0): nC 0, 01, sign 1, total_zeros 1: -1 at raster 0.
// QP 0, flat: LevelScale4x4(0, 0, 0) = 10.
const char kRunBits[] =
    "01"
    "0"
    "1"
    "1"
    "1"
    "01"
    "1"
    "1";
constexpr int32_t kiRunBits = 10;

struct TagRun {
  std::vector<uint8_t> sBuf;
  TagBitStringAux sBs;
  uint8_t uiNzc[48];
  std::vector<int16_t> sCoeff = std::vector<int16_t>(384, 0);
  TagDequantTables sDeq{};
  explicit TagRun(int32_t iBits) : sBuf(BitsToBytes(std::string(kRunBits) + "100000")) {
    memset(uiNzc, 0, sizeof(uiNzc));
    EXPECT_EQ(0, DecInitBits(&sBs, sBuf.data(), iBits));
  }
  int32_t Decode(TagCavlcBits* pB) {
    QuelCavlcBitsOpen(pB, &sBs);
    return QuelResidualBlocksCavlcBits(QuelGetCavlcTables(), uiNzc, pB, 0, 4, 16, g_kuiZigzagScan4x4, ResLuma4x4Inter,
                                       sCoeff.data(), 0, &sDeq);
  }
};

TEST(CavlcBlockRun, NeighbourCountsComeFromTheBlocksBeforeInTheRun) {
  TagRun r(kiRunBits + 1);  // the stop bit after the run
  TagCavlcBits sB;
  ASSERT_EQ(0, r.Decode(&sB));
  EXPECT_EQ(kiRunBits, sB.iPos);
  ASSERT_EQ(0, QuelCavlcBitsClose(&sB, &r.sBs));
  EXPECT_EQ(kiRunBits, BsGetBitsPos(&r.sBs));
  const int32_t kiCounts[4] = {1, 0, 0, 1};
  for (int32_t k = 0; k < 4; k++) EXPECT_EQ(kiCounts[k], r.uiNzc[g_kuiCache48CountScan4Idx[k]]) << "block " << k;
  for (int32_t i = 0; i < 384; i++) EXPECT_EQ(i == 0 ? 10 : (i == 48 ? -10 : 0), r.sCoeff[i]) << "coefficient " << i;
}

TEST(CavlcBlockRun, BlockEndingPastTheDataIsAnOverrun) {
  // The data ends one bit before the last block does (the bit itself is still in the buffer).
  TagRun r(kiRunBits - 1);
  TagCavlcBits sB;
  EXPECT_EQ(ERR_READER_OVERRUN, r.Decode(&sB));
  EXPECT_EQ(0, BsGetBitsPos(&r.sBs)) << "the reader moves only when the window is closed";
  // The blocks before the last one were decoded.
  EXPECT_EQ(10, r.sCoeff[0]);
}

TEST(CavlcBlockRun, WindowClosedPastTheDataIsRefused) {
  TagRun r(kiRunBits + 1);
  TagCavlcBits sB;
  QuelCavlcBitsOpen(&sB, &r.sBs);
  sB.iPos = kiRunBits + 2;
  EXPECT_EQ(ERR_READER_OVERRUN, QuelCavlcBitsClose(&sB, &r.sBs));
  EXPECT_EQ(0, BsGetBitsPos(&r.sBs));
}

}  // namespace
