// Zorvan. Licensed under the BSD 2-Clause licence.
// md5.h: MD5 digest (RFC 1321) for the tools' --verify and .md5 outputs and for tests
#ifndef ZORVAN_TOOLS_UTIL_MD5_H
#define ZORVAN_TOOLS_UTIL_MD5_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace QuelTools {

class Md5 {
 public:
  Md5();
  void Update(const void* kpData, size_t iLen);
  /// Finishes the digest and returns it as 32 lower-case hex digits.
  std::string HexDigest();

 private:
  void Block(const uint8_t* kpBlock);
  uint32_t m_uiState[4];
  uint64_t m_uiLength;
  uint8_t m_uiBuffer[64];
  size_t m_iBuffered;
};

std::string Md5Hex(const void* kpData, size_t iLen);

}  // namespace QuelTools

#endif
