// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm.h: the kernel checker's registry, random inputs, guarded buffers and timing helpers
#ifndef ZORVAN_TESTS_CHECKASM_CHECKASM_H
#define ZORVAN_TESTS_CHECKASM_CHECKASM_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace QuelCheckasm {

/// A kernel family's check: builds its tables with uiCpuFlag and checks every entry that
/// CheckFunc selects.
typedef void (*PFamilyCheck)(uint32_t uiCpuFlag);

/// Registers a family under a name (used by --test); called from static objects.
struct FamilyRegistrar {
  FamilyRegistrar(const char* kpName, PFamilyCheck pfnCheck);
};

#define CHECKASM_FAMILY(name, fn) static QuelCheckasm::FamilyRegistrar g_family_##fn(name, fn)

/// Returns the reference kernel when pfnCand must be tested under the current instruction set
/// (its pointer differs from the reference and from the one already tested under that name, and
/// the name matches --function), else null. Reseeds the generator from the seed and the name, so
/// that the reference and the candidate see identical inputs in every run.
const void* CheckFuncImpl(const void* pfnCand, const char* kpFmt, ...) __attribute__((format(printf, 2, 3)));

template <typename F>
F CheckFunc(F pfnCand, const char* kpName) {
  return reinterpret_cast<F>(const_cast<void*>(CheckFuncImpl(reinterpret_cast<const void*>(pfnCand), "%s", kpName)));
}

/// Marks the function being checked as failed and prints the reason (first failure only).
void Fail(const char* kpFmt, ...) __attribute__((format(printf, 1, 2)));
/// True when the function being checked has already failed (stop testing it early).
bool Failed();
/// Closes the check of the current function (counts it passed or failed and prints the line);
/// the text describes what --bench measured.
void Report(const char* kpFmt, ...) __attribute__((format(printf, 1, 2)));

/// True when --bench was given.
bool Benching();
/// Records a benchmark of the current function: cycles per call of the reference and of the candidate.
void BenchResult(double dRefCycles, double dNewCycles);
uint64_t Cycles();

/// Deterministic generator (xorshift), reseeded by CheckFunc.
uint32_t Rand();
inline int32_t RandRange(int32_t iLo, int32_t iHi) {  // inclusive
  return iLo + static_cast<int32_t>(Rand() % static_cast<uint32_t>(iHi - iLo + 1));
}

/// Fill patterns aimed at different branches.
enum EPattern { kFullRange, kSmallRange, kExtremes, kFlat, kPatternCount };
void FillPattern(uint8_t* pBuf, size_t iLen, EPattern ePattern);

/// A sentinel byte that kernels never legitimately write outside their blocks.
constexpr uint8_t kSentinel = 0xA7;

/// Compares two runs on copies of the same initial buffer: inside the rectangle (x0, y0, w, h)
/// of a plane whose origin is at byte iOrigin and row pitch iStride the results must match; every
/// byte outside must still hold its initial value in both. Reports the first difference.
bool CheckRect(const std::vector<uint8_t>& kInit, const std::vector<uint8_t>& kRef, const std::vector<uint8_t>& kNew,
               ptrdiff_t iOrigin, int32_t iStride, int32_t iX0, int32_t iY0, int32_t iW, int32_t iH,
               const char* kpWhat);

/// Times iIters calls of a callable (cycles per call).
template <typename Fn>
double TimeCalls(Fn fn, int iIters) {
  const uint64_t t0 = Cycles();
  for (int i = 0; i < iIters; i++) fn();
  return static_cast<double>(Cycles() - t0) / iIters;
}

}  // namespace QuelCheckasm

#endif
