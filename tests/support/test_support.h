// Zorvan. Licensed under the BSD 2-Clause licence.
// test_support.h: helpers for tests: shared data, outside tools, temporary folders, synthetic video
#ifndef ZORVAN_TESTS_SUPPORT_TEST_SUPPORT_H
#define ZORVAN_TESTS_SUPPORT_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace QuelTest {

/// The shared data folder (conformance streams, media), or "" when absent.
std::string SharedDir();
/// Skips the current test with a message when the shared folder is absent.
#define ZORVAN_REQUIRE_SHARED()                                                   \
  do {                                                                            \
    if (QuelTest::SharedDir().empty()) GTEST_SKIP() << "shared data folder absent"; \
  } while (0)
/// Skips the current test when a program is not on PATH.
#define ZORVAN_REQUIRE_TOOL(name)                                               \
  do {                                                                          \
    if (!QuelTest::HaveTool(name)) GTEST_SKIP() << name << " is not installed"; \
  } while (0)

bool HaveTool(const std::string& name);
/// Path of a built tool (zorvan-dec, zorvan-enc).
std::string ToolPath(const std::string& name);

/// Runs a shell command; returns its exit status (-1 when it could not run).
/// When pOutput is given, standard output is captured into it.
int RunCommand(const std::string& cmd, std::string* pOutput = nullptr);
/// Quotes a path for the shell.
std::string ShellQuote(const std::string& s);

/// A fresh folder for the running test, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* pData);
bool WriteFile(const std::string& path, const void* kpData, size_t iLen);

std::string Md5Hex(const void* kpData, size_t iLen);
std::string Md5OfFile(const std::string& path);

/// Decodes a stream with ffmpeg to raw yuv420p; returns false when ffmpeg fails.
bool FfmpegDecodeRaw(const std::string& stream, std::vector<uint8_t>* pRaw);

/// Kinds of synthetic content for test sources.
enum class Content { kGradientPan, kNoise, kFlat, kMovingBoxes, kFade };

/// Writes a synthetic 4:2:0 y4m clip.
bool WriteSyntheticY4m(const std::string& path, int iWidth, int iHeight, int iFrames, Content eContent,
                       uint32_t uiSeed = 1, int iFpsNum = 25, int iFpsDen = 1);

/// Encodes a y4m file with x264 and the given options into an Annex B file.
bool X264Encode(const std::string& y4m, const std::string& out, const std::string& options);

}  // namespace QuelTest

#endif
