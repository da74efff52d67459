// Zorvan. Licensed under the BSD 2-Clause licence.
// set_mb_syn_cavlc_test.cpp: the CAVLC macroblock layer worked element by element from H.264 7.3.5 (skip runs,
// mb_type of every type the encoder makes, intra modes, ref_idx, motion-vector differences, coded_block_pattern,
// mb_qp_delta and its wrap, the residual order) and the overflow report without writing past the buffer
#include "encoder/set_mb_syn_cavlc.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "common/bit_writer.h"
#include "encoder/cavlc_block_writer.h"
#include "encoder/param_svc.h"

using namespace QuelEnc;

namespace {

// Exp-Golomb codes by their definition (H.264 9.1): M zeros, then the M + 1 bits of v + 1.
std::string UE(uint32_t v) {
  const uint64_t x = static_cast<uint64_t>(v) + 1;
  int m = 0;
  while ((x >> (m + 1)) != 0) ++m;
  std::string s(static_cast<size_t>(m), '0');
  for (int b = m; b >= 0; --b) s += ((x >> b) & 1) ? '1' : '0';
  return s;
}
std::string SE(int32_t v) {
  return UE(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v));
}
std::string Bits(uint32_t v, int n) {
  std::string s;
  for (int b = n - 1; b >= 0; --b) s += ((v >> b) & 1) ? '1' : '0';
  return s;
}

// A slice with its cache buffers, a macroblock and an output writer of iBytes bytes followed by a
// sentinel area.
class MbFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(4096); }
  void Reset(int32_t iBytes) {
    m_pSlice.reset(new TagSlice());
    memset(m_pSlice.get(), 0, sizeof(TagSlice));
    m_vLevels.assign(408, 0);
    m_vPrev.assign(16, 1);
    m_vRem.assign(16, -1);
    m_pSlice->sMbCacheInfo.pDct = m_vLevels.data();
    m_pSlice->sMbCacheInfo.pPrevIntra4x4PredModeFlag = m_vPrev.data();
    m_pSlice->sMbCacheInfo.pRemIntra4x4PredModeFlag = m_vRem.data();
    memset(m_pSlice->sMbCacheInfo.iNonZeroCoeffCount, 0, 48);
    m_pSlice->uiLastMbQp = 26;
    m_iBytes = iBytes;
    m_vOut.assign(static_cast<size_t>(iBytes) + 64, 0xA5);
    QuelCommon::BsInitWriter(&m_sBs, m_vOut.data(), iBytes);
    m_pSlice->pSliceBsWriter = &m_sBs;
    memset(&m_sMb, 0, sizeof(m_sMb));
    memset(m_iNzc, 0, sizeof(m_iNzc));
    m_sMb.pNonZeroCount = m_iNzc;
    m_sMb.pRefIndex = m_iRef;
    m_sMb.sMv = m_sMv;
    memset(m_iRef, 0, sizeof(m_iRef));
    memset(m_sMv, 0, sizeof(m_sMv));
    m_sMb.uiLumaQp = 26;
  }
  TagSliceHeader& H() { return m_pSlice->sSliceHeaderExt.sSliceHeader; }
  TagMbCache& Cache() { return m_pSlice->sMbCacheInfo; }
  int32_t Write() { return QuelSpatialWriteMbSyn(nullptr, m_pSlice.get(), &m_sMb); }
  std::string Out() const {
    std::string s;
    for (const uint8_t* p = m_sBs.pBufStart; p < m_sBs.pBufCur; ++p)
      for (int b = 7; b >= 0; --b) s += ((*p >> b) & 1) ? '1' : '0';
    for (int b = 31 - m_sBs.iCacheLeft; b >= 0; --b) s += ((m_sBs.uiCacheWord >> b) & 1) ? '1' : '0';
    return s;
  }
  bool TailUntouched() const {
    for (size_t i = static_cast<size_t>(m_iBytes); i < m_vOut.size(); ++i)
      if (m_vOut[i] != 0xA5) return false;
    return true;
  }

  std::unique_ptr<TagSlice> m_pSlice;
  std::vector<int16_t> m_vLevels;
  std::vector<int8_t> m_vPrev, m_vRem;
  std::vector<uint8_t> m_vOut;
  int32_t m_iBytes = 0;
  TagBitStringAux m_sBs;
  TagMB m_sMb;
  int8_t m_iNzc[24];
  int8_t m_iRef[4];
  TagMV m_sMv[16];
};

// Intra 16x16 with vertical prediction and nothing coded: mb_type 1, chroma mode, mb_qp_delta 0
// (always present for this type) and the empty luma DC block (coeff_token "1" at nC 0).
TEST_F(MbFixture, Intra16x16WithoutResidual) {
  H().eSliceType = I_SLICE;
  m_sMb.uiMbType = MB_TYPE_INTRA16x16;
  Cache().uiLumaI16x16Mode = 0;
  m_sMb.uiChromPredMode = 0;
  ASSERT_EQ(0, Write());
  EXPECT_EQ(UE(1) + UE(0) + SE(0) + "1", Out());
}

// Intra 16x16 with DC prediction (predictor 4 maps to mode 2), luma AC and chroma AC: mb_type
// 1 + 2 + 4 x 2 + 12 = 23; then chroma mode 1, mb_qp_delta +2, the luma DC block with one level,
// 16 empty AC blocks, two empty chroma DC blocks ("01" each) and 8 empty chroma AC blocks.
TEST_F(MbFixture, Intra16x16WithAllResidualKinds) {
  H().eSliceType = I_SLICE;
  m_sMb.uiMbType = MB_TYPE_INTRA16x16;
  m_sMb.uiCbp = 0x2F;
  m_sMb.uiLumaQp = 28;
  Cache().uiLumaI16x16Mode = 4;
  m_sMb.uiChromPredMode = 1;
  m_vLevels[256] = 1;  // DC level +1 at scan 0: token (1, 1) "01", sign "0", total_zeros 0 "1"
  std::string sWant = UE(23) + UE(1) + SE(2) +
                      "01"
                      "0"
                      "1";
  for (int k = 0; k < 16; ++k) sWant += "1";
  sWant +=
      "01"
      "01";
  for (int k = 0; k < 8; ++k) sWant += "1";
  ASSERT_EQ(0, Write());
  EXPECT_EQ(sWant, Out());
  EXPECT_EQ(28, m_pSlice->uiLastMbQp);
}

// Intra 4x4 in a P slice after two skipped macroblocks: mb_skip_run 2, mb_type 5 + 0, per block
// the prev flag or a 0 and the 3-bit rem mode, the chroma mode, coded_block_pattern 0 as codeNum 3
// (Table 9-4), no mb_qp_delta and no residual.
TEST_F(MbFixture, Intra4x4InAPSliceAfterSkips) {
  H().eSliceType = P_SLICE;
  m_pSlice->iMbSkipRun = 2;
  m_sMb.uiMbType = MB_TYPE_INTRA4x4;
  m_sMb.uiLumaQp = 30;  // no residual: takes the last coded QP
  m_vPrev[1] = 0;
  m_vRem[1] = 5;
  m_vPrev[15] = 0;
  m_vRem[15] = 0;
  m_sMb.uiChromPredMode = 1;
  std::string sWant = UE(2) + UE(5) +
                      "1"
                      "0" +
                      Bits(5, 3);
  for (int k = 2; k < 15; ++k) sWant += "1";
  sWant += "0" + Bits(0, 3) + UE(1) + UE(3);
  ASSERT_EQ(0, Write());
  EXPECT_EQ(sWant, Out());
  EXPECT_EQ(0, m_pSlice->iMbSkipRun);
  EXPECT_EQ(26, m_sMb.uiLumaQp);
  EXPECT_EQ(26, m_sMb.uiChromaQp);
}

// A skipped macroblock writes nothing, extends the run and takes the last coded QP.
TEST_F(MbFixture, SkipWritesNothing) {
  H().eSliceType = P_SLICE;
  m_sMb.uiMbType = MB_TYPE_SKIP;
  m_sMb.uiLumaQp = 40;
  m_pSlice->uiLastMbQp = 45;
  ASSERT_EQ(0, Write());
  EXPECT_EQ("", Out());
  EXPECT_EQ(1, m_pSlice->iMbSkipRun);
  EXPECT_EQ(45, m_sMb.uiLumaQp);
  EXPECT_EQ(38, m_sMb.uiChromaQp);  // Table 8-15: qPi 45 -> 38
}

struct InterCase {
  const char* kpName;
  uint32_t uiType;
  int iActiveRefs;
  int8_t iRef[4];
  uint8_t uiSub[4];
};
void PrintTo(const InterCase& c, std::ostream* os) {
  *os << c.kpName;
}
class InterMb : public MbFixture, public ::testing::WithParamInterface<InterCase> {};

// ref_idx as te(v) (nothing for one reference, the inverted bit for two, ue beyond), motion-vector
// differences against the predicted vector of each partition, coded_block_pattern 0 as codeNum 0.
TEST_P(InterMb, PredictionSyntax) {
  const InterCase& c = GetParam();
  H().eSliceType = P_SLICE;
  H().bNumRefIdxActiveOverrideFlag = c.iActiveRefs > 1;
  H().uiNumRefIdxL0Active = static_cast<uint8_t>(c.iActiveRefs);
  m_sMb.uiMbType = c.uiType;
  memcpy(m_iRef, c.iRef, 4);
  memcpy(m_sMb.uiSubMbType, c.uiSub, 4);
  for (int b = 0; b < 16; ++b) {
    m_sMv[b].iMvX = static_cast<int16_t>(3 * b - 7);
    m_sMv[b].iMvY = static_cast<int16_t>(11 - 2 * b);
    Cache().sMvp[b].iMvX = static_cast<int16_t>(b & 3);
    Cache().sMvp[b].iMvY = static_cast<int16_t>(-(b >> 2));
  }
  auto Ref = [&](int r) -> std::string {
    if (c.iActiveRefs == 1) return "";
    if (c.iActiveRefs == 2) return r == 0 ? "1" : "0";
    return UE(static_cast<uint32_t>(r));
  };
  auto Mvd = [&](int b, int p) {
    return SE(m_sMv[b].iMvX - Cache().sMvp[p].iMvX) + SE(m_sMv[b].iMvY - Cache().sMvp[p].iMvY);
  };
  std::string sWant = UE(0);  // mb_skip_run
  switch (c.uiType) {
    case MB_TYPE_16x16:
      sWant += UE(0) + Ref(c.iRef[0]) + Mvd(0, 0);
      break;
    case MB_TYPE_16x8:
      sWant += UE(1) + Ref(c.iRef[0]) + Ref(c.iRef[2]) + Mvd(0, 0) + Mvd(8, 1);
      break;
    case MB_TYPE_8x16:
      sWant += UE(2) + Ref(c.iRef[0]) + Ref(c.iRef[1]) + Mvd(0, 0) + Mvd(2, 1);
      break;
    case MB_TYPE_8x8: {
      const bool bRef0 = !c.iRef[0] && !c.iRef[1] && !c.iRef[2] && !c.iRef[3];
      sWant += UE(bRef0 ? 4 : 3);
      for (int q = 0; q < 4; ++q) sWant += UE(c.uiSub[q] == 1 ? 0 : c.uiSub[q] == 2 ? 1 : c.uiSub[q] == 4 ? 2 : 3);
      if (!bRef0)
        for (int q = 0; q < 4; ++q) sWant += Ref(c.iRef[q]);
      for (int q = 0; q < 4; ++q) {
        const int b = (q & 1) * 2 + (q >> 1) * 8;
        switch (c.uiSub[q]) {
          case 1:
            sWant += Mvd(b, b);
            break;
          case 2:
            sWant += Mvd(b, b) + Mvd(b + 4, b + 4);
            break;
          case 4:
            sWant += Mvd(b, b) + Mvd(b + 1, b + 1);
            break;
          default:
            sWant += Mvd(b, b) + Mvd(b + 1, b + 1) + Mvd(b + 4, b + 4) + Mvd(b + 5, b + 5);
            break;
        }
      }
      break;
    }
  }
  sWant += UE(0);  // coded_block_pattern 0 of an inter macroblock
  ASSERT_EQ(0, Write());
  EXPECT_EQ(sWant, Out());
}

const InterCase kInterCases[] = {
    {"p16x16_one_ref", MB_TYPE_16x16, 1, {0, 0, 0, 0}, {1, 1, 1, 1}},
    {"p16x16_two_refs_ref1", MB_TYPE_16x16, 2, {1, 1, 1, 1}, {1, 1, 1, 1}},
    {"p16x8_three_refs", MB_TYPE_16x8, 3, {0, 0, 2, 2}, {1, 1, 1, 1}},
    {"p8x16_two_refs", MB_TYPE_8x16, 2, {0, 1, 0, 1}, {1, 1, 1, 1}},
    {"p8x8_ref0_all_sub_types", MB_TYPE_8x8, 1, {0, 0, 0, 0}, {1, 2, 4, 8}},
    {"p8x8_refs", MB_TYPE_8x8, 4, {0, 3, 1, 0}, {8, 4, 2, 1}},
};
INSTANTIATE_TEST_SUITE_P(Mb, InterMb, ::testing::ValuesIn(kInterCases),
                         [](const ::testing::TestParamInfo<InterCase>& i) { return std::string(i.param.kpName); });

// mb_qp_delta lies in [-26, 25] and the decoder's QP wraps modulo 52 (7.4.5).
TEST_F(MbFixture, QpDeltaWrapsModulo52) {
  const struct {
    int iLast, iQp, iDelta;
  } kCases[] = {{26, 26, 0}, {26, 51, 25}, {0, 51, -1}, {50, 0, 2}, {51, 25, -26}, {25, 51, -26}};
  for (const auto& k : kCases) {
    Reset(4096);
    H().eSliceType = I_SLICE;
    m_sMb.uiMbType = MB_TYPE_INTRA16x16;
    m_pSlice->uiLastMbQp = static_cast<uint8_t>(k.iLast);
    m_sMb.uiLumaQp = static_cast<uint8_t>(k.iQp);
    ASSERT_EQ(0, Write());
    EXPECT_EQ(UE(1) + UE(0) + SE(k.iDelta) + "1", Out()) << k.iLast << " -> " << k.iQp;
    EXPECT_EQ(k.iQp, m_pSlice->uiLastMbQp);
  }
}

// Residual order and contexts of an intra 4x4 macroblock with coded quadrants 0 and 3 (pattern 9,
// codeNum 38 in Table 9-4): blocks 0-3
// then 12-15, nC from the left and top counts in the cache (block 1 has block 0's 2 to its left).
TEST_F(MbFixture, Intra4x4ResidualOrderAndContexts) {
  H().eSliceType = I_SLICE;
  m_sMb.uiMbType = MB_TYPE_INTRA4x4;
  m_sMb.uiCbp = 0x09;
  int8_t* pNzc = Cache().iNonZeroCoeffCount;
  memset(pNzc, -1, 48);
  // Block 0 (cache 9) holds 2 coefficients; its left and top neighbours are unavailable.
  pNzc[9] = 2;
  m_vLevels[0] = 1;
  m_vLevels[1] = -1;
  for (int k : {1, 2, 3, 12, 13, 14, 15}) pNzc[g_kuiCache48CountScan4Idx[k]] = 0;
  // Block 0: nC 0, token (2, 2) "001", signs highest frequency first (-1 at scan 1, +1 at scan 0)
  // "10", total_zeros 0 for TC 2 "111".
  // Block 1: left 2, top -1: nC 2, empty token "11". Block 2: top 2, left -1: nC 2 "11".
  // Block 3: left 0, top 0: nC 0 "1". Blocks 12-15: nC 0 "1".
  const std::string kResidual = std::string(
                                    "001"
                                    "10"
                                    "111") +
                                "11" + "11" + "1" + "1111";
  ASSERT_EQ(0, Write());
  EXPECT_EQ(UE(0) + std::string(16, '1') + UE(0) + UE(38) + SE(0) + kResidual, Out());
}

// A macroblock of 16 full luma blocks and full chroma at the largest escaped levels, written until the
// buffer runs out: the writer reports the overflow code and never writes past the end.
TEST_F(MbFixture, OverflowIsReportedWithoutWritingPastTheEnd) {
  for (const int32_t iBytes : {300, 1000, 2000, 5000}) {
    Reset(iBytes);
    H().eSliceType = I_SLICE;
    m_sMb.uiMbType = MB_TYPE_INTRA4x4;
    m_sMb.uiCbp = 0x2F;
    for (int i = 0; i < 256; ++i) m_vLevels[i] = static_cast<int16_t>(i & 1 ? 1032 : -1032);
    for (int i = 272; i < 400; ++i) m_vLevels[i] = static_cast<int16_t>(i % 16 == 15 ? 0 : 1032);
    for (int i = 400; i < 408; ++i) m_vLevels[i] = -1032;
    for (int k = 0; k < 24; ++k) Cache().iNonZeroCoeffCount[g_kuiCache48CountScan4Idx[k]] = 16;
    int32_t iRet = 0;
    int iMbs = 0;
    while ((iRet = Write()) == 0 && iMbs < 100) {
      ++iMbs;
      // An accepted macroblock leaves the margin the slice end and the next header need.
      EXPECT_GE(m_sBs.pBufEnd - m_sBs.pBufCur - 1, kiCavlcMbMargin) << iBytes;
    }
    EXPECT_EQ(ENC_RESULT_VLC_OVERFLOW, iRet) << iBytes;
    QuelCommon::BsRbspTrailingBits(&m_sBs);
    EXPECT_TRUE(TailUntouched()) << iBytes;
  }
}

// A level beyond the escape range makes the macroblock fail with the overflow code.
TEST_F(MbFixture, UncodableLevelIsAnOverflow) {
  H().eSliceType = I_SLICE;
  m_sMb.uiMbType = MB_TYPE_INTRA4x4;
  m_sMb.uiCbp = 0x01;
  m_vLevels[0] = 3000;
  Cache().iNonZeroCoeffCount[g_kuiCache48CountScan4Idx[0]] = 1;
  EXPECT_EQ(ENC_RESULT_VLC_OVERFLOW, Write());
}

}  // namespace
