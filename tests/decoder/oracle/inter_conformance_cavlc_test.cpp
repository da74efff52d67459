// Zorvan. Licensed under the BSD 2-Clause licence.
// inter_conformance_cavlc_test.cpp: the CAVLC conformance streams decode to the MD5 of the manifest
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

// Expected MD5 of the whole decoded output for a manifest file name (the suite's MD5, or ffmpeg's
// where the suite gives none).
std::string ManifestMd5(const std::string& kFile) {
  std::ifstream sIn(SharedDir() + "/conformance/MANIFEST.tsv");
  std::string sLine;
  while (std::getline(sIn, sLine)) {
    std::vector<std::string> sCols;
    std::stringstream sSs(sLine);
    std::string sCol;
    while (std::getline(sSs, sCol, '\t')) sCols.push_back(sCol);
    if (sCols.size() < 8 || sCols[1] != kFile) continue;
    return sCols[6] != "-" ? sCols[6] : sCols[7];
  }
  return "";
}

class ConformanceCavlc : public ::testing::TestWithParam<const char*> {};

TEST_P(ConformanceCavlc, MatchesManifestMd5) {
  ZORVAN_REQUIRE_SHARED();
  const std::string kFile = GetParam();
  const std::string kMd5 = ManifestMd5(kFile);
  ASSERT_FALSE(kMd5.empty()) << kFile << " is not in the manifest";
  std::vector<DecodedFrame> sFrames;
  int iErrors = 0;
  ASSERT_TRUE(DecodeWithZorvan(SharedDir() + "/conformance/" + kFile, &sFrames, &iErrors));
  std::vector<uint8_t> sAll;
  for (auto& f : sFrames) sAll.insert(sAll.end(), f.sData.begin(), f.sData.end());
  EXPECT_EQ(kMd5, Md5Hex(sAll.data(), sAll.size()))
      << kFile << ": " << sFrames.size() << " frames, state bits 0x" << std::hex << iErrors;
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceCavlc,
                         ::testing::Values("FRExt/Freh1_B.264", "FRExt/FRExt1_Panasonic.avc", "FRExt/HPCV_BRCM_A.264",
                                           "FRExt/HPCVNL_BRCM_A.264", "FRExt/test8b43.264",
                                           // 4:0:0 (the manifest counts it outside the suite's scope; the
                                           // decoder supports monochrome and x264 here cannot write it)
                                           "FRExt/HPCVMOLQ_BRCM_B.264"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           std::string sName;
                           for (char ch : s.substr(s.find('/') + 1))
                             sName += (isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                           return sName;
                         });

}  // namespace
