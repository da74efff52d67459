// Zorvan. Licensed under the BSD 2-Clause licence.
// public_headers_test.cpp: every public header compiles on its own (and twice over) with the C++ compiler
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Every header in the public include folder becomes one test case, which writes a tiny program
// around it and runs the compiler over it with warnings as errors. The header list is built while
// the tests are registered. A folder that can't be opened gives an empty list and so no cases,
// which is why a separate test requires two known headers to be present.
std::vector<std::string> PublicHeaders() {
  std::vector<std::string> names;
  const std::string kDir = std::string(ZORVAN_SOURCE_DIR) + "/include/zorvan";
  if (DIR* d = opendir(kDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string kName = e->d_name;
      // The length test comes first so that size() - 2 can't wrap around.
      if (kName.size() > 2 && kName.compare(kName.size() - 2, 2, ".h") == 0) names.push_back(kName);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting keeps the order of the cases stable.
  std::sort(names.begin(), names.end());
  return names;
}

// The C++ compiler the build uses, from the build folder's cache.
std::string CxxCompiler() {
  std::ifstream in(std::string(ZORVAN_BINARY_DIR) + "/CMakeCache.txt");
  std::string line;
  const std::string kKey = "CMAKE_CXX_COMPILER:";
  while (std::getline(in, line)) {
    // The colon in the key keeps longer names such as CMAKE_CXX_COMPILER_AR from matching.
    // "CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++" yields "/usr/bin/c++".
    if (line.compare(0, kKey.size(), kKey) == 0) {
      const size_t kEq = line.find('=');
      if (kEq != std::string::npos) return line.substr(kEq + 1);
    }
  }
  return "c++";
}

class PublicHeader : public ::testing::TestWithParam<std::string> {};

TEST_P(PublicHeader, CompilesAloneWithoutWarnings) {
  QuelTest::TempDir dir;
  const std::string kSource = dir.File("only_header.cpp");
  {
    // The inner scope closes the stream, so the text is on disk before the compiler reads it.
    std::ofstream out(kSource);
    // Including the header twice makes a missing include guard show up as a redefinition error.
    out << "#include \"zorvan/" << GetParam() << "\"\n#include \"zorvan/" << GetParam()
        << "\"\nint main() { return 0; }\n";
  }
  const std::string kCmd = QuelTest::ShellQuote(CxxCompiler()) + " -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I" +
                           QuelTest::ShellQuote(std::string(ZORVAN_SOURCE_DIR) + "/include") + " " +
                           QuelTest::ShellQuote(kSource) + " 2>&1";
  std::string output;
  EXPECT_EQ(QuelTest::RunCommand(kCmd, &output), 0) << output;
}

// GoogleTest accepts only letters, digits and underscores here, so "zorvan_types.h" becomes
// "zorvan_types_h". Names must also stay unique after the replacement.
std::string HeaderTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(Api, PublicHeader, ::testing::ValuesIn(PublicHeaders()), HeaderTestName);

TEST(PublicHeaders, TheDecoderHeaderIsPresent) {
  const std::vector<std::string> kNames = PublicHeaders();
  EXPECT_NE(std::find(kNames.begin(), kNames.end(), "zorvan_decoder.h"), kNames.end());
  EXPECT_NE(std::find(kNames.begin(), kNames.end(), "zorvan_types.h"), kNames.end());
}

}  // namespace
