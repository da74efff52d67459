// Zorvan. Licensed under the BSD 2-Clause licence.
// test_support.cpp: helpers for tests: shared data, outside tools, temporary folders, synthetic video
#include "tests/support/test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "tools/util/md5.h"

namespace QuelTest {

// Gives the tests their surroundings: shell commands, scratch folders, whole-file reads and
// writes, and reference video. Programs are started through RunCommand, which hands one string to
// the shell, so paths pass through ShellQuote first. A typical test writes a synthetic y4m clip
// into a TempDir, encodes it with x264 and decodes the result with ffmpeg to get the bytes to
// compare against. Failures come back as false, -1 or an empty string, and the caller has to check
// for them.
std::string SharedDir() {
  const char* kpEnv = getenv("ZORVAN_SHARED_DIR");
  std::string dir = kpEnv ? kpEnv : ZORVAN_SHARED_DIR;
  struct stat st;
  if (stat((dir + "/conformance/MANIFEST.tsv").c_str(), &st) != 0) return "";
  return dir;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string ToolPath(const std::string& name) { return std::string(ZORVAN_TOOLS_DIR) + "/" + name; }

// Wraps s in single quotes, inside which the shell treats nothing else as special. An inner quote
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

int RunCommand(const std::string& cmd, std::string* pOutput) {
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return -1;
  char buf[4096];
  size_t n;
  // The pipe is drained even when pOutput is null, so a child with much output can finish before
  // pclose waits for it.
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    if (pOutput) pOutput->append(buf, n);
  int st = pclose(f);
  if (st == -1) return -1;
  // A child ended by a signal has no exit status and gives -1 as well.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TempDir::TempDir() {
  const char* kpBase = getenv("TMPDIR");
  std::string tmpl = std::string(kpBase ? kpBase : "/tmp") + "/zorvan-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* p = mkdtemp(buf.data());
  m_path = p ? p : "";
}

TempDir::~TempDir() {
  // An empty path means mkdtemp failed and there is nothing to remove. Setting ZORVAN_KEEP_TEMP
  // keeps the folder for a look at its files.
  if (!m_path.empty() && !getenv("ZORVAN_KEEP_TEMP")) RunCommand("rm -rf " + ShellQuote(m_path));
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* pData) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  pData->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) pData->insert(pData->end(), buf, buf + n);
  fclose(f);
  return true;
}

bool WriteFile(const std::string& path, const void* kpData, size_t iLen) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = iLen == 0 || fwrite(kpData, 1, iLen, f) == iLen;
  return fclose(f) == 0 && ok;
}

std::string Md5Hex(const void* kpData, size_t iLen) { return QuelTools::Md5Hex(kpData, iLen); }

std::string Md5OfFile(const std::string& path) {
  std::vector<uint8_t> d;
  if (!ReadFile(path, &d)) return "";
  return Md5Hex(d.data(), d.size());
}

bool FfmpegDecodeRaw(const std::string& stream, std::vector<uint8_t>* pRaw) {
  std::string out;
  // With passthrough ffmpeg neither repeats nor drops frames to hold a constant rate, which would
  // upset a frame by frame comparison.
  int rc = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(stream) +
                          " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null",
                      &out);
  if (rc != 0) return false;
  pRaw->assign(out.begin(), out.end());
  return true;
}

namespace {
uint32_t NextRandom(uint32_t* s) {
  *s = *s * 1664525u + 1013904223u;
  // Multiplier and increment are both odd, so the lowest state bit merely alternates; the shift
  // drops such weak low bits.
  return *s >> 8;
}
}  // namespace

bool WriteSyntheticY4m(const std::string& path, int w, int h, int frames, Content eContent, uint32_t uiSeed,
                       int iFpsNum, int iFpsDen) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", w, h, iFpsNum, iFpsDen);
  // Chroma sizes round up: a 5x3 picture has 3x2 chroma planes.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
  uint32_t s = uiSeed;
  for (int t = 0; t < frames; t++) {
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        int val = 0;
        switch (eContent) {
          case Content::kGradientPan: val = ((i + 3 * t) * 255 / (w + 1) + (j * 128) / (h + 1)) & 255; break;
          case Content::kNoise: val = NextRandom(&s) & 255; break;
          case Content::kFlat: val = 235; break;
          case Content::kMovingBoxes: {
            int bx = (i + 5 * t) / 16, by = (j + 2 * t) / 16;
            // Neighbouring 16x16 tiles alternate between 40 and 200. The sine adds at most 20
            // either way, so the sum stays within 20 to 220.
            val = ((bx ^ by) & 1) ? 200 : 40;
            val += static_cast<int>(20 * std::sin((i + j + t) * 0.1));
            break;
          }
          // The scale falls from 1 to 1/frames: with 8 frames a sample of 200 ends at 25.
          case Content::kFade: val = ((i * 7 + j * 3) & 255) * (frames - t) / frames; break;
        }
        y[static_cast<size_t>(j) * w + i] = static_cast<uint8_t>(val < 0 ? 0 : val > 255 ? 255 : val);
      }
    for (int j = 0; j < ch; j++)
      for (int i = 0; i < cw; i++) {
        size_t k = static_cast<size_t>(j) * cw + i;
        // Noise draws continue one sequence through luma and then alternating u and v, so changing
        // the order changes the clip a seed gives.
        if (eContent == Content::kNoise) {
          u[k] = NextRandom(&s) & 255;
          v[k] = NextRandom(&s) & 255;
        } else {
          u[k] = static_cast<uint8_t>(128 + ((i * 2 + t) % 64) - 32);
          v[k] = static_cast<uint8_t>(128 + ((j * 2 + 2 * t) % 64) - 32);
        }
      }
    fprintf(f, "FRAME\n");
    fwrite(y.data(), 1, y.size(), f);
    fwrite(u.data(), 1, u.size(), f);
    fwrite(v.data(), 1, v.size(), f);
  }
  return fclose(f) == 0;
}

bool X264Encode(const std::string& y4m, const std::string& out, const std::string& options) {
  // The options go in unquoted so that the shell splits them into separate arguments.
  std::string cmd = "x264 --quiet --no-progress " + options + " -o " + ShellQuote(out) + " " + ShellQuote(y4m) +
                    " >/dev/null 2>&1";
  return RunCommand(cmd) == 0;
}

}  // namespace QuelTest
