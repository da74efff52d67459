// Zorvan. Licensed under the BSD 2-Clause licence.
// md5.cpp: MD5 digest as RFC 1321 defines it
#include "tools/util/md5.h"

#include <string.h>

namespace QuelTools {

namespace {
const uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kR[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
}  // namespace

Md5::Md5() : m_uiLength(0), m_iBuffered(0) {
  m_uiState[0] = 0x67452301;
  m_uiState[1] = 0xefcdab89;
  m_uiState[2] = 0x98badcfe;
  m_uiState[3] = 0x10325476;
}

void Md5::Block(const uint8_t* p) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++)
    w[i] = p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) | (static_cast<uint32_t>(p[4 * i + 3]) << 24);
  uint32_t a = m_uiState[0], b = m_uiState[1], c = m_uiState[2], d = m_uiState[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kK[i] + w[g], kR[i]);
    a = t;
  }
  m_uiState[0] += a;
  m_uiState[1] += b;
  m_uiState[2] += c;
  m_uiState[3] += d;
}

void Md5::Update(const void* kpData, size_t iLen) {
  const uint8_t* p = static_cast<const uint8_t*>(kpData);
  m_uiLength += iLen;
  while (iLen > 0) {
    size_t n = 64 - m_iBuffered;
    if (n > iLen) n = iLen;
    memcpy(m_uiBuffer + m_iBuffered, p, n);
    m_iBuffered += n;
    p += n;
    iLen -= n;
    if (m_iBuffered == 64) {
      Block(m_uiBuffer);
      m_iBuffered = 0;
    }
  }
}

std::string Md5::HexDigest() {
  uint64_t uiBits = m_uiLength * 8;
  uint8_t pad = 0x80;
  Update(&pad, 1);
  uint8_t zero = 0;
  while (m_iBuffered != 56) Update(&zero, 1);
  uint8_t len[8];
  for (int i = 0; i < 8; i++) len[i] = static_cast<uint8_t>(uiBits >> (8 * i));
  Update(len, 8);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      uint8_t byte = static_cast<uint8_t>(m_uiState[i] >> (8 * j));
      s += kHex[byte >> 4];
      s += kHex[byte & 15];
    }
  return s;
}

std::string Md5Hex(const void* kpData, size_t iLen) {
  Md5 m;
  m.Update(kpData, iLen);
  return m.HexDigest();
}

}  // namespace QuelTools
