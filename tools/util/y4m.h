// Zorvan. Licensed under the BSD 2-Clause licence.
// y4m.h: YUV4MPEG2 (y4m) stream header, writer and reader for 8-bit 4:2:0 pictures
#ifndef ZORVAN_TOOLS_UTIL_Y4M_H
#define ZORVAN_TOOLS_UTIL_Y4M_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace QuelTools {

/// What a y4m stream header says.
struct Y4mHeader {
  int iWidth = 0;
  int iHeight = 0;
  int iFpsNum = 25;
  int iFpsDen = 1;
  int iSarNum = 0;  ///< 0:0 means unknown
  int iSarDen = 0;
  char cInterlace = 'p';
  std::string strColorSpace = "420jpeg";  ///< the C tag; only 4:2:0 kinds are accepted by the reader
};

/// The stream header line, ending in a line feed.
std::string Y4mHeaderLine(const Y4mHeader& kHeader);

/// Parses a stream header line (without its line feed). Returns false with a reason in *pError when
/// the line is not a y4m header or describes anything but 8-bit 4:2:0.
bool ParseY4mHeaderLine(const std::string& kLine, Y4mHeader* pHeader, std::string* pError);

/// Reads y4m frames from a file. Frames are returned as I420 planes packed one after the other.
class Y4mReader {
 public:
  ~Y4mReader();
  /// Opens the file and reads its header; false with a reason in *pError.
  bool Open(const std::string& kPath, std::string* pError);
  const Y4mHeader& Header() const { return m_sHeader; }
  /// Bytes of one packed I420 frame.
  size_t FrameSize() const;
  /// Reads the next frame; false at the end or on a damaged frame header (*pError says which).
  bool ReadFrame(std::vector<uint8_t>* pFrame, std::string* pError);

 private:
  FILE* m_pFile = nullptr;
  Y4mHeader m_sHeader;
};

}  // namespace QuelTools

#endif
