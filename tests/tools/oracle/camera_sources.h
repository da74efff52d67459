// Zorvan. Licensed under the BSD 2-Clause licence.
// camera_sources.h: camera-like clips made with ffmpeg (test patterns, a fractal zoom, the game of life, a pan
// over a photograph, the shared media) and a zorvan-enc run checked against ffmpeg and our decoder
#ifndef ZORVAN_TESTS_TOOLS_ORACLE_CAMERA_SOURCES_H
#define ZORVAN_TESTS_TOOLS_ORACLE_CAMERA_SOURCES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/test_support.h"

namespace QuelTest {

enum class CameraSource { kTestsrc2, kMandelbrot, kLife, kPan, kCarphone };

inline const char* CameraSourceName(CameraSource e) {
  switch (e) {
    case CameraSource::kTestsrc2: return "testsrc2";
    case CameraSource::kMandelbrot: return "mandelbrot";
    case CameraSource::kLife: return "life";
    case CameraSource::kPan: return "pan";
    default: return "carphone";
  }
}

inline bool SourceNeedsShared(CameraSource e) { return e == CameraSource::kPan || e == CameraSource::kCarphone; }

// Writes iFrames pictures of iW x iH of the source as y4m. The pan moves a window over the first picture of the
// shared carphone clip by 2 samples right and 1 down per picture.
inline bool MakeCameraClip(CameraSource e, int iW, int iH, int iFrames, const std::string& kOut) {
  const std::string kSize = std::to_string(iW) + "x" + std::to_string(iH);
  const std::string kCarphone = SharedDir() + "/media/carphone_qcif_120f.y4m";
  std::string sIn;
  switch (e) {
    case CameraSource::kTestsrc2: sIn = "-f lavfi -i testsrc2=size=" + kSize + ":rate=30"; break;
    case CameraSource::kMandelbrot: sIn = "-f lavfi -i mandelbrot=size=" + kSize + ":rate=30"; break;
    case CameraSource::kLife: sIn = "-f lavfi -i life=size=" + kSize + ":rate=30:mold=10:ratio=0.5"; break;
    case CameraSource::kPan:
      sIn = "-i " + ShellQuote(kCarphone) + " -vf \"select=eq(n\\,0),loop=loop=-1:size=1,scale=352:288,crop=" +
            std::to_string(iW) + ":" + std::to_string(iH) + ":'mod(2*n,352-" + std::to_string(iW) + ")':'mod(n,288-" +
            std::to_string(iH) + ")',setpts=N/30/TB\"";
      break;
    default:
      // The clip has 120 pictures; longer runs play it again.
      sIn = "-stream_loop -1 -i " + ShellQuote(kCarphone) + " -vf crop=" + std::to_string(iW) + ":" +
            std::to_string(iH);
      break;
  }
  return RunCommand("ffmpeg -nostdin -v error -y " + sIn + " -frames:v " + std::to_string(iFrames) +
                    " -pix_fmt yuv420p -f yuv4mpegpipe " + ShellQuote(kOut)) == 0;
}

// zorvan-enc with kArgs over the clip: ffmpeg (strictest checks, no message) and our decoder both give exactly
// the pictures of --dump-recon, one per input picture.
inline void ExpectToolStreamMatches(CameraSource e, int iW, int iH, int iFrames, const std::string& kArgs) {
  TempDir dir;
  ASSERT_TRUE(MakeCameraClip(e, iW, iH, iFrames, dir.File("in.y4m"))) << CameraSourceName(e);
  const std::string kCmd = ShellQuote(ToolPath("zorvan-enc")) + " --quiet -i " + ShellQuote(dir.File("in.y4m")) +
                           " -o " + ShellQuote(dir.File("out.264")) + " --dump-recon " +
                           ShellQuote(dir.File("rec.yuv")) + " " + kArgs;
  ASSERT_EQ(RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> recon, decoded;
  ASSERT_TRUE(ReadFile(dir.File("rec.yuv"), &recon));
  ASSERT_EQ(recon.size(), I420Size(iW, iH) * iFrames) << kCmd;
  ASSERT_TRUE(FfmpegDecodesCleanly(dir.File("out.264"), &decoded)) << kCmd;
  EXPECT_TRUE(decoded == recon) << "ffmpeg's pictures differ from --dump-recon: " << kCmd;
  std::vector<DecodedFrame> frames;
  int iErrors = 0;
  ASSERT_TRUE(DecodeWithZorvan(dir.File("out.264"), &frames, &iErrors));
  EXPECT_EQ(iErrors, 0);
  std::vector<uint8_t> ours;
  for (const auto& f : frames) ours.insert(ours.end(), f.sData.begin(), f.sData.end());
  EXPECT_TRUE(ours == recon) << "our decoder's pictures differ from --dump-recon: " << kCmd;
}

}  // namespace QuelTest

#endif
