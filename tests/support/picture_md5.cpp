// Zorvan. Licensed under the BSD 2-Clause licence.
// picture_md5.cpp: the MD5 of a picture the decoder hands out
#include "tests/support/picture_md5.h"

#include "tests/support/test_support.h"

namespace QuelTest {

std::string PictureMd5(const SBufferInfo& kInfo) {
  std::string sAll;
  const int iW = kInfo.sPlaneLayout.iWidth, iH = kInfo.sPlaneLayout.iHeight;
  for (int p = 0; p < 3; p++) {
    const int iStride = kInfo.sPlaneLayout.iStride[p == 0 ? 0 : 1];
    for (int y = 0; y < (p ? iH / 2 : iH); y++)
      sAll.append(reinterpret_cast<const char*>(kInfo.pPlanes[p] + y * iStride), p ? iW / 2 : iW);
  }
  return Md5Hex(sAll.data(), sAll.size());
}

}  // namespace QuelTest
