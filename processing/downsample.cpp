// Zorvan. Licensed under the BSD 2-Clause licence.
// downsample.cpp: 2:1, 4:1, 3:1 and general bilinear downsampling kernels and the strategy that picks them
#include "processing/downsample.h"

#include <string.h>

#include "common/cpu.h"
#include "common/memory_align.h"
#include "processing/x86/downsample_x86.h"

namespace QuelVP {

namespace {

// Shrinks a three-plane picture to a smaller size. Process checks both maps, gathers plane
// pointers, strides and sizes into SPlanes, then either runs one kernel from source to destination
// or halves step by step through two buffer sets, finishing with a last halving or a general
// bilinear pass. The kernels are called through a table that the constructor fills from the CPU
// flags. The buffers belong to the object and are overwritten by stepwise calls, so two Process
// calls must not run on one object at the same time.
const int32_t kMaxBufferedWidth = 3841;
const int32_t kMaxBufferedHeight = 2177;
// Sized for the first halving of the largest buffered source: 3841 / 2 = 1920 by 2177 / 2 = 1088
// for luma, half of each for chroma. 1920 and 960 are multiples of 32, so strides rounded up to 32
// still fit. Raising the limits above means raising these too.
const uint32_t kLumaBufferSize = 1920 * 1088;
const uint32_t kChromaBufferSize = 960 * 544;

// Rounds up at each of the two levels, as nested byte averages do in the AVX2 kernel, so the
// result can exceed the true mean: 0, 1, 0, 0 gives pairs 1 and 0, then 1, although the mean is
// 0.25.
inline uint8_t Average4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<uint8_t>((((a + b + 1) >> 1) + ((c + d + 1) >> 1) + 1) >> 1);
}

// Rows r..r+1 and columns 2 apart, stepping the source by iStep samples per output sample.
void AverageRows(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iCols,
                 int32_t iRows, int32_t iStep) {
  for (int32_t i = 0; i < iRows; ++i) {
    const uint8_t* p0 = pSrc + static_cast<intptr_t>(i) * iStep * iSrcStride;
    const uint8_t* p1 = p0 + iSrcStride;
    uint8_t* d = pDst + static_cast<intptr_t>(i) * iDstStride;
    // The window stays 2x2 whatever the step: with iStep 4, output 2 reads columns 8 and 9, and
    // columns 10 and 11 are skipped.
    for (int32_t j = 0; j < iCols; ++j) d[j] = Average4(p0[iStep * j], p0[iStep * j + 1], p1[iStep * j], p1[iStep * j + 1]);
  }
}

}  // namespace

void DyadicBilinearDownsampler_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                 int32_t iSrcWidth, int32_t iSrcHeight) {
  if (iSrcWidth < 2) return;
  // An odd last column or row is dropped: a width of 7 gives 3 samples from columns 0 to 5.
  AverageRows(pDst, iDstStride, pSrc, iSrcStride, iSrcWidth >> 1, iSrcHeight >> 1, 2);
}

void DyadicBilinearQuarterDownsampler_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                        int32_t iSrcWidth, int32_t iSrcHeight) {
  if (iSrcHeight < 4) return;
  AverageRows(pDst, iDstStride, pSrc, iSrcStride, iSrcWidth >> 2, iSrcHeight >> 2, 4);
}

void DyadicBilinearOneThirdDownsampler_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc,
                                         int32_t iSrcStride, int32_t iSrcWidth, int32_t iDstHeight) {
  if (iSrcWidth <= 2) return;
  // The row count is the destination height, unlike in the other two kernels, so the source must
  // reach row 3 * (iDstHeight - 1) + 1.
  AverageRows(pDst, iDstStride, pSrc, iSrcStride, iSrcWidth / 3, iDstHeight, 3);
}

namespace {

// The fast kernel keeps horizontal positions in 16-bit fractions and truncates each weight
// product to 16 bits before the sum.
struct TagFastWeights {
  static constexpr int32_t kiXBits = 16;
  static uint8_t Blend(const uint8_t* p0, const uint8_t* p1, int32_t c, int32_t c1, uint32_t x, uint32_t y) {
    const uint32_t fy = y & 0x7FFF, gy = 0x7FFF - fy;
    const uint32_t fx = x & 0xFFFF, gx = 0xFFFF - fx;
    // The four weights add up to slightly less than 1 << 15, so the sum of weighted bytes fits in
    // 32 bits.
    const uint32_t s = ((gy * gx) >> 16) * p0[c] + ((gy * fx) >> 16) * p0[c1] + ((fy * gx) >> 16) * p1[c] +
                       ((fy * fx) >> 16) * p1[c1];
    // Keeps one extra bit and rounds it away. Samples 100 and 200 with x = 0x8000 and y = 0 get
    // weights of 16383 each, so s = 4914900, s >> 14 = 299 and v = 150.
    const uint32_t v = ((s >> 14) + 1) >> 1;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
  }
};

// The accurate kernel keeps 15-bit fractions both ways and rounds the full 30-bit product once.
struct TagAccurateWeights {
  static constexpr int32_t kiXBits = 15;
  static uint8_t Blend(const uint8_t* p0, const uint8_t* p1, int32_t c, int32_t c1, uint32_t x, uint32_t y) {
    const int64_t fy = y & 0x7FFF, gy = 0x7FFF - fy;
    const int64_t fx = x & 0x7FFF, gx = 0x7FFF - fx;
    // The products need 64 bits, since 255 * 0x7FFF * 0x7FFF is far above the 32-bit range. The
    // added constant is half of 1 << 30, for rounding to nearest.
    const int64_t v = ((p0[c] * gx + p0[c1] * fx) * gy + (p1[c] * gx + p1[c1] * fx) * fy + 0x20000000) >> 30;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
  }
};

// Bilinear scaling with vertical positions in 15-bit fractions and horizontal ones in
// W::kiXBits-bit fractions, both starting half a step in; the last row and the last column take
// the nearest sample unfiltered.
template <class W>
void GeneralBilinear(uint8_t* pDst, int32_t iDstStride, int32_t iDstWidth, int32_t iDstHeight, const uint8_t* pSrc,
                     int32_t iSrcStride, int32_t iSrcWidth, int32_t iSrcHeight) {
  // Rules out division by zero below and negative last indexes.
  if (iDstWidth <= 0 || iDstHeight <= 0 || iSrcWidth <= 0 || iSrcHeight <= 0) return;
  constexpr int32_t kiXBits = W::kiXBits;
  constexpr float kfXOne = static_cast<float>(1u << kiXBits);
  // Source samples per output sample in fixed point, rounded to nearest: 1920 to 1280 is 1.5,
  // which is 98304 with 16 fraction bits and 49152 with 15.
  const uint32_t uiScaleX =
      static_cast<uint32_t>(static_cast<double>(static_cast<float>(iSrcWidth) / static_cast<float>(iDstWidth) * kfXOne) + 0.5);
  const uint32_t uiScaleY =
      static_cast<uint32_t>(static_cast<double>(static_cast<float>(iSrcHeight) / static_cast<float>(iDstHeight) * 32768.0f) + 0.5);
  const int32_t iLastCol = iSrcWidth - 1, iLastRow = iSrcHeight - 1;
  // Half a source row, in 15-bit fractions. With a ratio of 1.5 the positions run 0.5, 2.0, 3.5,
  // so r takes 0, 2, 3.
  uint32_t y = 0x4000;
  for (int32_t i = 0; i < iDstHeight - 1; ++i) {
    int32_t r = static_cast<int32_t>(y >> 15);
    // The rounded step adds up its error over many rows, so the position is clamped rather than
    // trusted to stay inside the source.
    if (r > iLastRow) r = iLastRow;
    const int32_t r1 = r < iLastRow ? r + 1 : iLastRow;
    const uint8_t* p0 = pSrc + static_cast<intptr_t>(r) * iSrcStride;
    const uint8_t* p1 = pSrc + static_cast<intptr_t>(r1) * iSrcStride;
    uint8_t* d = pDst + static_cast<intptr_t>(i) * iDstStride;
    uint32_t x = 1u << (kiXBits - 1);
    for (int32_t j = 0; j < iDstWidth - 1; ++j) {
      int32_t c = static_cast<int32_t>(x >> kiXBits);
      if (c > iLastCol) c = iLastCol;
      // On the last column both neighbours are the same sample, so nothing past the row is read.
      const int32_t c1 = c < iLastCol ? c + 1 : iLastCol;
      d[j] = W::Blend(p0, p1, c, c1, x, y);
      x += uiScaleX;
    }
    const int32_t c = static_cast<int32_t>(x >> kiXBits);
    // Uses the upper row p0 alone, so this column is not blended vertically either.
    d[iDstWidth - 1] = p0[c > iLastCol ? iLastCol : c];
    y += uiScaleY;
  }
  // y has advanced once for each earlier row, so it already stands at the last output row.
  const int32_t r = static_cast<int32_t>(y >> 15);
  const uint8_t* p0 = pSrc + static_cast<intptr_t>(r > iLastRow ? iLastRow : r) * iSrcStride;
  uint8_t* d = pDst + static_cast<intptr_t>(iDstHeight - 1) * iDstStride;
  uint32_t x = 1u << (kiXBits - 1);
  for (int32_t j = 0; j < iDstWidth; ++j) {
    const int32_t c = static_cast<int32_t>(x >> kiXBits);
    d[j] = p0[c > iLastCol ? iLastCol : c];
    x += uiScaleX;
  }
}

}  // namespace

void GeneralBilinearFastDownsampler_c(uint8_t* pDst, int32_t iDstStride, int32_t iDstWidth, int32_t iDstHeight,
                                      const uint8_t* pSrc, int32_t iSrcStride, int32_t iSrcWidth,
                                      int32_t iSrcHeight) {
  GeneralBilinear<TagFastWeights>(pDst, iDstStride, iDstWidth, iDstHeight, pSrc, iSrcStride, iSrcWidth, iSrcHeight);
}

void GeneralBilinearAccurateDownsampler_c(uint8_t* pDst, int32_t iDstStride, int32_t iDstWidth, int32_t iDstHeight,
                                          const uint8_t* pSrc, int32_t iSrcStride, int32_t iSrcWidth,
                                          int32_t iSrcHeight) {
  GeneralBilinear<TagAccurateWeights>(pDst, iDstStride, iDstWidth, iDstHeight, pSrc, iSrcStride, iSrcWidth,
                                      iSrcHeight);
}

void InitDownsampleFuncs(SDownsampleFuncs* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnHalfX32 = DyadicBilinearDownsampler_c;
  pFuncs->pfnHalfX16 = DyadicBilinearDownsampler_c;
  pFuncs->pfnOneThird = DyadicBilinearOneThirdDownsampler_c;
  pFuncs->pfnQuarter = DyadicBilinearQuarterDownsampler_c;
  pFuncs->pfnGeneralFast = GeneralBilinearFastDownsampler_c;
  pFuncs->pfnGeneralAccurate = GeneralBilinearAccurateDownsampler_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnHalfX32 = DyadicBilinearDownsampler_sse2;
    pFuncs->pfnHalfX16 = DyadicBilinearDownsampler_sse2;
    pFuncs->pfnQuarter = DyadicBilinearQuarterDownsampler_sse2;
  }
  // Runs after the SSE2 block so that it overrides the halving entries when both flags are set.
  // The quarter entry stays as chosen there, and the 3:1 and general entries remain the C
  // versions.
  if (uiCpuFlag & CPU_AVX2) {
    pFuncs->pfnHalfX32 = DyadicBilinearDownsampler_avx2;
    pFuncs->pfnHalfX16 = DyadicBilinearDownsampler_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

CDownsampling::CDownsampling(uint32_t uiCpuFlag) : m_uiCpuFlag(uiCpuFlag), m_bNoSampleBuffer(false) {
  m_eMethod = METHOD_DOWNSAMPLE;
  InitDownsampleFuncs(&m_sFuncs, uiCpuFlag);
  // Must come before AllocateBuffers: when an allocation fails partway, FreeBuffers walks all six
  // pointers, including those not yet assigned.
  memset(m_pBuffer, 0, sizeof(m_pBuffer));
  // A failed allocation does not make the object unusable; Process then takes its single-pass
  // branch.
  m_bNoSampleBuffer = !AllocateBuffers();
}

CDownsampling::~CDownsampling() { FreeBuffers(); }

bool CDownsampling::AllocateBuffers() {
  for (int i = 0; i < 2; ++i) {
    m_pBuffer[i][0] = static_cast<uint8_t*>(QuelCommon::QuelMalloc(kLumaBufferSize, "DownsampleBuf", 32));
    m_pBuffer[i][1] = static_cast<uint8_t*>(QuelCommon::QuelMalloc(kChromaBufferSize, "DownsampleBuf", 32));
    m_pBuffer[i][2] = static_cast<uint8_t*>(QuelCommon::QuelMalloc(kChromaBufferSize, "DownsampleBuf", 32));
    for (int p = 0; p < 3; ++p) {
      if (m_pBuffer[i][p] == nullptr) {
        FreeBuffers();
        return false;
      }
    }
  }
  return true;
}

void CDownsampling::FreeBuffers() {
  for (int i = 0; i < 2; ++i) {
    for (int p = 0; p < 3; ++p) {
      QuelCommon::QuelFree(m_pBuffer[i][p], "DownsampleBuf");
      // Clearing the pointer keeps the destructor from freeing the same block again after a failed
      // allocation has already cleaned up.
      m_pBuffer[i][p] = nullptr;
    }
  }
}

// The 2:1 kernel works on exactly the plane's width: nothing outside the planes is read or written.
void CDownsampling::HalvePlanes(const SPlanes& sSrc, const SPlanes& sDst) {
  for (int p = 0; p < 3; ++p) {
    // The choice depends on the source stride alone and is made per plane, so luma and chroma of
    // one picture may use different entries.
    PDownsampleFunc pfn = (sSrc.iStride[p] & 31) == 0 ? m_sFuncs.pfnHalfX32 : m_sFuncs.pfnHalfX16;
    pfn(sDst.pPlane[p], sDst.iStride[p], sSrc.pPlane[p], sSrc.iStride[p], sSrc.iWidth[p] & ~1, sSrc.iHeight[p]);
  }
}

void CDownsampling::GeneralPlanes(const SPlanes& sSrc, const SPlanes& sDst) {
  // Luma goes through the fast kernel, both chroma planes through the accurate one.
  m_sFuncs.pfnGeneralFast(sDst.pPlane[0], sDst.iStride[0], sDst.iWidth[0], sDst.iHeight[0], sSrc.pPlane[0],
                          sSrc.iStride[0], sSrc.iWidth[0], sSrc.iHeight[0]);
  for (int p = 1; p < 3; ++p)
    m_sFuncs.pfnGeneralAccurate(sDst.pPlane[p], sDst.iStride[p], sDst.iWidth[p], sDst.iHeight[p], sSrc.pPlane[p],
                                sSrc.iStride[p], sSrc.iWidth[p], sSrc.iHeight[p]);
}

EResult CDownsampling::Process(int32_t iType, SPixMap* pSrcMap, SPixMap* pDstMap) {
  (void)iType;
  if (!HasThreePlanes(pSrcMap) || !HasThreePlanes(pDstMap)) return RET_INVALIDPARAM;
  const int32_t W = pSrcMap->sRect.iRectWidth, H = pSrcMap->sRect.iRectHeight;
  const int32_t w = pDstMap->sRect.iRectWidth, h = pDstMap->sRect.iRectHeight;
  // Both dimensions must shrink; a request that keeps either one unchanged is rejected.
  if (w <= 0 || h <= 0 || w >= W || h >= H) return RET_INVALIDPARAM;

  SPlanes sSrc, sDst;
  for (int p = 0; p < 3; ++p) {
    sSrc.pPlane[p] = static_cast<uint8_t*>(pSrcMap->pPixel[p]);
    sSrc.iStride[p] = pSrcMap->iStride[p];
    // Chroma planes are half size in each direction, rounded down.
    sSrc.iWidth[p] = p ? W >> 1 : W;
    sSrc.iHeight[p] = p ? H >> 1 : H;
    sDst.pPlane[p] = static_cast<uint8_t*>(pDstMap->pPixel[p]);
    sDst.iStride[p] = pDstMap->iStride[p];
    sDst.iWidth[p] = p ? w >> 1 : w;
    sDst.iHeight[p] = p ? h >> 1 : h;
  }

  // Without usable buffers everything is done in one pass: an exact 2:1, 4:1 or 3:1 kernel where
  // the sizes match after integer division, otherwise the general one.
  if (W > kMaxBufferedWidth || H > kMaxBufferedHeight || m_bNoSampleBuffer) {
    if (w == W / 2 && h == H / 2) {
      HalvePlanes(sSrc, sDst);
    } else if (w == (W >> 2) && h == (H >> 2)) {
      for (int p = 0; p < 3; ++p)
        m_sFuncs.pfnQuarter(sDst.pPlane[p], sDst.iStride[p], sSrc.pPlane[p], sSrc.iStride[p], sSrc.iWidth[p],
                            sSrc.iHeight[p]);
    } else if (w == W / 3 && h == H / 3) {
      for (int p = 0; p < 3; ++p)
        m_sFuncs.pfnOneThird(sDst.pPlane[p], sDst.iStride[p], sSrc.pPlane[p], sSrc.iStride[p], sSrc.iWidth[p],
                             sDst.iHeight[p]);
    } else {
      GeneralPlanes(sSrc, sDst);
    }
    return RET_SUCCESS;
  }

  if (w == W / 2 && h == H / 2) {
    HalvePlanes(sSrc, sDst);
    return RET_SUCCESS;
  }
  SPlanes sCur = sSrc;
  int iSet = 0;
  // Halves while the target is below half the current size in both directions. For 1920x1080 to
  // 400x225 it produces 960x540, then 480x270, and stops because 400 is not below 240; the general
  // pass does the rest.
  while (w < sCur.iWidth[0] / 2 && h < sCur.iHeight[0] / 2) {
    SPlanes sNext;
    for (int p = 0; p < 3; ++p) {
      sNext.pPlane[p] = m_pBuffer[iSet][p];
      sNext.iWidth[p] = sCur.iWidth[p] / 2;
      sNext.iHeight[p] = sCur.iHeight[p] / 2;
      // Rounding up to 32, for example 500 to 512, makes the next halving pick the pfnHalfX32
      // entry.
      sNext.iStride[p] = (sNext.iWidth[p] + 31) & ~31;
    }
    HalvePlanes(sCur, sNext);
    sCur = sNext;
    // The next step reads the set just written, so its output must go to the other one; the
    // kernels do not allow overlap.
    iSet ^= 1;
    // An exact last halving writes straight to the destination: 1920x1080 to 480x270 needs just
    // one buffered step.
    if (w == sCur.iWidth[0] / 2 && h == sCur.iHeight[0] / 2) {
      HalvePlanes(sCur, sDst);
      return RET_SUCCESS;
    }
  }
  // sCur is still the caller's source if the loop never ran, as for 1920x1080 to 1280x720.
  GeneralPlanes(sCur, sDst);
  return RET_SUCCESS;
}

}  // namespace QuelVP
