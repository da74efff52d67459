// Zorvan. Licensed under the BSD 2-Clause licence.
// status_test.cpp: the internal status type and the return-if-error helper
#include <gtest/gtest.h>

#include <type_traits>

#include "common/status.h"

namespace {

using QuelCommon::QuelStatus;

int g_iCalls = 0;

QuelStatus Step(int32_t iCode) {
  ++g_iCalls;
  return iCode;
}

// Runs three steps; stops at the first failing one.
int32_t ThreeSteps(int32_t a, int32_t b, int32_t c) {
  QUEL_RETURN_IF_ERROR(Step(a));
  QUEL_RETURN_IF_ERROR(Step(b));
  QUEL_RETURN_IF_ERROR(Step(c));
  return 0;
}

struct StepCase {
  const char* name;
  int32_t a, b, c;
  int32_t iResult;
  int iCalls;
};

class StatusReturnIfError : public ::testing::TestWithParam<StepCase> {};

TEST_P(StatusReturnIfError, StopsAtTheFirstErrorAndEvaluatesEachStepOnce) {
  const StepCase& c = GetParam();
  g_iCalls = 0;
  EXPECT_EQ(ThreeSteps(c.a, c.b, c.c), c.iResult);
  EXPECT_EQ(g_iCalls, c.iCalls);
}

const StepCase kSteps[] = {
    {"all_succeed", 0, 0, 0, 0, 3},
    {"first_fails", 11, 0, 0, 11, 1},
    {"second_fails", 0, 0x70414, 12, 0x70414, 2},
    {"last_fails", 0, 0, -1, -1, 3},
};

INSTANTIATE_TEST_SUITE_P(Common, StatusReturnIfError, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST(Status, CarriesItsCodeBothWays) {
  constexpr QuelStatus kOk;
  static_assert(kOk.Ok() && kOk.Code() == 0, "a default status is success");
  const QuelStatus kErr = 12;
  EXPECT_FALSE(kErr.Ok());
  const int32_t kCode = kErr;
  EXPECT_EQ(kCode, 12);
  static_assert(std::is_trivially_copyable<QuelStatus>::value, "returned in a register like the plain code");
}

}  // namespace
