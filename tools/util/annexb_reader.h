// Zorvan. Licensed under the BSD 2-Clause licence.
// annexb_reader.h: an H.264 Annex B byte stream read from a file or standard input as it comes,
// one NAL unit at a time
#ifndef ZORVAN_TOOLS_UTIL_ANNEXB_READER_H
#define ZORVAN_TOOLS_UTIL_ANNEXB_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace QuelTools {

/// Reads in blocks and hands out whole NAL units, each with its start code; bytes before the first
/// start code go with the first unit. Memory stays at about the largest NAL unit plus one block.
class AnnexBReader {
 public:
  AnnexBReader() = default;
  ~AnnexBReader();
  AnnexBReader(const AnnexBReader&) = delete;
  AnnexBReader& operator=(const AnnexBReader&) = delete;

  /// "-" is standard input. False with a reason in *pError.
  bool Open(const std::string& kPath, std::string* pError);
  /// Reads ahead until iBytes are buffered or the input ends; returns what is buffered (nothing is
  /// consumed). Used to look at the stream before decoding it.
  const std::vector<uint8_t>& Head(size_t iBytes, std::string* pError);
  /// The next NAL unit: *ppUnit and *pLen stay valid until the next call. False at the end of the input
  /// or on a read error (*pError says which; empty at the end).
  bool Next(const uint8_t** ppUnit, size_t* pLen, std::string* pError);
  /// Size of the input in bytes when known (a regular file), else -1.
  long long Size() const { return m_iSize; }
  /// Bytes handed out as NAL units so far.
  long long Consumed() const { return m_iConsumed; }

 private:
  bool Fill(std::string* pError);

  int m_iFd = -1;
  bool m_bOwnFd = false;
  bool m_bEof = false;
  long long m_iSize = -1;
  long long m_iConsumed = 0;
  std::string m_strPath;
  std::vector<uint8_t> m_sBuf;
  size_t m_uiPos = 0;   ///< start of the next unit in m_sBuf
  size_t m_uiScan = 0;  ///< where the search for the following start code goes on
};

}  // namespace QuelTools

#endif
