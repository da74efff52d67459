// Zorvan. Licensed under the BSD 2-Clause licence.
// output_queue.cpp: copies of output pictures that wait for later decoding calls
#include "decoder/output_queue.h"

#include <string.h>

#include <new>

#include "common/memory_align.h"

namespace QuelDec {

namespace {

const unsigned int kuiAlign = 32;
const char kTag[] = "COutputQueue picture";

int32_t AlignedStride(int32_t iWidth) {
  return (iWidth + static_cast<int32_t>(kuiAlign) - 1) & ~static_cast<int32_t>(kuiAlign - 1);
}

void CopyPlane(uint8_t* pDst, int32_t iDstStride, const uint8_t* kpSrc, int32_t iSrcStride, int32_t iW, int32_t iH) {
  for (int32_t y = 0; y < iH; ++y)
    memcpy(pDst + static_cast<ptrdiff_t>(y) * iDstStride, kpSrc + static_cast<ptrdiff_t>(y) * iSrcStride,
           static_cast<size_t>(iW));
}

}  // namespace

COutputQueue::~COutputQueue() { Clear(); }

bool COutputQueue::Allocate(size_t uiBytes, Entry* pEntry) {
  if (m_sSpare.pBuffer != nullptr && m_sSpare.uiBytes >= uiBytes) {
    *pEntry = m_sSpare;
    m_sSpare = Entry();
    return true;
  }
  if (uiBytes > 0xFFFF0000u) return false;
  uint8_t* pBuf = static_cast<uint8_t*>(QuelCommon::QuelMalloc(static_cast<unsigned int>(uiBytes), kTag, kuiAlign));
  if (pBuf == nullptr) return false;
  pEntry->pBuffer = pBuf;
  pEntry->uiBytes = uiBytes;
  return true;
}

void COutputQueue::Free(Entry* pEntry) {
  if (pEntry->pBuffer != nullptr) QuelCommon::QuelFree(pEntry->pBuffer, kTag);
  *pEntry = Entry();
}

bool COutputQueue::Push(const SBufferInfo& kInfo) {
  const int32_t kW = kInfo.sPlaneLayout.iWidth, kH = kInfo.sPlaneLayout.iHeight;
  if (kInfo.iFrameReady != 1 || kW <= 0 || kH <= 0 || kInfo.pPlanes[0] == nullptr) return false;
  const bool kChroma = kInfo.pPlanes[1] != nullptr && kInfo.pPlanes[2] != nullptr;
  const int32_t kCw = (kW + 1) / 2, kCh = (kH + 1) / 2;
  const int32_t kLumaStride = AlignedStride(kW), kChromaStride = AlignedStride(kCw);
  const size_t kLumaBytes = static_cast<size_t>(kLumaStride) * static_cast<size_t>(kH);
  const size_t kChromaBytes = kChroma ? static_cast<size_t>(kChromaStride) * static_cast<size_t>(kCh) : 0;
  Entry sEntry;
  if (!Allocate(kLumaBytes + 2 * kChromaBytes, &sEntry)) return false;
  sEntry.sInfo = kInfo;
  sEntry.sInfo.sPlaneLayout.iStride[0] = kLumaStride;
  sEntry.sInfo.sPlaneLayout.iStride[1] = kChroma ? kChromaStride : 0;
  sEntry.sInfo.pPlanes[0] = sEntry.pBuffer;
  CopyPlane(sEntry.pBuffer, kLumaStride, kInfo.pPlanes[0], kInfo.sPlaneLayout.iStride[0], kW, kH);
  for (int c = 1; c < 3; ++c) {
    if (!kChroma) {
      sEntry.sInfo.pPlanes[c] = nullptr;
      continue;
    }
    uint8_t* pPlane = sEntry.pBuffer + kLumaBytes + static_cast<size_t>(c - 1) * kChromaBytes;
    CopyPlane(pPlane, kChromaStride, kInfo.pPlanes[c], kInfo.sPlaneLayout.iStride[1], kCw, kCh);
    sEntry.sInfo.pPlanes[c] = pPlane;
  }
  try {
    m_sWaiting.push_back(sEntry);
  } catch (const std::bad_alloc&) {
    Free(&sEntry);
    return false;
  }
  return true;
}

bool COutputQueue::Pop(unsigned char** ppDst, SBufferInfo* pInfo) {
  if (m_sWaiting.empty()) return false;
  Recycle();
  m_sShown = m_sWaiting.front();
  m_sWaiting.pop_front();
  if (pInfo != nullptr) *pInfo = m_sShown.sInfo;
  if (ppDst != nullptr) {
    for (int c = 0; c < 3; ++c) ppDst[c] = m_sShown.sInfo.pPlanes[c];
  }
  return true;
}

void COutputQueue::Recycle() {
  if (m_sShown.pBuffer == nullptr) return;
  if (m_sSpare.pBuffer == nullptr || m_sSpare.uiBytes < m_sShown.uiBytes) {
    Free(&m_sSpare);
    m_sSpare = m_sShown;
    m_sShown = Entry();
  } else {
    Free(&m_sShown);
  }
}

void COutputQueue::Clear() {
  for (Entry& e : m_sWaiting) Free(&e);
  m_sWaiting.clear();
  Free(&m_sShown);
  Free(&m_sSpare);
}

}  // namespace QuelDec
