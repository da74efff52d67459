// Zorvan. Licensed under the BSD 2-Clause licence.
// psnr.cpp: peak signal-to-noise ratio of coded pictures against their input, summed over a run
#include "tools/enc/psnr.h"

#include <math.h>

#include <limits>

namespace QuelTools {

void PsnrMeter::Add(const uint8_t* kpSource, const uint8_t* kpCoded, int iWidth, int iHeight) {
  const size_t kLuma = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
  const size_t kChroma = static_cast<size_t>((iWidth + 1) / 2) * static_cast<size_t>((iHeight + 1) / 2);
  const size_t kSizes[3] = {kLuma, kChroma, kChroma};
  size_t iOffset = 0;
  for (int p = 0; p < 3; ++p) {
    uint64_t uiSse = 0;
    for (size_t i = 0; i < kSizes[p]; ++i) {
      const int kD = static_cast<int>(kpSource[iOffset + i]) - static_cast<int>(kpCoded[iOffset + i]);
      uiSse += static_cast<uint64_t>(kD * kD);
    }
    m_uiSse[p] += uiSse;
    m_uiSamples[p] += kSizes[p];
    iOffset += kSizes[p];
  }
  ++m_iPictures;
}

double PsnrMeter::Psnr(int iPlane) const {
  uint64_t uiSse = 0, uiSamples = 0;
  for (int p = 0; p < 3; ++p) {
    if (iPlane == p || iPlane == 3) {
      uiSse += m_uiSse[p];
      uiSamples += m_uiSamples[p];
    }
  }
  if (uiSamples == 0) return 0.0;
  if (uiSse == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * log10(255.0 * 255.0 * static_cast<double>(uiSamples) / static_cast<double>(uiSse));
}

}  // namespace QuelTools
