// Zorvan. Licensed under the BSD 2-Clause licence.
// denoise.cpp: in-place denoising filters in raster order
#include "processing/denoise.h"

#include <stdlib.h>

namespace QuelVP {

// Smooths the three planes of a picture in place, so later samples are computed from neighbours
// that are already filtered and the scan order is part of the result. Process filters luma first,
// then both chroma planes if the picture is high enough. Rows are handled eight samples at a time,
// with a 3x3 Gaussian, whose weights add up to 16, for the columns left over; the outermost
// samples are left unchanged.
void Gauss3x3Filter(uint8_t* p, int32_t s) {
  const int32_t iSum = 2 * (p[-1] + p[-s] + p[1] + p[s]) + 4 * p[0] + p[-s - 1] + p[-s + 1] + p[s - 1] + p[s + 1];
  p[0] = static_cast<uint8_t>(iSum >> 4);
}

// Each neighbour within 32 of the centre gets weight (32 - d)^2 >> 5; the centre takes the rest of 256.
void BilateralLumaFilter8_c(uint8_t* pSample, int32_t iStride) {
  const intptr_t s = iStride;
  const intptr_t kOffsets[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = pSample + i;
    const int32_t c = p[0];
    int32_t iWeightSum = 0, iSum = 0;
    for (int k = 0; k < 8; ++k) {
      const int32_t v = p[kOffsets[k]];
      const int32_t d = abs(v - c);
      if (d <= 32) {
        // The weight falls from 32 at no difference to 0 at 32, so eight neighbours reach at most
        // 256 and the centre's share is never negative. With centre 100 and all neighbours 116,
        // each weighs 8 and the result is (7424 + 19200) >> 8 = 104.
        const int32_t w = ((32 - d) * (32 - d)) >> 5;
        iWeightSum += w;
        iSum += w * v;
      }
    }
    p[0] = static_cast<uint8_t>((iSum + (256 - iWeightSum) * c) >> 8);
  }
}

void WaverageChromaFilter8_c(uint8_t* pSample, int32_t iStride) {
  // The weights add up to 64, matching the shift by 6, so flat areas keep their value.
  static const int32_t kWeights[5][5] = {
      {1, 1, 2, 1, 1}, {1, 2, 4, 2, 1}, {2, 4, 20, 4, 2}, {1, 2, 4, 2, 1}, {1, 1, 2, 1, 1}};
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = pSample + i;
    int32_t iSum = 0;
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x) iSum += kWeights[y + 2][x + 2] * p[static_cast<intptr_t>(y) * iStride + x];
    p[0] = static_cast<uint8_t>(iSum >> 6);
  }
}

CDenoiser::CDenoiser(uint32_t uiCpuFlag) : m_pfnLuma(BilateralLumaFilter8_c), m_pfnChroma(WaverageChromaFilter8_c) {
  (void)uiCpuFlag;
  m_eMethod = METHOD_DENOISE;
}

void CDenoiser::BilateralDenoiseLuma(uint8_t* pY, int32_t iWidth, int32_t iHeight, int32_t iStride) {
  for (int32_t y = 1; y < iHeight - 1; ++y) {
    uint8_t* pRow = pY + static_cast<intptr_t>(y) * iStride;
    int32_t x = 1;
    // The batch must leave one column on the right for its neighbours: width 20 gives batches at 1
    // and 9, then single samples 17 and 18.
    for (; x + 8 <= iWidth - 1; x += 8) m_pfnLuma(pRow + x, iStride);
    for (; x < iWidth - 1; ++x) Gauss3x3Filter(pRow + x, iStride);
  }
}

void CDenoiser::WaverageDenoiseChroma(uint8_t* pC, int32_t iWidth, int32_t iHeight, int32_t iStride) {
  for (int32_t y = 2; y < iHeight - 2; ++y) {
    uint8_t* pRow = pC + static_cast<intptr_t>(y) * iStride;
    int32_t x = 2;
    // The 5x5 filter reads two columns further, so the last batch sample is at most iWidth - 3.
    for (; x < iWidth - 9; x += 8) m_pfnChroma(pRow + x, iStride);
    for (; x < iWidth - 2; ++x) Gauss3x3Filter(pRow + x, iStride);
  }
}

EResult CDenoiser::Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) {
  (void)iType;
  (void)pDst;
  if (!HasThreePlanes(pSrc)) return RET_INVALIDPARAM;
  const int32_t iWidth = pSrc->sRect.iRectWidth, iHeight = pSrc->sRect.iRectHeight;
  BilateralDenoiseLuma(static_cast<uint8_t*>(pSrc->pPixel[0]), iWidth, iHeight, pSrc->iStride[0]);
  // Ten luma rows give five chroma rows, the fewest that contain a row with two neighbours on both
  // sides.
  if (iHeight > 9) {
    for (int p = 1; p < 3; ++p)
      WaverageDenoiseChroma(static_cast<uint8_t*>(pSrc->pPixel[p]), iWidth >> 1, iHeight >> 1, pSrc->iStride[p]);
  }
  return RET_SUCCESS;
}

}  // namespace QuelVP
