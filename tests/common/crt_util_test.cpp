// Zorvan. Licensed under the BSD 2-Clause licence.
// crt_util_test.cpp: bounded copies and appends, including the zero-size buffer
#include <string.h>

#include <gtest/gtest.h>

#include "common/crt_util.h"

namespace {

struct BoundedCase {
  const char* kpName;
  const char* kpStart;  ///< initial contents of the destination (for the append)
  const char* kpSrc;
  size_t iSize;         ///< the size handed to the function (the buffer is larger)
  const char* kpCopy;   ///< expected after QuelStrncpy
  const char* kpAppend; ///< expected after QuelStrcat onto kpStart
};

const BoundedCase kCases[] = {
    {"fits", "ab", "cd", 8, "cd", "abcd"},
    {"exact_fit", "ab", "cdefg", 8, "cdefg", "abcdefg"},
    {"cut_at_size_minus_one", "ab", "cdefghij", 8, "cdefghi", "abcdefg"},
    {"size_one_keeps_only_the_terminator", "", "xyz", 1, "", ""},
    {"full_destination_stays", "abcdefg", "xy", 8, "xy", "abcdefg"},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const BoundedCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class Bounded : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(Bounded, CopyAndAppendStayInsideTheSizeAndTerminate) {
  const BoundedCase& c = GetParam();
  char buf[32];
  memset(buf, '#', sizeof(buf));
  QuelStrncpy(buf, c.iSize, c.kpSrc);
  EXPECT_STREQ(buf, c.kpCopy);
  for (size_t i = c.iSize; i < sizeof(buf); i++) EXPECT_EQ(buf[i], '#') << "byte " << i << " written";

  memset(buf, '#', sizeof(buf));
  memcpy(buf, c.kpStart, strlen(c.kpStart) + 1);
  QuelStrcat(buf, c.iSize, c.kpSrc);
  EXPECT_STREQ(buf, c.kpAppend);
  for (size_t i = c.iSize < strlen(c.kpStart) + 1 ? strlen(c.kpStart) + 1 : c.iSize; i < sizeof(buf); i++)
    EXPECT_EQ(buf[i], '#') << "byte " << i << " written";
}

INSTANTIATE_TEST_SUITE_P(Cases, Bounded, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoundedCase>& i) { return std::string(i.param.kpName); });

TEST(Bounded, ZeroSizeWritesNothing) {
  char guard[4] = {'x', 'y', 'z', 'w'};
  QuelStrncpy(guard + 2, 0, "abc");
  QuelStrcat(guard + 2, 0, "abc");
  EXPECT_EQ(guard[0], 'x');
  EXPECT_EQ(guard[1], 'y');  // the byte before the buffer is untouched
  EXPECT_EQ(guard[2], 'z');
  EXPECT_EQ(guard[3], 'w');
}

TEST(Bounded, AppendToUnterminatedBufferTerminatesIt) {
  char buf[8];
  memset(buf, 'a', sizeof(buf));
  QuelStrcat(buf, sizeof(buf), "b");
  EXPECT_EQ(buf[7], '\0');
}

TEST(TimeOfDay, MillisecondsInRange) {
  SQuelTime t;
  ASSERT_EQ(QuelGetTimeOfDay(&t), 0);
  EXPECT_GE(QuelGetMillisecond(&t), 0);
  EXPECT_LT(QuelGetMillisecond(&t), 1000);
  char buf[64];
  EXPECT_GT(QuelStrftime(buf, sizeof(buf), "%Y-%m-%d", &t), 0u);
  EXPECT_EQ(QuelStrftime(buf, 2, "%Y-%m-%d", &t), 0u);  // does not fit: empty text
  EXPECT_STREQ(buf, "");
}

}  // namespace
