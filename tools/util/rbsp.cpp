// Zorvan. Licensed under the BSD 2-Clause licence.
// rbsp.cpp: emulation prevention removed and redone, the position of the RBSP stop bit
#include "tools/util/rbsp.h"

namespace QuelTools {

std::vector<uint8_t> Unescape(const uint8_t* kpData, size_t iLen, size_t iMax) {
  std::vector<uint8_t> out;
  out.reserve(iLen < iMax ? iLen : iMax);
  int iZeros = 0;
  for (size_t i = 0; i < iLen && out.size() < iMax; ++i) {
    const uint8_t b = kpData[i];
    if (iZeros >= 2 && b == 3) {
      iZeros = 0;
      continue;
    }
    if (iZeros >= 2 && b <= 1) break;  // the next start code
    out.push_back(b);
    iZeros = b == 0 ? iZeros + 1 : 0;
  }
  return out;
}

void AppendEscaped(const std::vector<uint8_t>& kRbsp, std::vector<uint8_t>* pOut) {
  int iZeros = 0;
  for (const uint8_t b : kRbsp) {
    if (iZeros == 2 && b <= 3) {
      pOut->push_back(3);
      iZeros = 0;
    }
    pOut->push_back(b);
    iZeros = b == 0 ? iZeros + 1 : 0;
  }
  // A NAL unit's last byte is never 00 (7.4.1: cabac_zero_words end with 03).
  if (!kRbsp.empty() && kRbsp.back() == 0) pOut->push_back(3);
}

size_t RbspReader::StopBit() const {
  size_t i = m_kBytes.size();
  while (i > 0 && m_kBytes[i - 1] == 0) --i;
  if (i == 0) return m_kBytes.size() * 8;
  const uint8_t b = m_kBytes[i - 1];
  int iTrailing = 0;
  while (((b >> iTrailing) & 1) == 0) ++iTrailing;
  return (i - 1) * 8 + static_cast<size_t>(7 - iTrailing);
}

}  // namespace QuelTools
