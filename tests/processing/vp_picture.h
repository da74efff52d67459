// Zorvan. Licensed under the BSD 2-Clause licence.
// vp_picture.h: I420 test pictures with exactly sized planes and the pixel maps that describe them
#ifndef ZORVAN_TESTS_PROCESSING_VP_PICTURE_H
#define ZORVAN_TESTS_PROCESSING_VP_PICTURE_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "zorvan/zorvan_vp.h"

namespace QuelTest {

/// A 4:2:0 picture; every plane is its own heap block of exactly line size x rows bytes, so a
/// sanitizer build catches any access past a plane.
struct VpPicture {
  int iWidth = 0, iHeight = 0;
  int iStride[3] = {0, 0, 0};
  std::vector<uint8_t> vPlane[3];

  VpPicture() = default;
  VpPicture(int w, int h, uint8_t y = 0, uint8_t u = 128, uint8_t v = 128, int iLumaStride = 0, int iChromaStride = 0)
      : iWidth(w), iHeight(h) {
    iStride[0] = iLumaStride ? iLumaStride : w;
    iStride[1] = iStride[2] = iChromaStride ? iChromaStride : w / 2 > 0 ? w / 2 : 1;
    vPlane[0].assign(static_cast<size_t>(iStride[0]) * h, y);
    const int ch = h / 2 > 0 ? h / 2 : 1;
    vPlane[1].assign(static_cast<size_t>(iStride[1]) * ch, u);
    vPlane[2].assign(static_cast<size_t>(iStride[2]) * ch, v);
  }
  uint8_t* Plane(int p) { return vPlane[p].data(); }
  uint8_t& Y(int x, int y) { return vPlane[0][static_cast<size_t>(y) * iStride[0] + x]; }
  uint8_t& C(int p, int x, int y) { return vPlane[p][static_cast<size_t>(y) * iStride[p] + x]; }
  int ChromaHeight() const { return iHeight / 2 > 0 ? iHeight / 2 : 1; }

  SPixMap Map(bool bChroma = true) {
    SPixMap m;
    memset(&m, 0, sizeof(m));
    m.pPixel[0] = Plane(0);
    if (bChroma) {
      m.pPixel[1] = Plane(1);
      m.pPixel[2] = Plane(2);
    }
    m.iSizeInBits = 8;
    for (int p = 0; p < 3; ++p) m.iStride[p] = iStride[p];
    m.sRect.iRectWidth = iWidth;
    m.sRect.iRectHeight = iHeight;
    m.eFormat = VIDEO_FORMAT_I420;
    return m;
  }
};

/// The object interface, destroyed with the test.
struct VpHandle {
  IQuelVP* p = nullptr;
  VpHandle() {
    void* v = nullptr;
    if (QuelCreateVpInterface(&v, ZORVAN_VP_INTERFACE_VERSION) == RET_SUCCESS) p = static_cast<IQuelVP*>(v);
  }
  ~VpHandle() { QuelDestroyVpInterface(p, ZORVAN_VP_INTERFACE_VERSION); }
  IQuelVP* operator->() { return p; }
};

/// Arrays of the VAA statistics for a picture of w x h samples.
struct VaaArrays {
  int iMbCount;
  std::vector<int32_t> vSad, vSsd, vSum, vSqSum, vSd;
  std::vector<uint8_t> vMad;
  SVAACalcResult sResult;
  VaaArrays(int w, int h) : iMbCount((w / 16) * (h / 16)) {
    vSad.assign(iMbCount * 4, -1);
    vSsd.assign(iMbCount, -1);
    vSum.assign(iMbCount, -1);
    vSqSum.assign(iMbCount, -1);
    vSd.assign(iMbCount * 4, -1);
    vMad.assign(iMbCount * 4, 0xEE);
    memset(&sResult, 0, sizeof(sResult));
    sResult.sad8x8 = reinterpret_cast<int32_t(*)[4]>(vSad.data());
    sResult.pSsd16x16 = vSsd.data();
    sResult.pSum16x16 = vSum.data();
    sResult.pSumOfSquare16x16 = vSqSum.data();
    sResult.pSumOfDiff8x8 = reinterpret_cast<int32_t(*)[4]>(vSd.data());
    sResult.pMad8x8 = reinterpret_cast<uint8_t(*)[4]>(vMad.data());
  }
};

}  // namespace QuelTest

#endif
