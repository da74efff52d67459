// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_dec.cpp: the zorvan-dec command-line decoder (Annex B in; raw I420, y4m or MD5 out)
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "tools/util/md5.h"
#include "tools/util/y4m.h"
#include "zorvan/zorvan_decoder.h"

namespace {

// Decodes an H.264 byte stream from a file and writes its pictures as raw I420, y4m or an MD5, or
// with --parse-only writes the NAL units the decoder re-emits. The option table fills a Settings,
// the input is read whole into memory and cut into NAL units, and these go to the decoder one by
// one. Pictures pass through PictureSink, which hashes them on request, into AtomicOutput, which
// shows the file under its final name only after Commit. Error bits from the decoding calls are
// gathered and turn into exit code 1 at the end.
const char* const kProgram = "zorvan-dec";
// The decoding calls take an int length.
const size_t kMaxUnitBytes = 0x7FFFFFFF;

// What the command line asked for. An empty string means the option was not given, so an option
// with an empty value counts as missing too.
struct Settings {
  std::string strInput;
  std::string strOutput;
  std::string strVerify;
  std::string strParseOnly;
  int iThreads = 0;
  int iConceal = 0;
  // 255 is also the largest value that fits the unsigned char the decoder takes.
  int iTargetDq = 255;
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
struct OptionSpec {
  const char* kpLong;      // "--name", or null
  const char* kpShort;     // "-x", or null
  const char* kpArgument;  // name of the argument, or null for a flag
  const char* kpHelp;
  // Stores the value in the settings. On a bad value it returns false and fills the string with
  // the message for UsageError.
  std::function<bool(Settings*, const std::string&, std::string*)> fnApply;
};

// Accepts a decimal number only if it runs to the end of the text and lies in [iMin, iMax]: "12x"
// stops at the x and is refused. On failure *pValue keeps its old value.
bool ParseInt(const std::string& kText, long long iMin, long long iMax, long long* pValue) {
  if (kText.empty()) return false;
  char* pEnd = nullptr;
  // strtoll reports overflow only through errno and never clears it, so an old error would look
  // like a new one.
  errno = 0;
  const long long kV = strtoll(kText.c_str(), &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || kV < iMin || kV > iMax) return false;
  *pValue = kV;
  return true;
}

bool IsMd5Text(const std::string& kText) {
  if (kText.size() != 32) return false;
  for (char c : kText) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Built on the first call and shared from then on. ParseArguments keeps pointers into it, so it
// must not change afterwards. The help lists the options in this order.
const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> kOptions = {
      {"--input", "-i", "IN.264", "H.264 Annex B byte stream to decode",
       [](Settings* s, const std::string& v, std::string*) {
         s->strInput = v;
         return true;
       }},
      {"--output", "-o", "OUT",
       "output; the extension picks the kind: .yuv raw I420 frames, .y4m, .md5 (MD5 of the raw frames), "
       "- raw frames to standard output",
       [](Settings* s, const std::string& v, std::string*) {
         s->strOutput = v;
         return true;
       }},
      {"--verify", nullptr, "MD5", "fail (exit 1) unless the MD5 of the raw frames is MD5",
       [](Settings* s, const std::string& v, std::string* e) {
         if (!IsMd5Text(v)) {
           *e = "--verify needs 32 hexadecimal digits, not '" + v + "'";
           return false;
         }
         // The computed digest is in lower case and the two are compared as plain text.
         s->strVerify = Lower(v);
         return true;
       }},
      {"--threads", nullptr, "N", "worker threads, 0 to 3 (0 and 1 decode on the calling thread)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 64, &n)) {
           *e = "--threads needs a number from 0 to 64, not '" + v + "'";
           return false;
         }
         s->iThreads = static_cast<int>(n);
         return true;
       }},
      {"--conceal", nullptr, "N", "error concealment method 0 (off) to 7",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 7, &n)) {
           *e = "--conceal needs a method from 0 to 7, not '" + v + "'";
           return false;
         }
         s->iConceal = static_cast<int>(n);
         return true;
       }},
      {"--target-dq", nullptr, "N", "highest layer to decode (16 x dependency_id + quality_id), 255 = all",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 255, &n)) {
           *e = "--target-dq needs a number from 0 to 255, not '" + v + "'";
           return false;
         }
         s->iTargetDq = static_cast<int>(n);
         return true;
       }},
      {"--cpumask", nullptr, "HEX", "processor features the kernels may use (0 = reference kernels only)",
       [](Settings* s, const std::string& v, std::string* e) {
         std::string t = v;
         // The size check leaves a bare "0x" as it is, and strtoul then stops at the x and the
         // text is refused.
         if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
         char* pEnd = nullptr;
         errno = 0;
         const unsigned long kMask = strtoul(t.c_str(), &pEnd, 16);
         // strtoul would accept a minus sign and wrap the value around, hence the check of the
         // first character. The upper bound matters where unsigned long has 64 bits, as the cast
         // below would drop the high half.
         if (t.empty() || *pEnd != '\0' || errno != 0 || kMask > 0xFFFFFFFFul || t[0] == '-') {
           *e = "--cpumask needs a hexadecimal mask, not '" + v + "'";
           return false;
         }
         s->bCpuMask = true;
         s->uiCpuMask = static_cast<uint32_t>(kMask);
         return true;
       }},
      {"--frames", nullptr, "N", "stop after N output frames",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 1ll << 40, &n)) {
           *e = "--frames needs a non-negative number, not '" + v + "'";
           return false;
         }
         s->iMaxFrames = n;
         return true;
       }},
      {"--parse-only", nullptr, "OUT.264", "only split the stream and write the re-emitted NAL units to OUT.264",
       [](Settings* s, const std::string& v, std::string*) {
         s->strParseOnly = v;
         return true;
       }},
      {"--quiet", "-q", nullptr, "no progress, summary or decoder messages",
       [](Settings* s, const std::string&, std::string*) {
         s->bQuiet = true;
         return true;
       }},
      {"--version", nullptr, nullptr, "print the library version and exit",
       [](Settings* s, const std::string&, std::string*) {
         s->bVersion = true;
         return true;
       }},
      {"--help", "-h", nullptr, "print this help and exit",
       [](Settings* s, const std::string&, std::string*) {
         s->bHelp = true;
         return true;
       }},
  };
  return kOptions;
}

// The stream is a parameter because requested help goes to standard output and help after an error
// to standard error.
void PrintHelp(FILE* pOut) {
  fprintf(pOut, "usage: %s [options] -i IN.264 -o OUT\n\noptions:\n", kProgram);
  for (const OptionSpec& kOpt : Options()) {
    std::string names;
    if (kOpt.kpShort) names += std::string(kOpt.kpShort) + ", ";
    names += kOpt.kpLong;
    if (kOpt.kpArgument) names += std::string(" ") + kOpt.kpArgument;
    // Names are padded to 26 columns so that the texts line up; a longer name pushes its text to
    // the right.
    fprintf(pOut, "  %-26s %s\n", names.c_str(), kOpt.kpHelp);
  }
  fprintf(pOut,
          "\nexit status: 0 when every decoding call succeeded, 1 on decoding, input, output or --verify "
          "failure, 2 on a usage error\n");
}

int UsageError(const std::string& kReason) {
  fprintf(stderr, "%s: %s\n\n", kProgram, kReason.c_str());
  PrintHelp(stderr);
  return 2;
}

// Parses argv through the option table. Returns -1 to go on, or the exit code.
int ParseArguments(int argc, char** argv, Settings* pSettings) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool bInlineValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      // Only long options take an inline value, and only the first '=' splits: --output=a=b.yuv
      // gives the value "a=b.yuv".
      const size_t kEq = arg.find('=');
      if (kEq != std::string::npos) {
        value = arg.substr(kEq + 1);
        arg = arg.substr(0, kEq);
        bInlineValue = true;
      }
    }
    const OptionSpec* pSpec = nullptr;
    for (const OptionSpec& kOpt : Options()) {
      if ((kOpt.kpLong && arg == kOpt.kpLong) || (kOpt.kpShort && arg == kOpt.kpShort)) pSpec = &kOpt;
    }
    if (!pSpec) {
      // A lone "-" has a meaning only as the value of an option, so by itself it is reported as a
      // stray argument.
      if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option '" + arg + "'");
      return UsageError("unexpected argument '" + arg + "'");
    }
    if (pSpec->kpArgument) {
      if (!bInlineValue) {
        if (i + 1 >= argc) return UsageError("option " + arg + " needs an argument " + pSpec->kpArgument);
        // The next argument is taken whatever it looks like, which is what lets "-o -" work. It
        // also means that "-i -o" reads "-o" as the input name.
        value = argv[++i];
      }
    } else if (bInlineValue) {
      return UsageError("option " + arg + " takes no argument");
    }
    std::string error;
    // Options apply from left to right, so a repeated option overwrites the earlier value and the
    // first bad one ends the run.
    if (!pSpec->fnApply(pSettings, value, &error)) return UsageError(error);
  }
  // Help and version come before the checks for missing input and output, so they work alone.
  if (pSettings->bHelp) {
    PrintHelp(stdout);
    return 0;
  }
  if (pSettings->bVersion) {
    const CodecVersion kV = QuelGetCodecVersion();
    printf("%s %u.%u.%u.%u\n", kProgram, kV.uiMajor, kV.uiMinor, kV.uiRevision, kV.uiBuild);
    return 0;
  }
  if (pSettings->strInput.empty()) return UsageError("no input given (-i IN.264)");
  if (pSettings->strParseOnly.empty() && pSettings->strOutput.empty())
    return UsageError("no output given (-o OUT.yuv, OUT.y4m, OUT.md5 or -)");
  if (!pSettings->strParseOnly.empty() && !pSettings->strOutput.empty())
    return UsageError("--parse-only writes NAL units, not pictures: give it without -o");
  if (!pSettings->strParseOnly.empty() && !pSettings->strVerify.empty())
    return UsageError("--verify checks decoded pictures and cannot be used with --parse-only");
  return -1;
}

// How the frames leave the program. kRaw and kStdout carry the same bytes; kMd5 writes no samples
// at all.
enum class OutputKind { kRaw, kY4m, kMd5, kStdout };

// Compares without regard to upper case in kText, so OUT.YUV matches ".yuv"; kSuffix itself has to
// be in lower case.
bool EndsWith(const std::string& kText, const std::string& kSuffix) {
  return kText.size() >= kSuffix.size() && Lower(kText.substr(kText.size() - kSuffix.size())) == kSuffix;
}

// An output file written under a temporary name in the same folder and renamed when complete, so that
// a failed run leaves nothing half-written under the final name.
class AtomicOutput {
 public:
  // Every early return thus drops the unfinished file; after a successful Commit there is nothing
  // left to drop.
  ~AtomicOutput() { Abandon(); }
  // Call once before any write. On failure it leaves no file behind and fills *pError.
  bool Open(const std::string& kPath, std::string* pError) {
    if (kPath == "-") {
      m_pFile = stdout;
      m_bStdout = true;
      return true;
    }
    struct stat st;
    // Checked up front because mkstemp would succeed beside a directory, and the rename would fail
    // only after all the decoding.
    if (stat(kPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *pError = "cannot write output '" + kPath + "': it is a directory";
      return false;
    }
    m_strFinal = kPath;
    // The same folder means the same file system, which rename needs to replace the name in one
    // step: out.yuv is first written as out.yuv.tmp- and six random characters.
    std::string tmpl = kPath + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int kFd = mkstemp(name.data());
    if (kFd < 0) {
      *pError = "cannot write output '" + kPath + "': " + strerror(errno);
      return false;
    }
    m_strTemp = name.data();
    // mkstemp makes the file private; the finished output gets the usual permissions.
    const mode_t kMask = umask(0);
    umask(kMask);
    fchmod(kFd, 0666 & ~kMask);
    m_pFile = fdopen(kFd, "wb");
    if (!m_pFile) {
      *pError = "cannot write output '" + kPath + "': " + strerror(errno);
      // Without a FILE nothing else owns the descriptor, so it is closed here and the temporary
      // file removed.
      close(kFd);
      unlink(m_strTemp.c_str());
      m_strTemp.clear();
      return false;
    }
    // Rows are written one by one: a large buffer keeps that to few system calls.
    setvbuf(m_pFile, nullptr, _IOFBF, 1 << 20);
    return true;
  }
  // The first failure sticks: later calls return false at once, and Commit refuses the file.
  // Callers may therefore leave a result unchecked as long as they check Commit.
  bool Write(const void* kpData, size_t iLen) {
    if (!m_pFile || m_bFailed) return false;
    if (iLen && fwrite(kpData, 1, iLen, m_pFile) != iLen) {
      m_bFailed = true;
      m_strError = strerror(errno);
    }
    return !m_bFailed;
  }
  // Writes iH rows of iW bytes, iStride apart: gathered into one contiguous block and written with
  // as few system calls as the kernel allows (the stdio buffer is flushed first so that the byte
  // order stays). One copy in user space costs less than the kernel's per-segment work on a
  // scattered write of short rows.
  bool WriteRows(const uint8_t* kpRows, ptrdiff_t iStride, size_t iW, int iH) {
    if (!m_pFile || m_bFailed) return false;
    if (fflush(m_pFile) != 0) return Fail(errno);
    if (iH <= 0 || iW == 0) return true;
    const size_t kTotal = iW * static_cast<size_t>(iH);
    // The block only grows, so planes of a steady size reuse one allocation.
    if (m_sGather.size() < kTotal) m_sGather.resize(kTotal);
    // Row y starts at y * iStride in the source and at y * iW here: width 50 and stride 64 put row
    // 2 at 128 and 100.
    for (int y = 0; y < iH; ++y) memcpy(m_sGather.data() + iW * static_cast<size_t>(y), kpRows + y * iStride, iW);
    const int kFd = fileno(m_pFile);
    const uint8_t* p = m_sGather.data();
    size_t uiLeft = kTotal;
    while (uiLeft > 0) {
      const ssize_t kDone = write(kFd, p, uiLeft);
      if (kDone < 0) {
        // A signal interrupted the call before any byte was written, so the same write is simply
        // tried again.
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      // write may take fewer bytes than asked; the loop goes on behind those it took.
      p += kDone;
      uiLeft -= static_cast<size_t>(kDone);
    }
    return true;
  }
  bool Failed() const { return m_bFailed; }
  const std::string& Error() const { return m_strError; }
  // Flushes and gives the file its final name. False (with the file removed) when anything failed.
  bool Commit(std::string* pError) {
    if (!m_pFile) return false;
    if (m_bStdout) {
      // The bytes already sent cannot be taken back and stdout is not ours to close, so only the
      // flush can still fail.
      m_pFile = nullptr;
      if (fflush(stdout) != 0 || m_bFailed) {
        *pError = "writing to standard output failed";
        return false;
      }
      return true;
    }
    bool bOk = !m_bFailed;
    // No fsync: the rename alone keeps a half-written file from appearing under the final name, and
    // waiting for the disk would cost more than the decoding of a large output.
    if (fflush(m_pFile) != 0 || ferror(m_pFile)) bOk = false;
    // fclose runs even after an earlier failure, so that the file is released, and m_pFile is
    // cleared because the pointer is no longer valid.
    if (fclose(m_pFile) != 0) bOk = false;
    m_pFile = nullptr;
    // Any existing file of that name is replaced, and only when all the bytes went through.
    if (bOk && rename(m_strTemp.c_str(), m_strFinal.c_str()) != 0) bOk = false;
    if (!bOk) {
      *pError = "writing output '" + m_strFinal + "' failed" + (m_strError.empty() ? "" : ": " + m_strError) +
                "; nothing was written";
      unlink(m_strTemp.c_str());
      m_strTemp.clear();
      return false;
    }
    // An empty name tells Abandon and the destructor that the file is no longer theirs to remove.
    m_strTemp.clear();
    return true;
  }
  bool Fail(int iErrno) {
    m_bFailed = true;
    m_strError = strerror(iErrno);
    return false;
  }
  // Closes and deletes the unfinished file. It can be called repeatedly, and after a failed
  // Commit, because it clears what it has dealt with. Standard output is left open.
  void Abandon() {
    if (m_pFile && !m_bStdout) fclose(m_pFile);
    m_pFile = nullptr;
    if (!m_strTemp.empty()) unlink(m_strTemp.c_str());
    m_strTemp.clear();
  }

 private:
  FILE* m_pFile = nullptr;
  bool m_bStdout = false;
  bool m_bFailed = false;
  std::string m_strFinal;
  std::string m_strTemp;
  std::vector<uint8_t> m_sGather;  // one plane's rows, contiguous
  std::string m_strError;
};

// Appends the file to *pData, which the caller passes in empty. An empty file is a success with no
// bytes.
bool ReadWholeFile(const std::string& kPath, std::vector<uint8_t>* pData, std::string* pError) {
  FILE* f = fopen(kPath.c_str(), "rb");
  if (!f) {
    *pError = "cannot open input '" + kPath + "': " + strerror(errno);
    return false;
  }
  struct stat st;
  // On Linux a directory can be opened for reading and fails only on the first read, so it is
  // recognised here to give a clear message.
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    *pError = "cannot read input '" + kPath + "': it is a directory";
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) pData->insert(pData->end(), buf, buf + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
  // before fclose.
  const bool kBad = ferror(f) != 0;
  fclose(f);
  if (kBad) {
    *pError = "cannot read input '" + kPath + "'";
    return false;
  }
  return true;
}

// Splits an Annex B stream into NAL units, each with its own start code, as a caller that receives
// NAL units one by one would pass them. Bytes before the first start code go with the first unit.
std::vector<std::pair<size_t, size_t>> SplitNalUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> starts;
  const size_t kN = kData.size();
  // Writing i + 2 < kN instead of i < kN - 2 keeps the unsigned arithmetic from wrapping for fewer
  // than two bytes.
  for (size_t i = 0; i + 2 < kN; ++i) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      size_t s = i;
      // For 00 00 00 01 67 00 00 01 68 the pattern is found at 1 and 5. The first moves back to 0,
      // the second stays, and the units are {0, 5} and {5, 4}. Further zeros in front stay with
      // the unit before.
      if (s > 0 && kData[s - 1] == 0) --s;  // a four-byte start code
      starts.push_back(s);
      // Together with the loop's own step this goes past the whole start code.
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> units;
  if (starts.empty()) {
    // Without a start code the bytes still go to the decoder as one unit, so that it can report
    // the error.
    if (kN) units.push_back({0, kN});
    return units;
  }
  starts[0] = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t kEnd = k + 1 < starts.size() ? starts[k + 1] : kN;
    if (kEnd > starts[k]) units.push_back({starts[k], kEnd - starts[k]});
  }
  return units;
}

// Turns decoder pictures into one run of frame bytes for the output and, on request, the same
// bytes for the MD5. The y4m header and FRAME lines go straight to the output and stay out of the
// digest, so one stream has the same digest for every output kind. Pictures must arrive in display
// order; the output object must outlive the sink.
class PictureSink {
 public:
  // bDigest: keep the MD5 of the frames (the .md5 output and --verify need it).
  PictureSink(OutputKind eKind, AtomicOutput* pOut, bool bDigest)
      : m_eKind(eKind), m_pOut(pOut), m_bDigest(bDigest || eKind == OutputKind::kMd5) {}

  // Writes one picture in I420, visible area only. Returns false on a write failure or a size change
  // that a y4m file cannot carry.
  bool Put(const SBufferInfo& kInfo, const SarInfo& kSar, std::string* pError) {
    const int kW = kInfo.sPlaneLayout.iWidth, kH = kInfo.sPlaneLayout.iHeight;
    if (kW <= 0 || kH <= 0 || kInfo.pPlanes[0] == nullptr) {
      *pError = "the decoder returned a picture without samples";
      return false;
    }
    // The first picture fixes the size that a y4m header states and the summary reports. Raw and
    // MD5 outputs accept later size changes and just carry on with frames of the new length.
    if (m_iFrames == 0) {
      m_iWidth = kW;
      m_iHeight = kH;
      if (m_eKind == OutputKind::kY4m) {
        QuelTools::Y4mHeader h;
        h.iWidth = kW;
        h.iHeight = kH;
        h.iSarNum = static_cast<int>(kSar.uiAspectWidth);
        h.iSarDen = static_cast<int>(kSar.uiAspectHeight);
        // In y4m 0:0 means an unknown aspect ratio, so half a ratio is turned into that.
        if (h.iSarNum == 0 || h.iSarDen == 0) h.iSarNum = h.iSarDen = 0;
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
    // Rounded up so that an odd last column or row keeps its chroma: 5x3 luma has 3x2 chroma.
    const int kCw = (kW + 1) / 2, kCh = (kH + 1) / 2;
    for (int p = 1; p < 3; ++p) {
      // A monochrome picture may come without chroma: its 4:2:0 form has every chroma sample at 128.
      if (kInfo.pPlanes[p] == nullptr || kInfo.sPlaneLayout.iStride[1] <= 0) {
        if (!Grey(kCw, kCh)) return WriteFailed(pError);
      } else if (!Plane(kInfo.pPlanes[p], kInfo.sPlaneLayout.iStride[1], kCw, kCh)) {
        return WriteFailed(pError);
      }
    }
    // Counted only once all three planes are through, so a failed picture does not show in the
    // total.
    ++m_iFrames;
    return true;
  }
  // Meant for after the last picture. Without bDigest nothing was hashed and the text says nothing
  // about the frames, so callers use it only when they asked for a digest.
  std::string Digest() { return m_sMd5.HexDigest(); }
  long long Frames() const { return m_iFrames; }
  int Width() const { return m_iWidth; }
  int Height() const { return m_iHeight; }

 private:
  bool WriteFailed(std::string* pError) {
    *pError = "writing the output failed: " + m_pOut->Error();
    return false;
  }
  // The path for single rows: hashes if wanted, then writes through stdio unless only the digest
  // is the output.
  bool Bytes(const uint8_t* kpData, size_t iLen) {
    if (m_bDigest) m_sMd5.Update(kpData, iLen);
    if (m_eKind == OutputKind::kMd5) return true;
    return m_pOut->Write(kpData, iLen);
  }
  bool Plane(const uint8_t* kpPlane, int iStride, int iW, int iH) {
    if (m_eKind != OutputKind::kMd5) {
      // WriteRows does not pass through Bytes, so the rows are hashed here, without the padding
      // between them.
      if (m_bDigest) {
        for (int y = 0; y < iH; ++y) m_sMd5.Update(kpPlane + static_cast<ptrdiff_t>(y) * iStride, static_cast<size_t>(iW));
      }
      return m_pOut->WriteRows(kpPlane, iStride, static_cast<size_t>(iW), iH);
    }
    // For the .md5 kind Bytes hashes each row and writes nothing.
    for (int y = 0; y < iH; ++y) {
      if (!Bytes(kpPlane + static_cast<ptrdiff_t>(y) * iStride, static_cast<size_t>(iW))) return false;
    }
    return true;
  }
  bool Grey(int iW, int iH) {
    std::vector<uint8_t> row(static_cast<size_t>(iW), 128);
    for (int y = 0; y < iH; ++y) {
      if (!Bytes(row.data(), row.size())) return false;
    }
    return true;
  }

  OutputKind m_eKind;
  AtomicOutput* m_pOut;
  bool m_bDigest;
  QuelTools::Md5 m_sMd5;
  long long m_iFrames = 0;
  int m_iWidth = 0;
  int m_iHeight = 0;
};

// A frame counter redrawn in place on standard error.
class Progress {
 public:
  // Carriage returns make sense only on a terminal; in a log file they would be clutter.
  explicit Progress(bool bQuiet) : m_bShow(!bQuiet && isatty(STDERR_FILENO)) {}
  void Update(long long iFrames, double dSeconds) {
    if (!m_bShow) return;
    // The carriage return goes back to the start of the line, and the trailing blanks cover what a
    // longer previous text left.
    fprintf(stderr, "\r%s: %lld frames, %.1f fps   ", kProgram, iFrames, dSeconds > 0 ? iFrames / dSeconds : 0.0);
    m_bDrawn = true;
  }
  void Finish() {
    // Blanks out the line so that the summary starts on a clean one; does nothing if no progress
    // was drawn.
    if (m_bDrawn) fprintf(stderr, "\r%*s\r", 60, "");
  }

 private:
  bool m_bShow;
  bool m_bDrawn = false;
};

// The steady clock does not jump when the system time is set, so the rate stays meaningful.
double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Creates and configures a decoder. Returns null with a message on failure.
ISVCDecoder* MakeDecoder(const Settings& kSettings, bool bParseOnly) {
  ISVCDecoder* pDecoder = nullptr;
  if (QuelCreateDecoder(&pDecoder) != 0 || pDecoder == nullptr) {
    fprintf(stderr, "%s: cannot create a decoder\n", kProgram);
    return nullptr;
  }
  if (kSettings.bQuiet) {
    // Options are passed by address, so each value needs a variable of its own; the settings are
    // const and cannot serve.
    int iLevel = LOG_LEVEL_QUIET;
    pDecoder->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  }
  int iThreads = kSettings.iThreads;
  // The thread count is set before Initialize, together with the log level.
  pDecoder->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam = {};
  sParam.uiTargetDqLimit = static_cast<unsigned char>(kSettings.iTargetDq);
  // Parsing reconstructs no pictures, so there is nothing to conceal and the method stays off.
  sParam.eErrorConMethod = bParseOnly ? 0 : kSettings.iConceal;
  sParam.bParseOnly = bParseOnly;
  sParam.sStreamProperty.eVideoType = VIDEO_BITSTREAM_SVC;
  if (pDecoder->Initialize(&sParam) != 0) {
    fprintf(stderr, "%s: the decoder refused its parameters\n", kProgram);
    // Up to the final return the decoder belongs to this function; after it the caller has to
    // destroy it.
    QuelDestroyDecoder(pDecoder);
    return nullptr;
  }
  if (!bParseOnly) {
    int iConceal = kSettings.iConceal;
    // Unlike the options set before Initialize, this one is checked, so a refused method stops the
    // run instead of being ignored.
    if (pDecoder->SetOption(DECODER_OPTION_ERROR_CON_IDC, &iConceal) != 0) {
      fprintf(stderr, "%s: the decoder refused concealment method %d\n", kProgram, kSettings.iConceal);
      QuelDestroyDecoder(pDecoder);
      return nullptr;
    }
  }
  return pDecoder;
}

// Feeds the units to the parsing call and writes what it hands back. Returns 0 only if no call set
// an error bit and the file was committed; after decoding errors alone the file is kept and the
// result is 1.
int RunParseOnly(const Settings& kSettings, const std::vector<uint8_t>& kStream) {
  AtomicOutput out;
  std::string error;
  if (!out.Open(kSettings.strParseOnly, &error)) {
    fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  ISVCDecoder* pDecoder = MakeDecoder(kSettings, true);
  // The destructor of out removes the temporary file on this path.
  if (!pDecoder) return 1;
  int iStates = 0;
  long long iUnits = 0, iAccessUnits = 0;
  bool bWriteOk = true;
  auto fnTake = [&](const SParserBsInfo& kInfo) {
    // A call may complete no access unit and then hands back nothing to write.
    if (kInfo.iNalCount <= 0 || kInfo.pNalLenInByte == nullptr || kInfo.pDstBuff == nullptr) return;
    size_t iTotal = 0;
    for (int k = 0; k < kInfo.iNalCount; ++k)
      iTotal += static_cast<size_t>(kInfo.pNalLenInByte[k] > 0 ? kInfo.pNalLenInByte[k] : 0);
    // The units lie one behind another in pDstBuff, so one write of the summed lengths takes them
    // all. Write stands first and the flag keeps an earlier failure.
    bWriteOk = out.Write(kInfo.pDstBuff, iTotal) && bWriteOk;
    iUnits += kInfo.iNalCount;
    ++iAccessUnits;
  };
  for (const auto& kUnit : SplitNalUnits(kStream)) {
    if (kUnit.second > kMaxUnitBytes) {
      // The length would not fit the int parameter. The unit is skipped, and the bit makes the
      // exit code 1.
      iStates |= DS_OUT_OF_MEMORY;
      continue;
    }
    SParserBsInfo sInfo = {};
    iStates |= pDecoder->DecodeParser(kStream.data() + kUnit.first, static_cast<int>(kUnit.second), &sInfo);
    fnTake(sInfo);
  }
  SParserBsInfo sInfo = {};
  // An empty call marks the end of the input and can release a last access unit that was still
  // being gathered.
  iStates |= pDecoder->DecodeParser(nullptr, 0, &sInfo);
  fnTake(sInfo);
  QuelDestroyDecoder(pDecoder);
  // After a failed write Commit is not called, so error stays empty and the message below is built
  // from the file name.
  if (!bWriteOk || !out.Commit(&error)) {
    fprintf(stderr, "%s: %s\n", kProgram,
            error.empty() ? ("writing '" + kSettings.strParseOnly + "' failed").c_str() : error.c_str());
    out.Abandon();
    return 1;
  }
  if (!kSettings.bQuiet)
    fprintf(stderr, "%s: parse only: %lld access units, %lld NAL units, error bits seen 0x%x\n", kProgram, iAccessUnits,
            iUnits, static_cast<unsigned>(iStates));
  return iStates == 0 ? 0 : 1;
}

// Decodes the stream into the chosen output and returns the exit code. The order matters: the kind
// is settled before a file is created, buffered pictures are drained before the decoder is
// destroyed, and the file is committed before the summary and the digest check.
int RunDecode(const Settings& kSettings, const std::vector<uint8_t>& kStream) {
  OutputKind eKind;
  const std::string& kOut = kSettings.strOutput;
  if (kOut == "-")
    eKind = OutputKind::kStdout;
  else if (EndsWith(kOut, ".yuv"))
    eKind = OutputKind::kRaw;
  else if (EndsWith(kOut, ".y4m"))
    eKind = OutputKind::kY4m;
  else if (EndsWith(kOut, ".md5"))
    eKind = OutputKind::kMd5;
  else
    return UsageError("cannot tell the output kind of '" + kOut + "': use .yuv, .y4m, .md5 or -");

  AtomicOutput out;
  std::string error;
  if (!out.Open(kOut, &error)) {
    fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  ISVCDecoder* pDecoder = MakeDecoder(kSettings, false);
  if (!pDecoder) return 1;

  // The MD5 of every frame is made only when it is asked for: it costs as much as a third of the
  // decoding time.
  const bool kDigestWanted = eKind == OutputKind::kMd5 || !kSettings.strVerify.empty();
  PictureSink sink(eKind, &out, kDigestWanted);
  Progress progress(kSettings.bQuiet);
  const auto kT0 = std::chrono::steady_clock::now();
  int iStates = 0;
  bool bSinkOk = true;
  // Asked before each decoding call and again for each picture. With --frames 0 it holds at once,
  // so nothing is decoded and the output has no frames.
  auto fnLimitReached = [&]() { return kSettings.iMaxFrames >= 0 && sink.Frames() >= kSettings.iMaxFrames; };
  auto fnTake = [&](const SBufferInfo& kInfo) {
    // Many calls deliver no picture, for instance those for parameter sets; iFrameReady is 1 only
    // when there is one to take.
    if (kInfo.iFrameReady != 1 || !bSinkOk || fnLimitReached()) return;
    SarInfo sSar = {};
    // Only the y4m header uses the aspect ratio, and that is written with the first picture.
    if (sink.Frames() == 0) pDecoder->GetOption(DECODER_OPTION_GET_SAR_INFO, &sSar);
    if (!sink.Put(kInfo, sSar, &error)) bSinkOk = false;
    // Redraws after every 16th frame, so that the terminal does not slow the decoding.
    if ((sink.Frames() & 15) == 0) progress.Update(sink.Frames(), SecondsSince(kT0));
  };

  for (const auto& kUnit : SplitNalUnits(kStream)) {
    if (!bSinkOk || fnLimitReached()) break;
    if (kUnit.second > kMaxUnitBytes) {
      fprintf(stderr, "%s: a NAL unit of %zu bytes is too large to pass to the decoder\n", kProgram, kUnit.second);
      iStates |= DS_OUT_OF_MEMORY;
      continue;
    }
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    iStates |= pDecoder->DecodeFrameNoDelay(kStream.data() + kUnit.first, static_cast<int>(kUnit.second), pDst, &sInfo);
    fnTake(sInfo);
  }
  // The stream is drained only if all of it was fed. After the frame limit or a failed write the
  // remaining pictures are not wanted.
  if (bSinkOk && !fnLimitReached()) {
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    // A null input tells the decoder that no more data follows for the picture in progress.
    iStates |= pDecoder->DecodeFrame2(nullptr, 0, pDst, &sInfo);
    fnTake(sInfo);
    int iEnd = 1;
    pDecoder->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
    // Pictures held back for reordering come out one per call. The loop ends when none are
    // buffered or a call yields none, and the bound of 1024 stops it if the count should never
    // fall.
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
  // Taken before the output is committed, so the rate covers decoding and writing but not the
  // final flush and rename.
  const double kSeconds = SecondsSince(kT0);
  progress.Finish();
  QuelDestroyDecoder(pDecoder);

  // A failed write or a y4m size change withdraws the whole output, also the frames already
  // written.
  if (!bSinkOk) {
    fprintf(stderr, "%s: %s; output '%s' not written\n", kProgram, error.c_str(), kOut.c_str());
    out.Abandon();
    return 1;
  }
  const std::string kDigest = sink.Digest();
  if (eKind == OutputKind::kMd5) {
    const std::string kLine = kDigest + "  -\n";
    // A failure here is remembered by out and comes back from the Commit below.
    out.Write(kLine.data(), kLine.size());
  }
  // Decoding errors do not prevent the commit: the pictures that did come out are kept, and
  // iStates decides the exit code later.
  if (!out.Commit(&error)) {
    fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  if (!kSettings.bQuiet) {
    fprintf(stderr, "%s: %lld frames", kProgram, sink.Frames());
    if (sink.Frames() > 0) fprintf(stderr, " %dx%d", sink.Width(), sink.Height());
    fprintf(stderr, ", %.1f fps, error bits seen 0x%x", kSeconds > 0 ? sink.Frames() / kSeconds : 0.0,
            static_cast<unsigned>(iStates));
    if (kDigestWanted) fprintf(stderr, ", md5 %s", kDigest.c_str());
    fprintf(stderr, "\n");
  }
  int iExit = iStates == 0 ? 0 : 1;
  if (iStates != 0 && !kSettings.bQuiet)
    fprintf(stderr, "%s: decoding calls reported errors (state bits 0x%x)\n", kProgram, static_cast<unsigned>(iStates));
  // Checked after the commit, so on a mismatch the output file stays and only the exit code and
  // this message tell. The message appears even with --quiet.
  if (!kSettings.strVerify.empty() && kDigest != kSettings.strVerify) {
    fprintf(stderr, "%s: MD5 mismatch: expected %s, got %s\n", kProgram, kSettings.strVerify.c_str(), kDigest.c_str());
    iExit = 1;
  }
  return iExit;
}

}  // namespace

// ParseArguments returns -1 to go on, so any value from 0 up is a finished run: 0 after help or
// version, 2 after a usage error.
int main(int argc, char** argv) {
  Settings sSettings;
  const int kParsed = ParseArguments(argc, argv, &sSettings);
  if (kParsed >= 0) return kParsed;
  // Set before a decoder is created, so that the decoder starts out with the restricted features.
  if (sSettings.bCpuMask) QuelSetCpuFlagMask(sSettings.uiCpuMask);

  std::vector<uint8_t> stream;
  std::string error;
  if (!ReadWholeFile(sSettings.strInput, &stream, &error)) {
    fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  // ParseArguments has made sure that exactly one of the two outputs is given, so this test alone
  // picks the mode.
  if (!sSettings.strParseOnly.empty()) return RunParseOnly(sSettings, stream);
  return RunDecode(sSettings, stream);
}
