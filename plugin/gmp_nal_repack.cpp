// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_nal_repack.cpp: NAL units between the host's length-prefixed form and start-code form, and the
// parameter sets of a decoder configuration record
#include "plugin/gmp_nal_repack.h"

#include <string.h>

uint16_t readU16BE(const uint8_t* kpData) {
  return static_cast<uint16_t>(kpData[0] * 256 + kpData[1]);
}

void copyWithStartCode(std::vector<uint8_t>& vBlock, const uint8_t* kpData, size_t iLength) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  vBlock.insert(vBlock.end(), kStartCode, kStartCode + 4);
  vBlock.insert(vBlock.end(), kpData, kpData + iLength);
}

bool StartsWithStartCode(const uint8_t* kpData, size_t iSize) {
  return iSize >= 4 && kpData[0] == 0 && kpData[1] == 0 && kpData[2] == 0 && kpData[3] == 1;
}

void LengthPrefixToStartCodes(uint8_t* pData, size_t iSize) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  size_t iPos = 0;
  while (iSize > 4 && iPos < iSize - 4) {
    int32_t iLength;
    memcpy(&iLength, pData + iPos, 4);
    if (iLength < 4 || static_cast<size_t>(iLength) > iSize - iPos) return;
    memcpy(pData + iPos, kStartCode, 4);
    iPos += static_cast<size_t>(iLength);
  }
}

namespace {

// Appends iCount entries (16-bit big-endian size, then the bytes) from kpData + *pPos; false when an
// entry runs past the end.
bool AppendEntries(const uint8_t* kpData, size_t iLength, size_t* pPos, int iCount, std::vector<uint8_t>* pBlock) {
  for (int i = 0; i < iCount; ++i) {
    if (iLength - *pPos < 2) return false;
    const size_t kSize = readU16BE(kpData + *pPos);
    if (iLength - *pPos - 2 < kSize) return false;
    copyWithStartCode(*pBlock, kpData + *pPos + 2, kSize);
    *pPos += 2 + kSize;
  }
  return true;
}

}  // namespace

void ParameterSetsFromConfig(const uint8_t* kpData, size_t iLength, std::vector<uint8_t>* pBlock) {
  if (!kpData || iLength < 7) return;
  size_t iPos = 7;
  if (!AppendEntries(kpData, iLength, &iPos, kpData[6] & 0x1F, pBlock)) return;
  if (iPos >= iLength) return;
  const int kPpsCount = kpData[iPos];
  iPos += 1;
  AppendEntries(kpData, iLength, &iPos, kPpsCount, pBlock);
}

namespace {

// Length of the start code at the head of a unit (4, 3, or 0 when there is none).
size_t StartCodeLength(const uint8_t* kpUnit, size_t iLength) {
  if (iLength >= 4 && kpUnit[0] == 0 && kpUnit[1] == 0 && kpUnit[2] == 0 && kpUnit[3] == 1) return 4;
  if (iLength >= 3 && kpUnit[0] == 0 && kpUnit[1] == 0 && kpUnit[2] == 1) return 3;
  return 0;
}

// Calls fnUnit(payload, payload length) for every non-empty unit of every layer, in order.
template <class F>
void ForEachUnit(const SFrameBSInfo& kInfo, F fnUnit) {
  const int kLayers =
      kInfo.iLayerNum < 0 ? 0 : (kInfo.iLayerNum > MAX_LAYER_NUM_OF_FRAME ? MAX_LAYER_NUM_OF_FRAME : kInfo.iLayerNum);
  for (int i = 0; i < kLayers; ++i) {
    const SLayerBSInfo& kLayer = kInfo.sLayerBsInfo[i];
    if (!kLayer.pBsBuf || !kLayer.pNalLengths) continue;
    const uint8_t* kpUnit = kLayer.pBsBuf;
    for (int n = 0; n < kLayer.iNalCount; ++n) {
      if (kLayer.pNalLengths[n] <= 0) continue;
      const size_t kLength = static_cast<size_t>(kLayer.pNalLengths[n]);
      const size_t kSkip = StartCodeLength(kpUnit, kLength);
      if (kLength > kSkip) fnUnit(kpUnit + kSkip, kLength - kSkip);
      kpUnit += kLength;
    }
  }
}

}  // namespace

size_t LengthPrefixedSize(const SFrameBSInfo& kInfo) {
  size_t iTotal = 0;
  ForEachUnit(kInfo, [&](const uint8_t*, size_t iLength) { iTotal += 4 + iLength; });
  return iTotal;
}

void WriteLengthPrefixed(const SFrameBSInfo& kInfo, uint8_t* pOut) {
  ForEachUnit(kInfo, [&](const uint8_t* kpPayload, size_t iLength) {
    const uint32_t kLength = static_cast<uint32_t>(iLength);
    memcpy(pOut, &kLength, 4);
    memcpy(pOut + 4, kpPayload, iLength);
    pOut += 4 + iLength;
  });
}
