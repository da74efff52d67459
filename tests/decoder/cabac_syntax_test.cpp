// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_syntax_test.cpp: binarizations and context selection of CABAC syntax elements: bins are
// coded by the encoder's CABAC coder with the ctxIdx the standard's clauses give, then parsed;
// the value and the final state of all 460 contexts must agree
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/dec_cabac.h"
#include "decoder/mb_cache.h"
#include "decoder/parse_mb_syn_cabac.h"
#include "tests/decoder/cabac_bin_writer.h"

namespace {

using namespace QuelDec;

// Bins are coded with the encoder's CABAC coder.
using Enc = QuelTest::CabacBinWriter;

// Encoder and decoder context arrays from the same initialisation; bins as (ctxIdx, value) pairs,
// ctxIdx -1 for a bypass bin, -2 for a terminate bin.
class CabacSyntax : public ::testing::Test {
 protected:
  void SetUp() override {
    QuelCabacContextInitArray(m_sEncCtx, 1, 1, 30);
    memcpy(m_sDecCtx, m_sEncCtx, sizeof(m_sEncCtx));
  }
  void Code(const std::vector<std::pair<int, int>>& bins) {
    for (auto& b : bins) {
      if (b.first == -1)
        m_sEnc.Bypass(b.second);
      else if (b.first == -2)
        m_sEnc.Terminate(b.second);
      else
        m_sEnc.Decision(&m_sEncCtx[b.first], b.second);
    }
  }
  SQuelCabacDecEngine* Start(bool bEnd = true) {
    m_vData = m_sEnc.Finish(bEnd);
    EXPECT_EQ(0, InitCabacDecEngine(&m_sEng, m_vData.data(), m_vData.data() + m_vData.size()));
    return &m_sEng;
  }
  void ExpectDone() {
    uint32_t uiEnd = 0;
    EXPECT_EQ(0, DecodeTerminateCabac(&m_sEng, &uiEnd));
    EXPECT_EQ(1u, uiEnd);
    // Equal states prove the parser used the contexts the bins were coded with.
    for (int i = 0; i < kiCabacCtxCount; i++) {
      EXPECT_EQ(m_sEncCtx[i].uiState, m_sDecCtx[i].uiState) << "ctxIdx " << i;
      EXPECT_EQ(m_sEncCtx[i].uiMPS, m_sDecCtx[i].uiMPS) << "ctxIdx " << i;
    }
  }
  Enc m_sEnc;
  SQuel_Cabac_Element m_sEncCtx[kiCabacCtxCount], m_sDecCtx[kiCabacCtxCount];
  SQuelCabacDecEngine m_sEng;
  std::vector<uint8_t> m_vData;
};

TEST_F(CabacSyntax, MbQpDeltaMapping) {
  // 9.3.2.7 / Table 9-3: k = 1 -> +1, k = 2 -> -1, k = 3 -> +2; bin 0 at 60 + (previous delta != 0),
  // bin 1 at 62, further bins at 63.
  Code({{60, 1}, {62, 0}});                      // k 1, previous delta 0
  Code({{61, 1}, {62, 1}, {63, 0}});             // k 2, previous delta non-zero
  Code({{61, 1}, {62, 1}, {63, 1}, {63, 0}});    // k 3
  Code({{60, 0}});                               // 0
  SQuelCabacDecEngine* e = Start();
  int32_t d = 99;
  ASSERT_EQ(0, ParseDeltaQpCabac(e, m_sDecCtx, 0, &d));
  EXPECT_EQ(1, d);
  ASSERT_EQ(0, ParseDeltaQpCabac(e, m_sDecCtx, 1, &d));
  EXPECT_EQ(-1, d);
  ASSERT_EQ(0, ParseDeltaQpCabac(e, m_sDecCtx, 1, &d));
  EXPECT_EQ(2, d);
  ASSERT_EQ(0, ParseDeltaQpCabac(e, m_sDecCtx, 0, &d));
  EXPECT_EQ(0, d);
  ExpectDone();
}

TEST_F(CabacSyntax, MbTypeBNeighboursAndSkipFlag) {
  TagNeighborAvail n = {};
  n.iLeftAvail = n.iTopAvail = 1;
  n.iLeftType = MbBSkip;       // B_Skip: no increment
  n.iTopType = MbDirect | 0xF008;  // B_Direct_16x16: no increment
  // mb_skip_flag of B at 24 + (left not skipped) + (top not skipped): left skipped -> 25.
  Code({{25, 0}});
  // mb_type bin 0 at 27 + 0: B_Direct_16x16 is the single bin 0.
  Code({{27, 0}});
  // With a B_8x8 left neighbour (increment 1): B_L1_16x16 = 1 0 1 (bin 1 at 30, bin 2 at 32).
  Code({{28, 1}, {30, 0}, {32, 1}});
  // B_8x8 = 1 1 1 1 1 1 (bins 2..5 at 31, 32, 32, 32), left B_8x8 and top B_8x8: increment 2.
  Code({{29, 1}, {30, 1}, {31, 1}, {32, 1}, {32, 1}, {32, 1}});
  SQuelCabacDecEngine* e = Start();
  uint32_t v = 99;
  ASSERT_EQ(0, ParseSkipFlagCabac(e, m_sDecCtx, &n, true, &v));
  EXPECT_EQ(0u, v);
  ASSERT_EQ(0, ParseMBTypeBSliceCabac(e, m_sDecCtx, &n, &v));
  EXPECT_EQ(0u, v);
  n.iLeftType = 0xF040;
  ASSERT_EQ(0, ParseMBTypeBSliceCabac(e, m_sDecCtx, &n, &v));
  EXPECT_EQ(2u, v);
  n.iTopType = 0xF040;
  ASSERT_EQ(0, ParseMBTypeBSliceCabac(e, m_sDecCtx, &n, &v));
  EXPECT_EQ(22u, v);
  ExpectDone();
}

TEST_F(CabacSyntax, IntraMbTypeSuffixesAndPcm) {
  TagNeighborAvail n = {};
  // I slice, no neighbours: bin 0 at 3. Intra16x16 with luma 15, chroma 2, mode 3:
  // 1, terminate 0, luma 1 (6), chroma 1 (7), chroma2 1 (8), mode 1 (9), 1 (10): value 1 + 12 + 8 + 3 = 24.
  Code({{3, 1}, {-2, 0}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}});
  // Intra16x16 luma 0, chroma 0, mode 2: 1, 0, 0 (6), 0 (7), 1 (9), 0 (10): value 3.
  Code({{3, 1}, {-2, 0}, {6, 0}, {7, 0}, {9, 1}, {10, 0}});
  // P slice intra prefix 1 at 14, then suffix at 17: I_NxN is a single 0 -> value 5.
  Code({{14, 1}, {17, 0}});
  // P slice Intra16x16 luma 0, chroma 1, mode 1: 1 (14), 1 (17), term 0, 0 (18), 1 (19), 0 (19), 0 (20), 1 (20)
  // -> 5 + (1 + 4 + 1) = 11.
  Code({{14, 1}, {17, 1}, {-2, 0}, {18, 0}, {19, 1}, {19, 0}, {20, 0}, {20, 1}});
  // B slice I_PCM: prefix 1 1 1 1 0 1 (27, 30, 31, 32, 32, 32), suffix 1 (32), terminate 1.
  Code({{27, 1}, {30, 1}, {31, 1}, {32, 1}, {32, 0}, {32, 1}, {32, 1}, {-2, 1}});
  SQuelCabacDecEngine* e = Start(false);
  uint32_t v = 99;
  ASSERT_EQ(0, ParseMBTypeISliceCabac(e, m_sDecCtx, &n, &v));
  EXPECT_EQ(24u, v);
  ASSERT_EQ(0, ParseMBTypeISliceCabac(e, m_sDecCtx, &n, &v));
  EXPECT_EQ(3u, v);
  ASSERT_EQ(0, ParseMBTypePSliceCabac(e, m_sDecCtx, &v));
  EXPECT_EQ(5u, v);
  ASSERT_EQ(0, ParseMBTypePSliceCabac(e, m_sDecCtx, &v));
  EXPECT_EQ(11u, v);
  ASSERT_EQ(0, ParseMBTypeBSliceCabac(e, m_sDecCtx, &n, &v));
  EXPECT_EQ(48u, v);
  // The terminate bin of I_PCM ends the arithmetic-coded part: the data ends here.
  EXPECT_EQ(static_cast<int32_t>(m_vData.size()), CabacConsumedBytes(e));
}

TEST_F(CabacSyntax, SubMbTypesRefIdxAndChromaMode) {
  // P sub_mb_type 4x8 = 0 1 1 (21, 22, 23); B sub_mb_type 10 (L0_4x4) = 1 1 1 0 1 1 (36, 37, 38, 39, 39, 39);
  // B sub_mb_type 3 (Bi_8x8) = 1 1 0 0 0 (36, 37, 38, 39, 39).
  Code({{21, 0}, {22, 1}, {23, 1}});
  Code({{36, 1}, {37, 1}, {38, 1}, {39, 0}, {39, 1}, {39, 1}});
  Code({{36, 1}, {37, 1}, {38, 0}, {39, 0}, {39, 0}});
  // ref_idx 3 with bin-0 increment 2: 1 (56), 1 (58), 1 (59), 0 (59).
  Code({{56, 1}, {58, 1}, {59, 1}, {59, 0}});
  // intra_chroma_pred_mode 3 (TU, cMax 3): 1 (64 + 1), 1 (67), 1 (67), no closing 0.
  Code({{65, 1}, {67, 1}, {67, 1}});
  // transform_size_8x8_flag with both neighbours set: 399 + 2.
  Code({{401, 1}});
  SQuelCabacDecEngine* e = Start();
  uint32_t v = 99;
  ASSERT_EQ(0, ParseSubMBTypeCabac(e, m_sDecCtx, &v));
  EXPECT_EQ(2u, v);
  ASSERT_EQ(0, ParseBSubMBTypeCabac(e, m_sDecCtx, &v));
  EXPECT_EQ(10u, v);
  ASSERT_EQ(0, ParseBSubMBTypeCabac(e, m_sDecCtx, &v));
  EXPECT_EQ(3u, v);
  int32_t r = 0;
  ASSERT_EQ(0, ParseRefIdxCabac(e, m_sDecCtx, 2, &r));
  EXPECT_EQ(3, r);
  ASSERT_EQ(0, ParseIntraPredModeChromaCabac(e, m_sDecCtx, 1, &r));
  EXPECT_EQ(3, r);
  bool b = false;
  ASSERT_EQ(0, ParseTransformSize8x8FlagCabac(e, m_sDecCtx, 2, &b));
  EXPECT_TRUE(b);
  ExpectDone();
}

TEST_F(CabacSyntax, CodedBlockPatternContexts) {
  // Left unavailable (counts as coded, 0x0F), top I_PCM (0x2F).
  // Luma b8 0: left bit set (0) + top bit set (0) -> 73; value 0.
  // b8 1: left = b8 0 of this macroblock (0 -> +1), top I_PCM (0) -> 74; value 1.
  // b8 2: left unavailable (0), top = b8 0 (0 -> +2) -> 75; value 0.
  // b8 3: left = b8 2 (0 -> +1), top = b8 1 (1 -> 0) -> 74; value 1.
  // Chroma bin 0: left 0, top I_PCM (+2) -> 77 + 2; bin 1: top chroma 2 (+2) -> 81 + 2; value 2.
  Code({{73, 0}, {74, 1}, {75, 0}, {74, 1}, {79, 1}, {83, 1}});
  // A skipped left neighbour (pattern 0) and an available top with pattern 0x12 (luma b8 1, chroma 1):
  // b8 0: left b8 1 zero (+1), top b8 2 zero (+2) -> 76; b8 1: left = b8 0 (value 1 -> 0), top b8 3
  // zero (+2) -> 75; b8 2: left b8 3 zero (+1), top = b8 0 (1 -> 0) -> 74; b8 3: left = b8 2 (1 -> 0),
  // top = b8 1 (1 -> 0) -> 73; chroma bin 0: top chroma non-zero -> 79, value 0.
  Code({{76, 1}, {75, 1}, {74, 1}, {73, 1}, {79, 0}});
  SQuelCabacDecEngine* e = Start();
  uint32_t v = 0;
  ASSERT_EQ(0, ParseCbpInfoCabac(e, m_sDecCtx, 0x0F, 0x2F, true, &v));
  EXPECT_EQ(0x2Au, v);
  ASSERT_EQ(0, ParseCbpInfoCabac(e, m_sDecCtx, 0x00, 0x12, true, &v));
  EXPECT_EQ(0x0Fu, v);
  ExpectDone();
}

TEST_F(CabacSyntax, SignificanceMapAndLevels) {
  // A luma 4x4 block (cat 2: sig 134, last 195, levels 247): coefficients at scan 0, 3 and 15.
  // sig/last: pos 0 sig 1 last 0, pos 1 sig 0, pos 2 sig 0, pos 3 sig 1 last 0, pos 4..14 sig 0,
  // position 15 inferred. Levels from the highest position: +1 (bin 0 at 247 + 1), -3 (bin 0 at
  // 247 + 2, then bins at 247 + 5: 1 then 0 -> abs 3), +2 (bin 0 at 247 + 0 since a level > 1 was
  // seen, bin 1 at 247 + 5 + 1 = 0).
  std::vector<std::pair<int, int>> b = {{134, 1}, {195, 0}, {135, 0}, {136, 0}, {137, 1}, {198, 0}};
  for (int i = 4; i < 15; i++) b.push_back({134 + i, 0});
  b.insert(b.end(), {{248, 0}, {-1, 0}, {249, 1}, {252, 1}, {252, 0}, {-1, 1}, {247, 1}, {253, 0}, {-1, 0}});
  Code(b);
  // Chroma DC (cat 3: sig 149, last 210, levels 257): positions 0..2 coded with increments 0, 1, 2.
  // Coefficient at 2 only: sig 0 (149), sig 0 (150), sig 1 (151), last 1 (212); level 5: bin 0 at
  // 257 + 1, bins 1.. at 257 + 5: 1, 1, 1, 0 (abs 5), sign 1.
  Code({{149, 0}, {150, 0}, {151, 1}, {212, 1}, {258, 1}, {262, 1}, {262, 1}, {262, 1}, {262, 0}, {-1, 1}});
  SQuelCabacDecEngine* e = Start();
  uint8_t uiPos[64];
  int32_t iLevels[64];
  int32_t iCount = 0;
  ASSERT_EQ(0, ParseSignificantMapCabac(e, m_sDecCtx, 2, 16, uiPos, &iCount));
  ASSERT_EQ(3, iCount);
  EXPECT_EQ(15, uiPos[0]);
  EXPECT_EQ(3, uiPos[1]);
  EXPECT_EQ(0, uiPos[2]);
  ASSERT_EQ(0, ParseSignificantCoeffCabac(e, m_sDecCtx, 2, iCount, iLevels));
  EXPECT_EQ(1, iLevels[0]);
  EXPECT_EQ(-3, iLevels[1]);
  EXPECT_EQ(2, iLevels[2]);
  ASSERT_EQ(0, ParseSignificantMapCabac(e, m_sDecCtx, 3, 4, uiPos, &iCount));
  ASSERT_EQ(1, iCount);
  EXPECT_EQ(2, uiPos[0]);
  ASSERT_EQ(0, ParseSignificantCoeffCabac(e, m_sDecCtx, 3, iCount, iLevels));
  EXPECT_EQ(-5, iLevels[0]);
  ExpectDone();
}

}  // namespace
