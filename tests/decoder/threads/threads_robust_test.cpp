// Zorvan. Licensed under the BSD 2-Clause licence.
// threads_robust_test.cpp: the damaged streams that found faults (a repeated slice, a refused slice
// header, three zero bytes after a slice, order counts near 2^31) decode to the same pictures with
// and without frame threads, and as ffmpeg where it decodes them without concealment
#include <stdint.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/threads_harness.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

struct RobustCase {
  const char* kpName;  ///< file in robust/ without ".264"
  int iErrorCon;
  int iPictures;       ///< pictures handed out (as ffmpeg where bFfmpegExact), -1 when not pinned
  bool bFfmpegExact;   ///< the pictures are ffmpeg's, byte for byte
  bool bSameOrder;     ///< 0, 1 and 3 threads give the same pictures in the same order (else the
                       ///< same pictures, in another order: pictures that share one order count)
};

void PrintTo(const RobustCase& c, std::ostream* os) {
  *os << c.kpName << "_conceal" << c.iErrorCon;
}

// Picture counts: ffmpeg's for the streams it decodes whole (20 and 21 pictures), and 19 of the 20
// pictures of the stream with one refused slice header once its B pictures are concealed instead of
// lost (ffmpeg also hands out 19).
const RobustCase kCases[] = {
    {"three_zero_bytes_end_nal", 0, 20, true, true},
    {"three_zero_bytes_end_nal", 7, 20, true, true},
    {"threads_dup_slice_frame_count", 0, 21, true, true},
    {"threads_dup_slice_frame_count", 7, 21, true, true},
    {"bad_first_mb_loses_b", 7, 19, false, true},
    {"bad_slice_four_slices", 7, 15, false, true},
    {"threads_race_small", 0, -1, false, true},
    {"threads_race_small", 7, -1, false, true},
    {"threads_race_frame_num", 0, -1, false, true},
    {"threads_race_frame_num", 7, -1, false, true},
    {"implicit_weight_poc_overflow", 0, -1, false, true},
    {"implicit_weight_poc_overflow", 7, -1, false, true},
    {"bad_first_mb_loses_b", 0, -1, false, true},
    {"threads_race_dup_p_slice", 0, -1, false, true},
    {"bad_slice_four_slices", 0, -1, false, true},
    {"poc_type1_offset_intmax", 0, -1, false, true},
    {"poc_type1_offset_intmax", 7, -1, false, true},
    {"threads_race_dup_p_slice", 7, -1, false, false},
};

std::string Describe(const Output& kOut) {
  std::ostringstream s;
  s << kOut.sFrameMd5.size() << " pictures, state 0x" << std::hex << kOut.iStates;
  return s.str();
}

class ThreadsRobust : public ::testing::TestWithParam<RobustCase> {};

TEST_P(ThreadsRobust, SamePicturesWithAndWithoutThreads) {
  ZORVAN_REQUIRE_SHARED();
  const RobustCase& c = GetParam();
  const std::string kPath = SharedDir() + "/robust/" + c.kpName + ".264";
  std::vector<uint8_t> sData;
  if (!ReadFile(kPath, &sData)) GTEST_SKIP() << kPath << " is absent";
  Output sNone;
  ASSERT_TRUE(DecodeStream(sData, 0, c.iErrorCon, &sNone, c.kpName));
  if (c.iPictures >= 0) EXPECT_EQ(sNone.sFrameMd5.size(), static_cast<size_t>(c.iPictures)) << Describe(sNone);
  for (int iThreads : {1, 3}) {
    Output sThreaded;
    ASSERT_TRUE(DecodeStream(sData, iThreads, c.iErrorCon, &sThreaded, c.kpName));
    EXPECT_EQ(sThreaded.iStates, sNone.iStates) << iThreads << " threads";
    if (c.bSameOrder) {
      EXPECT_EQ(sThreaded.sFrameMd5, sNone.sFrameMd5)
          << iThreads << " threads: " << Describe(sThreaded) << "; none: " << Describe(sNone);
    } else {
      // Three copies of one P picture share an order count: with threads they may leave in another
      // order among themselves (the README's first case), the pictures are the same.
      std::vector<std::string> sA = sThreaded.sFrameMd5, sB = sNone.sFrameMd5;
      std::sort(sA.begin(), sA.end());
      std::sort(sB.begin(), sB.end());
      EXPECT_EQ(sA, sB) << iThreads << " threads: " << Describe(sThreaded) << "; none: " << Describe(sNone);
    }
  }
  if (c.bFfmpegExact && HaveTool("ffmpeg")) {
    std::vector<uint8_t> sRaw;
    ASSERT_TRUE(FfmpegDecodeRaw(kPath, &sRaw));
    EXPECT_TRUE(sRaw == sNone.sAll) << "ffmpeg gave " << sRaw.size() << " bytes, we " << sNone.sAll.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ThreadsRobust, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RobustCase>& i) {
                           return std::string(i.param.kpName) + "_conceal" + std::to_string(i.param.iErrorCon);
                         });

}  // namespace
