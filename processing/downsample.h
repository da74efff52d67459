// Zorvan. Licensed under the BSD 2-Clause licence.
// downsample.h: the downsampling strategy (method 5) and its kernel table
#ifndef ZORVAN_PROCESSING_DOWNSAMPLE_H
#define ZORVAN_PROCESSING_DOWNSAMPLE_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// Fixed-ratio kernel: (destination, its line size, source, its line size, width, height).
/// 2:1: iSrcWidth and iSrcHeight are the source plane's size; writes iSrcHeight / 2 rows of
/// max(iSrcWidth / 2, 1) samples and reads nothing outside the source rows 0..2 x rows - 1 and
/// columns 0..2 x columns - 1. 4:1: source size; iSrcHeight / 4 rows of iSrcWidth / 4 samples
/// (nothing when the height is below 4). 3:1: iSrcWidth is the source width and iHeight the
/// destination height; iSrcWidth / 3 samples per row (nothing when the width is below 3).
/// Destination and source must not overlap.
typedef void (*PDownsampleFunc)(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                int32_t iSrcWidth, int32_t iHeight);
/// General resampler: (destination, line size, width, height, source, line size, width,
/// height); reads only inside the source rectangle and writes exactly the destination one.
typedef void (*PGeneralDownsampleFunc)(uint8_t* pDst, int32_t iDstStride, int32_t iDstWidth, int32_t iDstHeight,
                                       const uint8_t* pSrc, int32_t iSrcStride, int32_t iSrcWidth,
                                       int32_t iSrcHeight);

struct SDownsampleFuncs {
  PDownsampleFunc pfnHalfX32;   ///< 2:1 for line sizes that are multiples of 32
  PDownsampleFunc pfnHalfX16;   ///< 2:1 otherwise
  PDownsampleFunc pfnOneThird;  ///< 3:1
  PDownsampleFunc pfnQuarter;   ///< 4:1
  PGeneralDownsampleFunc pfnGeneralFast;      ///< luma: 16.16 horizontal, 17.15 vertical steps
  PGeneralDownsampleFunc pfnGeneralAccurate;  ///< chroma: 15-bit fractions both ways, 64-bit sums
};

void DyadicBilinearDownsampler_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                 int32_t iSrcWidth, int32_t iSrcHeight);
void DyadicBilinearQuarterDownsampler_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                        int32_t iSrcWidth, int32_t iSrcHeight);
void DyadicBilinearOneThirdDownsampler_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc,
                                         int32_t iSrcStride, int32_t iSrcWidth, int32_t iDstHeight);
void GeneralBilinearFastDownsampler_c(uint8_t* pDst, int32_t iDstStride, int32_t iDstWidth, int32_t iDstHeight,
                                      const uint8_t* pSrc, int32_t iSrcStride, int32_t iSrcWidth,
                                      int32_t iSrcHeight);
void GeneralBilinearAccurateDownsampler_c(uint8_t* pDst, int32_t iDstStride, int32_t iDstWidth, int32_t iDstHeight,
                                          const uint8_t* pSrc, int32_t iSrcStride, int32_t iSrcWidth,
                                          int32_t iSrcHeight);

/// Fills the table with the reference kernels, then with the variants the flags allow.
void InitDownsampleFuncs(SDownsampleFuncs* pFuncs, uint32_t uiCpuFlag);

class CDownsampling : public IStrategy {
 public:
  explicit CDownsampling(uint32_t uiCpuFlag);
  ~CDownsampling() override;

  EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) override;

 private:
  struct SPlanes {
    uint8_t* pPlane[3];
    int32_t iStride[3];
    int32_t iWidth[3];
    int32_t iHeight[3];
  };
  void HalvePlanes(const SPlanes& sSrc, const SPlanes& sDst);
  void GeneralPlanes(const SPlanes& sSrc, const SPlanes& sDst);
  bool AllocateBuffers();
  void FreeBuffers();

  SDownsampleFuncs m_sFuncs;
  uint32_t m_uiCpuFlag;
  uint8_t* m_pBuffer[2][3];
  bool m_bNoSampleBuffer;
};

}  // namespace QuelVP

#endif
