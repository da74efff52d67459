// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm.cpp: the kernel checker: every vectorised table entry against its reference kernel
#include "tests/checkasm/checkasm.h"

#include <fnmatch.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>

#include "common/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace QuelCheckasm {

namespace {

// Families of kernels register themselves by name, and main runs each one once per instruction-set
// level, with the CPU flag mask widened step by step. In the first pass, with no flags,
// CheckFuncImpl records each kernel as the reference for its name; in later passes it returns that
// reference when a new candidate should be tested, and null otherwise. A family then compares the
// two, calls Fail on a difference and Report to print and count the result. All of this shares the
// one global State, so checks can't nest or run in parallel.
struct Family {
  const char* kpName;
  PFamilyCheck pfnCheck;
};

// A static inside the function is built on first use, so registrars in other source files can add
// to the list whatever the order of static initialisation.
std::vector<Family>& Families() {
  static std::vector<Family> s;
  return s;
}

// One cumulative instruction-set level: its name and the flags it adds.
struct Level {
  const char* kpName;
  uint32_t uiFlags;
};

// The order matters: the level without flags must come first because it supplies the references,
// and each later level is added to those before it.
const Level kLevels[] = {
    {"c", 0},
    {"sse2", CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2 | CPU_FPU | CPU_CMOV},
    {"ssse3", CPU_SSE3 | CPU_SSSE3},
    {"sse41", CPU_SSE41 | CPU_SSE42},
    {"avx2", CPU_AVX | CPU_AVX2 | CPU_FMA},
};

struct State {
  uint32_t uiSeed = 0;
  bool bBench = false;
  bool bList = false;
  std::string sTest, sFunction;
  const char* kpLevel = "c";
  bool bReference = true;                            // first pass: record reference pointers
  std::map<std::string, const void*> mRef;           // name -> reference kernel
  std::map<std::string, const void*> mLastTested;    // name -> last candidate tested
  std::string sCurrent;                              // function being checked
  bool bCurrentFailed = false;
  bool bInCheck = false;
  int iPassed = 0, iFailed = 0;
  double dRefCycles = 0, dNewCycles = 0;
  bool bHaveBench = false;
  uint32_t uiRng = 1;
} g;

// 32-bit FNV-1a hash; the multiplication wraps modulo 2^32.
uint32_t HashName(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

// The name pointer is stored as it is, so it must stay valid for the whole run, as a string
// literal does.
FamilyRegistrar::FamilyRegistrar(const char* kpName, PFamilyCheck pfnCheck) {
  Families().push_back({kpName, pfnCheck});
}

// A 32-bit xorshift step. A state of zero would stay zero for good, so the seed must be nonzero.
uint32_t Rand() {
  uint32_t x = g.uiRng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  g.uiRng = x;
  return x;
}

// Time stamp counter ticks on x86, nanoseconds elsewhere. Only differences between two calls have
// a meaning, and the ratio of two timings can be used in both cases.
uint64_t Cycles() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + ts.tv_nsec;
#endif
}

const void* CheckFuncImpl(const void* pfnCand, const char* kpFmt, ...) {
  char szName[256];
  va_list ap;
  va_start(ap, kpFmt);
  vsnprintf(szName, sizeof(szName), kpFmt, ap);
  va_end(ap);
  const std::string sName(szName);
  // The name filter is not applied in this pass, so every reference is recorded.
  if (g.bReference) {
    g.mRef[sName] = pfnCand;
    return nullptr;
  }
  if (!g.sFunction.empty() && fnmatch(g.sFunction.c_str(), szName, 0) != 0) return nullptr;
  auto it = g.mRef.find(sName);
  if (it == g.mRef.end() || it->second == pfnCand) return nullptr;
  // A new name starts with a null entry. A kernel that was tested at sse2 and is still selected at
  // ssse3 has the same pointer here and is not tested twice.
  const void*& kpLast = g.mLastTested[sName];
  if (kpLast == pfnCand) return nullptr;
  kpLast = pfnCand;
  if (g.bList) {
    printf("%s_%s\n", szName, g.kpLevel);
    return nullptr;
  }
  g.sCurrent = sName;
  g.bCurrentFailed = false;
  g.bInCheck = true;
  g.bHaveBench = false;
  // The random sequence depends on the seed and the name alone, so a run limited to one function
  // sees the same data as a full run. Setting the lowest bit keeps the state nonzero.
  g.uiRng = (g.uiSeed ^ HashName(sName)) | 1u;
  return it->second;
}

// Only the first failure of a check is printed; later ones just leave the flag set.
void Fail(const char* kpFmt, ...) {
  if (!g.bCurrentFailed) {
    char szMsg[512];
    va_list ap;
    va_start(ap, kpFmt);
    vsnprintf(szMsg, sizeof(szMsg), kpFmt, ap);
    va_end(ap);
    fprintf(stderr, "   %s_%s: %s\n", g.sCurrent.c_str(), g.kpLevel, szMsg);
  }
  g.bCurrentFailed = true;
}

bool Failed() { return g.bCurrentFailed; }

bool Benching() { return g.bBench; }

void BenchResult(double dRefCycles, double dNewCycles) {
  g.dRefCycles = dRefCycles;
  g.dNewCycles = dNewCycles;
  g.bHaveBench = true;
}

void Report(const char* kpFmt, ...) {
  // With no check open this does nothing, so it may be called after CheckFuncImpl returned null.
  if (!g.bInCheck) return;
  char szWhat[256];
  va_list ap;
  va_start(ap, kpFmt);
  vsnprintf(szWhat, sizeof(szWhat), kpFmt, ap);
  va_end(ap);
  if (g.bCurrentFailed)
    g.iFailed++;
  else
    g.iPassed++;
  printf(" %-40s %-6s %s", g.sCurrent.c_str(), g.kpLevel, g.bCurrentFailed ? "FAILED" : "OK");
  // The test for a positive time also guards the division: 400 reference cycles against 100 print
  // as x4.00.
  if (g.bHaveBench && g.dNewCycles > 0) {
    printf("   C %8.1f  %-6s %8.1f cycles/call  x%.2f", g.dRefCycles, g.kpLevel, g.dNewCycles,
           g.dRefCycles / g.dNewCycles);
    if (szWhat[0]) printf("  (%s)", szWhat);
  }
  printf("\n");
  g.bInCheck = false;
}

void FillPattern(uint8_t* pBuf, size_t iLen, EPattern ePattern) {
  switch (ePattern) {
    case kFullRange:
      for (size_t i = 0; i < iLen; i++) pBuf[i] = static_cast<uint8_t>(Rand() >> 7);
      break;
    case kSmallRange: {
      // The base leaves room for the offset: even at the ends the values stay within 4 to 251, so
      // none wraps around.
      const int32_t kiBase = RandRange(8, 247);
      for (size_t i = 0; i < iLen; i++) pBuf[i] = static_cast<uint8_t>(kiBase + RandRange(-4, 4));
      break;
    }
    case kExtremes:
      for (size_t i = 0; i < iLen; i++) pBuf[i] = (Rand() & 0x100) ? 255 : 0;
      break;
    default: {
      const uint8_t kuiV = (Rand() & 1) ? 255 : 0;
      memset(pBuf, kuiV, iLen);
      break;
    }
  }
}

// The buffers must have equal sizes, and iOrigin is the index of sample (0, 0). Inside the
// rectangle the two results must agree; outside it both must still hold the initial bytes, which
// catches writes past the block even when both kernels make the same one.
bool CheckRect(const std::vector<uint8_t>& kInit, const std::vector<uint8_t>& kRef, const std::vector<uint8_t>& kNew,
               ptrdiff_t iOrigin, int32_t iStride, int32_t iX0, int32_t iY0, int32_t iW, int32_t iH,
               const char* kpWhat) {
  const ptrdiff_t iSize = static_cast<ptrdiff_t>(kInit.size());
  for (ptrdiff_t i = 0; i < iSize; i++) {
    // Columns are counted from the rectangle's left edge (x in iX0 .. iX0 + stride - 1), with a
    // floor division so that bytes before it map to negative rows.
    const ptrdiff_t iRel = i - iOrigin - iX0;
    // With stride 32, iX0 = 0 and iOrigin = 100, byte 99 has iRel = -1, which gives y = -1 and x =
    // 31. Plain division would put it in row 0 at column -1.
    const ptrdiff_t y = iRel >= 0 ? iRel / iStride : -((-iRel + iStride - 1) / iStride);
    const ptrdiff_t x = iRel - y * iStride + iX0;
    const bool bInside = x >= iX0 && x < iX0 + iW && y >= iY0 && y < iY0 + iH;
    if (bInside) {
      if (kRef[i] != kNew[i]) {
        Fail("%s: sample (%d, %d) is %d, reference %d", kpWhat, static_cast<int>(x), static_cast<int>(y), kNew[i],
             kRef[i]);
        return false;
      }
    } else if (kRef[i] != kInit[i] || kNew[i] != kInit[i]) {
      Fail("%s: byte outside the block changed at (%d, %d): %d (reference %d, initial %d)", kpWhat,
           static_cast<int>(x), static_cast<int>(y), kNew[i], kRef[i], kInit[i]);
      return false;
    }
  }
  return true;
}

}  // namespace QuelCheckasm

using namespace QuelCheckasm;

namespace {

void Usage(const char* kpArgv0) {
  fprintf(stderr,
          "usage: %s [--seed=N] [--test=FAMILY] [--function=PATTERN] [--bench] [--list-functions]\n"
          "  families:",
          kpArgv0);
  for (const Family& f : Families()) fprintf(stderr, " %s", f.kpName);
  fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The default seed changes with the time; it is printed below so that a failing run can be
  // repeated with --seed.
  g.uiSeed = static_cast<uint32_t>(time(nullptr));
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strncmp(a, "--seed=", 7)) {
      g.uiSeed = static_cast<uint32_t>(strtoul(a + 7, nullptr, 10));
    } else if (!strncmp(a, "--test=", 7)) {
      g.sTest = a + 7;
    } else if (!strncmp(a, "--function=", 11)) {
      g.sFunction = a + 11;
    } else if (!strcmp(a, "--bench")) {
      g.bBench = true;
    } else if (!strcmp(a, "--list-functions")) {
      g.bList = true;
    } else {
      fprintf(stderr, "unknown option %s\n", a);
      Usage(argv[0]);
      return 1;
    }
  }
  // An unknown family name is an error; otherwise a misspelt filter would run nothing and report
  // success.
  bool bFamilyFound = g.sTest.empty();
  for (const Family& f : Families()) bFamilyFound |= g.sTest == f.kpName;
  if (!bFamilyFound) {
    fprintf(stderr, "unknown family %s\n", g.sTest.c_str());
    Usage(argv[0]);
    return 1;
  }
  if (!g.bList) printf("checkasm: seed %u\n", g.uiSeed);

  const uint32_t kuiHave = QuelCPUFeatureDetectUnmasked(nullptr);
  const uint32_t kuiSavedMask = QuelGetCpuFlagMask();
  for (const Family& f : Families()) {
    if (!g.sTest.empty() && g.sTest != f.kpName) continue;
    // References belong to one family, so a name used in two families is not compared across them.
    g.mRef.clear();
    g.mLastTested.clear();
    uint32_t uiMask = 0;
    for (const Level& l : kLevels) {
      uiMask |= l.uiFlags;
      // All flags of a level are needed, so a processor with AVX2 but no FMA stops before avx2.
      // Higher levels build on this one, so the loop ends and does not skip.
      if ((l.uiFlags & kuiHave) != l.uiFlags && l.uiFlags != 0) break;  // processor stops here
      QuelSetCpuFlagMask(uiMask);
      // The flags are read again after the mask is set, so that the family selects its kernels for
      // this level and not for the full processor.
      const uint32_t kuiFlags = QuelCPUFeatureDetect(nullptr);
      g.kpLevel = l.kpName;
      g.bReference = l.uiFlags == 0;
      f.pfnCheck(kuiFlags);
    }
  }
  QuelSetCpuFlagMask(kuiSavedMask);
  if (g.bList) return 0;
  printf("%d passed, %d failed\n", g.iPassed, g.iFailed);
  // The exit status is nonzero when any check failed, so scripts can rely on it.
  return g.iFailed ? 1 : 0;
}
