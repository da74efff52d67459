// Zorvan. Licensed under the BSD 2-Clause licence.
// plugin_folder_test.cpp: the folder a host loads (gmp-zorvan/<version>/ with libzorvan.so and
// zorvan.info) as the build makes it and as cmake --install lays it out, read by the host's rules
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace QuelTest {
namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The host's manifest reading: key before the first colon (any case), both sides trimmed.
std::map<std::string, std::string> ReadManifest(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t kColon = line.find(':');
    if (kColon == std::string::npos) continue;
    std::string key = Trim(line.substr(0, kColon));
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    keys[key] = Trim(line.substr(kColon + 1));
  }
  return keys;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(PluginFolder, ManifestDeclaresBothApis) {
  const std::string kLib = ZORVAN_PLUGIN_LIBRARY;
  const std::string kDir = kLib.substr(0, kLib.rfind('/'));
  const std::string kVersion = kDir.substr(kDir.rfind('/') + 1);
  const std::string kParent = kDir.substr(0, kDir.rfind('/'));
  EXPECT_EQ(kParent.substr(kParent.rfind('/') + 1), "gmp-zorvan");
  ASSERT_TRUE(IsFile(kDir + "/zorvan.info"));
  std::ifstream in(kDir + "/zorvan.info", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_LE(ss.str().size(), 5120u) << "the host reads at most 5 KiB";
  const auto kKeys = ReadManifest(kDir + "/zorvan.info");
  for (const char* kpKey : {"name", "description", "version", "apis"}) {
    ASSERT_TRUE(kKeys.count(kpKey)) << kpKey;
    EXPECT_FALSE(kKeys.at(kpKey).empty()) << kpKey;
  }
  EXPECT_EQ(kKeys.at("version"), kVersion);
  EXPECT_EQ(kKeys.at("version").find_first_not_of("0123456789"), std::string::npos) << "a whole number";
  const std::string kApis = kKeys.at("apis");
  EXPECT_NE(kApis.find("decode-video[h264]"), std::string::npos) << kApis;
  EXPECT_NE(kApis.find("encode-video[h264]"), std::string::npos) << kApis;
}

TEST(PluginFolder, InstalledUnderTheLibraryFolder) {
  ZORVAN_REQUIRE_TOOL("cmake");
  TempDir tmp;
  std::string sOut;
  ASSERT_EQ(RunCommand("cmake --install " + ShellQuote(ZORVAN_BINARY_DIR) + " --component gmp-zorvan --prefix " +
                           ShellQuote(tmp.Path()) + " 2>&1",
                       &sOut),
            0)
      << sOut;
  std::string sFound;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(tmp.Path()) + " && find . -path '*gmp-zorvan*' -type f | sort", &sFound), 0);
  EXPECT_NE(sFound.find("/gmp-zorvan/1/libzorvan.so\n"), std::string::npos) << sFound;
  EXPECT_NE(sFound.find("/gmp-zorvan/1/zorvan.info\n"), std::string::npos) << sFound;
}

}  // namespace
}  // namespace QuelTest
