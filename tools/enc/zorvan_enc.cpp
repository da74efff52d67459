// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc.cpp: the zorvan-enc command-line encoder (y4m or raw I420 in; H.264 Annex B out)
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "tools/enc/encoder_messages.h"
#include "tools/enc/psnr.h"
#include "tools/enc/source_reader.h"
#include "tools/util/encoder_recon.h"
#include "tools/util/option_table.h"
#include "tools/util/output_file.h"
#include "tools/util/y4m.h"
#include "zorvan/zorvan_encoder.h"

namespace {

using QuelTools::EndsWith;
using QuelTools::Lower;
using QuelTools::OutputFile;
using QuelTools::ParseInt;
using QuelTools::SourceFormat;
using QuelTools::SourceKind;
using QuelTools::SourceReader;

const char* const kProgram = "zorvan-enc";
// One picture may have at most this many slices.
const int kMaxSlices = MAX_SLICES_NUM_TMP;
// The encoder codes pictures of at least one macroblock in each direction.
const int kMinPictureSide = 16;
// ... and at most this many luma samples, counted in whole macroblocks.
const long long kMaxPictureSamples = 3072 * 3072;

enum class SliceKind { kSingle, kFixed, kRows, kSize };

// One spatial layer of --layers.
struct LayerSpec {
  int iWidth = 0;
  int iHeight = 0;
  int iKbps = 0;  // 0: a share of --bitrate by picture area
};

struct Settings {
  std::string strInput;
  std::string strOutput;
  std::string strDemuxer;  // "", "y4m" or "yuv"
  std::string strRecon;
  int iRawWidth = 0;
  int iRawHeight = 0;
  bool bFps = false;
  int iFpsNum = 25;
  int iFpsDen = 1;
  long long iMaxFrames = -1;
  int iQp = 26;
  bool bScreen = false;  // screen content instead of camera video
  unsigned int uiIntraPeriod = 0;
  int iTemporalLayers = 1;
  int iRefFrames = -1;     // -1: as the temporal layers and long-term references need
  int iLtrPeriod = 0;      // 0: no long-term references
  SliceKind eSlice = SliceKind::kSingle;
  unsigned int uiSliceArg = 0;  // slices (fixed), macroblock rows per slice (rows), bytes (size)
  int iDeblock = 0;
  bool bCabac = false;
  int iBitrateKbps = 0;     // 0: no target (fixed QP unless --rc-mode says otherwise)
  int iMaxBitrateKbps = 0;  // 0: no maximum
  int iRcMode = -2;         // -2: from --bitrate (bit-rate mode with a target, off without)
  bool bFrameSkip = true;
  bool bPadding = false;
  int iMinQp = 12;
  int iMaxQp = 42;
  bool bAq = false;
  bool bSceneDetect = true;
  int iThreads = 1;
  bool bBalanceSlices = false;
  bool bPsnr = false;
  bool bCpuMask = false;
  uint32_t uiCpuMask = 0;
  bool bQuiet = false;
  bool bVersion = false;
  bool bHelp = false;
  std::vector<LayerSpec> layers;  // lowest first; empty: one layer at the input size
  bool bSimulcast = false;
};

// One entry per option: the table drives both the parser and the help text.
using OptionSpec = QuelTools::OptionSpec<Settings>;

// "N", "N/D" or a decimal number such as 29.97 (taken as N/1000).
bool ParseFps(const std::string& kText, int* pNum, int* pDen) {
  long long n = 0, d = 1;
  const size_t kSlash = kText.find('/');
  if (kSlash != std::string::npos) {
    if (!ParseInt(kText.substr(0, kSlash), 1, 1000000, &n) || !ParseInt(kText.substr(kSlash + 1), 1, 1000000, &d))
      return false;
  } else if (!ParseInt(kText, 1, 1000000, &n)) {
    char* pEnd = nullptr;
    errno = 0;
    const double kF = strtod(kText.c_str(), &pEnd);
    if (kText.empty() || errno != 0 || *pEnd != '\0' || !(kF > 0.0) || kF > 1000.0) return false;
    n = static_cast<long long>(std::lround(kF * 1000.0));
    d = 1000;
    if (n <= 0) return false;
  }
  *pNum = static_cast<int>(n);
  *pDen = static_cast<int>(d);
  return true;
}

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> kOptions = {
      {"--input", "-i", "IN", nullptr,
       "pictures to encode: .y4m (progressive 8-bit 4:2:0), .yuv raw I420 (needs --input-res), or - for y4m on "
       "standard input",
       [](Settings* s, const std::string& v, std::string*) {
         s->strInput = v;
         return true;
       }},
      {"--output", "-o", "OUT.264", nullptr, "H.264 Annex B byte stream to write (- for standard output)",
       [](Settings* s, const std::string& v, std::string*) {
         s->strOutput = v;
         return true;
       }},
      {"--demuxer", nullptr, "KIND", "from the extension", "read the input as y4m or yuv whatever its name",
       [](Settings* s, const std::string& v, std::string* e) {
         if (v != "y4m" && v != "yuv") {
           *e = "--demuxer needs y4m or yuv, not '" + v + "'";
           return false;
         }
         s->strDemuxer = v;
         return true;
       }},
      {"--input-res", nullptr, "WxH", nullptr, "picture size of raw .yuv input, for example 1280x720",
       [](Settings* s, const std::string& v, std::string* e) {
         const size_t kX = v.find_first_of("xX");
         long long w = 0, h = 0;
         if (kX == std::string::npos || !ParseInt(v.substr(0, kX), 1, 16384, &w) ||
             !ParseInt(v.substr(kX + 1), 1, 16384, &h)) {
           *e = "--input-res needs WIDTHxHEIGHT (each 1 to 16384), not '" + v + "'";
           return false;
         }
         s->iRawWidth = static_cast<int>(w);
         s->iRawHeight = static_cast<int>(h);
         return true;
       }},
      {"--fps", nullptr, "N", "25 for .yuv, the header's rate for .y4m",
       "frame rate: N, N/D or a decimal such as 29.97 (the encoder works with 1 to 60)",
       [](Settings* s, const std::string& v, std::string* e) {
         if (!ParseFps(v, &s->iFpsNum, &s->iFpsDen)) {
           *e = "--fps needs a positive rate such as 25, 30000/1001 or 29.97, not '" + v + "'";
           return false;
         }
         s->bFps = true;
         return true;
       }},
      {"--frames", nullptr, "N", "all", "encode at most N frames",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 1ll << 40, &n)) {
           *e = "--frames needs a positive number, not '" + v + "'";
           return false;
         }
         s->iMaxFrames = n;
         return true;
       }},
      {"--qp", nullptr, "N", "26", "quantisation parameter 0 (finest) to 51 for every picture; rate control off",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 51, &n)) {
           *e = "--qp needs a number from 0 to 51, not '" + v + "'";
           return false;
         }
         s->iQp = static_cast<int>(n);
         return true;
       }},
      {"--bitrate", nullptr, "KBPS", "none (fixed QP)",
       "target bit rate in kbit/s; turns rate control on (bit-rate mode unless --rc-mode says otherwise)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 2000000, &n)) {
           *e = "--bitrate needs a rate in kbit/s from 1 to 2000000, not '" + v + "'";
           return false;
         }
         s->iBitrateKbps = static_cast<int>(n);
         return true;
       }},
      {"--rc-mode", nullptr, "MODE", "bitrate with --bitrate, else off",
       "rate control: off, quality, bitrate, buffer, timestamp or bitrate-skipcheck",
       [](Settings* s, const std::string& v, std::string* e) {
         static const struct {
           const char* kpName;
           int iMode;
         } kModes[] = {{"off", RC_DISABLED_MODE},       {"quality", RC_QUALITY_MODE},
                       {"bitrate", RC_BITRATE_MODE},     {"buffer", RC_BUFFER_MODE},
                       {"timestamp", RC_TIMESTAMP_MODE}, {"bitrate-skipcheck", RC_BITRATE_SKIPCHECK_MODE}};
         for (const auto& kMode : kModes) {
           if (v == kMode.kpName) {
             s->iRcMode = kMode.iMode;
             return true;
           }
         }
         *e = "--rc-mode needs off, quality, bitrate, buffer, timestamp or bitrate-skipcheck, not '" + v + "'";
         return false;
       }},
      {"--max-bitrate", nullptr, "KBPS", "none", "maximum bit rate in kbit/s over any window of a few seconds",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 2000000, &n)) {
           *e = "--max-bitrate needs a rate in kbit/s from 1 to 2000000, not '" + v + "'";
           return false;
         }
         s->iMaxBitrateKbps = static_cast<int>(n);
         return true;
       }},
      {"--no-frame-skip", nullptr, nullptr, nullptr, "rate control never drops a frame to hold the rate",
       [](Settings* s, const std::string&, std::string*) {
         s->bFrameSkip = false;
         return true;
       }},
      {"--padding", nullptr, nullptr, nullptr, "fill a rate left unused with filler data up to the target",
       [](Settings* s, const std::string&, std::string*) {
         s->bPadding = true;
         return true;
       }},
      {"--min-qp", nullptr, "N", "12", "smallest QP rate control may choose, 12 to 51",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 12, 51, &n)) {
           *e = "--min-qp needs a number from 12 to 51, not '" + v + "'";
           return false;
         }
         s->iMinQp = static_cast<int>(n);
         return true;
       }},
      {"--max-qp", nullptr, "N", "42", "largest QP rate control may choose, 12 to 51",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 12, 51, &n)) {
           *e = "--max-qp needs a number from 12 to 51, not '" + v + "'";
           return false;
         }
         s->iMaxQp = static_cast<int>(n);
         return true;
       }},
      {"--aq", nullptr, nullptr, nullptr, "adaptive quantisation: each macroblock of a P picture gets a QP offset by its texture and motion, the picture keeps its average QP (off by default)",
       [](Settings* s, const std::string&, std::string*) {
         s->bAq = true;
         return true;
       }},
      {"--no-aq", nullptr, nullptr, nullptr, "no adaptive quantisation: one QP per picture or macroblock row (the default)",
       [](Settings* s, const std::string&, std::string*) {
         s->bAq = false;
         return true;
       }},
      {"--scene-detect", nullptr, nullptr, nullptr, "detect hard cuts and start an IDR picture at each (the default)",
       [](Settings* s, const std::string&, std::string*) {
         s->bSceneDetect = true;
         return true;
       }},
      {"--no-scene-detect", nullptr, nullptr, nullptr, "no scene-change detection: IDR pictures only by --intra-period and requests",
       [](Settings* s, const std::string&, std::string*) {
         s->bSceneDetect = false;
         return true;
       }},
      {"--intra-period", nullptr, "N", "0", "an IDR picture every N pictures; 0 = only the first picture",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 1ll << 30, &n)) {
           *e = "--intra-period needs a non-negative number, not '" + v + "'";
           return false;
         }
         s->uiIntraPeriod = static_cast<unsigned int>(n);
         return true;
       }},
      {"--temporal-layers", nullptr, "N", "1",
       "temporal layers 1 to 4 (prediction structures of 1, 2, 4 or 8 pictures; the top layer is not a reference)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 4, &n)) {
           *e = "--temporal-layers needs a number from 1 to 4, not '" + v + "'";
           return false;
         }
         s->iTemporalLayers = static_cast<int>(n);
         return true;
       }},
      {"--ref", nullptr, "N", "auto",
       "reference pictures 1 to 16 (raised to what the temporal layers and long-term references need)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 16, &n)) {
           *e = "--ref needs a number from 1 to 16, not '" + v + "'";
           return false;
         }
         s->iRefFrames = static_cast<int>(n);
         return true;
       }},
      {"--ltr", nullptr, "N", "0",
       "long-term references, a new one marked at most every N pictures of the lowest temporal layer; 0 = off "
       "(without receiver feedback only the IDR and one marking after it are long-term)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 1ll << 20, &n)) {
           *e = "--ltr needs a non-negative number, not '" + v + "'";
           return false;
         }
         s->iLtrPeriod = static_cast<int>(n);
         return true;
       }},
      {"--slice-mode", nullptr, "MODE", "single",
       "single; fixed:N (N slices of equal size, 1 to 35); rows (one slice per macroblock row) or rows:N (N rows "
       "per slice); size:BYTES (slices of at most BYTES bytes, above 400)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n = 0;
         if (v == "single") {
           s->eSlice = SliceKind::kSingle;
         } else if (v == "rows") {
           s->eSlice = SliceKind::kRows;
           s->uiSliceArg = 1;
         } else if (v.compare(0, 5, "rows:") == 0 && ParseInt(v.substr(5), 1, 1024, &n)) {
           s->eSlice = SliceKind::kRows;
           s->uiSliceArg = static_cast<unsigned int>(n);
         } else if (v.compare(0, 6, "fixed:") == 0 && ParseInt(v.substr(6), 1, kMaxSlices, &n)) {
           s->eSlice = SliceKind::kFixed;
           s->uiSliceArg = static_cast<unsigned int>(n);
         } else if (v.compare(0, 5, "size:") == 0 && ParseInt(v.substr(5), 401, 1 << 24, &n)) {
           s->eSlice = SliceKind::kSize;
           s->uiSliceArg = static_cast<unsigned int>(n);
         } else {
           *e = "--slice-mode needs single, fixed:N (1 to 35), rows, rows:N or size:BYTES (401 or more), not '" + v +
                "'";
           return false;
         }
         return true;
       }},
      {"--usage", nullptr, "KIND", "camera",
       "content kind: camera (natural video) or screen (desktops, documents, text: static and scroll skips, "
       "line and block-feature searches)",
       [](Settings* s, const std::string& v, std::string* e) {
         if (v == "camera" || v == "screen") {
           s->bScreen = v == "screen";
           return true;
         }
         *e = "--usage needs camera or screen, not '" + v + "'";
         return false;
       }},
      {"--entropy", nullptr, "CODER", "cavlc", "entropy coder: cavlc or cabac (High profile, about a tenth smaller)",
       [](Settings* s, const std::string& v, std::string* e) {
         if (v == "cavlc" || v == "cabac") {
           s->bCabac = v == "cabac";
           return true;
         }
         *e = "--entropy needs cavlc or cabac, not '" + v + "'";
         return false;
       }},
      {"--layers", nullptr, "WxH[@KBPS],...", "one layer at the input size",
       "spatial layers, lowest first, up to four; the last is the top layer, at most the input's size (a larger "
       "input is scaled down to it keeping its shape). @KBPS gives a layer its bit rate; layers without one share "
       "--bitrate by picture area. Every layer is no wider and no higher than the next",
       [](Settings* s, const std::string& v, std::string* e) {
         std::vector<LayerSpec> layers;
         size_t iStart = 0;
         for (;;) {
           const size_t kComma = v.find(',', iStart);
           const std::string kItem = v.substr(iStart, kComma == std::string::npos ? std::string::npos : kComma - iStart);
           LayerSpec layer;
           const size_t kX = kItem.find_first_of("xX");
           const size_t kAt = kItem.find('@');
           long long w = 0, h = 0, k = 0;
           if (kX == std::string::npos || !ParseInt(kItem.substr(0, kX), 16, 16384, &w) ||
               !ParseInt(kItem.substr(kX + 1, kAt == std::string::npos ? std::string::npos : kAt - kX - 1), 16, 16384,
                         &h) ||
               (kAt != std::string::npos && !ParseInt(kItem.substr(kAt + 1), 1, 2000000, &k)) || (w & 1) || (h & 1)) {
             *e = "--layers needs WIDTHxHEIGHT[@KBPS] for each layer (even sizes of at least 16, rates in kbit/s), "
                  "not '" + kItem + "'";
             return false;
           }
           layer.iWidth = static_cast<int>(w);
           layer.iHeight = static_cast<int>(h);
           layer.iKbps = static_cast<int>(k);
           layers.push_back(layer);
           if (kComma == std::string::npos) break;
           iStart = kComma + 1;
         }
         if (layers.size() > MAX_SPATIAL_LAYER_NUM) {
           *e = "--layers takes at most " + std::to_string(MAX_SPATIAL_LAYER_NUM) + " layers, not " +
                std::to_string(layers.size());
           return false;
         }
         s->layers = layers;
         return true;
       }},
      {"--simulcast", nullptr, nullptr, "off",
       "code the --layers as independent plain streams in one output (each with its own parameter sets) instead "
       "of scalable layers above a plain base layer",
       [](Settings* s, const std::string&, std::string*) {
         s->bSimulcast = true;
         return true;
       }},
      {"--deblock", nullptr, "MODE", "0", "loop filter: 0 on, 1 off, 2 on but not across slice boundaries",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 2, &n)) {
           *e = "--deblock needs 0, 1 or 2, not '" + v + "'";
           return false;
         }
         s->iDeblock = static_cast<int>(n);
         return true;
       }},
      {"--threads", nullptr, "N", "1",
       "slice threads, 1 to 4; 0 = one per processor (at most 4). Slices are coded in parallel only with "
       "several slices; with more than one thread, --deblock 0 becomes 2 (no filtering across slice boundaries)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 4, &n)) {
           *e = "--threads needs a number from 0 to 4, not '" + v + "'";
           return false;
         }
         s->iThreads = static_cast<int>(n);
         return true;
       }},
      {"--balance-slices", nullptr, nullptr, "off",
       "move the boundaries of fixed slices between pictures so that the threads finish together (the stream "
       "then depends on the timing of the run)",
       [](Settings* s, const std::string&, std::string*) {
         s->bBalanceSlices = true;
         return true;
       }},
      {"--dump-recon", nullptr, "FILE", nullptr,
       "write the pictures a decoder shows to FILE (.yuv raw I420 or .y4m), in output order: those of the top "
       "layer, or of every layer when FILE holds %d (replaced by the layer's number, 0 the lowest)",
       [](Settings* s, const std::string& v, std::string*) {
         s->strRecon = v;
         return true;
       }},
      {"--psnr", nullptr, nullptr, nullptr,
       "print the Y, U, V and overall PSNR of the run against the input (of the top layer, which must then have "
       "the input's size)",
       [](Settings* s, const std::string&, std::string*) {
         s->bPsnr = true;
         return true;
       }},
      {"--cpumask", nullptr, "HEX", "all features",
       "processor features the kernels may use (0 = reference kernels only; the stream is the same)",
       [](Settings* s, const std::string& v, std::string* e) {
         if (!QuelTools::ParseCpuMask(v, &s->uiCpuMask)) {
           *e = "--cpumask needs a hexadecimal mask, not '" + v + "'";
           return false;
         }
         s->bCpuMask = true;
         return true;
       }},
      QuelTools::FlagOption<Settings>("--quiet", "-q", nullptr,
                                      "no progress, summary or encoder messages; failures are still reported",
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
    t.strSynopsis = "[options] -i IN -o OUT.264";
    t.strHint = std::string(kProgram) + ": run '" + kProgram + " -h' for the options";
    t.strEpilogue = std::string("\nexamples:\n  ") + kProgram + " -i in.y4m -o out.264 --qp 22 --psnr\n  " + kProgram +
                    " --input-res 1280x720 --fps 30 -i in.yuv -o out.264 --slice-mode size:1200 --dump-recon rec.y4m\n  " +
                    kProgram + " -i in720p.y4m -o svc.264 --layers 320x180@300,640x360@800,1280x720@2000 --dump-recon rec%d.yuv\n"
                    "\nexit status: 0 on success, 1 on an input, encoding or output failure, 2 on a usage error\n";
    t.iNameColumn = 24;
    t.iLineWidth = 100;
    t.strDefaultOpen = " [default: ";
    t.strDefaultClose = "]";
    return t;
  }();
  return kTool;
}

int UsageError(const std::string& kReason) { return QuelTools::UsageError(Tool(), kReason); }

int Failure(const std::string& kReason) {
  fprintf(stderr, "%s: %s\n", kProgram, kReason.c_str());
  return 1;
}

// Parses argv through the option table. Returns -1 to go on, or the exit code.
int ParseArguments(int argc, char** argv, Settings* pSettings) {
  const int kParsed = QuelTools::ParseOptions(Tool(), Options(), argc, argv, pSettings);
  if (kParsed >= 0) return kParsed;
  if (pSettings->strInput.empty()) return UsageError("no input given (-i IN.y4m, -i IN.yuv or -i -)");
  if (pSettings->strOutput.empty()) return UsageError("no output given (-o OUT.264)");
  for (const char* kpContainer : {".mp4", ".mkv", ".mov", ".flv", ".avi", ".ts"}) {
    if (EndsWith(pSettings->strOutput, kpContainer))
      return UsageError("zorvan-enc writes an H.264 Annex B stream, not " + std::string(kpContainer + 1) +
                        ": name it OUT.264 and wrap it afterwards, for example: ffmpeg -i OUT.264 -c copy OUT" +
                        kpContainer);
  }
  if (!pSettings->strRecon.empty() && !EndsWith(pSettings->strRecon, ".yuv") && !EndsWith(pSettings->strRecon, ".y4m"))
    return UsageError("cannot tell the kind of --dump-recon '" + pSettings->strRecon + "': use .yuv or .y4m");
  if (pSettings->strRecon == "-" || (pSettings->strRecon == pSettings->strOutput && !pSettings->strRecon.empty()))
    return UsageError("--dump-recon needs a file of its own");
  if (pSettings->iMinQp > pSettings->iMaxQp)
    return UsageError("--min-qp " + std::to_string(pSettings->iMinQp) + " is above --max-qp " +
                      std::to_string(pSettings->iMaxQp));
  if (pSettings->bSimulcast && pSettings->layers.empty())
    return UsageError("--simulcast needs the layers to code: --layers WxH,WxH,...");
  {
    long long iLayerSum = 0;
    size_t iWithRate = 0;
    for (const LayerSpec& kLayer : pSettings->layers) {
      iLayerSum += kLayer.iKbps;
      if (kLayer.iKbps > 0) ++iWithRate;
    }
    // Rates on every layer and no --bitrate: the stream's target is their sum.
    if (iWithRate > 0 && pSettings->iBitrateKbps == 0) {
      if (iWithRate != pSettings->layers.size())
        return UsageError("some --layers have a rate and others not: give every layer @KBPS, or --bitrate KBPS for "
                          "the layers without one to share");
      if (iLayerSum > 2000000) return UsageError("the --layers rates add up to more than 2000000 kbit/s");
      pSettings->iBitrateKbps = static_cast<int>(iLayerSum);
    }
  }
  if (pSettings->strRecon.find("%d") != std::string::npos &&
      pSettings->strRecon.find("%d") != pSettings->strRecon.rfind("%d"))
    return UsageError("--dump-recon takes one %d, not several");
  const bool kbRcOn = pSettings->iRcMode == -2 ? pSettings->iBitrateKbps > 0 : pSettings->iRcMode != RC_DISABLED_MODE;
  if (kbRcOn && pSettings->iBitrateKbps == 0)
    return UsageError("rate control needs a target: add --bitrate KBPS");
  if (pSettings->iMaxBitrateKbps > 0 && pSettings->iMaxBitrateKbps < pSettings->iBitrateKbps)
    return UsageError("--max-bitrate " + std::to_string(pSettings->iMaxBitrateKbps) + " is below --bitrate " +
                      std::to_string(pSettings->iBitrateKbps));
  return -1;
}

// The kind of the input from --demuxer, "-" or the extension; "" when it cannot be told.
std::string InputKind(const Settings& kSettings) {
  if (!kSettings.strDemuxer.empty()) return kSettings.strDemuxer;
  if (kSettings.strInput == "-") return "y4m";
  if (EndsWith(kSettings.strInput, ".y4m")) return "y4m";
  if (EndsWith(kSettings.strInput, ".yuv")) return "yuv";
  return "";
}

// True when both paths name one existing file.
bool SameFile(const std::string& kA, const std::string& kB) {
  struct stat a, b;
  if (kA == "-" || kB == "-" || stat(kA.c_str(), &a) != 0 || stat(kB.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && S_ISREG(a.st_mode);
}

class Progress {
 public:
  Progress(bool bQuiet, long long iTotal) : m_bShow(!bQuiet && isatty(STDERR_FILENO)), m_iTotal(iTotal) {}
  void Update(long long iFrames, long long iBytes, double dFps, double dSeconds) {
    if (!m_bShow || dSeconds - m_dLast < 0.25) return;
    m_dLast = dSeconds;
    const double kRate = dSeconds > 0 ? iFrames / dSeconds : 0.0;
    const double kKbps = iFrames > 0 ? iBytes * 8.0 * dFps / iFrames / 1000.0 : 0.0;
    char line[160];
    if (m_iTotal > 0) {
      const double kEta = kRate > 0 ? (m_iTotal - iFrames) / kRate : 0.0;
      snprintf(line, sizeof(line), "%lld/%lld frames (%.0f%%), %.1f fps, %.1f kbit/s, eta %d:%02d", iFrames, m_iTotal,
               100.0 * iFrames / m_iTotal, kRate, kKbps, static_cast<int>(kEta) / 60, static_cast<int>(kEta) % 60);
    } else {
      snprintf(line, sizeof(line), "%lld frames, %.1f fps, %.1f kbit/s", iFrames, kRate, kKbps);
    }
    fprintf(stderr, "\r%s: %-70s", kProgram, line);
    m_bDrawn = true;
  }
  void Finish() {
    if (m_bDrawn) fprintf(stderr, "\r%*s\r", 84, "");
    m_bDrawn = false;
  }

 private:
  bool m_bShow;
  long long m_iTotal;
  bool m_bDrawn = false;
  double m_dLast = -1.0;
};

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct EncoderDeleter {
  void operator()(ISVCEncoder* p) const {
    if (p) {
      p->Uninitialize();
      QuelDestroySVCEncoder(p);
    }
  }
};

// The slicing of one spatial layer of iWidth x iHeight samples.
void FillSlicing(const Settings& kSettings, int iWidth, int iHeight, SSliceArgument* pSlice);

// Fills the encoder parameters for the run: the spatial layers (one at the input size without --layers), the
// temporal layers and references asked for, a fixed QP or the bit rates of the layers.
void FillParams(const Settings& kSettings, const SourceFormat& kFormat, double dFps, SEncParamExt* pParam) {
  pParam->iUsageType = kSettings.bScreen ? SCREEN_CONTENT_USAGE : CAMERA_VIDEO_USAGE;
  pParam->iPicWidth = kFormat.iWidth;
  pParam->iPicHeight = kFormat.iHeight;
  const int kRcMode = kSettings.iRcMode != -2 ? kSettings.iRcMode
                                              : (kSettings.iBitrateKbps > 0 ? RC_BITRATE_MODE : RC_DISABLED_MODE);
  // The encoder takes the bit-rate mode with the skip check only as a change at run time.
  pParam->iRCMode = kRcMode == RC_BITRATE_SKIPCHECK_MODE ? RC_BITRATE_MODE : kRcMode;
  pParam->iTargetBitrate = kSettings.iBitrateKbps * 1000;
  pParam->iMaxBitrate = kSettings.iMaxBitrateKbps > 0 ? kSettings.iMaxBitrateKbps * 1000 : 0;
  pParam->iMinQp = kSettings.iMinQp;
  pParam->iMaxQp = kSettings.iMaxQp;
  pParam->iPaddingFlag = kSettings.bPadding ? 1 : 0;
  pParam->bEnableAdaptiveQuant = kSettings.bAq;
  pParam->bEnableSceneChangeDetect = kSettings.bSceneDetect;
  pParam->fMaxFrameRate = static_cast<float>(dFps);
  pParam->iSpatialLayerNum = kSettings.layers.empty() ? 1 : static_cast<int>(kSettings.layers.size());
  pParam->bSimulcastAVC = kSettings.bSimulcast;
  pParam->iTemporalLayerNum = kSettings.iTemporalLayers;
  pParam->uiIntraPeriod = kSettings.uiIntraPeriod;
  pParam->iNumRefFrame = kSettings.iRefFrames;
  pParam->bEnableLongTermReference = kSettings.iLtrPeriod > 0;
  pParam->iLTRRefNum = kSettings.iLtrPeriod > 0 ? 2 : 0;
  pParam->iLtrMarkPeriod = kSettings.iLtrPeriod > 0 ? kSettings.iLtrPeriod : 30;
  pParam->iEntropyCodingModeFlag = kSettings.bCabac ? 1 : 0;
  pParam->iMultipleThreadIdc = static_cast<unsigned short>(kSettings.iThreads);
  pParam->bBalanceSliceLoad = kSettings.bBalanceSlices;
  pParam->bEnableFrameSkip = kRcMode != RC_DISABLED_MODE && kSettings.bFrameSkip;
  pParam->iLoopFilterDisableIdc = kSettings.iDeblock;
  if (kSettings.layers.empty()) {
    SSpatialLayerConfig& layer = pParam->sSpatialLayers[0];
    layer.iVideoWidth = kFormat.iWidth;
    layer.iVideoHeight = kFormat.iHeight;
    layer.fFrameRate = static_cast<float>(dFps);
    layer.iDLayerQp = kSettings.iQp;
    layer.iSpatialBitrate = pParam->iTargetBitrate;
    layer.iMaxSpatialBitrate = pParam->iMaxBitrate;
    FillSlicing(kSettings, kFormat.iWidth & ~1, kFormat.iHeight & ~1, &layer.sSliceArgument);
    return;
  }
  // Layers without a rate of their own share what the others leave of the target, by picture area.
  long long iGiven = 0, iAreaWithout = 0;
  for (const LayerSpec& kLayer : kSettings.layers) {
    iGiven += kLayer.iKbps;
    if (kLayer.iKbps == 0) iAreaWithout += static_cast<long long>(kLayer.iWidth) * kLayer.iHeight;
  }
  const long long kLeft = std::max(0ll, static_cast<long long>(pParam->iTargetBitrate) - iGiven * 1000);
  for (size_t d = 0; d < kSettings.layers.size(); ++d) {
    const LayerSpec& kSpec = kSettings.layers[d];
    SSpatialLayerConfig& layer = pParam->sSpatialLayers[d];
    layer.iVideoWidth = kSpec.iWidth;
    layer.iVideoHeight = kSpec.iHeight;
    layer.fFrameRate = static_cast<float>(dFps);
    layer.iDLayerQp = kSettings.iQp;
    layer.iSpatialBitrate =
        kSpec.iKbps > 0 ? kSpec.iKbps * 1000
                        : static_cast<int>(kLeft * kSpec.iWidth * kSpec.iHeight / std::max(1ll, iAreaWithout));
    // The top layer may use the stream's maximum; the others are held by their level.
    layer.iMaxSpatialBitrate = d + 1 == kSettings.layers.size() ? pParam->iMaxBitrate : 0;
    FillSlicing(kSettings, kSpec.iWidth, kSpec.iHeight, &layer.sSliceArgument);
    // The enhancement layers of a scalable stream default to Scalable Baseline, which has no CABAC and would turn
    // it off for the whole stream: with CABAC they are Scalable High.
    if (kSettings.bCabac && !kSettings.bSimulcast && d > 0) layer.uiProfileIdc = PRO_SCALABLE_HIGH;
  }
}

void FillSlicing(const Settings& kSettings, int iWidth, int iHeight, SSliceArgument* pSlice) {
  SSliceArgument& slice = *pSlice;
  slice = SSliceArgument();
  switch (kSettings.eSlice) {
    case SliceKind::kSingle:
      slice.uiSliceMode = SM_SINGLE_SLICE;
      slice.uiSliceNum = 1;
      break;
    case SliceKind::kFixed:
      slice.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
      slice.uiSliceNum = kSettings.uiSliceArg;
      break;
    case SliceKind::kRows: {
      slice.uiSliceMode = SM_RASTER_SLICE;
      if (kSettings.uiSliceArg > 1) {
        const unsigned int kMbW = static_cast<unsigned int>((iWidth + 15) / 16);
        const unsigned int kMbH = static_cast<unsigned int>((iHeight + 15) / 16);
        unsigned int uiRows = 0, uiCount = 0;
        while (uiRows < kMbH && uiCount < static_cast<unsigned int>(kMaxSlices)) {
          const unsigned int kTake = std::min(kSettings.uiSliceArg, kMbH - uiRows);
          slice.uiSliceMbNum[uiCount++] = kTake * kMbW;
          uiRows += kTake;
        }
        slice.uiSliceNum = uiCount;
      }
      break;
    }
    case SliceKind::kSize:
      slice.uiSliceMode = SM_SIZELIMITED_SLICE;
      slice.uiSliceSizeConstraint = kSettings.uiSliceArg;
      break;
  }
}

// Checks the slicing against the picture size before the encoder sees it. "" when it fits.
std::string SlicingProblem(const Settings& kSettings, int iWidth, int iHeight) {
  if (kSettings.eSlice != SliceKind::kRows) return "";
  const int kMbH = ((iHeight & ~1) + 15) / 16;
  const int kSlices = (kMbH + static_cast<int>(kSettings.uiSliceArg) - 1) / static_cast<int>(kSettings.uiSliceArg);
  if (kSlices <= kMaxSlices) return "";
  const int kNeed = (kMbH + kMaxSlices - 1) / kMaxSlices;
  return "--slice-mode " +
         std::string(kSettings.uiSliceArg == 1 ? "rows" : "rows:" + std::to_string(kSettings.uiSliceArg)) +
         " cuts the " + std::to_string(kMbH) + " macroblock rows of a " + std::to_string(iWidth) + "x" +
         std::to_string(iHeight) + " picture into " + std::to_string(kSlices) + " slices, more than the " +
         std::to_string(kMaxSlices) + " a picture may have: use rows:" + std::to_string(kNeed) + " or more";
}

// The reconstructed picture output: raw I420 or y4m, visible area only.
class ReconWriter {
 public:
  bool Open(const std::string& kPath, int iWidth, int iHeight, int iFpsNum, int iFpsDen, std::string* pError) {
    m_bY4m = EndsWith(kPath, ".y4m");
    if (!m_sOut.Open(kPath, pError)) return false;
    if (m_bY4m) {
      QuelTools::Y4mHeader h;
      h.iWidth = iWidth;
      h.iHeight = iHeight;
      h.iFpsNum = iFpsNum;
      h.iFpsDen = iFpsDen;
      h.strColorSpace = "420mpeg2";
      const std::string kLine = QuelTools::Y4mHeaderLine(h);
      return m_sOut.Write(kLine.data(), kLine.size());
    }
    return true;
  }
  bool Put(const std::vector<uint8_t>& kPicture) {
    if (m_bY4m && !m_sOut.Write("FRAME\n", 6)) return false;
    return m_sOut.Write(kPicture.data(), kPicture.size());
  }
  OutputFile& File() { return m_sOut; }

 private:
  OutputFile m_sOut;
  bool m_bY4m = false;
};

// Copies the top-left iWidth x iHeight of a packed I420 picture of iSrcWidth x iSrcHeight.
void CropPacked(const uint8_t* kpSrc, int iSrcWidth, int iSrcHeight, int iWidth, int iHeight,
                std::vector<uint8_t>* pDst) {
  const size_t kCw = static_cast<size_t>((iWidth + 1) / 2), kCh = static_cast<size_t>((iHeight + 1) / 2);
  const size_t kScw = static_cast<size_t>((iSrcWidth + 1) / 2), kSch = static_cast<size_t>((iSrcHeight + 1) / 2);
  pDst->resize(static_cast<size_t>(iWidth) * iHeight + 2 * kCw * kCh);
  uint8_t* d = pDst->data();
  for (int y = 0; y < iHeight; ++y, d += iWidth) memcpy(d, kpSrc + static_cast<size_t>(y) * iSrcWidth, iWidth);
  const uint8_t* kpU = kpSrc + static_cast<size_t>(iSrcWidth) * iSrcHeight;
  for (int p = 0; p < 2; ++p) {
    const uint8_t* kpPlane = kpU + p * kScw * kSch;
    for (size_t y = 0; y < kCh; ++y, d += kCw) memcpy(d, kpPlane + y * kScw, kCw);
  }
}

int Run(const Settings& kSettings) {
  const std::string kKind = InputKind(kSettings);
  if (kKind.empty())
    return UsageError("cannot tell the input kind of '" + kSettings.strInput +
                      "': use .y4m, .yuv (with --input-res WxH) or --demuxer y4m|yuv");
  if (kKind == "yuv" && kSettings.iRawWidth == 0)
    return UsageError("raw .yuv input needs its picture size: --input-res WxH");
  if (kKind == "y4m" && kSettings.iRawWidth != 0)
    return UsageError("--input-res is for raw .yuv input; a y4m stream carries its own size");

  if (SameFile(kSettings.strInput, kSettings.strOutput) ||
      (!kSettings.strRecon.empty() && SameFile(kSettings.strInput, kSettings.strRecon)))
    return UsageError("the output would overwrite the input '" + kSettings.strInput + "'");

  SourceFormat sRaw;
  sRaw.iWidth = kSettings.iRawWidth;
  sRaw.iHeight = kSettings.iRawHeight;
  SourceReader reader;
  std::string error;
  if (!reader.Open(kSettings.strInput, kKind == "y4m" ? SourceKind::kY4m : SourceKind::kRaw, sRaw, &error))
    return Failure(error);
  SourceFormat sFormat = reader.Format();
  if (kSettings.bFps) {
    sFormat.iFpsNum = kSettings.iFpsNum;
    sFormat.iFpsDen = kSettings.iFpsDen;
  }
  if (sFormat.iWidth < kMinPictureSide || sFormat.iHeight < kMinPictureSide)
    return Failure("the input pictures are " + std::to_string(sFormat.iWidth) + "x" + std::to_string(sFormat.iHeight) +
                   ", but the encoder needs at least " + std::to_string(kMinPictureSide) + "x" +
                   std::to_string(kMinPictureSide));
  const long long kMbArea = static_cast<long long>((sFormat.iWidth + 15) & ~15) * ((sFormat.iHeight + 15) & ~15);
  if (kMbArea > kMaxPictureSamples)
    return Failure("the input pictures are " + std::to_string(sFormat.iWidth) + "x" + std::to_string(sFormat.iHeight) +
                   ", larger than the encoder takes: at most " + std::to_string(kMaxPictureSamples) +
                   " samples in whole macroblocks, for example 3072x3072 or 4096x2304");
  std::vector<LayerSpec> layers = kSettings.layers;
  if (layers.empty()) {
    // The coded picture is the input cropped to even sizes.
    LayerSpec sWhole;
    sWhole.iWidth = sFormat.iWidth & ~1;
    sWhole.iHeight = sFormat.iHeight & ~1;
    layers.push_back(sWhole);
  }
  const bool kbLayers = !kSettings.layers.empty();
  const int kInputW = sFormat.iWidth & ~1, kInputH = sFormat.iHeight & ~1;
  if (layers.back().iWidth > kInputW || layers.back().iHeight > kInputH)
    return UsageError("the top layer " + std::to_string(layers.back().iWidth) + "x" +
                      std::to_string(layers.back().iHeight) + " is larger than the " + std::to_string(kInputW) + "x" +
                      std::to_string(kInputH) + " input: the encoder scales pictures down, never up");
  if (kSettings.bPsnr && (layers.back().iWidth != kInputW || layers.back().iHeight != kInputH))
    return UsageError("--psnr compares the top layer with the input, so the top layer must be " +
                      std::to_string(kInputW) + "x" + std::to_string(kInputH) + " like the input");
  for (const LayerSpec& kLayer : layers) {
    const std::string kSliceProblem = SlicingProblem(kSettings, kLayer.iWidth, kLayer.iHeight);
    if (!kSliceProblem.empty()) return UsageError(kSliceProblem);
  }
  const double kFps = static_cast<double>(sFormat.iFpsNum) / sFormat.iFpsDen;
  // The pictures --dump-recon and --psnr report: the top layer's.
  const int kCodedW = layers.back().iWidth, kCodedH = layers.back().iHeight;
  if (!kSettings.bQuiet) {
    if (kInputW != sFormat.iWidth || kInputH != sFormat.iHeight)
      fprintf(stderr, "%s: warning: %dx%d is not even in both directions: %dx%d is coded (the last %s dropped)\n",
              kProgram, sFormat.iWidth, sFormat.iHeight, kInputW, kInputH,
              kInputW != sFormat.iWidth && kInputH != sFormat.iHeight ? "column and row are"
              : kInputW != sFormat.iWidth                             ? "column is"
                                                                      : "row is");
    if (kFps < 1.0 || kFps > 60.0)
      fprintf(stderr, "%s: warning: the encoder works with 1 to 60 frames per second; %.3f is taken as %d\n", kProgram,
              kFps, kFps < 1.0 ? 1 : 60);
  }

  long long iTotal = sFormat.iFrameCount;
  if (kSettings.iMaxFrames > 0 && (iTotal < 0 || kSettings.iMaxFrames < iTotal)) iTotal = kSettings.iMaxFrames;
  Progress progress(kSettings.bQuiet, iTotal);
  QuelTools::EncoderMessages messages([&progress]() { progress.Finish(); });
  std::unique_ptr<ISVCEncoder, EncoderDeleter> encoder;
  {
    ISVCEncoder* pEncoder = nullptr;
    if (QuelCreateSVCEncoder(&pEncoder) != 0 || !pEncoder) return Failure("cannot create an encoder");
    encoder.reset(pEncoder);
  }
  int iLevel = kSettings.bQuiet ? LOG_LEVEL_QUIET : LOG_LEVEL_WARNING;
  encoder->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
  QuelTraceCallback fnTrace = &QuelTools::EncoderMessages::Callback;
  void* pTraceCtx = &messages;
  encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CTX, &pTraceCtx);
  encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &fnTrace);
  SEncParamExt sParam;
  encoder->GetDefaultParams(&sParam);
  FillParams(kSettings, sFormat, kFps, &sParam);
  const int kInit = encoder->InitializeExt(&sParam);
  if (kInit != 0 && kbLayers)
    return UsageError("the encoder refused the --layers settings (code " + std::to_string(kInit) +
                      "): see its message above");
  if (kInit != 0)
    return Failure("the encoder refused the settings for " + std::to_string(sFormat.iWidth) + "x" +
                   std::to_string(sFormat.iHeight) + " pictures (code " + std::to_string(kInit) + ")");
  if (kSettings.iRcMode == RC_BITRATE_SKIPCHECK_MODE) {
    int iMode = RC_BITRATE_SKIPCHECK_MODE;
    if (encoder->SetOption(ENCODER_OPTION_RC_MODE, &iMode) != 0) return Failure("the encoder refused --rc-mode bitrate-skipcheck");
  }

  OutputFile out;
  if (!out.Open(kSettings.strOutput, &error)) return Failure(error);
  // --dump-recon: the top layer into one file, or with %d in the name every layer into a file of its own.
  std::vector<std::unique_ptr<ReconWriter>> recons;
  std::vector<int> reconLayers;
  const size_t kPercentD = kSettings.strRecon.find("%d");
  if (!kSettings.strRecon.empty()) {
    for (size_t d = 0; d < layers.size(); ++d) {
      if (kPercentD == std::string::npos && d + 1 != layers.size()) continue;
      std::string path = kSettings.strRecon;
      if (kPercentD != std::string::npos) path.replace(kPercentD, 2, std::to_string(d));
      recons.emplace_back(new ReconWriter());
      reconLayers.push_back(static_cast<int>(d));
      if (!recons.back()->Open(path, layers[d].iWidth, layers[d].iHeight, sFormat.iFpsNum, sFormat.iFpsDen, &error)) {
        out.Abandon();
        for (auto& r : recons) r->File().Abandon();
        return Failure(error);
      }
    }
  }
  const int kTopLayer = static_cast<int>(layers.size()) - 1;

  QuelTools::PsnrMeter psnr;
  std::vector<uint8_t> frame, reconPicture, sourceCrop;
  long long iFrames = 0, iBytes = 0, iSkipped = 0;
  std::vector<long long> layerBytes(layers.size(), 0);
  const auto kT0 = std::chrono::steady_clock::now();
  const size_t kLuma = static_cast<size_t>(sFormat.iWidth) * sFormat.iHeight;
  const size_t kChroma = static_cast<size_t>((sFormat.iWidth + 1) / 2) * ((sFormat.iHeight + 1) / 2);
  std::string warning;
  bool bFailed = false;
  while (kSettings.iMaxFrames < 0 || iFrames < kSettings.iMaxFrames) {
    if (!reader.ReadFrame(&frame, &warning, &error)) {
      if (!error.empty()) bFailed = true;
      break;
    }
    SSourcePicture sPic = {};
    sPic.iColorFormat = videoFormatPlanarI420;
    sPic.iPicWidth = sFormat.iWidth;
    sPic.iPicHeight = sFormat.iHeight;
    sPic.iStride[0] = sFormat.iWidth;
    sPic.iStride[1] = sPic.iStride[2] = (sFormat.iWidth + 1) / 2;
    sPic.pData[0] = frame.data();
    sPic.pData[1] = frame.data() + kLuma;
    sPic.pData[2] = frame.data() + kLuma + kChroma;
    sPic.uiTimeStamp = static_cast<long long>(std::llround(iFrames * 1000.0 * sFormat.iFpsDen / sFormat.iFpsNum));
    SFrameBSInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    const int kRc = encoder->EncodeFrame(&sPic, &sInfo);
    if (kRc != 0) {
      error = "the encoder failed on frame " + std::to_string(iFrames + 1) + " (code " + std::to_string(kRc) + ")";
      bFailed = true;
      break;
    }
    for (int l = 0; l < sInfo.iLayerNum && l < MAX_LAYER_NUM_OF_FRAME; ++l) {
      const SLayerBSInfo& kLayer = sInfo.sLayerBsInfo[l];
      size_t iLayerBytes = 0;
      for (int n = 0; n < kLayer.iNalCount; ++n) iLayerBytes += static_cast<size_t>(kLayer.pNalLengths[n]);
      if (iLayerBytes && !out.Write(kLayer.pBsBuf, iLayerBytes)) {
        error = "writing output '" + out.FinalPath() + "' failed: " + out.Error();
        bFailed = true;
        break;
      }
      iBytes += static_cast<long long>(iLayerBytes);
      // The slices of each spatial layer; the parameter sets and filler data are counted in the stream only.
      if (kLayer.uiLayerKind == 1 && kLayer.uiSpatialId < layerBytes.size())
        layerBytes[kLayer.uiSpatialId] += static_cast<long long>(iLayerBytes);
    }
    if (bFailed) break;
    if (sInfo.eFrameType == videoFrameTypeSkipped) ++iSkipped;
    if (sInfo.eFrameType != videoFrameTypeSkipped) {
      for (size_t r = 0; r < recons.size() && !bFailed; ++r) {
        const int kD = reconLayers[r];
        // A simulcast layer may drop a picture that the others code.
        if (!QuelTools::CopyLayerReconstruction(encoder.get(), kD, layers[kD].iWidth, layers[kD].iHeight,
                                                &reconPicture)) {
          if (kbLayers) continue;
          error = "the encoder gave no reconstructed picture for frame " + std::to_string(iFrames + 1);
          bFailed = true;
          break;
        }
        if (!recons[r]->Put(reconPicture)) {
          error = "writing --dump-recon '" + recons[r]->File().FinalPath() + "' failed: " + recons[r]->File().Error();
          bFailed = true;
        }
      }
      if (bFailed) break;
      if (kSettings.bPsnr &&
          QuelTools::CopyLayerReconstruction(encoder.get(), kTopLayer, kCodedW, kCodedH, &reconPicture)) {
        CropPacked(frame.data(), sFormat.iWidth, sFormat.iHeight, kCodedW, kCodedH, &sourceCrop);
        psnr.Add(sourceCrop.data(), reconPicture.data(), kCodedW, kCodedH);
      } else if (kSettings.bPsnr && !kbLayers) {
        error = "the encoder gave no reconstructed picture for frame " + std::to_string(iFrames + 1);
        bFailed = true;
        break;
      }
    }
    ++iFrames;
    progress.Update(iFrames, iBytes, kFps, SecondsSince(kT0));
  }
  const double kSeconds = SecondsSince(kT0);
  progress.Finish();
  encoder.reset();
  messages.ReportRepeats(kProgram);

  if (!warning.empty()) fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
  if (!bFailed && iFrames == 0) {
    error = "the input holds no complete frame";
    bFailed = true;
  }
  std::string commitError;
  if (!bFailed && !out.Commit(&commitError)) {
    error = commitError;
    bFailed = true;
  }
  for (auto& r : recons) {
    if (!bFailed && !r->File().Commit(&commitError)) {
      error = commitError;
      bFailed = true;
    }
  }
  if (bFailed) {
    out.Abandon();
    for (auto& r : recons) r->File().Abandon();
    if (error.empty()) error = "writing the output failed";
    return Failure(error + (kSettings.strOutput == "-" ? "" : "; '" + kSettings.strOutput + "' not written"));
  }
  if (!kSettings.bQuiet) {
    const std::string kLayerText =
        layers.size() > 1 ? " (top of " + std::to_string(layers.size()) + (kSettings.bSimulcast ? " simulcast" : "") +
                                " layers)"
                          : "";
    fprintf(stderr, "%s: %lld %s %dx%d%s, %.2f s (%.1f fps), %lld bytes, %.1f kbit/s at %.3g fps, %lld skipped\n",
            kProgram, iFrames, iFrames == 1 ? "frame" : "frames", kCodedW, kCodedH, kLayerText.c_str(), kSeconds,
            kSeconds > 0 ? iFrames / kSeconds : 0.0, iBytes, iBytes * 8.0 * kFps / iFrames / 1000.0, kFps, iSkipped);
  }
  if (!kSettings.bQuiet && layers.size() > 1) {
    for (size_t d = 0; d < layers.size(); ++d)
      fprintf(stderr, "%s: layer %zu %dx%d: %lld bytes of slices, %.1f kbit/s\n", kProgram, d, layers[d].iWidth,
              layers[d].iHeight, layerBytes[d], layerBytes[d] * 8.0 * kFps / iFrames / 1000.0);
  }
  if (kSettings.bPsnr) {
    // Asked for explicitly, so it is printed even with --quiet.
    auto fnDb = [](double d) {
      char text[32];
      snprintf(text, sizeof(text), "%.2f", d);
      return std::isinf(d) ? std::string("inf") : std::string(text);
    };
    fprintf(stderr, "%s: PSNR Y %s U %s V %s overall %s dB\n", kProgram, fnDb(psnr.Psnr(0)).c_str(),
            fnDb(psnr.Psnr(1)).c_str(), fnDb(psnr.Psnr(2)).c_str(), fnDb(psnr.Psnr(3)).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings sSettings;
  const int kParsed = ParseArguments(argc, argv, &sSettings);
  if (kParsed >= 0) return kParsed;
  if (sSettings.bCpuMask) QuelSetCpuFlagMask(sSettings.uiCpuMask);
  return Run(sSettings);
}
