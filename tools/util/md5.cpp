// Zorvan. Licensed under the BSD 2-Clause licence.
// md5.cpp: MD5 digest as RFC 1321 defines it
#include "tools/util/md5.h"

#include <string.h>

namespace QuelTools {

namespace {
// Computes MD5 digests over data that may arrive in pieces of any size. Update hands full 64-byte
// blocks to Block and keeps the remainder in m_uiBuffer, and Block folds each block into the four
// words of m_uiState. HexDigest pushes the padding and the message length through Update as well,
// then prints the state. That leaves the object spent: further calls would carry on from the
// padded state, so each message needs a fresh Md5, as Md5Hex makes.
inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
}  // namespace

Md5::Md5() : m_uiLength(0), m_iBuffered(0) {
  // RFC 1321 fixes these starting words; with any other values the digests would not match other
  // MD5 tools.
  m_uiState[0] = 0x67452301;
  m_uiState[1] = 0xefcdab89;
  m_uiState[2] = 0x98badcfe;
  m_uiState[3] = 0x10325476;
}

// One 64-byte block, the four rounds written out step by step (RFC 1321 3.4).
void Md5::Block(const uint8_t* p) {
  uint32_t w[16];
  // Copying avoids reading words through a pointer that may be unaligned, since Update passes the
  // caller's data directly. MD5 words are little-endian, hence the swap on big-endian machines.
  memcpy(w, p, 64);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (int i = 0; i < 16; i++) w[i] = __builtin_bswap32(w[i]);
#endif
  uint32_t a = m_uiState[0], b = m_uiState[1], c = m_uiState[2], d = m_uiState[3];
// Bitwise choice: where a bit of x is 1 the result takes y, otherwise z. G does the same with z
// choosing between x and y.
#define ZORVAN_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ZORVAN_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define ZORVAN_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define ZORVAN_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Sums wrap modulo 2^32, which MD5 relies on. The rotation counts below run from 4 to 23, so
// neither shift in Rotl reaches the undefined 32.
#define ZORVAN_MD5_STEP(f, a, b, c, d, k, r, t) (a) = (b) + Rotl((a) + f((b), (c), (d)) + (t) + w[k], (r))
  // Each step overwrites one variable, and the next call rotates the argument order instead of
  // moving values around. Every step depends on the one before, so the lines cannot be reordered.
  // This round takes the words in order 0 to 15.
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, a, b, c, d, 0, 7, 0xd76aa478u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, d, a, b, c, 1, 12, 0xe8c7b756u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, c, d, a, b, 2, 17, 0x242070dbu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, b, c, d, a, 3, 22, 0xc1bdceeeu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, a, b, c, d, 4, 7, 0xf57c0fafu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, d, a, b, c, 5, 12, 0x4787c62au);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, c, d, a, b, 6, 17, 0xa8304613u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, b, c, d, a, 7, 22, 0xfd469501u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, a, b, c, d, 8, 7, 0x698098d8u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, d, a, b, c, 9, 12, 0x8b44f7afu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, c, d, a, b, 10, 17, 0xffff5bb1u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, b, c, d, a, 11, 22, 0x895cd7beu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, a, b, c, d, 12, 7, 0x6b901122u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, d, a, b, c, 13, 12, 0xfd987193u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, c, d, a, b, 14, 17, 0xa679438eu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_F, b, c, d, a, 15, 22, 0x49b40821u);
  // For step i from 0, this round reads word (5i + 1) mod 16: 1, 6, 11, 0 and so on.
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, a, b, c, d, 1, 5, 0xf61e2562u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, d, a, b, c, 6, 9, 0xc040b340u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, c, d, a, b, 11, 14, 0x265e5a51u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aau);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, a, b, c, d, 5, 5, 0xd62f105du);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, d, a, b, c, 10, 9, 0x02441453u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, c, d, a, b, 15, 14, 0xd8a1e681u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, a, b, c, d, 9, 5, 0x21e1cde6u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, d, a, b, c, 14, 9, 0xc33707d6u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, c, d, a, b, 3, 14, 0xf4d50d87u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, b, c, d, a, 8, 20, 0x455a14edu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, a, b, c, d, 13, 5, 0xa9e3e905u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, c, d, a, b, 7, 14, 0x676f02d9u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8au);
  // Word order here is (3i + 5) mod 16: 5, 8, 11, 14, 1.
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, a, b, c, d, 5, 4, 0xfffa3942u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, d, a, b, c, 8, 11, 0x8771f681u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, c, d, a, b, 11, 16, 0x6d9d6122u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, b, c, d, a, 14, 23, 0xfde5380cu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, a, b, c, d, 1, 4, 0xa4beea44u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, b, c, d, a, 10, 23, 0xbebfbc70u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, a, b, c, d, 13, 4, 0x289b7ec6u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, d, a, b, c, 0, 11, 0xeaa127fau);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, c, d, a, b, 3, 16, 0xd4ef3085u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, b, c, d, a, 6, 23, 0x04881d05u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, a, b, c, d, 9, 4, 0xd9d4d039u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, d, a, b, c, 12, 11, 0xe6db99e5u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_H, b, c, d, a, 2, 23, 0xc4ac5665u);
  // Word order here is 7i mod 16: 0, 7, 14, 5.
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, a, b, c, d, 0, 6, 0xf4292244u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, d, a, b, c, 7, 10, 0x432aff97u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, c, d, a, b, 14, 15, 0xab9423a7u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, b, c, d, a, 5, 21, 0xfc93a039u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, a, b, c, d, 12, 6, 0x655b59c3u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, c, d, a, b, 10, 15, 0xffeff47du);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, b, c, d, a, 1, 21, 0x85845dd1u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, a, b, c, d, 8, 6, 0x6fa87e4fu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, c, d, a, b, 6, 15, 0xa3014314u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, b, c, d, a, 13, 21, 0x4e0811a1u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, a, b, c, d, 4, 6, 0xf7537e82u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, d, a, b, c, 11, 10, 0xbd3af235u);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bbu);
  ZORVAN_MD5_STEP(ZORVAN_MD5_I, b, c, d, a, 9, 21, 0xeb86d391u);
#undef ZORVAN_MD5_STEP
#undef ZORVAN_MD5_I
#undef ZORVAN_MD5_H
#undef ZORVAN_MD5_G
#undef ZORVAN_MD5_F
  // The result is added to the state from before the block, so each block depends on all earlier
  // ones.
  m_uiState[0] += a;
  m_uiState[1] += b;
  m_uiState[2] += c;
  m_uiState[3] += d;
}

void Md5::Update(const void* kpData, size_t iLen) {
  const uint8_t* p = static_cast<const uint8_t*>(kpData);
  m_uiLength += iLen;
  while (iLen > 0) {
    // The shortcut needs an empty buffer, or bytes would be hashed out of order. For 100 bytes
    // into an empty buffer, 64 go straight to Block and 36 are buffered; 30 more then add 28 to
    // fill the block and leave 2.
    if (m_iBuffered == 0 && iLen >= 64) {
      // Whole blocks straight from the caller's data.
      Block(p);
      p += 64;
      iLen -= 64;
      continue;
    }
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
  // Taken before padding, because Update also counts the padding bytes in m_uiLength.
  uint64_t uiBits = m_uiLength * 8;
  uint8_t pad = 0x80;
  Update(&pad, 1);
  // Zeros fill up to byte 56, leaving room for the 8 length bytes. A 3-byte message gets 52 zeros;
  // with 60 bytes buffered, 3 zeros finish that block and 56 more start another.
  uint8_t zero = 0;
  while (m_iBuffered != 56) Update(&zero, 1);
  uint8_t len[8];
  // Low byte first, as MD5 requires: 3 bytes make 24 bits, stored as 0x18 and seven zeros. These
  // bytes complete the block, so Update runs the last Block.
  for (int i = 0; i < 8; i++) len[i] = static_cast<uint8_t>(uiBits >> (8 * i));
  Update(len, 8);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      // Each word is printed low byte first, so 0x67452301 would read 01234567.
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
