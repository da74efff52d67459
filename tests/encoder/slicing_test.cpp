// Zorvan. Licensed under the BSD 2-Clause licence.
// slicing_test.cpp: slice segmentation of a layer, neighbour availability across slices, size-limited partitions,
// frame counters and the memory budgets of a context, against values worked out by hand from the H.264 rules
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "common/memory_align.h"
#include "common/quelCodecTrace.h"
#include "encoder/encoder_context.h"
#include "encoder/encoder_ext.h"
#include "encoder/slicing.h"

using namespace QuelEnc;

namespace {

// A layer record with its macroblocks and segmentation for one slice argument.
struct Layer {
  QuelCommon::CMemoryAlign sMa{16};
  TagDqLayer sDq;
  std::vector<TagMB> sMbs;
  Layer(int iMbW, int iMbH, SSliceArgument sArg) {
    memset(&sDq, 0, sizeof(sDq));
    sDq.iMbWidth = static_cast<int16_t>(iMbW);
    sDq.iMbHeight = static_cast<int16_t>(iMbH);
    sDq.iMbNumInFrame = iMbW * iMbH;
    sMbs.resize(iMbW * iMbH);
    memset(sMbs.data(), 0, sizeof(TagMB) * sMbs.size());
    for (int i = 0; i < iMbW * iMbH; ++i) {
      sMbs[i].iMbXY = i;
      sMbs[i].iMbX = static_cast<int16_t>(i % iMbW);
      sMbs[i].iMbY = static_cast<int16_t>(i / iMbW);
    }
    sDq.sMbDataP = sMbs.data();
    m_iRet = InitSlicePEncCtx(&sDq, &sMa, false, iMbW, iMbH, &sArg, nullptr);
  }
  ~Layer() { UninitSlicePEncCtx(&sDq, &sMa); }
  // Slices as runs of macroblocks walked with QuelGetNextMbOfSlice from every slice start.
  std::vector<int> SliceLengths() const {
    std::vector<int> v;
    int i = 0;
    while (i < sDq.iMbNumInFrame) {
      int n = 1, j = i;
      while ((j = QuelGetNextMbOfSlice(&sDq, j)) != -1) ++n;
      v.push_back(n);
      i += n;
    }
    return v;
  }
  int m_iRet;
};

SSliceArgument Arg(int iMode, int iNum, std::vector<unsigned> sCounts = {}, unsigned uiSize = 1500) {
  SSliceArgument a;
  memset(&a, 0, sizeof(a));
  a.uiSliceMode = iMode;
  a.uiSliceNum = iNum;
  for (size_t i = 0; i < sCounts.size(); ++i) a.uiSliceMbNum[i] = sCounts[i];
  a.uiSliceSizeConstraint = uiSize;
  return a;
}

struct SegmentationCase {
  const char* kpName;
  int iMbW, iMbH;
  SSliceArgument sArg;
  std::vector<int> sLengths;  // macroblocks per slice, worked out by hand
};

class SliceSegmentation : public ::testing::TestWithParam<SegmentationCase> {};

TEST_P(SliceSegmentation, SlicesWalkTheirMacroblocks) {
  const SegmentationCase& c = GetParam();
  Layer l(c.iMbW, c.iMbH, c.sArg);
  ASSERT_EQ(l.m_iRet, 0);
  EXPECT_EQ(l.SliceLengths(), c.sLengths);
  EXPECT_EQ(QuelMbToSliceIdc(&l.sDq, -1), 0xFFFF);
  EXPECT_EQ(QuelMbToSliceIdc(&l.sDq, c.iMbW * c.iMbH), 0xFFFF);
  EXPECT_EQ(QuelGetNextMbOfSlice(&l.sDq, c.iMbW * c.iMbH - 1), -1);
}

const SegmentationCase kSegmentations[] = {
    {"single_11x9", 11, 9, Arg(SM_SINGLE_SLICE, 1), {99}},
    {"raster_rows_11x9", 11, 9, Arg(SM_RASTER_SLICE, 9), {11, 11, 11, 11, 11, 11, 11, 11, 11}},
    {"raster_counts_11x9", 11, 9, Arg(SM_RASTER_SLICE, 3, {30, 50, 19}), {30, 50, 19}},
    {"fixed_4_of_11x9", 11, 9, Arg(SM_FIXEDSLCNUM_SLICE, 4, {25, 25, 25, 24}), {25, 25, 25, 24}},
    {"size_limited_starts_as_one", 11, 9, Arg(SM_SIZELIMITED_SLICE, 0, {}, 1200), {99}},
};

INSTANTIATE_TEST_SUITE_P(Encoder, SliceSegmentation, ::testing::ValuesIn(kSegmentations),
                         [](const ::testing::TestParamInfo<SegmentationCase>& i) { return i.param.kpName; });

TEST(SliceSegmentation, BadArgumentsFail) {
  EXPECT_NE(Layer(4, 4, Arg(7, 1)).m_iRet, 0) << "unknown mode";
  EXPECT_NE(Layer(4, 4, Arg(SM_SIZELIMITED_SLICE, 0, {}, 0)).m_iRet, 0) << "size limit 0";
  EXPECT_EQ(GetInitialSliceNum(nullptr), -1);
  SSliceArgument a = Arg(SM_SIZELIMITED_SLICE, 2);
  EXPECT_EQ(GetInitialSliceNum(&a), 35);
  a = Arg(SM_FIXEDSLCNUM_SLICE, 4);
  EXPECT_EQ(GetInitialSliceNum(&a), 4);
}

// Neighbour bits (left 1, top 2, top-right 4, top-left 8) of a 4x3 layer cut after macroblock 5 (slices 0..5 and
// 6..11): a neighbour in the other slice, or outside the picture, is never available.
TEST(MbNeighbor, NeverPointsIntoAnotherSlice) {
  Layer l(4, 3, Arg(SM_RASTER_SLICE, 2, {6, 6}));
  ASSERT_EQ(l.m_iRet, 0);
  const uint8_t kExpected[12] = {0, 1, 1, 1, 2 | 4, 1 | 2 | 4 | 8, 0, 1, 0, 1 | 4, 1 | 2 | 4, 1 | 2 | 8};
  for (int i = 0; i < 12; ++i) {
    UpdateMbNeighbor(&l.sDq, &l.sMbs[i], 4, QuelMbToSliceIdc(&l.sDq, i));
    EXPECT_EQ(l.sMbs[i].uiNeighborAvail, kExpected[i]) << "macroblock " << i;
    EXPECT_EQ(l.sMbs[i].uiSliceIdc, i < 6 ? 0 : 1);
  }
}

// A context around one layer for the per-picture partitioning.
struct PartitionCtx {
  TagQuelEncCtx sCtx;
  PartitionCtx(Layer* pLayer) {
    memset(&sCtx, 0, sizeof(sCtx));
    sCtx.pCurDqLayer = &pLayer->sDq;
    sCtx.eSliceType = P_SLICE;
  }
};

TEST(SizeLimitedPartitions, FourThreadsSplitTheMacroblocks) {
  Layer l(11, 9, Arg(SM_SIZELIMITED_SLICE, 0, {}, 1200));
  ASSERT_EQ(l.m_iRet, 0);
  PartitionCtx c(&l);
  QuelInitCurrentDlayerMltslc(&c.sCtx, 4);
  EXPECT_EQ(GetCurrentSliceNum(&l.sDq), 4);
  const int kFirst[4] = {0, 24, 48, 72}, kEnd[4] = {23, 47, 71, 98};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(l.sDq.iFirstMbIdxOfPartition[p], kFirst[p]);
    EXPECT_EQ(l.sDq.iEndMbInPartition[p], kEnd[p]);
  }
  EXPECT_EQ(l.SliceLengths(), (std::vector<int>{24, 24, 24, 27}));
  EXPECT_EQ(l.sMbs[24].uiNeighborAvail & LEFT_MB_POS, 0) << "partition 1 starts a slice";
  EXPECT_EQ(l.sMbs[25].uiNeighborAvail & TOP_MB_POS, 0) << "its top neighbour (14) is in partition 0";
}

TEST(SizeLimitedPartitions, TooFewMacroblocksMakeOnePartition) {
  Layer l(7, 1, Arg(SM_SIZELIMITED_SLICE, 0, {}, 1200));
  ASSERT_EQ(l.m_iRet, 0);
  PartitionCtx c(&l);
  QuelInitCurrentDlayerMltslc(&c.sCtx, 4);
  EXPECT_EQ(GetCurrentSliceNum(&l.sDq), 1);
  EXPECT_EQ(l.sDq.iEndMbInPartition[0], 6);
}

// A context built by the encoder for one 640x480 layer.
struct Context {
  quelCodecTrace sTrace;
  TagQuelEncCtx* pCtx = nullptr;
  explicit Context(int iTemporalLayers = 1) {
    sTrace.SetTraceLevel(LOG_LEVEL_QUIET);
    TagQuelSvcCodingParam p;
    TagEncParamExt e;
    TagQuelSvcCodingParam::FillDefault(e);
    e.iPicWidth = e.sSpatialLayers[0].iVideoWidth = 640;
    e.iPicHeight = e.sSpatialLayers[0].iVideoHeight = 480;
    e.iRCMode = RC_DISABLED_MODE;
    e.iTemporalLayerNum = iTemporalLayers;
    e.fMaxFrameRate = e.sSpatialLayers[0].fFrameRate = 30.0f;
    EXPECT_EQ(p.ParamTranscode(e), 0);
    EXPECT_EQ(QuelInitEncoderExt(&pCtx, &p, &sTrace.sLogCtx, nullptr), 0);
  }
  ~Context() { QuelUninitEncoderExt(&pCtx); }
};

TEST(EncoderBudget, LayerBudgetAndRoomForEmulationPrevention) {
  Context c;
  ASSERT_NE(c.pCtx, nullptr);
  // 640 x 480 x 3 / 2 + 803 = 461603, rounded down to a multiple of 4.
  EXPECT_EQ(c.pCtx->iLayerBudget[0], 461600);
  // Every RBSP byte may grow by half through emulation prevention (00 00 0x -> 00 00 03 0x).
  EXPECT_GE(static_cast<int64_t>(c.pCtx->iFrameBsSize), static_cast<int64_t>(c.pCtx->pOut->uiSize) * 3 / 2);
}

TEST(FrameCounters, FrameNumAndPocAfterAnIdr) {
  Context c;
  ASSERT_NE(c.pCtx, nullptr);
  const TagDLayerParam& d = c.pCtx->pSvcParam->sDLayers[0];
  InitFrameCoding(c.pCtx, videoFrameTypeIDR, 0);
  EXPECT_EQ(c.pCtx->eLayerNalType, 5);
  EXPECT_EQ(c.pCtx->eLayerNalRefIdc, 3);
  c.pCtx->eLastNalPriority[0] = 3;
  InitFrameCoding(c.pCtx, videoFrameTypeInter, 0);
  c.pCtx->eLastNalPriority[0] = 2;
  InitFrameCoding(c.pCtx, videoFrameTypeInter, 0);
  EXPECT_EQ(d.iFrameNum, 2);
  EXPECT_EQ(d.iPicOrderCnt, 4);
  EXPECT_EQ(d.iFrameIndex, 2);
  // After a picture that is not a reference, frame_num stays.
  c.pCtx->eLastNalPriority[0] = 0;
  InitFrameCoding(c.pCtx, videoFrameTypeInter, 0);
  EXPECT_EQ(d.iFrameNum, 2);
  EXPECT_EQ(d.iPicOrderCnt, 6);
}

TEST(FrameCounters, FrameNumAndPocWrap) {
  Context c;
  ASSERT_NE(c.pCtx, nullptr);
  TagDLayerParam& d = c.pCtx->pSvcParam->sDLayers[0];
  InitFrameCoding(c.pCtx, videoFrameTypeIDR, 0);
  d.iFrameNum = 32767;
  d.iPicOrderCnt = 65534;
  c.pCtx->eLastNalPriority[0] = 3;
  InitFrameCoding(c.pCtx, videoFrameTypeInter, 0);
  EXPECT_EQ(d.iFrameNum, 0);
  EXPECT_EQ(d.iPicOrderCnt, 0);
  c.pCtx->eLastNalPriority[0] = 3;
  LoadBackFrameNum(c.pCtx, 0);
  EXPECT_EQ(d.iFrameNum, 32767);
}

// Size-limited slices coded by two threads: partition 0 made slices 0, 2, 4 and partition 1 slices 1, 3. In slice
// order they are 0, 1, 2 (partition 0) and 3, 4 (partition 1), and are appended in that order.
TEST(ThreadedSlices, ReorderedIntoSliceOrderAndAppended) {
  TagSlice sSlot0[4], sSlot1[4];
  memset(sSlot0, 0, sizeof(sSlot0));
  memset(sSlot1, 0, sizeof(sSlot1));
  const int kIdx0[4] = {0, 2, 4, -1}, kIdx1[4] = {1, 3, -1, -1};
  uint8_t uiBytes[5][3];
  for (int k = 0; k < 4; ++k) {
    sSlot0[k].iSliceIdx = kIdx0[k];
    sSlot1[k].iSliceIdx = kIdx1[k];
  }
  TagSlice* pByOldIdx[5] = {&sSlot0[0], &sSlot1[0], &sSlot0[1], &sSlot1[1], &sSlot0[2]};
  for (int i = 0; i < 5; ++i) {
    TagQuelSliceBs& b = pByOldIdx[i]->sSliceBs;
    for (int j = 0; j < 3; ++j) uiBytes[i][j] = static_cast<uint8_t>(10 * i + j);
    b.pBs = uiBytes[i];
    b.uiBsPos = i == 3 ? 0 : 3;  // old slice 3 (new 4) holds no output
    b.iNalIndex = 1;
    b.iNalLen[0] = 3;
  }
  TagSlice* pList[8] = {};
  TagDqLayer sDq;
  memset(&sDq, 0, sizeof(sDq));
  sDq.ppSliceInLayer = pList;
  sDq.iMaxSliceNum = 8;
  sDq.sSliceEncCtx.iSlicesInPicture = 5;
  sDq.iSliceNumOfPartition[0] = 3;
  sDq.iSliceNumOfPartition[1] = 2;
  sDq.sSliceBufferInfo[0] = {sSlot0, 4, 3};
  sDq.sSliceBufferInfo[1] = {sSlot1, 4, 2};
  TagQuelEncCtx sCtx;
  memset(&sCtx, 0, sizeof(sCtx));
  sCtx.pCurDqLayer = &sDq;
  ASSERT_EQ(ReOrderSliceInLayer(&sCtx, SM_SIZELIMITED_SLICE, 2), 0);
  TagSlice* kExpected[5] = {&sSlot0[0], &sSlot0[1], &sSlot0[2], &sSlot1[0], &sSlot1[1]};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pList[i], kExpected[i]) << i;
    EXPECT_EQ(pList[i]->iSliceIdx, i);
  }
  for (int i = 5; i < 8; ++i) EXPECT_EQ(pList[i]->iSliceIdx, -1) << "unused records follow the used ones";

  uint8_t uiFrame[64];
  int32_t iNalLen[8] = {};
  SQuelEncoderOutput sOut;
  memset(&sOut, 0, sizeof(sOut));
  sOut.pNalLen = iNalLen;
  sOut.iCountNals = 8;
  sCtx.pOut = &sOut;
  sCtx.pFrameBs = uiFrame;
  sCtx.iFrameBsSize = sizeof(uiFrame);
  SLayerBSInfo sLayer;
  memset(&sLayer, 0, sizeof(sLayer));
  sLayer.pNalLengths = iNalLen;
  ASSERT_EQ(AppendSliceToFrameBs(&sCtx, &sLayer, 5), 12);
  EXPECT_EQ(sLayer.iNalCount, 4);
  EXPECT_EQ(sCtx.iPosBsBuffer, 12);
  // New order 0, 1, 2, 3 = old slices 0, 2, 4, 1; old slice 3 is empty.
  const uint8_t kFirstBytes[4] = {0, 20, 40, 10};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uiFrame[3 * i], kFirstBytes[i]) << i;

  sCtx.iFrameBsSize = 20;
  sCtx.iPosBsBuffer = 10;
  EXPECT_EQ(AppendSliceToFrameBs(&sCtx, &sLayer, 5), -1) << "no room: nothing is copied";
  EXPECT_EQ(sCtx.iPosBsBuffer, 10);
}

TEST(EncoderRelease, NullContextIsIgnored) {
  TagQuelEncCtx* pCtx = nullptr;
  QuelUninitEncoderExt(&pCtx);
  QuelUninitEncoderExt(nullptr);
  FreeMemorySvc(&pCtx);
  EXPECT_EQ(pCtx, nullptr);
}

}  // namespace
