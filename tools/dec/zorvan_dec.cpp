// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_dec.cpp: the zorvan-dec command-line decoder (Annex B in; raw I420, y4m, MD5 or nothing out)
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "tools/util/annexb_reader.h"
#include "tools/util/md5.h"
#include "tools/util/option_table.h"
#include "tools/util/output_file.h"
#include "tools/util/stream_probe.h"
#include "tools/util/y4m.h"
#include "zorvan/zorvan_decoder.h"

namespace {

using QuelTools::EndsWith;
using QuelTools::Lower;
using QuelTools::ParseInt;

const char* const kProgram = "zorvan-dec";
// The decoding calls take an int length.
const size_t kMaxUnitBytes = 0x7FFFFFFF;
// Bytes looked at before decoding: the container kind, the first sequence parameter set, the layers.
const size_t kProbeBytes = 1 << 20;
// The library uses at most this many worker threads (and at most one per processor).
const int kMaxThreads = 3;

enum class OutputKind { kNone, kRaw, kY4m, kMd5, kNull };

struct Settings {
  std::string strInput;
  std::string strOutput;
  OutputKind eMuxer = OutputKind::kNone;  ///< kNone: from the extension of the output
  std::string strVerify;
  std::string strParseOnly;
  int iThreads = 0;
  int iConceal = 0;
  int iTargetDq = 255;
  bool bTargetDqGiven = false;
  // Kept apart from the mask because 0 is a valid mask; without the flag the processor features
  // are left alone.
  bool bCpuMask = false;
  uint32_t uiCpuMask = 0;
  // A negative value means no limit, while 0 is a real limit that yields no frames.
  long long iMaxFrames = -1;
  bool bQuiet = false;
  bool bVersion = false;
  bool bHelp = false;
};

// One entry per option: the table drives both the parser and the help text.
using OptionSpec = QuelTools::OptionSpec<Settings>;

bool IsMd5Text(const std::string& kText) {
  if (kText.size() != 32) return false;
  for (char c : kText) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> kOptions = {
      {"--input", "-i", "IN.264", nullptr, "H.264 Annex B byte stream to decode; - reads standard input",
       [](Settings* s, const std::string& v, std::string*) {
         s->strInput = v;
         return true;
       }},
      {"--output", "-o", "OUT", "none; needed unless --verify or --muxer null",
       "output: .yuv raw I420 frames, .y4m, .md5 (MD5 of the raw frames); - standard output; "
       "/dev/null decodes only",
       [](Settings* s, const std::string& v, std::string*) {
         s->strOutput = v;
         return true;
       }},
      {"--muxer", nullptr, "KIND", "from the extension of OUT; raw frames for -",
       "output kind yuv, y4m, md5 or null (nothing written), whatever OUT is called",
       [](Settings* s, const std::string& v, std::string* e) {
         const std::string kV = Lower(v);
         if (kV == "yuv" || kV == "raw") {
           s->eMuxer = OutputKind::kRaw;
         } else if (kV == "y4m") {
           s->eMuxer = OutputKind::kY4m;
         } else if (kV == "md5") {
           s->eMuxer = OutputKind::kMd5;
         } else if (kV == "null") {
           s->eMuxer = OutputKind::kNull;
         } else {
           *e = "--muxer needs yuv, y4m, md5 or null, not '" + v + "'";
           return false;
         }
         return true;
       }},
      {"--verify", nullptr, "MD5", "no check", "fail (exit 1) unless the MD5 of the raw frames is MD5; needs no -o",
       [](Settings* s, const std::string& v, std::string* e) {
         if (!IsMd5Text(v)) {
           *e = "--verify needs 32 hexadecimal digits, not '" + v + "'";
           return false;
         }
         s->strVerify = Lower(v);
         return true;
       }},
      {"--threads", nullptr, "N", "0",
       "frame threads, 0 to 3 (at most one per processor is used; 0 decodes on the calling thread; the "
       "output is the same)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, kMaxThreads, &n)) {
           *e = "--threads needs a number from 0 to 3, not '" + v + "'";
           return false;
         }
         s->iThreads = static_cast<int>(n);
         return true;
       }},
      {"--conceal", nullptr, "N", "0, off",
       "error concealment. Off (0): a damaged picture is dropped and decoding resumes at the next "
       "complete IDR picture. 1 to 7: damaged parts are filled from earlier pictures and every picture is "
       "output (1, 3 copy the previous frame; 2, 4 copy damaged slices; 5 as 2 and freezes output across "
       "a size change; 6 slice copy with motion vectors; 7 as 6 and freezes across a size change)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 7, &n)) {
           *e = "--conceal needs a method from 0 to 7, not '" + v + "'";
           return false;
         }
         s->iConceal = static_cast<int>(n);
         return true;
       }},
      {"--target-dq", nullptr, "N", "the highest layer that decodes without inter-layer prediction",
       "highest scalable layer to decode (16 x dependency_id + quality_id), 0 the base layer",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 255, &n)) {
           *e = "--target-dq needs a number from 0 to 255, not '" + v + "'";
           return false;
         }
         s->iTargetDq = static_cast<int>(n);
         s->bTargetDqGiven = true;
         return true;
       }},
      {"--cpumask", nullptr, "HEX", "everything the processor has",
       "processor features the kernels may use (0 = reference kernels only)",
       [](Settings* s, const std::string& v, std::string* e) {
         if (!QuelTools::ParseCpuMask(v, &s->uiCpuMask)) {
           *e = "--cpumask needs a hexadecimal mask, not '" + v + "'";
           return false;
         }
         s->bCpuMask = true;
         return true;
       }},
      {"--frames", nullptr, "N", "all", "stop after N output frames",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 1ll << 40, &n)) {
           *e = "--frames needs a non-negative number, not '" + v + "'";
           return false;
         }
         s->iMaxFrames = n;
         return true;
       }},
      {"--parse-only", nullptr, "OUT.264", "off", "only split the stream and write the re-emitted NAL units to OUT.264",
       [](Settings* s, const std::string& v, std::string*) {
         s->strParseOnly = v;
         return true;
       }},
      QuelTools::FlagOption<Settings>("--quiet", "-q", "off",
                                      "no progress, summary or decoder messages; a failure still says why",
                                      &Settings::bQuiet),
      QuelTools::VersionOption<Settings>(),
      QuelTools::HelpOption<Settings>(),
  };
  return kOptions;
}

const QuelTools::ToolText& Tool() {
  static const QuelTools::ToolText kTool = [] {
    QuelTools::ToolText t;
    t.strProgram = kProgram;
    t.strSynopsis = "[options] -i IN.264 -o OUT";
    t.strHint = std::string("Try '") + kProgram + " -h' for the options.";
    t.strEpilogue = std::string("\nexamples:\n  ") + kProgram +
                    " -i in.264 -o out.y4m\n"
                    "  ffmpeg -i in.mp4 -c:v copy -bsf:v h264_mp4toannexb -f h264 - | " +
                    kProgram +
                    " -i - --threads 3 -o - --muxer y4m | ffplay -\n"
                    "\nexit status: 0 when every picture decoded without error, 1 on a decoding, input, output or "
                    "--verify failure, 2 on a usage error\n";
    t.iNameColumn = 26;
    t.iLineWidth = 0;
    t.strDefaultOpen = " (default: ";
    t.strDefaultClose = ")";
    return t;
  }();
  return kTool;
}

int UsageError(const std::string& kReason) {
  return QuelTools::UsageError(Tool(), kReason);
}

// Parses argv through the option table. Returns -1 to go on, or the exit code.
int ParseArguments(int argc, char** argv, Settings* pSettings) {
  const int kParsed = QuelTools::ParseOptions(Tool(), Options(), argc, argv, pSettings);
  if (kParsed >= 0) return kParsed;
  if (pSettings->strInput.empty()) return UsageError("no input given (-i IN.264, or -i - for standard input)");
  const bool kParseOnly = !pSettings->strParseOnly.empty();
  if (kParseOnly && !pSettings->strOutput.empty())
    return UsageError("--parse-only writes NAL units, not pictures: give it without -o");
  if (kParseOnly && !pSettings->strVerify.empty())
    return UsageError("--verify checks decoded pictures and cannot be used with --parse-only");
  if (kParseOnly && pSettings->eMuxer != OutputKind::kNone)
    return UsageError("--parse-only writes NAL units, not pictures: give it without --muxer");
  if (!kParseOnly && pSettings->strOutput.empty() && pSettings->strVerify.empty() &&
      pSettings->eMuxer != OutputKind::kNull)
    return UsageError("no output given (-o OUT.yuv, OUT.y4m, OUT.md5 or -; or --verify MD5, or --muxer null)");
  return -1;
}

// True when both paths lead (through links) to one existing regular file.
bool SameRegularFile(const std::string& kA, const std::string& kB) {
  struct stat a, b;
  return stat(kA.c_str(), &a) == 0 && stat(kB.c_str(), &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool IsCharDevice(const std::string& kPath) {
  struct stat st;
  return stat(kPath.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The output kind: --muxer, else the extension; "-" carries raw frames, /dev/null and a missing -o
// nothing. Returns false with a reason when it cannot be told.
bool ChooseOutputKind(const Settings& kSettings, OutputKind* pKind, std::string* pReason) {
  const std::string& kOut = kSettings.strOutput;
  if (kSettings.eMuxer != OutputKind::kNone) {
    *pKind = kSettings.eMuxer;
  } else if (kOut.empty() || kOut == "/dev/null") {
    *pKind = OutputKind::kNull;
  } else if (kOut == "-") {
    *pKind = OutputKind::kRaw;
  } else if (EndsWith(kOut, ".yuv")) {
    *pKind = OutputKind::kRaw;
  } else if (EndsWith(kOut, ".y4m")) {
    *pKind = OutputKind::kY4m;
  } else if (EndsWith(kOut, ".md5")) {
    *pKind = OutputKind::kMd5;
  } else if (IsCharDevice(kOut)) {
    *pKind = OutputKind::kRaw;
  } else {
    *pReason = "cannot tell the output kind of '" + kOut + "': use .yuv, .y4m, .md5, - or --muxer";
    return false;
  }
  return true;
}

class PictureSink {
 public:
  // bDigest: keep the MD5 of the frames (the .md5 output and --verify need it).
  PictureSink(OutputKind eKind, QuelTools::OutputFile* pOut, bool bDigest, int iFpsNum, int iFpsDen)
      : m_eKind(eKind), m_pOut(pOut), m_bDigest(bDigest || eKind == OutputKind::kMd5), m_iFpsNum(iFpsNum),
        m_iFpsDen(iFpsDen) {}

  // Writes one picture in I420, visible area only. Returns false on a write failure or a size change
  // that a y4m file cannot carry.
  bool Put(const SBufferInfo& kInfo, const SarInfo& kSar, std::string* pError) {
    const int kW = kInfo.sPlaneLayout.iWidth, kH = kInfo.sPlaneLayout.iHeight;
    if (kW <= 0 || kH <= 0 || kInfo.pPlanes[0] == nullptr) {
      *pError = "the decoder returned a picture without samples";
      return false;
    }
    if (m_iFrames == 0) {
      m_iWidth = kW;
      m_iHeight = kH;
      if (m_eKind == OutputKind::kY4m) {
        QuelTools::Y4mHeader h;
        h.iWidth = kW;
        h.iHeight = kH;
        h.iFpsNum = m_iFpsNum;
        h.iFpsDen = m_iFpsDen;
        h.iSarNum = static_cast<int>(kSar.uiAspectWidth);
        h.iSarDen = static_cast<int>(kSar.uiAspectHeight);
        if (h.iSarNum == 0 || h.iSarDen == 0) h.iSarNum = h.iSarDen = 0;
        // H.264 puts 4:2:0 chroma between the two luma rows, left-aligned: the MPEG-2 siting.
        h.strColorSpace = "420mpeg2";
        const std::string kLine = QuelTools::Y4mHeaderLine(h);
        if (!m_pOut->Write(kLine.data(), kLine.size())) return WriteFailed(pError);
      }
    } else if ((kW != m_iWidth || kH != m_iHeight) && m_eKind == OutputKind::kY4m) {
      *pError = "picture size changed from " + std::to_string(m_iWidth) + "x" + std::to_string(m_iHeight) + " to " +
                std::to_string(kW) + "x" + std::to_string(kH) + ", which a y4m file cannot hold";
      return false;
    }
    if (m_eKind == OutputKind::kY4m && !m_pOut->Write("FRAME\n", 6)) return WriteFailed(pError);
    if (!Plane(kInfo.pPlanes[0], kInfo.sPlaneLayout.iStride[0], kW, kH)) return WriteFailed(pError);
    const int kCw = (kW + 1) / 2, kCh = (kH + 1) / 2;
    for (int p = 1; p < 3; ++p) {
      // A monochrome picture may come without chroma: its 4:2:0 form has every chroma sample at 128.
      if (kInfo.pPlanes[p] == nullptr || kInfo.sPlaneLayout.iStride[1] <= 0) {
        if (!Grey(kCw, kCh)) return WriteFailed(pError);
      } else if (!Plane(kInfo.pPlanes[p], kInfo.sPlaneLayout.iStride[1], kCw, kCh)) {
        return WriteFailed(pError);
      }
    }
    ++m_iFrames;
    return true;
  }
  std::string Digest() { return m_sMd5.HexDigest(); }
  long long Frames() const { return m_iFrames; }
  int Width() const { return m_iWidth; }
  int Height() const { return m_iHeight; }

 private:
  bool Writes() const { return m_eKind == OutputKind::kRaw || m_eKind == OutputKind::kY4m; }
  bool WriteFailed(std::string* pError) {
    *pError = "writing the output failed: " + m_pOut->Error();
    return false;
  }
  bool Plane(const uint8_t* kpPlane, int iStride, int iW, int iH) {
    if (m_bDigest) {
      for (int y = 0; y < iH; ++y) m_sMd5.Update(kpPlane + static_cast<ptrdiff_t>(y) * iStride, static_cast<size_t>(iW));
    }
    return !Writes() || m_pOut->WriteRows(kpPlane, iStride, static_cast<size_t>(iW), iH);
  }
  bool Grey(int iW, int iH) {
    std::vector<uint8_t> row(static_cast<size_t>(iW), 128);
    for (int y = 0; y < iH; ++y) {
      if (m_bDigest) m_sMd5.Update(row.data(), row.size());
      if (Writes() && !m_pOut->Write(row.data(), row.size())) return false;
    }
    return true;
  }

  OutputKind m_eKind;
  QuelTools::OutputFile* m_pOut;
  bool m_bDigest;
  int m_iFpsNum;
  int m_iFpsDen;
  QuelTools::Md5 m_sMd5;
  long long m_iFrames = 0;
  int m_iWidth = 0;
  int m_iHeight = 0;
};

std::string Clock(double dSeconds) {
  const long long kS = static_cast<long long>(dSeconds + 0.5);
  char text[32];
  snprintf(text, sizeof(text), "%lld:%02lld:%02lld", kS / 3600, (kS / 60) % 60, kS % 60);
  return text;
}

// The progress line: frames, share of the input read, speed, bit rate and time left, redrawn with \r
// on a terminal only.
class Progress {
 public:
  Progress(bool bQuiet, long long iInputBytes, int iFpsNum, int iFpsDen)
      : m_bShow(!bQuiet && isatty(STDERR_FILENO)), m_iInputBytes(iInputBytes),
        m_dFps(iFpsDen > 0 ? static_cast<double>(iFpsNum) / iFpsDen : 25.0),
        m_tStart(std::chrono::steady_clock::now()) {}
  void Update(long long iFrames, long long iBytesRead) {
    if (!m_bShow) return;
    const auto kNow = std::chrono::steady_clock::now();
    if (m_bDrawn && kNow - m_tLast < std::chrono::milliseconds(250)) return;
    m_tLast = kNow;
    const double kSeconds = std::chrono::duration<double>(kNow - m_tStart).count();
    std::string line = std::to_string(iFrames) + " frames";
    if (m_iInputBytes > 0) {
      const double kShare = static_cast<double>(iBytesRead) / static_cast<double>(m_iInputBytes);
      char pct[16];
      snprintf(pct, sizeof(pct), ", %.1f%%", 100.0 * kShare);
      line += pct;
      if (kShare > 0.0) line += ", eta " + Clock(kSeconds * (1.0 - kShare) / kShare);
    }
    char rate[64];
    snprintf(rate, sizeof(rate), ", %.1f fps", kSeconds > 0 ? iFrames / kSeconds : 0.0);
    line += rate;
    if (iFrames > 0) {
      snprintf(rate, sizeof(rate), ", %.0f kbit/s", iBytesRead * 8.0 * m_dFps / iFrames / 1000.0);
      line += rate;
    }
    fprintf(stderr, "\r%s: %s   ", kProgram, line.c_str());
    m_bDrawn = true;
  }
  void Finish() {
    if (m_bDrawn) fprintf(stderr, "\r%*s\r", 100, "");
  }

 private:
  bool m_bShow;
  long long m_iInputBytes;
  double m_dFps;
  bool m_bDrawn = false;
  std::chrono::steady_clock::time_point m_tStart;
  std::chrono::steady_clock::time_point m_tLast;
};

// What the decoder's state bits mean, in words.
std::string StateWords(int iStates) {
  static const struct {
    int iBit;
    const char* kpText;
  } kBits[] = {
      {DS_REF_LOST, "a reference picture was missing"},
      {DS_BITSTREAM_ERROR, "the stream is damaged or uses syntax this decoder does not support"},
      {DS_DEP_LAYER_LOST, "a layer the target layer depends on was missing"},
      {DS_NO_PARAM_SETS, "a parameter set was missing or could not be used"},
      {DS_DATA_CONCEALED, "pictures were completed by error concealment"},
      {DS_REF_LIST_NULL, "a reference list had empty entries"},
      {DS_OUT_OF_MEMORY, "memory ran out or a size limit was exceeded"},
      {DS_INVALID_ARGUMENT | DS_INIT_EXPECTED, "the decoder refused a call"},
  };
  std::string words;
  for (const auto& kB : kBits) {
    if ((iStates & kB.iBit) != 0) words += (words.empty() ? "" : "; ") + std::string(kB.kpText);
  }
  return words.empty() ? "unknown error" : words;
}

void Fail(const std::string& kReason) {
  fprintf(stderr, "%s: %s\n", kProgram, kReason.c_str());
}

// Looks at the head of the input: refuses what is not an Annex B byte stream or what the decoder does
// not support, with the reason and what to do. Fills the format for the y4m header and the layer choice.
bool CheckInput(const Settings& kSettings, QuelTools::AnnexBReader* pReader, QuelTools::StreamFormat* pFormat) {
  std::string error;
  const std::vector<uint8_t>& kHead = pReader->Head(kProbeBytes, &error);
  if (!error.empty()) {
    Fail(error);
    return false;
  }
  const std::string kProblem =
      QuelTools::InputKindProblem(QuelTools::DetectInputKind(kHead.data(), kHead.size()), kSettings.strInput,
                                  kHead.size(), "decode");
  if (!kProblem.empty()) {
    Fail(kProblem);
    return false;
  }
  QuelTools::ProbeStream(kHead.data(), kHead.size(), pFormat);
  const std::string kUnsupported = QuelTools::UnsupportedFormat(*pFormat);
  if (!kUnsupported.empty()) {
    Fail("cannot decode " + (kSettings.strInput == "-" ? std::string("standard input") : "'" + kSettings.strInput + "'") +
         ": " + kUnsupported);
    return false;
  }
  return true;
}

// The layer to decode: the one asked for, else the highest that decodes without inter-layer prediction
// (which this decoder does not support), said aloud when that is not the top layer.
int ChooseTargetDq(const Settings& kSettings, const QuelTools::StreamFormat& kFormat) {
  if (kSettings.bTargetDqGiven) return kSettings.iTargetDq;
  if (!kFormat.bTopUsesInterLayer) return 255;
  if (!kSettings.bQuiet)
    fprintf(stderr,
            "%s: the top layer (DQId %d) uses inter-layer prediction, which this decoder does not support; "
            "decoding layer DQId %d instead (--target-dq picks another)\n",
            kProgram, kFormat.iTopDqId, kFormat.iTopIndependentDqId);
  return kFormat.iTopIndependentDqId;
}

// Creates and configures a decoder. Returns null with a message on failure.
ISVCDecoder* MakeDecoder(const Settings& kSettings, bool bParseOnly, int iTargetDq) {
  ISVCDecoder* pDecoder = nullptr;
  if (QuelCreateDecoder(&pDecoder) != 0 || pDecoder == nullptr) {
    Fail("cannot create a decoder");
    return nullptr;
  }
  if (kSettings.bQuiet) {
    int iLevel = LOG_LEVEL_QUIET;
    pDecoder->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  }
  int iThreads = kSettings.iThreads;
  pDecoder->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam = {};
  sParam.uiTargetDqLimit = static_cast<unsigned char>(iTargetDq);
  sParam.eErrorConMethod = bParseOnly ? 0 : kSettings.iConceal;
  sParam.bParseOnly = bParseOnly;
  sParam.sStreamProperty.eVideoType = VIDEO_BITSTREAM_SVC;
  if (pDecoder->Initialize(&sParam) != 0) {
    Fail("the decoder refused its parameters");
    QuelDestroyDecoder(pDecoder);
    return nullptr;
  }
  if (!bParseOnly) {
    int iConceal = kSettings.iConceal;
    if (pDecoder->SetOption(DECODER_OPTION_ERROR_CON_IDC, &iConceal) != 0) {
      Fail("the decoder refused concealment method " + std::to_string(kSettings.iConceal));
      QuelDestroyDecoder(pDecoder);
      return nullptr;
    }
  }
  return pDecoder;
}

int RunParseOnly(const Settings& kSettings, QuelTools::AnnexBReader* pReader, int iTargetDq) {
  QuelTools::OutputFile out;
  std::string error;
  if (!out.Open(kSettings.strParseOnly, &error)) {
    Fail(error);
    return 1;
  }
  ISVCDecoder* pDecoder = MakeDecoder(kSettings, true, iTargetDq);
  if (!pDecoder) return 1;
  int iStates = 0;
  long long iUnits = 0, iAccessUnits = 0;
  bool bWriteOk = true;
  auto fnTake = [&](const SParserBsInfo& kInfo) {
    if (kInfo.iNalCount <= 0 || kInfo.pNalLenInByte == nullptr || kInfo.pDstBuff == nullptr) return;
    size_t iTotal = 0;
    for (int k = 0; k < kInfo.iNalCount; ++k)
      iTotal += static_cast<size_t>(kInfo.pNalLenInByte[k] > 0 ? kInfo.pNalLenInByte[k] : 0);
    bWriteOk = out.Write(kInfo.pDstBuff, iTotal) && bWriteOk;
    iUnits += kInfo.iNalCount;
    ++iAccessUnits;
  };
  const uint8_t* kpUnit = nullptr;
  size_t iLen = 0;
  while (pReader->Next(&kpUnit, &iLen, &error)) {
    if (iLen > kMaxUnitBytes) {
      iStates |= DS_OUT_OF_MEMORY;
      continue;
    }
    SParserBsInfo sInfo = {};
    iStates |= pDecoder->DecodeParser(kpUnit, static_cast<int>(iLen), &sInfo);
    fnTake(sInfo);
  }
  SParserBsInfo sInfo = {};
  iStates |= pDecoder->DecodeParser(nullptr, 0, &sInfo);
  fnTake(sInfo);
  QuelDestroyDecoder(pDecoder);
  if (!error.empty()) {
    Fail(error);
    return 1;
  }
  if (!bWriteOk) {
    Fail("writing '" + kSettings.strParseOnly + "' failed: " + out.Error());
    return 1;
  }
  if (iUnits == 0) {
    Fail("no NAL unit could be re-emitted (" + StateWords(iStates) + "); nothing was written");
    return 1;
  }
  if (!out.Commit(&error)) {
    Fail(error);
    return 1;
  }
  if (!kSettings.bQuiet)
    fprintf(stderr, "%s: parse only: %lld access units, %lld NAL units, error bits seen 0x%x\n", kProgram, iAccessUnits,
            iUnits, static_cast<unsigned>(iStates));
  if (iStates != 0) Fail("the parser reported errors: " + StateWords(iStates));
  return iStates == 0 ? 0 : 1;
}

int RunDecode(const Settings& kSettings, OutputKind eKind, QuelTools::AnnexBReader* pReader,
              const QuelTools::StreamFormat& kFormat, int iTargetDq) {
  QuelTools::OutputFile out;
  std::string error;
  if (eKind != OutputKind::kNull && !out.Open(kSettings.strOutput, &error)) {
    Fail(error);
    return 1;
  }
  ISVCDecoder* pDecoder = MakeDecoder(kSettings, false, iTargetDq);
  if (!pDecoder) return 1;

  int iFpsNum = 25, iFpsDen = 1;
  QuelTools::FrameRate(kFormat, &iFpsNum, &iFpsDen);
  // The MD5 of every frame is made only when it is asked for: it costs as much as a third of the
  // decoding time.
  const bool kDigestWanted = eKind == OutputKind::kMd5 || !kSettings.strVerify.empty();
  PictureSink sink(eKind, &out, kDigestWanted, iFpsNum, iFpsDen);
  Progress progress(kSettings.bQuiet, pReader->Size(), iFpsNum, iFpsDen);
  const auto kT0 = std::chrono::steady_clock::now();
  int iStates = 0;
  bool bSinkOk = true;
  std::string sinkError;
  auto fnLimitReached = [&]() { return kSettings.iMaxFrames >= 0 && sink.Frames() >= kSettings.iMaxFrames; };
  auto fnTake = [&](const SBufferInfo& kInfo) {
    if (kInfo.iFrameReady != 1 || !bSinkOk || fnLimitReached()) return;
    SarInfo sSar = {};
    if (sink.Frames() == 0) pDecoder->GetOption(DECODER_OPTION_GET_SAR_INFO, &sSar);
    if (!sink.Put(kInfo, sSar, &sinkError)) bSinkOk = false;
    progress.Update(sink.Frames(), pReader->Consumed());
  };

  const uint8_t* kpUnit = nullptr;
  size_t iLen = 0;
  std::string readError;
  while (bSinkOk && !fnLimitReached() && pReader->Next(&kpUnit, &iLen, &readError)) {
    if (iLen > kMaxUnitBytes) {
      Fail("a NAL unit of " + std::to_string(iLen) + " bytes is too large to pass to the decoder");
      iStates |= DS_OUT_OF_MEMORY;
      continue;
    }
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    iStates |= pDecoder->DecodeFrameNoDelay(kpUnit, static_cast<int>(iLen), pDst, &sInfo);
    fnTake(sInfo);
  }
  if (bSinkOk && !fnLimitReached()) {
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    iStates |= pDecoder->DecodeFrame2(nullptr, 0, pDst, &sInfo);
    fnTake(sInfo);
    int iEnd = 1;
    pDecoder->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
    for (int iGuard = 0; iGuard < 1024 && bSinkOk && !fnLimitReached(); ++iGuard) {
      int iBuffered = 0;
      if (pDecoder->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered) != 0 || iBuffered <= 0) break;
      SBufferInfo sFlush = {};
      unsigned char* pFlushDst[3] = {};
      iStates |= pDecoder->FlushFrame(pFlushDst, &sFlush);
      if (sFlush.iFrameReady != 1) break;
      fnTake(sFlush);
    }
  }
  const double kSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kT0).count();
  progress.Finish();
  QuelDestroyDecoder(pDecoder);

  // Why the run failed; --quiet keeps this.
  std::vector<std::string> reasons;
  if (!readError.empty()) reasons.push_back(readError);
  if (!bSinkOk) reasons.push_back(sinkError);
  if (sink.Frames() == 0 && bSinkOk && kSettings.iMaxFrames != 0)
    reasons.push_back("no picture was decoded (" + StateWords(iStates) + ")");
  else if (iStates != 0)
    reasons.push_back("the decoder reported errors: " + StateWords(iStates));
  const std::string kDigest = sink.Digest();
  if (!kSettings.strVerify.empty() && kDigest != kSettings.strVerify)
    reasons.push_back("MD5 mismatch: expected " + kSettings.strVerify + ", got " + kDigest);
  if (eKind == OutputKind::kMd5 && bSinkOk) {
    const std::string kLine = kDigest + "  -\n";
    out.Write(kLine.data(), kLine.size());
  }

  // A failed run never replaces a file that was there; pictures decoded despite errors are kept when
  // nothing was there before.
  const bool kKeep = reasons.empty() || (bSinkOk && sink.Frames() > 0 && !out.Existed());
  if (eKind != OutputKind::kNull) {
    if (kKeep) {
      if (!out.Commit(&error)) reasons.push_back(error);
    } else {
      out.Abandon();
      if (!out.Direct())
        reasons.push_back(out.Existed() ? "the existing '" + kSettings.strOutput + "' was left unchanged"
                                        : "nothing was written");
    }
  }
  if (!kSettings.bQuiet) {
    fprintf(stderr, "%s: %lld frames", kProgram, sink.Frames());
    if (sink.Frames() > 0) fprintf(stderr, " %dx%d", sink.Width(), sink.Height());
    fprintf(stderr, ", %.1f fps, error bits seen 0x%x", kSeconds > 0 ? sink.Frames() / kSeconds : 0.0,
            static_cast<unsigned>(iStates));
    if (kDigestWanted) fprintf(stderr, ", md5 %s", kDigest.c_str());
    fprintf(stderr, "\n");
  }
  if (reasons.empty()) return 0;
  if (kFormat.bTopUsesInterLayer && kSettings.bTargetDqGiven && iTargetDq > kFormat.iTopIndependentDqId)
    reasons.push_back("layer DQId " + std::to_string(kFormat.iTopDqId) +
                      " uses inter-layer prediction, which this decoder does not support; --target-dq " +
                      std::to_string(kFormat.iTopIndependentDqId) + " decodes the highest layer it can");
  // One line says why, also with --quiet.
  std::string why;
  for (const std::string& kReason : reasons) why += (why.empty() ? "" : "; ") + kReason;
  Fail(why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings sSettings;
  const int kParsed = ParseArguments(argc, argv, &sSettings);
  if (kParsed >= 0) return kParsed;
  if (sSettings.bCpuMask) QuelSetCpuFlagMask(sSettings.uiCpuMask);
  const bool kParseOnly = !sSettings.strParseOnly.empty();
  OutputKind eKind = OutputKind::kNull;
  std::string reason;
  if (!kParseOnly && !ChooseOutputKind(sSettings, &eKind, &reason)) return UsageError(reason);
  const std::string& kOutPath = kParseOnly ? sSettings.strParseOnly : sSettings.strOutput;
  if (sSettings.strInput != "-" && !kOutPath.empty() && SameRegularFile(sSettings.strInput, kOutPath))
    return UsageError("the output '" + kOutPath + "' is the input file: it would be replaced");

  QuelTools::AnnexBReader reader;
  std::string error;
  if (!reader.Open(sSettings.strInput, &error)) {
    Fail(error);
    return 1;
  }
  QuelTools::StreamFormat sFormat;
  if (!CheckInput(sSettings, &reader, &sFormat)) return 1;
  const int kTargetDq = ChooseTargetDq(sSettings, sFormat);
  if (kParseOnly) return RunParseOnly(sSettings, &reader, kTargetDq);
  return RunDecode(sSettings, eKind, &reader, sFormat, kTargetDq);
}
