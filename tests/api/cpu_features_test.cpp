// Zorvan. Licensed under the BSD 2-Clause licence.
// cpu_features_test.cpp: detected processor features against /proc/cpuinfo, and the hidden mask
#include <gtest/gtest.h>
#include <stdint.h>

#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "common/cpu.h"

namespace {

// Flags of the first processor in /proc/cpuinfo; empty when the file is not there.
std::set<std::string> ProcCpuFlags() {
  std::set<std::string> flags;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // A line shorter than five characters simply compares unequal, so blank lines need no special
    // case.
    if (line.compare(0, 5, "flags") != 0) continue;
    const size_t kColon = line.find(':');
    if (kColon == std::string::npos) continue;
    // Splitting into whole words keeps sse from matching inside sse2, which a substring search
    // would do.
    std::istringstream s(line.substr(kColon + 1));
    std::string f;
    while (s >> f) flags.insert(f);
    break;
  }
  return flags;
}

struct FlagCase {
  const char* name;
  const char* kpProcFlag;
  uint32_t uiBit;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
  *os << c.name;
}

class CpuFlagAgainstProc : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CpuFlagAgainstProc, DetectedBitAgreesWithTheKernelsView) {
  const FlagCase& c = GetParam();
#if !defined(__x86_64__) && !defined(__i386__)
  GTEST_SKIP() << "not an x86 processor";
#endif
  const std::set<std::string> kFlags = ProcCpuFlags();
  // An empty set would read as a processor without features and fail the test for each bit that
  // was detected.
  if (kFlags.empty()) GTEST_SKIP() << "/proc/cpuinfo has no flags line";
  const uint32_t kDetected = QuelCPUFeatureDetectUnmasked(nullptr);
  // Checks both directions: a detected bit that the kernel does not list fails just as a listed
  // one that was not detected.
  EXPECT_EQ((kDetected & c.uiBit) != 0, kFlags.count(c.kpProcFlag) != 0)
      << c.kpProcFlag << " in /proc/cpuinfo: " << kFlags.count(c.kpProcFlag) << ", detected mask 0x" << std::hex
      << kDetected;
}

const FlagCase kFlagCases[] = {
    {"sse2", "sse2", CPU_SSE2},      {"ssse3", "ssse3", CPU_SSSE3}, {"sse4_1", "sse4_1", CPU_SSE41},
    {"sse4_2", "sse4_2", CPU_SSE42}, {"avx2", "avx2", CPU_AVX2},    {"mmx", "mmx", CPU_MMX},
};

// gtest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Cpu, CpuFlagAgainstProc, ::testing::ValuesIn(kFlagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

class CpuMask : public ::testing::Test {
 protected:
  // The mask outlives a single test, so it is reset here even when an assertion fails midway;
  // otherwise later tests would see fewer features.
  void TearDown() override { QuelSetCpuFlagMask(0xFFFFFFFFu); }
};

TEST_F(CpuMask, ZeroMaskForcesReferenceKernelsAndAllOnesRestores) {
  const uint32_t kAll = QuelCPUFeatureDetectUnmasked(nullptr);
  QuelSetCpuFlagMask(0);
  EXPECT_EQ(QuelGetCpuFlagMask(), 0u);
  EXPECT_EQ(QuelCPUFeatureDetect(nullptr), 0u);
  QuelSetCpuFlagMask(CPU_SSE2 | CPU_MMX);
  // Masking can only remove features, so the expectation is intersected with the unmasked set and
  // holds on processors lacking either one.
  EXPECT_EQ(QuelCPUFeatureDetect(nullptr), kAll & (CPU_SSE2 | CPU_MMX));
  QuelSetCpuFlagMask(0xFFFFFFFFu);
  EXPECT_EQ(QuelCPUFeatureDetect(nullptr), kAll);
}

TEST_F(CpuMask, ProcessorCountIsAtLeastOne) {
  EXPECT_GE(GetCPUCount(), 1);
}

}  // namespace
