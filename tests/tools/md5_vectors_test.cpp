// Zorvan. Licensed under the BSD 2-Clause licence.
// md5_vectors_test.cpp: the tools' MD5 against the RFC 1321 test suite and against itself fed in pieces
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/util/md5.h"

namespace {

struct Md5Case {
  const char* kpName;
  const char* kpText;
  const char* kpDigest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfcCases[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"Digits80", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const Md5Case& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class Md5Rfc : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Rfc, WholeAndByteByByte) {
  const Md5Case& kCase = GetParam();
  const std::string kText = kCase.kpText;
  EXPECT_EQ(QuelTools::Md5Hex(kText.data(), kText.size()), kCase.kpDigest);
  QuelTools::Md5 m;
  for (char c : kText) m.Update(&c, 1);
  EXPECT_EQ(m.HexDigest(), kCase.kpDigest);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Rfc, ::testing::ValuesIn(kRfcCases),
                         [](const ::testing::TestParamInfo<Md5Case>& kInfo) { return kInfo.param.kpName; });

// Whole blocks taken straight from the caller and blocks gathered in the buffer give one digest,
// whatever the split points.
TEST(Md5Pieces, AnySplitGivesTheSameDigest) {
  std::vector<uint8_t> data(5000);
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  const std::string kWhole = QuelTools::Md5Hex(data.data(), data.size());
  const size_t kSplits[] = {1, 3, 63, 64, 65, 127, 128, 200, 1000};
  for (size_t kStep : kSplits) {
    QuelTools::Md5 m;
    for (size_t i = 0; i < data.size(); i += kStep) m.Update(data.data() + i, std::min(kStep, data.size() - i));
    EXPECT_EQ(m.HexDigest(), kWhole) << "pieces of " << kStep;
  }
  // One million 'a' characters (a long message over many whole blocks).
  const std::string kMillion(1000000, 'a');
  EXPECT_EQ(QuelTools::Md5Hex(kMillion.data(), kMillion.size()), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
