// Zorvan. Licensed under the BSD 2-Clause licence.
// source_reader.h: the encoder tool's input: y4m (file or standard input) and raw I420 frames
#ifndef ZORVAN_TOOLS_ENC_SOURCE_READER_H
#define ZORVAN_TOOLS_ENC_SOURCE_READER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace QuelTools {

/// How the input is read.
enum class SourceKind { kY4m, kRaw };

/// What the reader knows of the pictures before the first frame.
struct SourceFormat {
  int iWidth = 0;
  int iHeight = 0;
  int iFpsNum = 25;
  int iFpsDen = 1;
  int iSarNum = 0;  ///< 0:0 when unknown
  int iSarDen = 0;
  long long iFrameCount = -1;  ///< frames in a regular file, -1 when not known beforehand
};

/// Reads 8-bit 4:2:0 pictures one by one, each as packed I420 planes (Y, then U, then V).
class SourceReader {
 public:
  ~SourceReader();
  /// Opens kPath ("-" is standard input) of the given kind. A raw input takes its size and rate
  /// from kRawFormat; a y4m input reads them from its header, which must describe progressive
  /// 8-bit 4:2:0 pictures. False with a message naming what is wrong in *pError.
  bool Open(const std::string& kPath, SourceKind eKind, const SourceFormat& kRawFormat, std::string* pError);
  const SourceFormat& Format() const { return m_sFormat; }
  /// Bytes of one packed frame.
  size_t FrameSize() const;
  /// Reads the next frame into *pFrame. Returns false at the end of the input. A frame cut short
  /// by the end of the input is not returned: *pWarning then says how much of it was there. A
  /// damaged y4m frame header or a read error ends the input with a message in *pError.
  bool ReadFrame(std::vector<uint8_t>* pFrame, std::string* pWarning, std::string* pError);

 private:
  bool ReadY4mHeader(std::string* pError);
  bool ReadLine(std::string* pLine, size_t iMax, bool* pSawEnd);

  FILE* m_pFile = nullptr;
  bool m_bOwnFile = false;
  SourceKind m_eKind = SourceKind::kY4m;
  SourceFormat m_sFormat;
  long long m_iFramesRead = 0;
};

/// Describes what a y4m stream header asks for when it is not progressive 8-bit 4:2:0 (for
/// example "4:2:2 (C422)"), or returns "" when the header is acceptable in those respects.
std::string Y4mUnsupportedReason(const std::string& kHeaderLine);

}  // namespace QuelTools

#endif
