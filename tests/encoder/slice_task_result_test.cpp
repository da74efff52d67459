// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_task_result_test.cpp: a picture coded by several tasks reports the most severe of their codes, never a
// combination of them
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <string.h>

#include "common/quelCodecTrace.h"
#include "encoder/encoder_context.h"
#include "encoder/slice_task.h"
#include "encoder/slice_threading.h"

namespace {

using namespace QuelEnc;

struct SeverityCase {
  const char* kpName;
  std::vector<int32_t> sCodes;  ///< in the order the tasks finish
  int32_t iExpected;
};

// Codes that release the context (1 no memory, 32 and 64 overflow) win over the one forcing an IDR (8), which wins
// over the codes reported as success (16, 4, 2). ORing would give 65 or 96, codes no caller maps.
const SeverityCase kCases[] = {
    {"all_succeed", {0, 0, 0, 0}, 0},
    {"no_memory_beats_vlc_overflow", {64, 1}, ENC_RESULT_NO_MEMORY},
    {"no_memory_first_stays", {1, 64, 32}, ENC_RESULT_NO_MEMORY},
    {"mem_overflow_beats_vlc_overflow", {64, 32, 0}, ENC_RESULT_MEM_OVERFLOW},
    {"overflow_beats_corrected", {8, 64}, ENC_RESULT_VLC_OVERFLOW},
    {"corrected_beats_unexpected", {4, 8, 4}, ENC_RESULT_CORRECTED},
    {"unexpected_beats_unsupported", {2, 4}, ENC_RESULT_UNEXPECTED},
    {"one_failure_among_successes", {0, 0, 4, 0}, ENC_RESULT_UNEXPECTED},
    {"unknown_code_still_fails", {0, 3}, 3},
};

class TaskResults : public ::testing::TestWithParam<SeverityCase> {};

TEST_P(TaskResults, KeepTheMostSevereCode) {
  int32_t iKept = 0;
  for (int32_t iCode : GetParam().sCodes) iKept = MoreSevereEncResult(iKept, iCode);
  EXPECT_EQ(iKept, GetParam().iExpected);
}

INSTANTIATE_TEST_SUITE_P(SliceTasks, TaskResults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SeverityCase>& i) { return std::string(i.param.kpName); });

// A task that cannot take a thread slot codes nothing, but its code reaches the picture (and does not hide a more
// severe one already there).
TEST(SliceTasks, FailedSetUpReportsItsCode) {
  TagQuelEncCtx sCtx;
  memset(&sCtx, 0, sizeof(sCtx));  // no thread resources: no slot can be taken
  quelCodecTrace trace;
  trace.SetTraceLevel(LOG_LEVEL_QUIET);
  sCtx.sLogCtx = trace.sLogCtx;
  CQuelSliceEncodingTask task(nullptr, &sCtx, 0);
  EXPECT_EQ(task.Execute(), ENC_RESULT_UNEXPECTED);
  EXPECT_EQ(sCtx.iCodingError, ENC_RESULT_UNEXPECTED);
  sCtx.iCodingError = ENC_RESULT_VLC_OVERFLOW;
  CQuelLoadBalancingSlicingEncodingTask timed(nullptr, &sCtx, 1);
  EXPECT_EQ(timed.Execute(), ENC_RESULT_UNEXPECTED);
  EXPECT_EQ(sCtx.iCodingError, ENC_RESULT_VLC_OVERFLOW);
}

}  // namespace
