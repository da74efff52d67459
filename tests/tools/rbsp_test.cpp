// Zorvan. Licensed under the BSD 2-Clause licence.
// rbsp_test.cpp: emulation prevention added and removed (H.264 7.4.1), and the RBSP stop bit
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tools/util/rbsp.h"

namespace {

struct EscapeCase {
  const char* name;
  std::vector<uint8_t> sRbsp;
  std::vector<uint8_t> sEscaped;  // worked out by hand from 7.4.1
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class RbspEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(RbspEscape, AddsExactlyThePreventionBytesAndUnescapeTakesThemOut) {
  const EscapeCase& c = GetParam();
  std::vector<uint8_t> escaped;
  QuelTools::AppendEscaped(c.sRbsp, &escaped);
  EXPECT_EQ(escaped, c.sEscaped);
  std::vector<uint8_t> back = QuelTools::Unescape(escaped.data(), escaped.size());
  // A trailing prevention byte guards zero bytes at the end; they come back without it.
  EXPECT_EQ(back, c.sRbsp);
}

const EscapeCase kEscapeCases[] = {
    {"start_code_prefix", {0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x01}},
    {"four_zeros_restart_the_count", {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03}},
    {"four_after_two_zeros_is_kept", {0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
    {"three_after_two_zeros", {0x00, 0x00, 0x03, 0x80}, {0x00, 0x00, 0x03, 0x03, 0x80}},
    {"zeros_split_by_a_one", {0x00, 0x01, 0x00, 0x00, 0x02, 0x80}, {0x00, 0x01, 0x00, 0x00, 0x03, 0x02, 0x80}},
    {"cabac_zero_word_at_the_end", {0x80, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x03}},
    {"nothing_to_do", {0x65, 0x88, 0x84}, {0x65, 0x88, 0x84}},
};

INSTANTIATE_TEST_SUITE_P(Tools, RbspEscape, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& i) { return std::string(i.param.name); });

TEST(RbspReader, StopBitIsTheLastOneBitAndReadingPastTheEndFails) {
  const std::vector<uint8_t> kBytes = {0xA5, 0x30, 0x00};  // 10100101 00110000 00000000
  QuelTools::RbspReader r(kBytes);
  EXPECT_EQ(r.StopBit(), 11u);
  EXPECT_EQ(r.Ue(), 0u);   // "1"
  EXPECT_EQ(r.Ue(), 1u);   // "010"
  EXPECT_EQ(r.Ue(), 1u);   // "010"
  EXPECT_TRUE(r.MoreData());
  r.Seek(11);
  EXPECT_FALSE(r.MoreData());
  r.Bits(13);
  EXPECT_FALSE(r.Failed());
  r.Bits(1);
  EXPECT_TRUE(r.Failed());
  const std::vector<uint8_t> kZeros = {0x00, 0x00, 0x00, 0x00, 0x00};
  QuelTools::RbspReader z(kZeros);
  EXPECT_EQ(z.Ue(), 0u);
  EXPECT_TRUE(z.Failed()) << "an Exp-Golomb code without its one bit fails";
}

}  // namespace
