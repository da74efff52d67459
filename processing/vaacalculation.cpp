// Zorvan. Licensed under the BSD 2-Clause licence.
// vaacalculation.cpp: reference VAA kernels and the strategy that picks one by the requested statistics
#include "processing/vaacalculation.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "common/cpu.h"
#include "processing/x86/vaa_x86.h"

namespace QuelVP {

namespace {

// Measures how the current luma plane differs from a reference, per 16x16 macroblock and per 8x8
// block inside it. Set stores the requested statistics and a pointer to the caller's result
// structure, and has to succeed before Process can work. Process checks that the arrays its kernel
// will write are present, then picks that kernel from a table filled by the constructor. The flags
// here select what each C kernel adds to the SAD. The result arrays stay the caller's and need
// room for the whole macroblock grid.
enum { kVar = 1, kSsd = 2, kBgd = 4 };

// One kernel body for every combination; the flags are compile-time constants of each wrapper.
template <int kFlags>
void VaaCalc(const uint8_t* pCur, const uint8_t* pRef, int32_t iWidth, int32_t iHeight, int32_t iCurStride,
             int32_t iRefStride, SVAACalcResult* r) {
  // Incomplete macroblocks at the right and bottom are left out: a height of 1080 gives 67 rows
  // and ignores the last 8 lines.
  const int32_t iMbW = iWidth >> 4, iMbH = iHeight >> 4;
  int64_t iFrameSad = 0;
  // With no whole macroblock the frame SAD is still reset, while the arrays keep their old
  // contents.
  if (iMbW <= 0 || iMbH <= 0) {
    r->iFrameSad = 0;
    return;
  }
  for (int32_t my = 0; my < iMbH; ++my) {
    for (int32_t mx = 0; mx < iMbW; ++mx) {
      const int32_t iMb = my * iMbW + mx;
      // 32 bits are enough per macroblock: 256 squares of 255 add up to 16646400.
      int32_t iSum = 0, iSqSum = 0, iSsd = 0;
      for (int b = 0; b < 4; ++b) {
        // Bit 0 of b selects the right half and bit 1 the lower half, so block 3 starts 8 samples
        // right and 8 down.
        const int32_t x0 = mx * 16 + (b & 1) * 8, y0 = my * 16 + (b >> 1) * 8;
        const uint8_t* c = pCur + static_cast<intptr_t>(y0) * iCurStride + x0;
        const uint8_t* f = pRef + static_cast<intptr_t>(y0) * iRefStride + x0;
        int32_t iSad = 0, iSd = 0, iMad = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const int32_t d = c[x] - f[x];
            const int32_t a = abs(d);
            iSad += a;
            // The sums of the current picture's samples are also gathered for kSsd, so an SSD
            // kernel fills pSum16x16 and pSumOfSquare16x16 as well.
            if (kFlags & (kVar | kSsd)) {
              iSum += c[x];
              iSqSum += c[x] * c[x];
            }
            if (kFlags & kSsd) iSsd += d * d;
            if (kFlags & kBgd) {
              // Signed differences may cancel out here, unlike in iSad: +5 and -5 give 0. iMad is
              // the largest absolute difference in the block, not a mean.
              iSd += d;
              if (a > iMad) iMad = a;
            }
          }
          c += iCurStride;
          f += iRefStride;
        }
        r->sad8x8[iMb][b] = iSad;
        iFrameSad += iSad;
        if (kFlags & kBgd) {
          r->pSumOfDiff8x8[iMb][b] = iSd;
          r->pMad8x8[iMb][b] = static_cast<uint8_t>(iMad);
        }
      }
      if (kFlags & (kVar | kSsd)) {
        r->pSum16x16[iMb] = iSum;
        r->pSumOfSquare16x16[iMb] = iSqSum;
      }
      if (kFlags & kSsd) r->pSsd16x16[iMb] = iSsd;
    }
  }
  // One macroblock can add 256 * 255 = 65280, so 32897 of them at that maximum would pass
  // INT32_MAX.
  r->iFrameSad = iFrameSad > INT32_MAX ? INT32_MAX : static_cast<int32_t>(iFrameSad);
}

}  // namespace

void VAACalcSad_c(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                  SVAACalcResult* r) {
  VaaCalc<0>(c, f, w, h, cs, fs, r);
}
void VAACalcSadVar_c(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                     SVAACalcResult* r) {
  VaaCalc<kVar>(c, f, w, h, cs, fs, r);
}
void VAACalcSadSsd_c(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                     SVAACalcResult* r) {
  VaaCalc<kSsd>(c, f, w, h, cs, fs, r);
}
void VAACalcSadBgd_c(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                     SVAACalcResult* r) {
  VaaCalc<kBgd>(c, f, w, h, cs, fs, r);
}
void VAACalcSadSsdBgd_c(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalc<kSsd | kBgd>(c, f, w, h, cs, fs, r);
}

void InitVaaFuncs(SVaaFuncs* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnVAACalcSad = VAACalcSad_c;
  pFuncs->pfnVAACalcSadVar = VAACalcSadVar_c;
  pFuncs->pfnVAACalcSadSsd = VAACalcSadSsd_c;
  pFuncs->pfnVAACalcSadBgd = VAACalcSadBgd_c;
  pFuncs->pfnVAACalcSadSsdBgd = VAACalcSadSsdBgd_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnVAACalcSad = VAACalcSad_sse2;
    pFuncs->pfnVAACalcSadVar = VAACalcSadVar_sse2;
    pFuncs->pfnVAACalcSadSsd = VAACalcSadSsd_sse2;
    pFuncs->pfnVAACalcSadBgd = VAACalcSadBgd_sse2;
    pFuncs->pfnVAACalcSadSsdBgd = VAACalcSadSsdBgd_sse2;
  }
  if (uiCpuFlag & CPU_AVX2) {
    pFuncs->pfnVAACalcSad = VAACalcSad_avx2;
    pFuncs->pfnVAACalcSadVar = VAACalcSadVar_avx2;
    pFuncs->pfnVAACalcSadSsd = VAACalcSadSsd_avx2;
    pFuncs->pfnVAACalcSadBgd = VAACalcSadBgd_avx2;
    pFuncs->pfnVAACalcSadSsdBgd = VAACalcSadSsdBgd_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

CVAACalculation::CVAACalculation(uint32_t uiCpuFlag) {
  m_eMethod = METHOD_VAA_STATISTICS;
  InitVaaFuncs(&m_sFuncs, uiCpuFlag);
  // Leaves pCalcResult null, which makes Process fail until Set has stored one.
  memset(&m_sCalcParam, 0, sizeof(m_sCalcParam));
}

EResult CVAACalculation::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  const SVAACalcParam* p = static_cast<const SVAACalcParam*>(pParam);
  if (p->pCalcResult == nullptr) return RET_INVALIDPARAM;
  // Copies the structure but not what pCalcResult points to, so the results must stay alive for as
  // long as Process may be called.
  m_sCalcParam = *p;
  return RET_SUCCESS;
}

EResult CVAACalculation::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  *static_cast<SVAACalcParam*>(pParam) = m_sCalcParam;
  return RET_SUCCESS;
}

EResult CVAACalculation::Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) {
  (void)iType;
  SVAACalcResult* r = m_sCalcParam.pCalcResult;
  if (pCur == nullptr || pRef == nullptr || pCur->pPixel[0] == nullptr || pRef->pPixel[0] == nullptr ||
      !SameSize(pCur, pRef) || r == nullptr || r->sad8x8 == nullptr)
    return RET_INVALIDPARAM;
  const int32_t iWidth = pCur->sRect.iRectWidth, iHeight = pCur->sRect.iRectHeight;
  const bool bBgd = m_sCalcParam.iCalcBgd != 0, bSsd = m_sCalcParam.iCalcSsd != 0,
             bVar = m_sCalcParam.iCalcVar != 0;
  // Mirrors the kernel choice below: the sum arrays are needed for SSD, or for variance without
  // background. Change both together, or a kernel could write through a null pointer.
  if ((bBgd && (r->pSumOfDiff8x8 == nullptr || r->pMad8x8 == nullptr)) ||
      ((bSsd || (bVar && !bBgd)) && (r->pSum16x16 == nullptr || r->pSumOfSquare16x16 == nullptr)) ||
      (bSsd && r->pSsd16x16 == nullptr))
    return RET_INVALIDPARAM;
  PVAACalcFunc pfn;
  // Background and SSD take precedence over variance. Background with variance but no SSD runs the
  // SadBgd kernel, which leaves the sum arrays untouched.
  if (bBgd && bSsd)
    pfn = m_sFuncs.pfnVAACalcSadSsdBgd;
  else if (bBgd)
    pfn = m_sFuncs.pfnVAACalcSadBgd;
  else if (bSsd)
    pfn = m_sFuncs.pfnVAACalcSadSsd;
  else if (bVar)
    pfn = m_sFuncs.pfnVAACalcSadVar;
  else
    pfn = m_sFuncs.pfnVAACalcSad;
  pfn(static_cast<const uint8_t*>(pCur->pPixel[0]), static_cast<const uint8_t*>(pRef->pPixel[0]), iWidth, iHeight,
      pCur->iStride[0], pRef->iStride[0], r);
  return RET_SUCCESS;
}

}  // namespace QuelVP
