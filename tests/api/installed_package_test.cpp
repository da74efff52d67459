// Zorvan. Licensed under the BSD 2-Clause licence.
// installed_package_test.cpp: the installed library as a user meets it: installed into a temporary
// prefix and moved, then the example program built against it with pkg-config and with CMake
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

const char kSample[] = ZORVAN_SOURCE_DIR "/tests/data/sample.264";
// tests/data/sample.264: 12 frames of 128x96.
const size_t kSampleBytes = 12u * 128 * 96 * 3 / 2;

class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZORVAN_SANITIZED
    GTEST_SKIP() << "the installed library of a sanitizer build needs the sanitizer runtime in every program";
#endif
    // Installed into one folder, then moved: nothing in the installed files may name the first one.
    const std::string kFirst = m_dir.File("first");
    std::string log;
    ASSERT_EQ(QuelTest::RunCommand(ShellQuote(ZORVAN_CMAKE_COMMAND) + " --install " + ShellQuote(ZORVAN_BINARY_DIR) +
                                       " --prefix " + ShellQuote(kFirst) + " 2>&1",
                                   &log),
              0)
        << log;
    m_prefix = m_dir.File("moved");
    ASSERT_EQ(QuelTest::RunCommand("mv " + ShellQuote(kFirst) + " " + ShellQuote(m_prefix)), 0);
    ASSERT_EQ(QuelTest::RunCommand("find " + ShellQuote(m_prefix) + " -name 'libzorvan.so*' | grep -q ."), 0)
        << "no libzorvan.so installed";
    std::string libs;
    // The library folder itself, not the plug-in folder gmp-zorvan/<version>/ beneath it.
    QuelTest::RunCommand(
        "dirname \"$(find " + ShellQuote(m_prefix) + " -name 'libzorvan.so' -not -path '*/gmp-zorvan/*' | head -n 1)\"",
        &libs);
    while (!libs.empty() && libs.back() == '\n') libs.pop_back();
    m_libDir = libs;
  }

  // Runs the example on the sample stream; checks its output against ffmpeg when ffmpeg is there.
  void ExpectExampleDecodesTheSample(const std::string& kProgram) {
    const std::string kOut = m_dir.File("out.yuv");
    std::string err;
    ASSERT_EQ(QuelTest::RunCommand("LD_LIBRARY_PATH=" + ShellQuote(m_libDir) + " " + ShellQuote(kProgram) + " " +
                                       ShellQuote(kSample) + " " + ShellQuote(kOut) + " 2>&1",
                                   &err),
              0)
        << err;
    std::vector<uint8_t> got;
    ASSERT_TRUE(QuelTest::ReadFile(kOut, &got));
    EXPECT_EQ(got.size(), kSampleBytes) << err;
    if (QuelTest::HaveTool("ffmpeg")) {
      std::vector<uint8_t> ref;
      ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kSample, &ref));
      EXPECT_TRUE(got == ref) << "the example's frames differ from ffmpeg's";
    }
  }

  QuelTest::TempDir m_dir;
  std::string m_prefix;
  std::string m_libDir;
};

TEST_F(InstalledPackage, PkgConfigNamesTheInstalledFoldersAndAProgramBuildsAndRuns) {
  ZORVAN_REQUIRE_TOOL("pkg-config");
  const std::string kEnv = "PKG_CONFIG_PATH=" + ShellQuote(m_libDir + "/pkgconfig") + " ";
  std::string flags;
  ASSERT_EQ(QuelTest::RunCommand(kEnv + "pkg-config --cflags --libs zorvan", &flags), 0);
  while (!flags.empty() && flags.back() == '\n') flags.pop_back();
  // Every folder named lies in the moved tree (pkg-config may print it without ".." steps).
  std::string real;
  QuelTest::RunCommand("cd " + ShellQuote(m_prefix) + " && pwd -P", &real);
  while (!real.empty() && real.back() == '\n') real.pop_back();
  for (const char* kFlag : {"-I", "-L"}) {
    const size_t kAt = flags.find(kFlag);
    ASSERT_NE(kAt, std::string::npos) << flags;
    const std::string kFolder = flags.substr(kAt + 2, flags.find(' ', kAt) - kAt - 2);
    std::string resolved;
    EXPECT_EQ(QuelTest::RunCommand("cd " + ShellQuote(kFolder) + " && pwd -P", &resolved), 0) << kFolder;
    EXPECT_EQ(resolved.compare(0, real.size(), real), 0) << kFolder << " is outside the installed tree " << real;
  }
  const std::string kProgram = m_dir.File("example-pc");
  std::string log;
  ASSERT_EQ(QuelTest::RunCommand(ShellQuote(ZORVAN_CXX_COMPILER) + " -std=c++17 -o " + ShellQuote(kProgram) + " " +
                                     ShellQuote(ZORVAN_SOURCE_DIR "/examples/decode_example.cpp") + " " + flags +
                                     " 2>&1",
                                 &log),
            0)
      << log;
  ExpectExampleDecodesTheSample(kProgram);
}

TEST_F(InstalledPackage, FindPackageGivesAnImportedTargetThatBuildsTheExample) {
  const std::string kBuild = m_dir.File("example-build");
  std::string log;
  ASSERT_EQ(QuelTest::RunCommand(ShellQuote(ZORVAN_CMAKE_COMMAND) + " -S " + ShellQuote(ZORVAN_SOURCE_DIR "/examples") +
                                     " -B " + ShellQuote(kBuild) + " -G " + ShellQuote(ZORVAN_CMAKE_GENERATOR) +
                                     " -DCMAKE_CXX_COMPILER=" + ShellQuote(ZORVAN_CXX_COMPILER) +
                                     " -DCMAKE_PREFIX_PATH=" + ShellQuote(m_prefix) + " 2>&1",
                                 &log),
            0)
      << log;
  ASSERT_EQ(QuelTest::RunCommand(ShellQuote(ZORVAN_CMAKE_COMMAND) + " --build " + ShellQuote(kBuild) + " 2>&1", &log), 0)
      << log;
  ExpectExampleDecodesTheSample(kBuild + "/zorvan-decode-example");
}

}  // namespace
