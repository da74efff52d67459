// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_extract.cpp: the zorvan-extract command-line tool (one layer of a scalable or simulcast stream
// out as a plain H.264 stream, or the list of the layers)
#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "tools/extract/layer_rewrite.h"
#include "tools/extract/layer_scan.h"
#include "tools/util/annexb_reader.h"
#include "tools/util/option_table.h"
#include "tools/util/output_file.h"
#include "tools/util/stream_probe.h"

namespace {

using QuelTools::ParseInt;

const char* const kProgram = "zorvan-extract";
// The frame rate bit rates are given at when neither --fps nor the stream says one.
const double kDefaultFps = 25.0;
// Bytes looked at to tell the kind of the input.
const size_t kProbeBytes = 1 << 16;

struct Settings {
  std::string strInput;
  std::string strOutput;
  int iLayer = -1;  // -1: the highest layer that can be extracted
  bool bList = false;
  double fFps = 0;  // 0: from the stream, else kDefaultFps
  bool bQuiet = false;
  bool bVersion = false;
  bool bHelp = false;
};

using OptionSpec = QuelTools::OptionSpec<Settings>;

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> kOptions = {
      {"--input", "-i", "IN.264", nullptr,
       "H.264 Annex B stream with spatial layers (scalable or simulcast); - reads standard input",
       [](Settings* s, const std::string& v, std::string*) {
         s->strInput = v;
         return true;
       }},
      {"--output", "-o", "OUT.264", nullptr, "plain H.264 Annex B stream of the layer; - writes standard output",
       [](Settings* s, const std::string& v, std::string*) {
         s->strOutput = v;
         return true;
       }},
      {"--layer", nullptr, "D", "the highest layer that can be extracted",
       "spatial layer to extract, 0 the lowest (in a scalable stream its dependency_id)",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 0, 7, &n)) {
           *e = "--layer needs a layer number from 0 to 7, not '" + v + "'";
           return false;
         }
         s->iLayer = static_cast<int>(n);
         return true;
       }},
      {"--list", nullptr, nullptr, "off",
       "print each layer's number, size, frame count, temporal layers, bit rate and whether it can be extracted, "
       "on standard output; needs no -o",
       [](Settings* s, const std::string&, std::string*) {
         s->bList = true;
         return true;
       }},
      {"--fps", nullptr, "N", "the stream's VUI timing, else 25", "frame rate the --list bit rates are given at",
       [](Settings* s, const std::string& v, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 1000, &n)) {
           *e = "--fps needs a frame rate from 1 to 1000, not '" + v + "'";
           return false;
         }
         s->fFps = static_cast<double>(n);
         return true;
       }},
      QuelTools::FlagOption<Settings>("--quiet", "-q", "off", "no summary; a failure still says why",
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
    t.strSynopsis = "[options] -i IN.264 --layer D -o OUT.264";
    t.strHint = std::string(kProgram) + ": run '" + kProgram + " -h' for the options";
    t.strEpilogue = std::string("\nexamples:\n  ") + kProgram + " -i layers.264 --list\n  " + kProgram +
                    " -i layers.264 --layer 1 -o layer1.264 && ffplay layer1.264\n"
                    "\nA layer that predicts from a lower one (inter-layer prediction) cannot be played on its own and "
                    "is refused.\n"
                    "\nexit status: 0 on success, 1 on an input, extraction or output failure, 2 on a usage error\n";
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

bool Complain(const std::string& kReason) {
  Failure(kReason);
  return false;
}

// Parses argv through the option table. Returns -1 to go on, or the exit code.
int ParseArguments(int argc, char** argv, Settings* pSettings) {
  const int kParsed = QuelTools::ParseOptions(Tool(), Options(), argc, argv, pSettings);
  if (kParsed >= 0) return kParsed;
  if (pSettings->strInput.empty()) return UsageError("no input given (-i IN.264, or -i - for standard input)");
  if (pSettings->bList && !pSettings->strOutput.empty())
    return UsageError("--list prints the layers and writes no stream: give it without -o");
  if (!pSettings->bList && pSettings->strOutput.empty()) return UsageError("no output given (-o OUT.264, or --list)");
  return -1;
}

// The whole input in memory: the layers are told apart from a first pass over all of it.
bool ReadInput(const std::string& kPath, std::vector<uint8_t>* pBytes) {
  QuelTools::AnnexBReader reader;
  std::string error;
  if (!reader.Open(kPath, &error)) return Complain(error);
  const std::vector<uint8_t>& kHead = reader.Head(kProbeBytes, &error);
  if (!error.empty()) return Complain(error);
  const std::string kProblem =
      QuelTools::InputKindProblem(QuelTools::DetectInputKind(kHead.data(), kHead.size()), kPath, kHead.size(),
                                  "extract");
  if (!kProblem.empty()) return Complain(kProblem);
  const uint8_t* kpUnit = nullptr;
  size_t iLen = 0;
  while (reader.Next(&kpUnit, &iLen, &error)) pBytes->insert(pBytes->end(), kpUnit, kpUnit + iLen);
  if (!error.empty()) return Complain(error);
  return true;
}

std::string LayerKind(const QuelTools::StreamLayers& kLayers, const QuelTools::LayerSummary& kLayer) {
  std::string kind;
  if (!kLayers.bScalable) {
    kind = kLayers.sLayers.size() > 1 ? "simulcast AVC stream" : "AVC stream, the only layer";
  } else if (!kLayer.bScalableUnits) {
    kind = "AVC base layer";
  } else {
    kind = kLayer.strRefusal.empty() ? "scalable, no inter-layer prediction" : "scalable";
  }
  if (kLayer.bQualityUnits) kind += ", quality layers (left out)";
  if (!kLayer.strRefusal.empty()) kind += ": cannot be extracted, " + kLayer.strRefusal;
  if (kLayer.iFrames == 0) kind += ": no pictures of its own";
  return kind;
}

double FramesPerSecond(const Settings& kSettings, const QuelTools::StreamLayers& kLayers) {
  if (kSettings.fFps > 0) return kSettings.fFps;
  // E.2.1: a frame lasts two ticks.
  if (kLayers.bTiming) return kLayers.uiTimeScale / (2.0 * kLayers.uiNumUnitsInTick);
  return kDefaultFps;
}

void PrintList(const Settings& kSettings, const QuelTools::StreamLayers& kLayers) {
  const double kFps = FramesPerSecond(kSettings, kLayers);
  long long iMostFrames = 0;
  for (const auto& kLayer : kLayers.sLayers) iMostFrames = kLayer.iFrames > iMostFrames ? kLayer.iFrames : iMostFrames;
  printf("%-6s %-10s %7s %9s %10s  %s\n", "layer", "size", "frames", "temporal", "kbit/s", "kind");
  for (const auto& kLayer : kLayers.sLayers) {
    const std::string kSize = std::to_string(kLayer.iWidth) + "x" + std::to_string(kLayer.iHeight) +
                              (kLayer.bSizeChanges ? "+" : "");
    const double kKbps = iMostFrames > 0 ? kLayer.iBytes * 8.0 * kFps / iMostFrames / 1000.0 : 0.0;
    const std::string kTemporal = kLayer.bTemporalIdKnown ? std::to_string(kLayer.iMaxTemporalId + 1) : "-";
    printf("%-6d %-10s %7lld %9s %10.1f  %s\n", kLayer.iIndex, kSize.c_str(), kLayer.iFrames, kTemporal.c_str(), kKbps,
           LayerKind(kLayers, kLayer).c_str());
  }
  printf("bit rates at %.3g fps over %lld frames; slices and their prefix units, start codes included; temporal: "
         "layers seen in the NAL unit headers (- when plain slices carry none)\n",
         kFps, iMostFrames);
}

int Run(const Settings& kSettings) {
  std::vector<uint8_t> stream;
  if (!ReadInput(kSettings.strInput, &stream)) return 1;
  const std::vector<QuelTools::NalUnit> kUnits = QuelTools::SplitUnits(stream);
  QuelTools::StreamLayers layers;
  std::string error;
  if (!QuelTools::ScanLayers(kUnits, &layers, &error)) return Failure(error);
  if (layers.sLayers.empty()) return Failure("the input holds no slice: there is no layer to extract");
  if (kSettings.bList) {
    PrintList(kSettings, layers);
    return 0;
  }
  const QuelTools::LayerSummary* pLayer = nullptr;
  if (kSettings.iLayer < 0) {
    for (const auto& kLayer : layers.sLayers) {
      if (kLayer.strRefusal.empty() && kLayer.iFrames > 0) pLayer = &kLayer;
    }
    if (!pLayer) return Failure("no layer of the input can be extracted; --list says why");
  } else {
    for (const auto& kLayer : layers.sLayers) {
      if (kLayer.iIndex == kSettings.iLayer) pLayer = &kLayer;
    }
    if (!pLayer) {
      std::string have;
      for (const auto& kLayer : layers.sLayers) have += (have.empty() ? "" : ", ") + std::to_string(kLayer.iIndex);
      return Failure("the input has no layer " + std::to_string(kSettings.iLayer) + " (its layers: " + have + ")");
    }
    if (!pLayer->strRefusal.empty()) return Failure("cannot extract layer " + std::to_string(pLayer->iIndex) + ": " +
                                                    pLayer->strRefusal);
    if (pLayer->iFrames == 0)
      return Failure("layer " + std::to_string(pLayer->iIndex) + " has no pictures of its own to extract");
  }
  std::vector<uint8_t> out;
  if (!QuelTools::ExtractLayer(kUnits, layers, *pLayer, &out, &error)) return Failure(error);

  QuelTools::OutputFile file;
  if (!file.Open(kSettings.strOutput, &error)) return Failure(error);
  if (!file.Write(out.data(), out.size()) || !file.Commit(&error)) {
    if (error.empty()) error = "writing output '" + file.FinalPath() + "' failed: " + file.Error();
    file.Abandon();
    return Failure(error);
  }
  if (!kSettings.bQuiet) {
    fprintf(stderr, "%s: layer %d, %dx%d, %lld %s, %zu bytes written\n", kProgram, pLayer->iIndex, pLayer->iWidth,
            pLayer->iHeight, pLayer->iFrames, pLayer->iFrames == 1 ? "frame" : "frames", out.size());
    if (pLayer->bQualityUnits)
      fprintf(stderr, "%s: the quality layers of layer %d were left out\n", kProgram, pLayer->iIndex);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings sSettings;
    const int kParsed = ParseArguments(argc, argv, &sSettings);
    if (kParsed >= 0) return kParsed;
    return Run(sSettings);
  } catch (const std::bad_alloc&) {
    return Failure("out of memory (the whole input is held in memory)");
  }
}
