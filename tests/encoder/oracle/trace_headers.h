// Zorvan. Licensed under the BSD 2-Clause licence.
// trace_headers.h: the header fields of an H.264 stream as ffmpeg's trace_headers filter prints them
#ifndef ZORVAN_TESTS_ENCODER_ORACLE_TRACE_HEADERS_H
#define ZORVAN_TESTS_ENCODER_ORACLE_TRACE_HEADERS_H

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace QuelTest {

// One unit as ffmpeg's trace_headers prints it: its title and its fields in order.
struct TracedUnit {
  std::string sTitle;
  std::vector<std::pair<std::string, long long>> vFields;
  long long Get(const std::string& kName, long long iMissing = -1000000) const {
    for (const auto& f : vFields)
      if (f.first == kName) return f.second;
    return iMissing;
  }
  bool Has(const std::string& kName) const { return Get(kName, -7777777) != -7777777; }
};

// Runs ffmpeg's trace_headers over an Annex B file and returns the units of its packets (the
// extradata copy at the start is left out). Returns false when nothing was traced.
inline bool TraceHeaders(const std::string& kPath, std::vector<TracedUnit>* pUnits, std::string* pLog) {
  std::string sOut;
  QuelTest::RunCommand("ffmpeg -nostdin -nostats -hide_banner -loglevel info -f h264 -i " +
                           QuelTest::ShellQuote(kPath) + " -c:v copy -bsf:v trace_headers -f null - 2>&1",
                       &sOut);
  *pLog = sOut;
  std::istringstream in(sOut);
  std::string sLine;
  bool bInPacket = false;
  while (std::getline(in, sLine)) {
    const size_t kAt = sLine.find("[trace_headers @ ");
    if (kAt == std::string::npos) continue;
    const size_t kEnd = sLine.find("] ", kAt);
    if (kEnd == std::string::npos) continue;
    const std::string kBody = sLine.substr(kEnd + 2);
    if (kBody.compare(0, 7, "Packet:") == 0) {
      bInPacket = true;
      continue;
    }
    if (!bInPacket) continue;
    const size_t kEq = kBody.find(" = ");
    if (kEq == std::string::npos) {
      pUnits->push_back(TracedUnit{kBody, {}});
      continue;
    }
    if (pUnits->empty()) continue;
    std::istringstream f(kBody.substr(0, kEq));
    std::string sPos, sName;
    f >> sPos >> sName;
    pUnits->back().vFields.emplace_back(sName, std::stoll(kBody.substr(kEq + 3)));
  }
  return !pUnits->empty();
}

// True when ffmpeg's header reader reported a problem (the decoder's complaints about the missing
// macroblock data of the test slices are not the tracer's).
inline bool TracerComplained(const std::string& kLog) {
  std::istringstream in(kLog);
  std::string sLine;
  while (std::getline(in, sLine)) {
    if (sLine.find("[trace_headers") == std::string::npos && sLine.find("[h264_") == std::string::npos &&
        sLine.find("Failed to") == std::string::npos)
      continue;
    if (sLine.find("rror") != std::string::npos || sLine.find("nvalid") != std::string::npos ||
        sLine.find("ailed") != std::string::npos || sLine.find("out of range") != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace QuelTest

#endif
