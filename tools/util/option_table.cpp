// Zorvan. Licensed under the BSD 2-Clause licence.
// option_table.cpp: argument parsing, help text and usage errors from a tool's option table
#include "tools/util/option_table.h"

#include <errno.h>
#include <stdlib.h>

#include "zorvan/zorvan_types.h"

namespace QuelTools {

bool ParseInt(const std::string& kText, long long iMin, long long iMax, long long* pValue) {
  if (kText.empty()) return false;
  char* pEnd = nullptr;
  errno = 0;
  const long long kV = strtoll(kText.c_str(), &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || kV < iMin || kV > iMax) return false;
  *pValue = kV;
  return true;
}

bool ParseCpuMask(const std::string& kText, uint32_t* pMask) {
  std::string t = kText;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  char* pEnd = nullptr;
  errno = 0;
  const unsigned long kMask = strtoul(t.c_str(), &pEnd, 16);
  if (t.empty() || *pEnd != '\0' || errno != 0 || kMask > 0xFFFFFFFFul || t[0] == '-') return false;
  *pMask = static_cast<uint32_t>(kMask);
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool EndsWith(const std::string& kText, const std::string& kSuffix) {
  return kText.size() >= kSuffix.size() && Lower(kText.substr(kText.size() - kSuffix.size())) == kSuffix;
}

int UsageError(const ToolText& kTool, const std::string& kReason) {
  fprintf(stderr, "%s: %s\n%s\n", kTool.strProgram.c_str(), kReason.c_str(), kTool.strHint.c_str());
  return 2;
}

void PrintHelp(const ToolText& kTool, const std::vector<OptionText>& kOptions, FILE* pOut) {
  fprintf(pOut, "usage: %s %s\n\noptions:\n", kTool.strProgram.c_str(), kTool.strSynopsis.c_str());
  for (const OptionText& kOpt : kOptions) {
    std::string names;
    if (kOpt.kpShort) names += std::string(kOpt.kpShort) + ", ";
    if (kOpt.kpLong) names += kOpt.kpLong;
    if (kOpt.kpArgument) names += std::string(" ") + kOpt.kpArgument;
    std::string help = kOpt.kpHelp ? kOpt.kpHelp : "";
    if (kOpt.kpDefault) help += kTool.strDefaultOpen + kOpt.kpDefault + kTool.strDefaultClose;
    // Wrapped under its own column: two spaces, the names, one space before the text.
    const size_t kWidth = kTool.iLineWidth > 0 ? static_cast<size_t>(kTool.iLineWidth - kTool.iNameColumn - 3) : 0;
    bool bFirst = true;
    do {
      size_t iCut = help.size();
      if (kWidth > 0 && iCut > kWidth) {
        iCut = help.rfind(' ', kWidth);
        if (iCut == std::string::npos || iCut == 0) iCut = kWidth;
      }
      fprintf(pOut, "  %-*s %s\n", kTool.iNameColumn, bFirst ? names.c_str() : "", help.substr(0, iCut).c_str());
      help = iCut < help.size() ? help.substr(iCut + 1) : std::string();
      bFirst = false;
    } while (!help.empty());
  }
  fputs(kTool.strEpilogue.c_str(), pOut);
}

int ParseOptionList(const ToolText& kTool, const std::vector<OptionText>& kOptions, int argc, char** argv,
                    const std::function<bool(size_t, const std::string&, std::string*)>& fnApply) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool bInlineValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      const size_t kEq = arg.find('=');
      if (kEq != std::string::npos) {
        value = arg.substr(kEq + 1);
        arg = arg.substr(0, kEq);
        bInlineValue = true;
      }
    }
    size_t iFound = kOptions.size();
    for (size_t k = 0; k < kOptions.size(); ++k) {
      const OptionText& kOpt = kOptions[k];
      if ((kOpt.kpLong && arg == kOpt.kpLong) || (kOpt.kpShort && arg == kOpt.kpShort)) iFound = k;
    }
    if (iFound == kOptions.size()) {
      if (arg.size() > 1 && arg[0] == '-') return UsageError(kTool, "unknown option '" + arg + "'");
      return UsageError(kTool, "unexpected argument '" + arg + "'");
    }
    const OptionText& kSpec = kOptions[iFound];
    if (kSpec.kpArgument) {
      if (!bInlineValue) {
        if (i + 1 >= argc) return UsageError(kTool, "option " + arg + " needs an argument " + kSpec.kpArgument);
        value = argv[++i];
      }
    } else if (bInlineValue) {
      return UsageError(kTool, "option " + arg + " takes no argument");
    }
    std::string error;
    if (!fnApply(iFound, value, &error)) return UsageError(kTool, error);
  }
  return -1;
}

int AnswerHelpOrVersion(const ToolText& kTool, const std::vector<OptionText>& kOptions, bool bHelp, bool bVersion) {
  if (bHelp) {
    PrintHelp(kTool, kOptions, stdout);
    return 0;
  }
  if (bVersion) {
    const CodecVersion kV = QuelGetCodecVersion();
    printf("%s %u.%u.%u.%u\n", kTool.strProgram.c_str(), kV.uiMajor, kV.uiMinor, kV.uiRevision, kV.uiBuild);
    return 0;
  }
  return -1;
}

}  // namespace QuelTools
