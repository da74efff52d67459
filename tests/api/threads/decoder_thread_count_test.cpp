// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_thread_count_test.cpp: the decoder's frame-thread count option against the processor count and parse-only
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "decoder/quelDecoderExt.h"
#include "zorvan/zorvan_decoder.h"

namespace {

struct ThreadCase {
  const char* name;
  int iCpus;
  int iRequested;
  int iExpected;
};

void PrintTo(const ThreadCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderThreadCount : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(DecoderThreadCount, IsCappedByProcessorsAndThree) {
  const ThreadCase& c = GetParam();
  QuelDec::CQuelDecoder dec;
  dec.SetCpuCountForTest(c.iCpus);
  int v = c.iRequested;
  EXPECT_EQ(dec.SetOption(DECODER_OPTION_THREAD_COUNT, &v), 0);
  int got = -1;
  EXPECT_EQ(dec.GetOption(DECODER_OPTION_THREAD_COUNT, &got), 0);
  EXPECT_EQ(got, c.iExpected);
  EXPECT_EQ(dec.CtxCount(), c.iExpected > 1 ? c.iExpected : 1);
}

const ThreadCase kThreadCases[] = {
    {"eight_on_four_cpus", 4, 8, 3}, {"eight_on_two_cpus", 2, 8, 2}, {"one", 4, 1, 1}, {"zero", 4, 0, 0},
    {"negative", 4, -3, 0},          {"two_on_one_cpu", 1, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Api, DecoderThreadCount, ::testing::ValuesIn(kThreadCases),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

TEST(DecoderThreadCount, ParseOnlyInitializeDropsTheThreads) {
  QuelDec::CQuelDecoder dec;
  dec.SetCpuCountForTest(4);
  int two = 2;
  ASSERT_EQ(dec.SetOption(DECODER_OPTION_THREAD_COUNT, &two), 0);
  SDecodingParam p = {};
  p.bParseOnly = true;
  ASSERT_EQ(dec.Initialize(&p), 0);
  int got = -1;
  EXPECT_EQ(dec.GetOption(DECODER_OPTION_THREAD_COUNT, &got), 0);
  EXPECT_EQ(got, 0);
}

}  // namespace
