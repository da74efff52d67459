// Zorvan. Licensed under the BSD 2-Clause licence.
// mvpred_pred_test.cpp: motion-vector prediction, P_Skip, spatial and temporal direct on hand-built neighbours
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "decoder/manage_dec_ref.h"
#include "decoder/mv_pred.h"

namespace {

using namespace QuelDec;

// ---------------- median and directional prediction on the caches ----------------

struct CacheEntry {
  int iPos;  // motion cache position (6 x 5)
  int iRef;
  int iMvX;
  int iMvY;
};

enum PredKind { kMedian, k16x8, k8x16 };

struct PredCase {
  const char* kpName;
  PredKind eKind;
  int iPartIdx;    // decoding block index
  int iPartWidth;  // median only
  int iRef;
  std::vector<CacheEntry> vEntries;  // every other entry: not available (-2)
  int iExpX;
  int iExpY;
};

// Test output names the case, not the bytes of the record.
void PrintTo(const PredCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class MvPredCache : public testing::TestWithParam<PredCase> {};

TEST_P(MvPredCache, PredictorMatches) {
  const PredCase& kCase = GetParam();
  for (int iList = 0; iList < 2; ++iList) {
    int16_t iMv[LIST_A][kMvCacheSize][2];
    int8_t iRef[LIST_A][kMvCacheSize];
    memset(iMv, 0, sizeof(iMv));
    memset(iRef, kiRefNotAvail, sizeof(iRef));
    // The other list holds decoys that must not be read.
    for (int i = 0; i < kMvCacheSize; ++i) {
      iRef[1 - iList][i] = static_cast<int8_t>(kCase.iRef);
      iMv[1 - iList][i][0] = 999;
      iMv[1 - iList][i][1] = -999;
    }
    for (const CacheEntry& kE : kCase.vEntries) {
      iRef[iList][kE.iPos] = static_cast<int8_t>(kE.iRef);
      iMv[iList][kE.iPos][0] = static_cast<int16_t>(kE.iMvX);
      iMv[iList][kE.iPos][1] = static_cast<int16_t>(kE.iMvY);
    }
    int16_t iMvp[2] = {-1234, -1234};
    const int8_t kiRef = static_cast<int8_t>(kCase.iRef);
    if (kCase.eKind == kMedian)
      PredMv(iMv, iRef, iList, kCase.iPartIdx, kCase.iPartWidth, kiRef, iMvp);
    else if (kCase.eKind == k16x8)
      PredInter16x8Mv(iMv, iRef, iList, kCase.iPartIdx, kiRef, iMvp);
    else
      PredInter8x16Mv(iMv, iRef, iList, kCase.iPartIdx, kiRef, iMvp);
    EXPECT_EQ(kCase.iExpX, iMvp[0]) << "list " << iList;
    EXPECT_EQ(kCase.iExpY, iMvp[1]) << "list " << iList;
  }
}

std::string PredName(const testing::TestParamInfo<PredCase>& kInfo) {
  return kInfo.param.kpName;
}

// Cache positions: 0 top-left (D of block 0), 1..4 top, 5 top-right, 6/12/18/24 left;
// block k of the macroblock at 7,8,13,14 / 9,10,15,16 / 19,20,25,26 / 21,22,27,28.
const PredCase kPredCases[] = {
    // median(4, -2, 10) = 4, median(8, 6, -4) = 6
    {"median_of_three", kMedian, 0, 4, 0, {{6, 0, 4, 8}, {1, 0, -2, 6}, {5, 0, 10, -4}}, 4, 6},
    // only B has reference 0
    {"single_match_takes_it", kMedian, 0, 4, 0, {{6, 1, 4, 8}, {1, 0, -2, 6}, {5, 1, 10, -4}}, -2, 6},
    // C (5) unavailable: D (0) replaces it: median(4, -2, 1) = 1, median(8, 6, 1) = 6
    {"c_unavailable_uses_d", kMedian, 0, 4, 0, {{6, 0, 4, 8}, {1, 0, -2, 6}, {0, 0, 1, 1}}, 1, 6},
    // B, C and D unavailable, A available with another reference: A's vector (a plain
    // median of A, 0, 0 would give 0)
    {"only_left_available", kMedian, 0, 4, 0, {{6, 2, 7, -3}}, 7, -3},
    // intra neighbours (-1, vector 0) are available: only C matches
    {"intra_neighbours", kMedian, 0, 4, 0, {{6, -1, 0, 0}, {1, -1, 0, 0}, {5, 0, 5, 5}}, 5, 5},
    // two matches of three: the median, not the first match
    {"two_matches_use_median", kMedian, 0, 4, 1, {{6, 1, 10, 1}, {1, 1, -6, 3}, {5, 0, 2, 20}}, 2, 3},
    // block 12 (8x8, cache 21): A 20, B 15, C 17 is inside (not decoded) -> D 14
    {"inner_8x8_uses_d", kMedian, 12, 2, 0, {{20, 0, 1, 2}, {15, 0, 3, 4}, {14, 0, 5, 6}}, 3, 4},
    // block 5 (4x4, cache 10): C = 5 (top-right macroblock), top row of the macroblock
    {"4x4_top_right_from_next_mb", kMedian, 5, 1, 0, {{9, 0, 2, 2}, {4, 0, 8, 8}, {5, 0, -4, 12}}, 2, 8},
    // 16x8 upper: B has the reference -> B even though the median is (10, 10)
    {"16x8_upper_takes_b", k16x8, 0, 4, 0, {{6, 0, 10, 10}, {1, 0, 1, 1}, {5, 0, 20, 20}}, 1, 1},
    // 16x8 upper, B with another reference: median of A, B, C
    {"16x8_upper_falls_back", k16x8, 0, 4, 0, {{6, 0, 10, 10}, {1, 1, 1, 1}, {5, 0, 20, 20}}, 10, 10},
    // 16x8 lower (block 8, cache 19): A = 18 with the reference
    {"16x8_lower_takes_a", k16x8, 8, 4, 0, {{18, 0, -5, 3}, {13, 0, 1, 1}, {12, 0, 7, 7}}, -5, 3},
    // 16x8 lower, A another reference: C = 17 is inside -> D = 12; only B (13) matches
    {"16x8_lower_falls_back", k16x8, 8, 4, 0, {{18, 1, -5, 3}, {13, 0, 2, 2}, {12, 1, 7, 7}}, 2, 2},
    // 8x16 left: A
    {"8x16_left_takes_a", k8x16, 0, 2, 0, {{6, 0, 3, -3}, {1, 0, 9, 9}, {3, 0, 9, 9}}, 3, -3},
    // 8x16 right (block 4, cache 9): C = 5
    {"8x16_right_takes_c", k8x16, 4, 2, 0, {{8, 0, 1, 1}, {3, 0, 2, 2}, {5, 0, 6, 4}}, 6, 4},
    // 8x16 right with C unavailable: D = 2
    {"8x16_right_takes_d", k8x16, 4, 2, 0, {{8, 0, 1, 1}, {3, 0, 2, 2}, {2, 0, 9, -9}}, 9, -9},
    // 8x16 right, C another reference: median of A (8), B (3), C (5)
    {"8x16_right_falls_back", k8x16, 4, 2, 0, {{8, 0, 1, 5}, {3, 0, 2, 7}, {5, 1, 6, 6}}, 2, 6},
};

INSTANTIATE_TEST_SUITE_P(MvPred, MvPredCache, testing::ValuesIn(kPredCases), PredName);

// ---------------- P_Skip ----------------

struct Neigh {
  int iRef;
  int iMvX;
  int iMvY;
};

TagMbNeighbourMotion MakeNeigh(Neigh a, Neigh b, Neigh c, Neigh d, int iList = 0) {
  TagMbNeighbourMotion s;
  memset(&s, 0, sizeof(s));
  const Neigh kN[4] = {a, b, c, d};
  for (int l = 0; l < 2; ++l)
    for (int n = 0; n < 4; ++n) {
      s.iRef[l][n] = l == iList ? static_cast<int8_t>(kN[n].iRef) : static_cast<int8_t>(kiRefUnused);
      s.iMv[l][n][0] = l == iList ? static_cast<int16_t>(kN[n].iMvX) : 0;
      s.iMv[l][n][1] = l == iList ? static_cast<int16_t>(kN[n].iMvY) : 0;
    }
  return s;
}

const Neigh kNa = {kiRefNotAvail, 0, 0};

struct SkipCase {
  const char* kpName;
  Neigh a, b, c, d;
  int iExpX, iExpY;
};

// Test output names the case, not the bytes of the record.
void PrintTo(const SkipCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class MvPredPSkip : public testing::TestWithParam<SkipCase> {};

TEST_P(MvPredPSkip, VectorMatches) {
  const SkipCase& k = GetParam();
  int16_t iMvp[2] = {-1, -1};
  PredPSkipMvCore(MakeNeigh(k.a, k.b, k.c, k.d), iMvp);
  EXPECT_EQ(k.iExpX, iMvp[0]);
  EXPECT_EQ(k.iExpY, iMvp[1]);
}

std::string SkipName(const testing::TestParamInfo<SkipCase>& kInfo) {
  return kInfo.param.kpName;
}

const SkipCase kSkipCases[] = {
    {"left_unavailable", kNa, {0, 4, 4}, {0, 4, 4}, {0, 4, 4}, 0, 0},
    {"top_unavailable_top_row", {0, 4, 4}, kNa, kNa, kNa, 0, 0},
    {"left_ref0_zero_vector", {0, 0, 0}, {0, 8, 8}, {0, 8, 8}, kNa, 0, 0},
    {"top_ref0_zero_vector", {0, 8, 8}, {0, 0, 0}, {0, 8, 8}, kNa, 0, 0},
    // A with reference 1 and a zero vector is no reason for zero: B and C match ->
    // median(0, 4, 8) = 4, median(0, 4, -8) = 0
    {"left_ref1_zero_vector_predicts", {1, 0, 0}, {0, 4, 4}, {0, 8, -8}, kNa, 4, 0},
    // intra left (-1): only B has reference 0 (C unavailable, D another reference)
    {"intra_left_single_match", {-1, 0, 0}, {0, 3, 3}, kNa, {1, 6, 6}, 3, 3},
    // plain median
    {"median", {0, 1, 9}, {0, 5, -3}, {0, -7, 2}, {0, 100, 100}, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(MvPred, MvPredPSkip, testing::ValuesIn(kSkipCases), SkipName);

TEST(MvPredNeighbours, ReadsEdgeBlocksAndIntraAsUnused) {
  // 3 x 2 macroblocks; current macroblock 4 (x 1, y 1): A = 3, B = 1, C = 2, D = 0.
  uint32_t uiType[6] = {0x8, 0x2, 0x8, 0x8, 0x8, 0x8};  // B is Intra16x16
  int16_t iMv[2][6][16][2];
  int8_t iRef[2][6][16];
  memset(iMv, 0, sizeof(iMv));
  memset(iRef, -1, sizeof(iRef));
  for (int mb = 0; mb < 6; ++mb)
    for (int b = 0; b < 16; ++b) {
      iRef[0][mb][b] = static_cast<int8_t>(b == 3 || b == 12 || b == 15 ? mb : 7);
      iMv[0][mb][b][0] = static_cast<int16_t>(mb * 100 + b);
      iMv[0][mb][b][1] = static_cast<int16_t>(-mb);
    }
  SPicture sPic;
  memset(&sPic, 0, sizeof(sPic));
  sPic.pMbType = uiType;
  sPic.pMv[0] = iMv[0];
  sPic.pMv[1] = iMv[1];
  sPic.pRefIndex[0] = iRef[0];
  sPic.pRefIndex[1] = iRef[1];
  TagMbNeighbourMotion s;
  QuelGetMbNeighbourMotion(&sPic, 4, 3, true, true, true, true, &s);
  EXPECT_EQ(3, s.iRef[0][kNeighA]);
  EXPECT_EQ(303, s.iMv[0][kNeighA][0]);  // left macroblock, raster block 3
  EXPECT_EQ(kiRefUnused, s.iRef[0][kNeighB]);  // intra
  EXPECT_EQ(0, s.iMv[0][kNeighB][0]);
  EXPECT_EQ(2, s.iRef[0][kNeighC]);
  EXPECT_EQ(212, s.iMv[0][kNeighC][0]);  // top-right macroblock, raster block 12
  EXPECT_EQ(0, s.iRef[0][kNeighD]);
  EXPECT_EQ(15, s.iMv[0][kNeighD][0]);  // top-left macroblock, raster block 15
  EXPECT_EQ(kiRefUnused, s.iRef[1][kNeighA]);
  QuelGetMbNeighbourMotion(&sPic, 4, 3, false, true, false, true, &s);
  EXPECT_EQ(kiRefNotAvail, s.iRef[0][kNeighA]);
  EXPECT_EQ(kiRefNotAvail, s.iRef[1][kNeighC]);
}

// ---------------- direct prediction ----------------

// A one-macroblock co-located picture.
struct ColPic {
  SPicture sPic;
  uint32_t uiType[1];
  int16_t iMv[2][1][16][2];
  int8_t iRef[2][1][16];
  ColPic() {
    memset(&sPic, 0, sizeof(sPic));
    memset(iMv, 0, sizeof(iMv));
    memset(iRef, -1, sizeof(iRef));
    uiType[0] = 0x8;
    sPic.pMbType = uiType;
    for (int l = 0; l < 2; ++l) {
      sPic.pMv[l] = iMv[l];
      sPic.pRefIndex[l] = iRef[l];
    }
    sPic.iMbNum = 1;
  }
  void SetAll(int iList, int iRefIdx, int x, int y) {
    for (int b = 0; b < 16; ++b)
      Set(iList, b, iRefIdx, x, y);
  }
  void Set(int iList, int iBlk, int iRefIdx, int x, int y) {
    iRef[iList][0][iBlk] = static_cast<int8_t>(iRefIdx);
    iMv[iList][0][iBlk][0] = static_cast<int16_t>(x);
    iMv[iList][0][iBlk][1] = static_cast<int16_t>(y);
  }
};

TagDirectParam DirectParam(const ColPic& kCol, uint32_t uiMbType, bool b8x8Inference) {
  TagDirectParam s;
  memset(&s, 0, sizeof(s));
  s.pColPic = &kCol.sPic;
  s.uiMbType = uiMbType;
  s.bDirect8x8Inference = b8x8Inference;
  return s;
}

void ExpectAllBlocks(const TagDirectResult& kRes, int iList, int iRef, int x, int y) {
  for (int b = 0; b < 16; ++b) {
    EXPECT_EQ(iRef, kRes.iRef[iList][b]) << "list " << iList << " block " << b;
    EXPECT_EQ(x, kRes.iMv[iList][b][0]) << "list " << iList << " block " << b;
    EXPECT_EQ(y, kRes.iMv[iList][b][1]) << "list " << iList << " block " << b;
  }
}

TEST(MvPredSpatialDirect, ReferencesByMinPositiveAndVectorsByMedian) {
  // L0: A 1, B 0, C 0 -> MinPositive = 0; B and C match -> median((4,4),(8,0),(2,6)) = (4,4).
  // L1: A -1, B 0, C -1 -> 0; only B matches -> (-4, 2).
  TagMbNeighbourMotion s = MakeNeigh({1, 4, 4}, {0, 8, 0}, {0, 2, 6}, kNa, 0);
  s.iRef[1][kNeighA] = -1;
  s.iRef[1][kNeighB] = 0;
  s.iMv[1][kNeighB][0] = -4;
  s.iMv[1][kNeighB][1] = 2;
  s.iRef[1][kNeighC] = -1;
  ColPic sCol;
  sCol.uiType[0] = 0x2;  // intra: no colZeroFlag
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, true), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 4, 4);
  ExpectAllBlocks(sRes, 1, 0, -4, 2);
  EXPECT_EQ(0xF908u, sRes.uiMbType);  // B_Skip with one 16x16 bi-predicted partition
  EXPECT_EQ(0x5801u, sRes.uiSubMbType);
}

TEST(MvPredSpatialDirect, ColZeroFlagZeroesReferenceZeroLists) {
  // Both lists get reference 0 from B; the co-located block uses reference 0 with a
  // vector within +-1, so both vectors become 0.
  TagMbNeighbourMotion s = MakeNeigh(kNa, {0, 12, -12}, kNa, kNa, 0);
  s.iRef[1][kNeighB] = 0;
  s.iMv[1][kNeighB][0] = 5;
  s.iMv[1][kNeighB][1] = 5;
  ColPic sCol;
  sCol.SetAll(0, 0, 1, -1);
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x800, true), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 0, 0);
  ExpectAllBlocks(sRes, 1, 0, 0, 0);
  EXPECT_EQ(0xF808u, sRes.uiMbType);
  // A vector component of 2 is outside the range: no zeroing.
  sCol.SetAll(0, 0, 2, 0);
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x800, true), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 12, -12);
  // Co-located reference 1: no zeroing.
  sCol.SetAll(0, 1, 0, 0);
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x800, true), &sRes));
  ExpectAllBlocks(sRes, 1, 0, 5, 5);
  // A long-term first list-1 picture: no zeroing.
  sCol.SetAll(0, 0, 0, 0);
  sCol.sPic.bIsLongRef = true;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x800, true), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 12, -12);
}

TEST(MvPredSpatialDirect, ColZeroOnlyForListsWithReferenceZero) {
  // L0 reference 1 (A and B), L1 reference 0: only list 1 is zeroed.
  TagMbNeighbourMotion s = MakeNeigh({1, 8, 8}, {1, 8, 8}, kNa, kNa, 0);
  s.iRef[1][kNeighA] = 0;
  s.iMv[1][kNeighA][0] = -6;
  s.iMv[1][kNeighA][1] = 2;
  ColPic sCol;
  sCol.SetAll(0, 0, 0, 0);
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, true), &sRes));
  ExpectAllBlocks(sRes, 0, 1, 8, 8);
  ExpectAllBlocks(sRes, 1, 0, 0, 0);
}

TEST(MvPredSpatialDirect, CoLocatedListOneOnly) {
  // Co-located B block predicted from list 1 only (reference 0, vector (1, 1)).
  TagMbNeighbourMotion s = MakeNeigh({0, 9, 9}, kNa, kNa, kNa, 0);
  s.iRef[1][kNeighA] = 0;
  s.iMv[1][kNeighA][0] = 9;
  s.iMv[1][kNeighA][1] = 9;
  ColPic sCol;
  sCol.uiType[0] = 0x4008;
  sCol.SetAll(1, 0, 1, 1);
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, true), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 0, 0);
  ExpectAllBlocks(sRes, 1, 0, 0, 0);
}

TEST(MvPredSpatialDirect, OneListUnusedDropsItsBits) {
  // No neighbour uses list 0: refIdxL0 < 0 -> list 0 unused; list 1 from A alone.
  TagMbNeighbourMotion s = MakeNeigh({-1, 0, 0}, kNa, kNa, kNa, 0);
  s.iRef[1][kNeighA] = 0;
  s.iMv[1][kNeighA][0] = 6;
  s.iMv[1][kNeighA][1] = 6;
  ColPic sCol;
  sCol.uiType[0] = 0x1;
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, true), &sRes));
  ExpectAllBlocks(sRes, 0, -1, 0, 0);
  ExpectAllBlocks(sRes, 1, 0, 6, 6);
  EXPECT_EQ(0xC908u, sRes.uiMbType);
  EXPECT_EQ(0x4801u, sRes.uiSubMbType);
  // In a B_8x8 macroblock the type keeps its bits; the sub-macroblock type drops list 0.
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0xF040, true), &sRes));
  EXPECT_EQ(0xF040u, sRes.uiMbType);
  EXPECT_EQ(0x4801u, sRes.uiSubMbType);
}

TEST(MvPredSpatialDirect, NoUsableNeighbourGivesZeroPrediction) {
  TagMbNeighbourMotion s = MakeNeigh({-1, 0, 0}, kNa, kNa, {-1, 0, 0}, 0);
  s.iRef[1][kNeighA] = -1;
  s.iRef[1][kNeighD] = -1;
  ColPic sCol;
  sCol.SetAll(0, 3, 40, 40);
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, true), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 0, 0);
  ExpectAllBlocks(sRes, 1, 0, 0, 0);
  EXPECT_EQ(0xF908u, sRes.uiMbType);
}

TEST(MvPredSpatialDirect, PerBlockColZeroWith4x4AndWith8x8Inference) {
  TagMbNeighbourMotion s = MakeNeigh({0, 5, 5}, kNa, kNa, kNa, 0);
  s.iRef[1][kNeighA] = -1;
  ColPic sCol;
  sCol.uiType[0] = 0x40;  // P_8x8
  sCol.SetAll(0, 0, 5, 5);
  sCol.Set(0, 5, 0, 0, 0);   // raster block 5 only
  sCol.Set(0, 15, 0, 1, 1);  // corner of quadrant 3
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, false), &sRes));
  EXPECT_EQ(0x5808u & ~0x4000u, sRes.uiSubMbType);  // 4x4 sub-blocks, list 1 unused
  EXPECT_EQ(0x3940u, sRes.uiMbType);  // 0x900 | 0xF040 without the list-1 bits
  for (int b = 0; b < 16; ++b) {
    const bool kbZero = b == 5 || b == 15;
    EXPECT_EQ(kbZero ? 0 : 5, sRes.iMv[0][b][0]) << b;
  }
  // direct_8x8_inference_flag: corners 0, 3, 12, 15 stand for their quadrants: only
  // quadrant 3 (raster 10, 11, 14, 15) has a zero corner.
  ASSERT_EQ(0, PredDirectSpatialCore(s, DirectParam(sCol, 0x900, true), &sRes));
  EXPECT_EQ(0x5801u & ~0x4000u, sRes.uiSubMbType);
  for (int b = 0; b < 16; ++b) {
    const bool kbZero = b == 10 || b == 11 || b == 14 || b == 15;
    EXPECT_EQ(kbZero ? 0 : 5, sRes.iMv[0][b][0]) << b;
  }
}

TEST(MvPredSpatialDirect, MissingCoLocatedPictureFails) {
  TagMbNeighbourMotion s = MakeNeigh({0, 5, 5}, kNa, kNa, kNa, 0);
  TagDirectParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  TagDirectResult sRes;
  EXPECT_EQ(0x60433, PredDirectSpatialCore(s, sParam, &sRes));
  EXPECT_EQ(0x60433, PredDirectTemporalCore(sParam, &sRes));
}

// Scale factors (8.4.1.2.3), worked by hand:
// POC 4 between 0 and 8: tb 4, td 8, tx = 16388 / 8 = 2048, (4 x 2048 + 32) >> 6 = 128.
// POC 4, ref -4, list-1 8: tb 8, td 12, tx = 16390 / 12 = 1365, (10920 + 32) >> 6 = 171.
// POC 4, ref 12, list-1 8: tb -8, td -4, tx = 16386 / -4 = -4096 (towards zero), (32768 + 32) >> 6 = 512.
// POC 300, ref 0, list-1 2: tb clipped to 127, td 2, tx 8192, 16256 -> clipped 1023.
// Long-term or td = 0: 256.
TEST(MvPredTemporalDirect, ScaleFactors) {
  const int32_t kiPoc0[] = {0, -4, 12, 8};
  const bool kbLong[] = {false, false, false, false};
  int16_t iScale[4];
  QuelComputeTemporalScaleCore(4, 8, kiPoc0, kbLong, 4, iScale);
  EXPECT_EQ(128, iScale[0]);
  EXPECT_EQ(171, iScale[1]);
  EXPECT_EQ(512, iScale[2]);
  EXPECT_EQ(256, iScale[3]);  // td = 0
  const int32_t kiPoc1[] = {0, 0};
  const bool kbLong1[] = {false, true};
  QuelComputeTemporalScaleCore(300, 2, kiPoc1, kbLong1, 2, iScale);
  EXPECT_EQ(1023, iScale[0]);
  EXPECT_EQ(256, iScale[1]);
}

class TemporalFixture : public testing::Test {
 protected:
  void SetUp() override {
    memset(m_sRefs, 0, sizeof(m_sRefs));
    memset(&m_sRefPic, 0, sizeof(m_sRefPic));
    m_sRefs[0].iPoc = -4;
    m_sRefs[1].iPoc = 0;
    // Current list 0: POC -4 then POC 0; the co-located picture (POC 8) predicted
    // from POC 0 at its list-0 index 0.
    m_sRefPic.pRefLists[0][0] = &m_sRefs[0];
    m_sRefPic.pRefLists[0][1] = &m_sRefs[1];
    m_sRefPic.uiRefListCount[0] = 2;
    m_sCol.sPic.iPoc = 8;
    m_sCol.sPic.pRefSnapshot[0][0] = &m_sRefs[1];
    m_sCol.sPic.iRefSnapshotPoc[0][0] = 0;
    m_sCol.sPic.pRefSnapshot[1][0] = &m_sRefs[0];
    m_sCol.sPic.iRefSnapshotPoc[1][0] = -4;
    const int32_t kiPoc[] = {-4, 0};
    const bool kbLong[] = {false, false};
    QuelComputeTemporalScaleCore(4, 8, kiPoc, kbLong, 2, m_iScale);  // 171, 128
  }
  TagDirectParam Param() {
    TagDirectParam s = DirectParam(m_sCol, 0x900, true);
    s.pRefPic = &m_sRefPic;
    s.iNumRefIdxL0Active = 2;
    s.pTemporalScale = m_iScale;
    return s;
  }
  SPicture m_sRefs[2];
  TagRefPic m_sRefPic;
  ColPic m_sCol;
  int16_t m_iScale[2];
};

TEST_F(TemporalFixture, MapsTheCoLocatedReferenceAndScales) {
  // refIdxCol 0 -> POC 0 -> current list-0 index 1, factor 128:
  // mvL0 = (128 x 16 + 128) >> 8 = 8, (128 x -8 + 128) >> 8 = -896 >> 8 = -4;
  // mvL1 = mvL0 - mvCol = (-8, 4).
  m_sCol.SetAll(0, 0, 16, -8);
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectTemporalCore(Param(), &sRes));
  ExpectAllBlocks(sRes, 0, 1, 8, -4);
  ExpectAllBlocks(sRes, 1, 0, -8, 4);
  EXPECT_EQ(0xF908u, sRes.uiMbType);
}

TEST_F(TemporalFixture, CoLocatedListOneAndIntra) {
  // Only list 1 in the co-located block: its list-1 snapshot names POC -4 -> index 0,
  // factor 171: (171 x 6 + 128) >> 8 = 1154 >> 8 = 4; (171 x -3 + 128) >> 8 = -385 >> 8 = -2.
  m_sCol.uiType[0] = 0x4008;
  m_sCol.SetAll(1, 0, 6, -3);
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectTemporalCore(Param(), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 4, -2);
  ExpectAllBlocks(sRes, 1, 0, -2, 1);
  // Intra co-located: reference 0, zero vectors.
  m_sCol.uiType[0] = 0x1;
  ASSERT_EQ(0, PredDirectTemporalCore(Param(), &sRes));
  ExpectAllBlocks(sRes, 0, 0, 0, 0);
  ExpectAllBlocks(sRes, 1, 0, 0, 0);
}

TEST_F(TemporalFixture, ReusedSnapshotPictureMapsToZero) {
  // The snapshot entry's picture now carries another POC (it was reused): index 0.
  m_sCol.SetAll(0, 0, 16, -8);
  m_sRefs[1].iPoc = 40;
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectTemporalCore(Param(), &sRes));
  // index 0 (factor 171): (171 x 16 + 128) >> 8 = 11, (171 x -8 + 128) >> 8 = -1240 >> 8 = -5
  ExpectAllBlocks(sRes, 0, 0, 11, -5);
  // A lost reference recorded in the error state also maps to 0.
  m_sRefs[1].iPoc = 0;
  TagDirectParam sParam = Param();
  sParam.bRefLost = true;
  ASSERT_EQ(0, PredDirectTemporalCore(sParam, &sRes));
  ExpectAllBlocks(sRes, 0, 0, 11, -5);
}

TEST_F(TemporalFixture, PerQuadrantWith8x8Inference) {
  m_sCol.uiType[0] = 0x40;
  m_sCol.SetAll(0, 0, 0, 0);
  m_sCol.Set(0, 3, 0, 16, -8);  // corner of quadrant 1 (raster 2, 3, 6, 7)
  TagDirectResult sRes;
  ASSERT_EQ(0, PredDirectTemporalCore(Param(), &sRes));
  EXPECT_EQ(0x5801u, sRes.uiSubMbType);
  for (int b = 0; b < 16; ++b) {
    const bool kbQ1 = b == 2 || b == 3 || b == 6 || b == 7;
    EXPECT_EQ(kbQ1 ? 8 : 0, sRes.iMv[0][b][0]) << b;
    EXPECT_EQ(kbQ1 ? -8 : 0, sRes.iMv[1][b][0]) << b;
  }
}

// ---------------- motion stores ----------------

TEST(MvPredStores, PartitionStoresCoverTheirBlocks) {
  uint32_t uiType[1] = {0};
  int16_t iPicMv[2][1][16][2];
  int8_t iPicRef[2][1][16];
  memset(iPicMv, 0, sizeof(iPicMv));
  memset(iPicRef, -1, sizeof(iPicRef));
  SPicture sPic;
  memset(&sPic, 0, sizeof(sPic));
  sPic.pMbType = uiType;
  for (int l = 0; l < 2; ++l) {
    sPic.pMv[l] = iPicMv[l];
    sPic.pRefIndex[l] = iPicRef[l];
  }
  int16_t iMv[LIST_A][kMvCacheSize][2];
  int8_t iRef[LIST_A][kMvCacheSize];
  memset(iMv, 0, sizeof(iMv));
  memset(iRef, kiRefNotAvail, sizeof(iRef));
  const int16_t kiA[2] = {3, 4}, kiB[2] = {-5, 6};
  UpdateP16x8MotionInfo(&sPic, 0, iMv, iRef, 1, 8, 2, kiA);  // lower half, list 1
  UpdateP8x16MotionInfo(&sPic, 0, iMv, iRef, 0, 4, 1, kiB);  // right half, list 0
  for (int r = 0; r < 16; ++r) {
    const bool kbLower = r >= 8, kbRight = (r & 3) >= 2;
    EXPECT_EQ(kbLower ? 2 : -1, iPicRef[1][0][r]) << r;
    EXPECT_EQ(kbLower ? 3 : 0, iPicMv[1][0][r][0]) << r;
    EXPECT_EQ(kbRight ? 1 : -1, iPicRef[0][0][r]) << r;
    EXPECT_EQ(kbRight ? 6 : 0, iPicMv[0][0][r][1]) << r;
    const int kiCache = 7 + (r >> 2) * 6 + (r & 3);
    EXPECT_EQ(kbLower ? 2 : kiRefNotAvail, iRef[1][kiCache]) << r;
    EXPECT_EQ(kbRight ? 1 : kiRefNotAvail, iRef[0][kiCache]) << r;
  }
  // Sub-partition 4x8 at decoding block 13 (raster 11, 15) and the 8x8 reference of quadrant 2.
  UpdateSubMbMotion(&sPic, 0, iMv, 0, 13, 1, 2, kiA);
  Update8x8RefIdx(&sPic, 0, iRef, 0, 8, 0);
  EXPECT_EQ(3, iPicMv[0][0][11][0]);
  EXPECT_EQ(3, iPicMv[0][0][15][0]);
  EXPECT_EQ(-5, iPicMv[0][0][14][0]);
  EXPECT_EQ(0, iPicRef[0][0][8]);
  EXPECT_EQ(0, iPicRef[0][0][13]);
  EXPECT_EQ(1, iPicRef[0][0][14]);
  EXPECT_EQ(0, iRef[0][25]);  // raster 12 -> cache 25
  // The quadrant copy reads back what the stores wrote.
  int16_t iMv2[LIST_A][kMvCacheSize][2];
  int8_t iRef2[LIST_A][kMvCacheSize];
  memset(iMv2, 0, sizeof(iMv2));
  memset(iRef2, kiRefNotAvail, sizeof(iRef2));
  QuelCopyMbQuadrantToCache(&sPic, 0, 3, iMv2, iRef2);
  EXPECT_EQ(2, iRef2[1][27]);  // raster 14
  EXPECT_EQ(3, iMv2[1][28][0]);
  EXPECT_EQ(kiRefNotAvail, iRef2[1][19]);  // quadrant 2 untouched
}

}  // namespace
