// Zorvan. Licensed under the BSD 2-Clause licence.
// exported_symbols_test.cpp: the shared library exports exactly the checked-in list of plain-named entry points
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Two sets of names are compared here: one read from a text list in the source tree, the other
// taken from what nm prints for the built library. The list reader cuts each line at '#' and keeps
// its first word, so blank and comment lines add nothing. A list that can't be opened gives an
// empty set, which the test rejects before comparing. Each direction is then checked by itself, so
// the failure text tells a lost export from an unlisted one.
std::set<std::string> ExpectedSymbols() {
  std::set<std::string> names;
  std::ifstream in(std::string(ZORVAN_SOURCE_DIR) + "/tests/api/exported_symbols.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t kHash = line.find('#');
    if (kHash != std::string::npos) line.resize(kHash);
    std::istringstream s(line);
    std::string name;
    if (s >> name) names.insert(name);
  }
  return names;
}

TEST(ExportedSymbols, SharedLibraryExportsExactlyTheListedNames) {
  ZORVAN_REQUIRE_TOOL("nm");
  const std::string kLib = std::string(ZORVAN_BINARY_DIR) + "/libzorvan.so";
  std::string output;
  // Standard error is merged into the output, so the assertion message shows why nm failed.
  ASSERT_EQ(QuelTest::RunCommand("nm -D --defined-only " + QuelTest::ShellQuote(kLib) + " 2>&1", &output), 0) << output;
  std::set<std::string> exported;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream s(line);
    std::string address, type, name;
    if (!(s >> address >> type >> name)) continue;
    // Version nodes of the linker script are not symbols of ours.
    if (type == "A") continue;
    // A versioned name is cut at its first '@': "foo@@V1" is compared as "foo".
    const size_t kAt = name.find('@');
    if (kAt != std::string::npos) name.resize(kAt);
    exported.insert(name);
  }
  const std::set<std::string> kExpected = ExpectedSymbols();
  ASSERT_FALSE(kExpected.empty()) << "tests/api/exported_symbols.txt is empty or missing";
  for (const std::string& kName : kExpected) EXPECT_TRUE(exported.count(kName)) << "not exported: " << kName;
  for (const std::string& kName : exported) EXPECT_TRUE(kExpected.count(kName)) << "exported but not listed: " << kName;
}

}  // namespace
