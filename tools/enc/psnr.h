// Zorvan. Licensed under the BSD 2-Clause licence.
// psnr.h: peak signal-to-noise ratio of coded pictures against their input, summed over a run
#ifndef ZORVAN_TOOLS_ENC_PSNR_H
#define ZORVAN_TOOLS_ENC_PSNR_H

#include <stddef.h>
#include <stdint.h>

namespace QuelTools {

/// Sums the squared errors of packed I420 pictures per plane. The PSNR of a plane over the run is
/// 10 log10(255^2 x samples / sum of squared errors); the overall value takes all samples of the
/// three planes together. A run without error gives infinity.
class PsnrMeter {
 public:
  /// Adds one picture of iWidth x iHeight, both given as packed I420 planes.
  void Add(const uint8_t* kpSource, const uint8_t* kpCoded, int iWidth, int iHeight);
  /// PSNR in dB of plane 0 (Y), 1 (U), 2 (V), or 3 for all planes together.
  double Psnr(int iPlane) const;
  long long Pictures() const { return m_iPictures; }

 private:
  uint64_t m_uiSse[3] = {0, 0, 0};
  uint64_t m_uiSamples[3] = {0, 0, 0};
  long long m_iPictures = 0;
};

}  // namespace QuelTools

#endif
