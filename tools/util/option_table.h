// Zorvan. Licensed under the BSD 2-Clause licence.
// option_table.h: the option table that drives a tool's argument parsing, its -h text and its usage errors
#ifndef ZORVAN_TOOLS_UTIL_OPTION_TABLE_H
#define ZORVAN_TOOLS_UTIL_OPTION_TABLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace QuelTools {

/// How a tool presents itself in its help and in its usage errors.
struct ToolText {
  std::string strProgram;       ///< "zorvan-enc"
  std::string strSynopsis;      ///< the usage line after the program name: "[options] -i IN -o OUT.264"
  std::string strHint;          ///< the line after a usage error's reason, pointing at -h
  std::string strEpilogue;      ///< printed after the options: examples and exit statuses
  int iNameColumn = 24;         ///< width of the column of option names
  int iLineWidth = 0;           ///< help lines wrapped at this many columns; 0 = one line per option
  std::string strDefaultOpen;   ///< what stands before an option's default: " [default: "
  std::string strDefaultClose;  ///< and after it: "]"
};

/// The text of one option, as the parser and the help read it.
struct OptionText {
  const char* kpLong;      ///< "--name", or null
  const char* kpShort;     ///< "-x", or null
  const char* kpArgument;  ///< name of the argument, or null for a flag
  const char* kpDefault;   ///< default shown in the help, or null
  const char* kpHelp;
};

/// One entry of a tool's option table: its text and what it does to the tool's settings (false with a
/// reason in the string when the value is refused).
template <class Settings>
struct OptionSpec {
  const char* kpLong;
  const char* kpShort;
  const char* kpArgument;
  const char* kpDefault;
  const char* kpHelp;
  std::function<bool(Settings*, const std::string&, std::string*)> fnApply;
};

/// An option without an argument that sets one flag of the settings.
template <class Settings>
OptionSpec<Settings> FlagOption(const char* kpLong, const char* kpShort, const char* kpDefault, const char* kpHelp,
                                bool Settings::*pbFlag) {
  return {kpLong, kpShort, nullptr, kpDefault, kpHelp, [pbFlag](Settings* s, const std::string&, std::string*) {
            s->*pbFlag = true;
            return true;
          }};
}

/// --version and --help, the last entries of every tool's table; ParseOptions answers them.
template <class Settings>
OptionSpec<Settings> VersionOption() {
  return FlagOption<Settings>("--version", nullptr, nullptr, "print the library version and exit", &Settings::bVersion);
}
template <class Settings>
OptionSpec<Settings> HelpOption() {
  return FlagOption<Settings>("--help", "-h", nullptr, "print this help and exit", &Settings::bHelp);
}

/// A decimal whole number from iMin to iMax, the whole text and nothing else.
bool ParseInt(const std::string& kText, long long iMin, long long iMax, long long* pValue);

/// A hexadecimal processor-feature mask, with or without "0x", of at most 32 bits.
bool ParseCpuMask(const std::string& kText, uint32_t* pMask);

/// kText with A-Z made lower case.
std::string Lower(std::string s);

/// Whether kText ends with kSuffix (given in lower case), whatever the case of kText.
bool EndsWith(const std::string& kText, const std::string& kSuffix);

/// Prints "PROGRAM: REASON" and the hint line to standard error; returns 2, the usage-error status.
int UsageError(const ToolText& kTool, const std::string& kReason);

/// Prints the usage line, every option with its default, and the epilogue.
void PrintHelp(const ToolText& kTool, const std::vector<OptionText>& kOptions, FILE* pOut);

/// Walks argv ("--name value", "--name=value", "-x value", flags) and hands each option's index and
/// value to fnApply. Returns -1 when every argument was taken, else 2 after printing the usage error.
int ParseOptionList(const ToolText& kTool, const std::vector<OptionText>& kOptions, int argc, char** argv,
                    const std::function<bool(size_t, const std::string&, std::string*)>& fnApply);

/// After parsing: prints the help (bHelp) or the library version (bVersion) to standard output and
/// returns 0, or returns -1 to go on.
int AnswerHelpOrVersion(const ToolText& kTool, const std::vector<OptionText>& kOptions, bool bHelp, bool bVersion);

/// Parses argv through the table into *pSettings, whose bHelp and bVersion the table's --help and
/// --version set. Returns -1 to go on, or the exit code: 0 after the help or the version, 2 after a
/// usage error.
template <class Settings>
int ParseOptions(const ToolText& kTool, const std::vector<OptionSpec<Settings>>& kTable, int argc, char** argv,
                 Settings* pSettings) {
  std::vector<OptionText> texts;
  texts.reserve(kTable.size());
  for (const OptionSpec<Settings>& kOpt : kTable)
    texts.push_back({kOpt.kpLong, kOpt.kpShort, kOpt.kpArgument, kOpt.kpDefault, kOpt.kpHelp});
  const int kRc = ParseOptionList(kTool, texts, argc, argv, [&](size_t i, const std::string& kValue, std::string* pE) {
    return kTable[i].fnApply(pSettings, kValue, pE);
  });
  if (kRc >= 0) return kRc;
  return AnswerHelpOrVersion(kTool, texts, pSettings->bHelp, pSettings->bVersion);
}

}  // namespace QuelTools

#endif
