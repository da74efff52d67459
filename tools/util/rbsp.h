// Zorvan. Licensed under the BSD 2-Clause licence.
// rbsp.h: NAL unit payloads as raw byte sequence payloads: emulation prevention removed and redone,
// and an MSB-first reader over them that reports running past the end
#ifndef ZORVAN_TOOLS_UTIL_RBSP_H
#define ZORVAN_TOOLS_UTIL_RBSP_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace QuelTools {

/// The RBSP of the NAL unit bytes at kpData (after the start code and any header bytes the caller
/// skips), emulation prevention bytes removed (H.264 7.4.1), at most iMax bytes. A start code inside
/// the bytes ends them.
std::vector<uint8_t> Unescape(const uint8_t* kpData, size_t iLen, size_t iMax = SIZE_MAX);

/// Appends kRbsp to *pOut with an emulation prevention byte before every 00, 01, 02 or 03 that follows
/// two zero bytes, and before the end when the payload ends in a zero byte (H.264 7.4.1).
void AppendEscaped(const std::vector<uint8_t>& kRbsp, std::vector<uint8_t>* pOut);

/// MSB-first reader over an RBSP; reading past the end returns zeros and sets the failure flag.
class RbspReader {
 public:
  explicit RbspReader(const std::vector<uint8_t>& kBytes) : m_kBytes(kBytes) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (m_uiPos >= m_kBytes.size() * 8) {
        m_bFailed = true;
        return 0;
      }
      v = (v << 1) | ((m_kBytes[m_uiPos >> 3] >> (7 - (m_uiPos & 7))) & 1);
      ++m_uiPos;
    }
    return v;
  }
  bool Flag() { return Bits(1) != 0; }
  /// ue(v), H.264 9.1; a code longer than 32 bits fails.
  uint32_t Ue() {
    int iZeros = 0;
    while (!m_bFailed && Bits(1) == 0) {
      if (++iZeros > 31) {
        m_bFailed = true;
        return 0;
      }
    }
    if (iZeros == 0) return 0;
    return static_cast<uint32_t>((1ull << iZeros) - 1 + Bits(iZeros));
  }
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  bool Failed() const { return m_bFailed; }
  /// Bits read so far.
  size_t Position() const { return m_uiPos; }
  /// Goes on reading at bit uiPos.
  void Seek(size_t uiPos) { m_uiPos = uiPos; }
  /// Length in bits.
  size_t Size() const { return m_kBytes.size() * 8; }
  /// Position of the rbsp_stop_one_bit (the last 1 bit), or the length in bits when there is none.
  size_t StopBit() const;
  /// 7.2 more_rbsp_data(): data remains before the rbsp_stop_one_bit.
  bool MoreData() const { return m_uiPos < StopBit(); }

 private:
  const std::vector<uint8_t>& m_kBytes;
  size_t m_uiPos = 0;
  bool m_bFailed = false;
};

}  // namespace QuelTools

#endif
