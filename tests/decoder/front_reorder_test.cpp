// Zorvan. Licensed under the BSD 2-Clause licence.
// front_reorder_test.cpp: the output reorder stage driven with synthetic pictures
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "decoder/pic_reorder.h"

namespace {

using QuelDec::CPicReorder;
using QuelDec::IReorderPicturePool;
using QuelDec::ReorderPicture;

// Counts holds per picture; a release without a hold is a fault.
class FakePool : public IReorderPicturePool {
 public:
  void HoldPicture(void* pPicture, int32_t) override {
    ++m_holds[pPicture];
    ++m_totalHolds;
  }
  void ReleasePicture(void* pPicture, int32_t) override {
    auto it = m_holds.find(pPicture);
    if (it == m_holds.end() || it->second <= 0) {
      ++m_badReleases;
      return;
    }
    --it->second;
  }
  int Outstanding() const {
    int n = 0;
    for (const auto& kv : m_holds) n += kv.second;
    return n;
  }
  std::map<void*, int> m_holds;
  int m_totalHolds = 0;
  int m_badReleases = 0;
};

struct PicSpec {
  int iPoc;
  int iSeq;
  bool bB;
};

struct ReorderCase {
  const char* name;
  int iProfile;
  std::vector<PicSpec> pics;
  std::vector<int> perCall;  // picture id handed out by each decoding call, -1 for none
  std::vector<int> flushed;  // ids handed out by the flush steps after the end of the stream
  int iDepth = -1;           // reorder depth the stream declares; -1 unknown
};

void PrintTo(const ReorderCase& c, std::ostream* os) {
  *os << c.name;
}

// Each picture is identified by its id, carried in the output time stamp and the plane pointers.
unsigned char g_planes[64][3];

class ReorderStage : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderStage, HandsPicturesOutInTheExpectedOrder) {
  const ReorderCase& c = GetParam();
  CPicReorder reorder;
  FakePool pool;
  std::vector<int> perCall;
  for (size_t i = 0; i < c.pics.size(); ++i) {
    SBufferInfo info = {};
    info.iFrameReady = 1;
    info.uiOutputTimeStamp = i;
    for (int p = 0; p < 3; ++p) info.pPlanes[p] = &g_planes[i][p];
    unsigned char* dst[3] = {info.pPlanes[0], info.pPlanes[1], info.pPlanes[2]};
    ReorderPicture pic = {};
    pic.iPoc = c.pics[i].iPoc;
    pic.iSequenceNo = c.pics[i].iSeq;
    pic.uiDecodeOrder = static_cast<uint32_t>(i + 1);
    pic.iPicBufIndex = static_cast<int>(i);
    pic.pPicture = &g_planes[i];
    pic.iProfileIdc = c.iProfile;
    pic.bBSlice = c.pics[i].bB;
    pic.iReorderDepth = c.iDepth;
    reorder.ReorderPicturesInDisplay(true, pic, dst, &info, &pool);
    if (info.iFrameReady == 1) {
      const int id = static_cast<int>(info.uiOutputTimeStamp);
      perCall.push_back(id);
      EXPECT_EQ(dst[0], &g_planes[id][0]) << "call " << i;
      EXPECT_EQ(info.pPlanes[2], &g_planes[id][2]) << "call " << i;
    } else {
      perCall.push_back(-1);
    }
  }
  EXPECT_EQ(perCall, c.perCall);

  std::vector<int> flushed;
  for (int guard = 0; guard < 40 && reorder.BufferedCount() > 0; ++guard) {
    SBufferInfo info = {};
    unsigned char* dst[3] = {};
    ASSERT_TRUE(reorder.FlushOne(dst, &info, &pool));
    ASSERT_EQ(info.iFrameReady, 1);
    flushed.push_back(static_cast<int>(info.uiOutputTimeStamp));
    EXPECT_EQ(dst[1], &g_planes[flushed.back()][1]);
  }
  EXPECT_EQ(flushed, c.flushed);
  SBufferInfo info = {};
  unsigned char* dst[3] = {};
  EXPECT_FALSE(reorder.FlushOne(dst, &info, &pool));
  EXPECT_EQ(info.iFrameReady, 0);
  EXPECT_EQ(pool.Outstanding(), 0);
  EXPECT_EQ(pool.m_badReleases, 0);
}

std::vector<PicSpec> DecreasingPocs(int n) {
  std::vector<PicSpec> v;
  for (int i = 0; i < n; ++i) v.push_back({100 - i, 0, true});
  return v;
}

const ReorderCase kReorderCases[] = {
    // Baseline: out at once, in decoding order, whatever the POC.
    {"baseline_pass_through", 66, {{0, 0, false}, {4, 0, false}, {2, 0, false}, {6, 0, false}}, {0, 1, 2, 3}, {}},
    {"scalable_baseline_pass_through", 83, {{0, 0, false}, {2, 0, false}}, {0, 1}, {}},
    // Main without B: the first is held, each later one releases the previous, the last comes from the flush.
    {"main_without_b_decoding_order",
     77,
     {{0, 0, false}, {2, 0, false}, {4, 0, false}, {6, 0, false}},
     {-1, 0, 1, 2},
     {3}},
    // High with a B pyramid (x264's POC steps of 2): display order 0, 2, 4, ..., 16.
    {"high_b_pyramid_poc_order",
     100,
     {{0, 0, false},
      {8, 0, false},
      {4, 0, true},
      {2, 0, true},
      {6, 0, true},
      {16, 0, false},
      {12, 0, true},
      {10, 0, true},
      {14, 0, true}},
     {-1, 0, -1, -1, 3, 2, 4, 1, 7},
     {6, 8, 5}},
    // POC exactly one above the last released one leaves at once.
    {"poc_plus_one_released_at_once", 100, {{0, 0, false}, {2, 0, false}, {1, 0, true}}, {-1, 0, 2}, {1}},
    // A new sequence (IDR) drains the older sequence first, even at higher POCs.
    {"new_sequence_releases_older_first",
     100,
     {{0, 0, false}, {8, 0, false}, {4, 0, true}, {0, 1, false}, {4, 1, false}},
     {-1, 0, -1, 2, 1},
     {3, 4}},
    // The first B picture after two P pictures (POC step 1): with the declared depth of 2 nothing leaves
    // early, so the P picture at POC 2 waits for the B picture at POC 1.
    {"depth_2_b_after_two_p",
     100,
     {{0, 0, false},
      {2, 0, false},
      {4, 0, false},
      {1, 0, true},
      {6, 0, false},
      {3, 0, true},
      {8, 0, false},
      {5, 0, true}},
     {-1, -1, 0, 3, 1, 5, 2, 7},
     {4, 6},
     2},
    // A depth of 0 (no reordering declared) keeps the one-picture hold of a stream without B slices.
    {"depth_0_main_without_b", 77, {{0, 0, false}, {2, 0, false}, {4, 0, false}}, {-1, 0, 1}, {2}, 0},
    // With a depth of 3 a B pyramid waits until four pictures are held, then leaves in POC order.
    {"depth_3_b_pyramid",
     100,
     {{0, 0, false}, {8, 0, false}, {4, 0, true}, {2, 0, true}, {6, 0, true}, {16, 0, false}, {12, 0, true}},
     {-1, -1, -1, 0, 3, 2, 4},
     {1, 6, 5},
     3},
    // Sixteen pictures waiting with none ready: the seventeenth is handed out directly.
    {"seventeenth_handed_out_directly",
     100,
     DecreasingPocs(17),
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 16},
     {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
};

INSTANTIATE_TEST_SUITE_P(Front, ReorderStage, ::testing::ValuesIn(kReorderCases),
                         [](const ::testing::TestParamInfo<ReorderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReorderStageHolds, EveryWaitingPictureIsHeldOnceAndDropAllReleasesThem) {
  CPicReorder reorder;
  FakePool pool;
  for (int i = 0; i < 5; ++i) {
    SBufferInfo info = {};
    info.iFrameReady = 1;
    ReorderPicture pic = {};
    pic.iPoc = 100 - i;
    pic.uiDecodeOrder = static_cast<uint32_t>(i + 1);
    pic.pPicture = &g_planes[i];
    pic.iProfileIdc = 100;
    pic.bBSlice = true;
    unsigned char* dst[3] = {};
    reorder.ReorderPicturesInDisplay(true, pic, dst, &info, &pool);
  }
  EXPECT_EQ(reorder.BufferedCount(), 5);
  EXPECT_EQ(pool.m_totalHolds, 5);
  EXPECT_EQ(pool.Outstanding(), 5);
  reorder.DropAll(&pool);
  EXPECT_EQ(reorder.BufferedCount(), 0);
  EXPECT_EQ(pool.Outstanding(), 0);
  EXPECT_EQ(pool.m_badReleases, 0);
}

TEST(ReorderStageHolds, NothingHappensWithoutAnActiveSequenceParameterSetOrAPicture) {
  CPicReorder reorder;
  FakePool pool;
  SBufferInfo info = {};
  info.iFrameReady = 1;
  ReorderPicture pic = {};
  pic.iProfileIdc = 100;
  unsigned char* dst[3] = {};
  reorder.ReorderPicturesInDisplay(false, pic, dst, &info, &pool);
  EXPECT_EQ(info.iFrameReady, 1);
  EXPECT_EQ(reorder.BufferedCount(), 0);
  info.iFrameReady = 0;
  reorder.ReorderPicturesInDisplay(true, pic, dst, &info, &pool);
  EXPECT_EQ(reorder.BufferedCount(), 0);
  EXPECT_EQ(reorder.BufferingReadyPicture(pic, &info, &pool, true), -1);
}

TEST(ReorderStageHolds, PartialResetKeepsSequenceNumbersAndClearsBFlag) {
  CPicReorder reorder;
  FakePool pool;
  for (int i = 0; i < 3; ++i) {
    SBufferInfo info = {};
    info.iFrameReady = 1;
    ReorderPicture pic = {};
    pic.iPoc = 10 - i;
    pic.iSequenceNo = 7;
    pic.uiDecodeOrder = static_cast<uint32_t>(i + 1);
    pic.iProfileIdc = 100;
    pic.bBSlice = true;
    unsigned char* dst[3] = {};
    reorder.ReorderPicturesInDisplay(true, pic, dst, &info, &pool);
  }
  EXPECT_TRUE(reorder.State().bHasBSlice);
  SBufferInfo out = {};
  ASSERT_TRUE(reorder.FlushOne(nullptr, &out, &pool));
  EXPECT_EQ(reorder.State().iLastOutSequenceNo, 7);
  reorder.Reset(false);
  EXPECT_EQ(reorder.BufferedCount(), 0);
  EXPECT_FALSE(reorder.State().bHasBSlice);
  EXPECT_EQ(reorder.State().iLastOutPoc, QuelDec::kReorderEmptyPoc);
  EXPECT_EQ(reorder.State().iLastOutSequenceNo, 7);
  for (int i = 0; i < QuelDec::kReorderListSize; ++i) EXPECT_EQ(reorder.Entry(i).iPoc, QuelDec::kReorderEmptyPoc);
}

}  // namespace
