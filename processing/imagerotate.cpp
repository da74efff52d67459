// Zorvan. Licensed under the BSD 2-Clause licence.
// imagerotate.cpp: copies of the three planes rotated by a multiple of 90 degrees clockwise
#include "processing/imagerotate.h"

namespace QuelVP {

namespace {

// Clockwise rotation of one w x h plane into the destination.
void RotatePlane(const uint8_t* pSrc, int32_t iSrcStride, int32_t w, int32_t h, uint8_t* pDst, int32_t iDstStride,
                 int32_t iAngle) {
  // Walks the source in row order and computes where each sample lands. The planes must not share
  // memory, since a turned write could overwrite samples not yet read.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = pSrc + static_cast<intptr_t>(y) * iSrcStride;
    for (int32_t x = 0; x < w; ++x) {
      intptr_t iPos;
      switch (iAngle) {
        // Source rows become columns, counted from the right. In a plane 4 wide and 2 high, the
        // top right sample (x = 3, y = 0) lands in row 3, column 1.
        case 90: iPos = static_cast<intptr_t>(x) * iDstStride + (h - 1 - y); break;
        case 180: iPos = static_cast<intptr_t>(h - 1 - y) * iDstStride + (w - 1 - x); break;
        // The same sample lands in row 4 - 1 - 3 = 0, column 0.
        case 270: iPos = static_cast<intptr_t>(w - 1 - x) * iDstStride + y; break;
        default: iPos = static_cast<intptr_t>(y) * iDstStride + x; break;
      }
      pDst[iPos] = s[x];
    }
  }
}

}  // namespace

CImageRotating::CImageRotating(uint32_t uiCpuFlag) : m_iAngle(90) {
  (void)uiCpuFlag;
  m_eMethod = METHOD_IMAGE_ROTATE;
}

EResult CImageRotating::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  const int32_t iAngle = static_cast<const SImageRotateParam*>(pParam)->iAngle;
  // A rejected angle leaves the earlier setting in force, and RotatePlane's default case is
  // therefore reached just for 0.
  if (iAngle != 0 && iAngle != 90 && iAngle != 180 && iAngle != 270) return RET_INVALIDPARAM;
  m_iAngle = iAngle;
  return RET_SUCCESS;
}

EResult CImageRotating::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  static_cast<SImageRotateParam*>(pParam)->iAngle = m_iAngle;
  return RET_SUCCESS;
}

EResult CImageRotating::Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) {
  (void)iType;
  if (!HasThreePlanes(pSrc) || !HasThreePlanes(pDst)) return RET_INVALIDPARAM;
  const int32_t W = pSrc->sRect.iRectWidth, H = pSrc->sRect.iRectHeight;
  // A quarter turn exchanges width and height: 640x480 needs a 480x640 destination.
  const bool bSwap = m_iAngle == 90 || m_iAngle == 270;
  if (pDst->sRect.iRectWidth != (bSwap ? H : W) || pDst->sRect.iRectHeight != (bSwap ? W : H))
    return RET_INVALIDPARAM;
  for (int p = 0; p < 3; ++p) {
    // Chroma sizes are halved before turning, which matches the destination's own halved sizes.
    RotatePlane(static_cast<const uint8_t*>(pSrc->pPixel[p]), pSrc->iStride[p], p ? W >> 1 : W, p ? H >> 1 : H,
                static_cast<uint8_t*>(pDst->pPixel[p]), pDst->iStride[p], m_iAngle);
  }
  return RET_SUCCESS;
}

}  // namespace QuelVP
