// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_block_writer_test.cpp: CAVLC residual blocks written by the encoder, read back by the decoder's block
// reader; the code tables against the H.264 standard's table files; hand-worked bit strings; refusals
#include "encoder/cavlc_block_writer.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/bit_writer.h"
#include "decoder/cavlc_residual.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/mb_cache.h"
#include "encoder/param_svc.h"
#include "encoder/vlc_encoder_tables.h"
#include "tests/support/test_support.h"

using namespace QuelEnc;

namespace {

// The bits of a code table entry as text.
std::string CodeText(const uint8_t* kpEntry) {
  std::string s;
  for (int b = kpEntry[1] - 1; b >= 0; --b) s += ((kpEntry[0] >> b) & 1) ? '1' : '0';
  return s;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& kName) {
  std::ifstream in(QuelTest::SharedDir() + "/h264-tables/" + kName);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::vector<std::string> r;
    std::string w;
    while (ss >> w) r.push_back(w);
    rows.push_back(r);
  }
  return rows;
}

TEST(CavlcTables, CoeffTokenMatchesTheStandard) {
  ZORVAN_REQUIRE_SHARED();
  const auto rows = ReadTable("table-9-5-cavlc-coeff-token.txt");
  ASSERT_EQ(4u * 62u + 14u, rows.size());
  const char* kpClass[5] = {"0<=nC<2", "2<=nC<4", "4<=nC<8", "8<=nC", "nC==-1"};
  for (const auto& r : rows) {
    int c = 0;
    while (c < 5 && r[0] != kpClass[c]) ++c;
    ASSERT_LT(c, 5) << r[0];
    const int t1 = std::stoi(r[1]), tc = std::stoi(r[2]);
    EXPECT_EQ(r[3], CodeText(g_kuiVlcCoeffToken[c][tc][t1])) << r[0] << " T1 " << t1 << " TC " << tc;
  }
}

TEST(CavlcTables, TotalZerosAndRunBeforeMatchTheStandard) {
  ZORVAN_REQUIRE_SHARED();
  auto rows = ReadTable("table-9-7-9-8-cavlc-total-zeros-4x4.txt");
  ASSERT_EQ(135u, rows.size());
  for (const auto& r : rows)
    EXPECT_EQ(r[2], CodeText(g_kuiVlcTotalZeros[std::stoi(r[0])][std::stoi(r[1])])) << r[0] << " " << r[1];
  rows = ReadTable("table-9-9a-cavlc-total-zeros-chroma-dc-2x2.txt");
  ASSERT_EQ(9u, rows.size());
  for (const auto& r : rows)
    EXPECT_EQ(r[2], CodeText(g_kuiVlcTotalZerosChromaDc[std::stoi(r[0])][std::stoi(r[1])])) << r[0] << " " << r[1];
  rows = ReadTable("table-9-10-cavlc-run-before.txt");
  ASSERT_EQ(42u, rows.size());
  for (const auto& r : rows)
    EXPECT_EQ(r[2], CodeText(g_kuiVlcRunBefore[std::stoi(r[0])][std::stoi(r[1])])) << r[0] << " " << r[1];
}

TEST(CavlcTables, CodedBlockPatternMapsInvertTheStandardTable) {
  ZORVAN_REQUIRE_SHARED();
  const auto rows = ReadTable("table-9-4-cbp-codenum.txt");
  ASSERT_EQ(48u, rows.size());
  for (const auto& r : rows) {
    const uint32_t uiCodeNum = static_cast<uint32_t>(std::stoi(r[0]));
    EXPECT_EQ(uiCodeNum, g_kuiIntra4x4CbpMap[std::stoi(r[1])]) << "intra cbp " << r[1];
    EXPECT_EQ(uiCodeNum, g_kuiInterCbpMap[std::stoi(r[2])]) << "inter cbp " << r[2];
  }
}

// Writes blocks into a buffer with a sentinel tail beyond the end the writer is given.
class BlockWriter {
 public:
  explicit BlockWriter(int32_t iSize) : m_buf(static_cast<size_t>(iSize) + 64, 0xA5), m_iSize(iSize) {
    QuelCommon::BsInitWriter(&m_bs, m_buf.data(), iSize);
  }
  int32_t Write(int16_t* pLevels, int32_t iEndIdx, int32_t iNc, bool bHas = true) {
    return WriteBlockResidualCavlc(CavlcParamCal_c, pLevels, iEndIdx, bHas,
                                   iNc == kiCavlcChromaDcNc ? kiCavlcChromaDcCat : 0, iNc, &m_bs);
  }
  int32_t Pos() const { return QuelCommon::BsWriterBitsPos(&m_bs); }
  // Stores the pending bits (a stop bit and padding follow the data).
  const std::vector<uint8_t>& Finish() {
    QuelCommon::BsRbspTrailingBits(&m_bs);
    return m_buf;
  }
  bool TailUntouched() const {
    for (size_t i = static_cast<size_t>(m_iSize); i < m_buf.size(); ++i)
      if (m_buf[i] != 0xA5) return false;
    return true;
  }
  std::string Bits() const {
    std::string s;
    for (const uint8_t* p = m_bs.pBufStart; p < m_bs.pBufCur; ++p)
      for (int b = 7; b >= 0; --b) s += ((*p >> b) & 1) ? '1' : '0';
    for (int b = 31 - m_bs.iCacheLeft; b >= 0; --b) s += ((m_bs.uiCacheWord >> b) & 1) ? '1' : '0';
    return s;
  }
  TagBitStringAux* bs() { return &m_bs; }

 private:
  std::vector<uint8_t> m_buf;
  int32_t m_iSize;
  TagBitStringAux m_bs;
};

// QP 0 dequantisation factor of a raster position under flat scaling (H.264 8.5.12.1: v(0, m)).
int32_t Qp0Scale(int32_t iPos) {
  const int32_t x = iPos & 3, y = iPos >> 2;
  if ((x & 1) == 0 && (y & 1) == 0) return 10;
  if ((x & 1) && (y & 1)) return 16;
  return 13;
}

// Reads one block back with the decoder's reader and returns its levels in scan order.
// Luma 4x4 kinds take their coefficients at raster = scan position (identity scan) and scale them
// by Qp0Scale; chroma DC goes through the 2x2 transform and (f x 10 x 16) >> 5, inverted here.
bool ReadBack(TagBitStringAux* pBs, int32_t iEndIdx, int32_t iLeft, int32_t iTop, std::vector<int16_t>* pLevels,
              int32_t* pTotalCoeff) {
  static const uint8_t kuiIdentity[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t uiNzc[48];
  memset(uiNzc, QuelDec::kiNzcUnavailable, sizeof(uiNzc));
  const int32_t iCache = QuelDec::g_kuiCache48CountScan4Idx[iEndIdx == 3 ? 16 : 0];
  uiNzc[iCache - 1] = static_cast<uint8_t>(iLeft);
  uiNzc[iCache - 8] = static_cast<uint8_t>(iTop);
  uiNzc[iCache] = 99;
  std::vector<int16_t> sCoeff(384, 0);
  QuelDec::TagDequantTables* pDeq = new QuelDec::TagDequantTables();
  memset(pDeq, 0, sizeof(*pDeq));
  const int32_t iKind =
      iEndIdx == 3 ? QuelDec::ResCbDcIntra : (iEndIdx == 14 ? QuelDec::ResCbAcIntra : QuelDec::ResLuma4x4Intra);
  const int32_t iRet =
      QuelDec::QuelResidualBlockCavlc(QuelDec::QuelGetCavlcTables(), uiNzc, pBs, 0 + (iEndIdx == 3 ? 16 : 0),
                                      iEndIdx + 1, kuiIdentity, iKind, sCoeff.data(), 0, pDeq);
  delete pDeq;
  if (iRet != 0) return false;
  pLevels->assign(static_cast<size_t>(iEndIdx + 1), 0);
  if (iEndIdx == 3) {
    const int32_t f[4] = {sCoeff[0], sCoeff[16], sCoeff[32], sCoeff[48]};
    const int32_t c[4] = {f[0] + f[1] + f[2] + f[3], f[0] - f[1] + f[2] - f[3], f[0] + f[1] - f[2] - f[3],
                          f[0] - f[1] - f[2] + f[3]};
    for (int k = 0; k < 4; ++k) {
      if (c[k] % 20 != 0) return false;
      (*pLevels)[k] = static_cast<int16_t>(c[k] / 20);
    }
    *pTotalCoeff = -1;
    return true;
  }
  for (int32_t i = 0; i <= iEndIdx; ++i) {
    if (sCoeff[i] % Qp0Scale(i) != 0) return false;
    (*pLevels)[i] = static_cast<int16_t>(sCoeff[i] / Qp0Scale(i));
  }
  *pTotalCoeff = uiNzc[iCache];
  return true;
}

// Block shapes of the round trip: end index, neighbour counts (255 unavailable), level maker.
enum LevelKind { kSparseSmall, kDenseSmall, kTrailingOnes, kLarge, kEscapeEdge, kFullMax };
struct RoundTripCase {
  const char* kpName;
  int32_t iEndIdx;
  int32_t iLeft, iTop;
  LevelKind eKind;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.kpName;
}

int32_t Nc(int32_t iLeft, int32_t iTop) {
  if (iLeft != 255 && iTop != 255) return (iLeft + iTop + 1) >> 1;
  if (iLeft != 255) return iLeft;
  if (iTop != 255) return iTop;
  return 0;
}

// Largest magnitudes the escape code carries (level_prefix 15, suffix up to 2047 past its base):
// for a first level with TrailingOnes < 3 at suffixLength 0, levelCode 2062 is +1033 and -1032.
int16_t MakeLevel(std::mt19937& rng, LevelKind eKind, int32_t i) {
  std::uniform_int_distribution<int> sign(0, 1);
  const int s = sign(rng) ? -1 : 1;
  switch (eKind) {
    case kSparseSmall:
      return static_cast<int16_t>(
          std::uniform_int_distribution<int>(0, 5)(rng) == 0 ? s * std::uniform_int_distribution<int>(1, 4)(rng) : 0);
    case kDenseSmall:
      return static_cast<int16_t>(s * std::uniform_int_distribution<int>(0, 20)(rng));
    case kTrailingOnes:
      return static_cast<int16_t>(std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 0 : s);
    case kLarge:
      return static_cast<int16_t>(std::uniform_int_distribution<int>(0, 3)(rng) == 0
                                      ? 0
                                      : s * std::uniform_int_distribution<int>(1, 1000)(rng));
    case kEscapeEdge:
      return static_cast<int16_t>(i == 0 ? (s > 0 ? 1033 : -1032) : 0);
    case kFullMax:
      return static_cast<int16_t>(s * 1032);
  }
  return 0;
}

class CavlcBlockRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CavlcBlockRoundTrip, DecoderReadsBackEveryLevel) {
  const RoundTripCase& c = GetParam();
  std::mt19937 rng(1234u + static_cast<uint32_t>(c.iEndIdx) * 7u + static_cast<uint32_t>(c.eKind));
  const int32_t iNc = c.iEndIdx == 3 ? kiCavlcChromaDcNc : Nc(c.iLeft, c.iTop);
  for (int iter = 0; iter < 400; ++iter) {
    std::vector<int16_t> sLevels(static_cast<size_t>(c.iEndIdx + 1) + 1, 0);
    for (int32_t i = 0; i <= c.iEndIdx; ++i) sLevels[static_cast<size_t>(i)] = MakeLevel(rng, c.eKind, i);
    if (c.eKind == kEscapeEdge) {
      // The edge level at a random position, alone in the block.
      const int32_t iAt = std::uniform_int_distribution<int>(0, c.iEndIdx)(rng);
      std::swap(sLevels[0], sLevels[static_cast<size_t>(iAt)]);
    }
    BlockWriter w(4096);
    ASSERT_EQ(0, w.Write(sLevels.data(), c.iEndIdx, iNc)) << "iteration " << iter;
    const int32_t iBits = w.Pos();
    const std::vector<uint8_t>& kBuf = w.Finish();
    TagBitStringAux sRd;
    ASSERT_EQ(0, QuelDec::DecInitBits(&sRd, kBuf.data(), iBits + 8));
    std::vector<int16_t> sBack;
    int32_t iTotal = 0;
    ASSERT_TRUE(ReadBack(&sRd, c.iEndIdx, c.iLeft, c.iTop, &sBack, &iTotal)) << "iteration " << iter;
    EXPECT_EQ(iBits, QuelDec::BsGetBitsPos(&sRd)) << "iteration " << iter;
    int32_t iNonZero = 0;
    for (int32_t i = 0; i <= c.iEndIdx; ++i) {
      EXPECT_EQ(sLevels[static_cast<size_t>(i)], sBack[static_cast<size_t>(i)])
          << "iteration " << iter << " position " << i;
      iNonZero += sLevels[static_cast<size_t>(i)] != 0;
    }
    if (iTotal >= 0) {
      EXPECT_EQ(iNonZero, iTotal);
    }
    if (HasFailure()) return;
  }
}

const RoundTripCase kRoundTrips[] = {
    {"luma_sparse_nc0", 15, 255, 255, kSparseSmall},
    {"luma_dense_nc2", 15, 2, 2, kDenseSmall},
    {"luma_trailing_ones_nc5", 15, 4, 6, kTrailingOnes},
    {"luma_large_nc9", 15, 9, 255, kLarge},
    {"luma_large_nc0", 15, 0, 0, kLarge},
    {"luma_escape_edge", 15, 255, 255, kEscapeEdge},
    {"luma_all_max_nc16", 15, 16, 16, kFullMax},
    {"ac_dense_nc3", 14, 255, 3, kDenseSmall},
    {"ac_trailing_ones_nc1", 14, 1, 1, kTrailingOnes},
    {"ac_large_nc7", 14, 7, 7, kLarge},
    {"ac_escape_edge", 14, 255, 255, kEscapeEdge},
    {"chroma_dc_small", 3, 255, 255, kDenseSmall},
    {"chroma_dc_trailing_ones", 3, 255, 255, kTrailingOnes},
    {"chroma_dc_large", 3, 255, 255, kLarge},
    {"chroma_dc_max", 3, 255, 255, kFullMax},
};
INSTANTIATE_TEST_SUITE_P(Blocks, CavlcBlockRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.kpName); });

// Bit strings worked by hand from H.264 9.2 (tables 9-5, 9-7, 9-10).
struct HandCase {
  const char* kpName;
  int32_t iEndIdx;
  int32_t iNc;
  std::vector<std::pair<int, int>> sLevels;  // (scan position, level)
  const char* kpBits;
};
void PrintTo(const HandCase& c, std::ostream* os) {
  *os << c.kpName;
}
class CavlcBlockBits : public ::testing::TestWithParam<HandCase> {};

TEST_P(CavlcBlockBits, WritesHandWorkedBits) {
  const HandCase& c = GetParam();
  int16_t iLevels[16] = {0};
  for (auto& e : c.sLevels) iLevels[e.first] = static_cast<int16_t>(e.second);
  BlockWriter w(256);
  ASSERT_EQ(0, w.Write(iLevels, c.iEndIdx, c.iNc));
  EXPECT_EQ(std::string(c.kpBits), w.Bits());
}

const HandCase kHandCases[] = {
    // Empty block, nC 0: coeff_token 1.
    {"empty_nc0", 15, 0, {}, "1"},
    // Empty chroma DC: coeff_token 01.
    {"empty_chroma_dc", 3, kiCavlcChromaDcNc, {}, "01"},
    // +2 alone: token (TC 1, T1 0) 000101; levelCode 2 x 2 - 2 - 2 = 0: prefix "1"; total_zeros 0: "1".
    {"first_level_plus2",
     15,
     0,
     {{0, 2}},
     "000101"
     "1"
     "1"},
    // -2 alone: levelCode 4 - 1 - 2 = 1: prefix "01"; total_zeros 0.
    {"first_level_minus2",
     15,
     0,
     {{0, -2}},
     "000101"
     "01"
     "1"},
    // +1 at scan 3: token (1, 1) 01, sign 0, total_zeros 3 for TC 1: 0011.
    {"one_trailing_one_at_3",
     15,
     0,
     {{3, 1}},
     "01"
     "0"
     "0011"},
    // -1, +1 at scan 0 and 2 (decoding order: +1 at 2, -1 at 0): token (2, 2) 001, signs 0 1,
    // total_zeros 1 for TC 2: 110, run_before of +1 with 1 zero left: 0.
    {"two_trailing_ones_run",
     15,
     0,
     {{0, -1}, {2, 1}},
     "001"
     "01"
     "110"
     "0"},
    // +20 alone, suffixLength 0: levelCode 40 - 2 - 2 = 36 >= 30: escape prefix 15 (16 bits) with
    // the 12-bit suffix 36 - 30 = 6.
    {"escape_at_suffix0",
     15,
     0,
     {{0, 20}},
     "000101"
     "0000000000000001"
     "000000000110"
     "1"},
    // +9 alone: levelCode 16 - 2 = 14: prefix 14 with the 4-bit suffix 0.
    {"prefix14_suffix4",
     15,
     0,
     {{0, 9}},
     "000101"
     "000000000000001"
     "0000"
     "1"},
    // nC 8 (fixed 6-bit token (TC-1) << 2 | T1): +1 at 0 -> 000001, sign 0, total_zeros 0 -> 1.
    {"fixed_length_token",
     15,
     8,
     {{0, 1}},
     "000001"
     "0"
     "1"},
    // Chroma DC +3 at 1: token (1, 0) 000111, levelCode 6 - 2 - 2 = 2: 001; total_zeros 1 (2x2): 01.
    {"chroma_dc_level",
     3,
     kiCavlcChromaDcNc,
     {{1, 3}},
     "000111"
     "001"
     "01"},
};
INSTANTIATE_TEST_SUITE_P(Blocks, CavlcBlockBits, ::testing::ValuesIn(kHandCases),
                         [](const ::testing::TestParamInfo<HandCase>& i) { return std::string(i.param.kpName); });

TEST(CavlcBlockWriter, RefusesALevelBeyondTheEscapeRangeAndWritesNothing) {
  for (const int16_t iLevel : {int16_t(1034), int16_t(-1033), int16_t(30000)}) {
    BlockWriter w(4096);
    QuelCommon::BsWriteBits(w.bs(), 5, 0x15);
    const std::string kBefore = w.Bits();
    int16_t iLevels[16] = {0};
    iLevels[4] = iLevel;
    EXPECT_EQ(ENC_RESULT_VLC_OVERFLOW, w.Write(iLevels, 15, 0)) << iLevel;
    EXPECT_EQ(kBefore, w.Bits()) << iLevel;
  }
}

TEST(CavlcBlockWriter, ReportsLackOfRoomWithoutWritingPastTheEnd) {
  int16_t iLevels[16];
  for (int i = 0; i < 16; ++i) iLevels[i] = static_cast<int16_t>(i & 1 ? 1032 : -1032);
  // A buffer of 1000 bytes filled block after block: the writer stops with the overflow code and
  // never touches the bytes after the end.
  BlockWriter w(1000);
  int32_t iRet = 0;
  int iBlocks = 0;
  while ((iRet = w.Write(iLevels, 15, 16)) == 0) ++iBlocks;
  EXPECT_EQ(ENC_RESULT_VLC_OVERFLOW, iRet);
  EXPECT_GE(iBlocks, 10);
  const int32_t iPos = w.Pos();
  EXPECT_EQ(ENC_RESULT_VLC_OVERFLOW, w.Write(iLevels, 15, 16));
  EXPECT_EQ(iPos, w.Pos());
  w.Finish();
  EXPECT_TRUE(w.TailUntouched());
}

TEST(CavlcParamCal, ListsLevelsHighestFrequencyFirstWithTheirRuns) {
  // Levels at scan positions 1, 2, 6 and 9 of a 16-level block.
  int16_t iLevels[16] = {0, 3, -1, 0, 0, 0, 1, 0, 0, -7, 0, 0, 0, 0, 0, 0};
  uint8_t uiRun[16];
  int16_t iLevel[16];
  int32_t iTotal = 0;
  EXPECT_EQ(6, CavlcParamCal_c(iLevels, uiRun, iLevel, &iTotal, 15));
  ASSERT_EQ(4, iTotal);
  const int16_t kExpectLevel[4] = {-7, 1, -1, 3};
  const uint8_t kExpectRun[4] = {2, 3, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kExpectLevel[i], iLevel[i]) << i;
    EXPECT_EQ(kExpectRun[i], uiRun[i]) << i;
  }
  // The end index bounds the scan: a level at 15 is outside an AC block's 15 levels.
  int16_t iAc[16] = {0};
  iAc[15] = 5;
  EXPECT_EQ(0, CavlcParamCal_c(iAc, uiRun, iLevel, &iTotal, 14));
  EXPECT_EQ(0, iTotal);
}

}  // namespace
