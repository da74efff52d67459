// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_recon.cpp: the encoder's reconstructed picture, as a decoder of its stream would show it
#include "tools/util/encoder_recon.h"

#include <stddef.h>
#include <string.h>

#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"

namespace QuelTools {

namespace {

bool CopyPicture(const QuelEnc::TagPicture* kpPic, int iWidth, int iHeight, std::vector<uint8_t>* pPicture) {
  if (!kpPic) return false;
  const QuelEnc::TagPicture& kPic = *kpPic;
  if (kPic.iWidthInPixel < iWidth || kPic.iHeightInPixel < iHeight) return false;
  for (int p = 0; p < 3; ++p) {
    if (!kPic.pData[p] || kPic.iLineSize[p] <= 0) return false;
  }
  const int kCw = (iWidth + 1) / 2, kCh = (iHeight + 1) / 2;
  pPicture->resize(static_cast<size_t>(iWidth) * iHeight + 2 * static_cast<size_t>(kCw) * kCh);
  uint8_t* d = pPicture->data();
  for (int p = 0; p < 3; ++p) {
    const int kW = p ? kCw : iWidth, kH = p ? kCh : iHeight;
    for (int y = 0; y < kH; ++y, d += kW) memcpy(d, kPic.pData[p] + static_cast<ptrdiff_t>(y) * kPic.iLineSize[p], kW);
  }
  return true;
}

// Every ISVCEncoder of this library is the one object type made by QuelCreateSVCEncoder.
const QuelEnc::TagQuelEncCtx* ContextOf(ISVCEncoder* pEncoder) {
  return static_cast<QuelEnc::CQuelH264SVCEncoder*>(pEncoder)->GetEncoderContext();
}

}  // namespace

bool CopyReconstruction(ISVCEncoder* pEncoder, int iWidth, int iHeight, std::vector<uint8_t>* pPicture) {
  if (!pEncoder || iWidth <= 0 || iHeight <= 0) return false;
  const QuelEnc::TagQuelEncCtx* kpCtx = ContextOf(pEncoder);
  return kpCtx && CopyPicture(kpCtx->pLastRecon, iWidth, iHeight, pPicture);
}

bool CopyLayerReconstruction(ISVCEncoder* pEncoder, int iLayer, int iWidth, int iHeight,
                             std::vector<uint8_t>* pPicture) {
  if (!pEncoder || iWidth <= 0 || iHeight <= 0 || iLayer < 0 || iLayer >= MAX_SPATIAL_LAYER_NUM) return false;
  const QuelEnc::TagQuelEncCtx* kpCtx = ContextOf(pEncoder);
  return kpCtx && CopyPicture(kpCtx->pLayerRecon[iLayer], iWidth, iHeight, pPicture);
}

}  // namespace QuelTools
