// Zorvan. Licensed under the BSD 2-Clause licence.
// y4m.cpp: YUV4MPEG2 (y4m) stream header, writer and reader for 8-bit 4:2:0 pictures
#include "tools/util/y4m.h"

#include <stdlib.h>

#include <sstream>

namespace QuelTools {

// Writes and parses the text header of y4m streams and reads their frames from a file.
// Y4mReader::Open passes the first line to ParseY4mHeaderLine and keeps the result in m_sHeader,
// from which FrameSize works out the bytes per picture. ReadFrame continues from the current file
// position, so it needs a successful Open first and returns the pictures in stream order.
std::string Y4mHeaderLine(const Y4mHeader& kHeader) {
  std::ostringstream s;
  s << "YUV4MPEG2 W" << kHeader.iWidth << " H" << kHeader.iHeight << " F" << kHeader.iFpsNum << ":" << kHeader.iFpsDen
    << " I" << kHeader.cInterlace << " A" << kHeader.iSarNum << ":" << kHeader.iSarDen << " C" << kHeader.strColorSpace
    << "\n";
  return s.str();
}

namespace {

bool ParseRatio(const std::string& kText, int* pNum, int* pDen) {
  const size_t kColon = kText.find(':');
  if (kColon == std::string::npos) return false;
  char* pEnd = nullptr;
  const long kNum = strtol(kText.c_str(), &pEnd, 10);
  // The first number must end exactly at the colon, so "30000:1001" passes and "30x:1" fails. The
  // limits below also keep both values within int.
  if (pEnd != kText.c_str() + kColon) return false;
  const long kDen = strtol(kText.c_str() + kColon + 1, &pEnd, 10);
  if (*pEnd != '\0' || kNum < 0 || kDen < 0 || kNum > 1000000 || kDen > 1000000) return false;
  *pNum = static_cast<int>(kNum);
  *pDen = static_cast<int>(kDen);
  return true;
}

}  // namespace

bool ParseY4mHeaderLine(const std::string& kLine, Y4mHeader* pHeader, std::string* pError) {
  std::istringstream s(kLine);
  std::string token;
  s >> token;
  if (token != "YUV4MPEG2") {
    *pError = "not a y4m stream (no YUV4MPEG2 signature)";
    return false;
  }
  // Fields are collected in a local copy, so *pHeader stays untouched when parsing fails. A stream
  // without a C tag counts as 420jpeg.
  Y4mHeader h;
  h.strColorSpace = "420jpeg";
  while (s >> token) {
    const char kTag = token[0];
    const std::string kValue = token.substr(1);
    switch (kTag) {
      case 'W':
      case 'H': {
        char* pEnd = nullptr;
        const long kV = strtol(kValue.c_str(), &pEnd, 10);
        // A bare "W" or "H" parses as 0 and is rejected here too.
        if (*pEnd != '\0' || kV <= 0 || kV > 16384) {
          *pError = "bad picture size in y4m header: " + token;
          return false;
        }
        (kTag == 'W' ? h.iWidth : h.iHeight) = static_cast<int>(kV);
        break;
      }
      case 'F':
        if (!ParseRatio(kValue, &h.iFpsNum, &h.iFpsDen) || h.iFpsNum == 0 || h.iFpsDen == 0) {
          *pError = "bad frame rate in y4m header: " + token;
          return false;
        }
        break;
      case 'A':
        // Unlike the frame rate, a ratio of 0:0 is accepted here.
        if (!ParseRatio(kValue, &h.iSarNum, &h.iSarDen)) {
          *pError = "bad aspect ratio in y4m header: " + token;
          return false;
        }
        break;
      case 'I':
        h.cInterlace = kValue.empty() ? 'p' : kValue[0];
        break;
      case 'C':
        h.strColorSpace = kValue;
        break;
      default:
        break;  // X (extensions) and unknown tags are ignored
    }
  }
  if (h.iWidth == 0 || h.iHeight == 0) {
    *pError = "y4m header lacks the picture size (W and H)";
    return false;
  }
  // Names such as 420jpeg and 420mpeg2 pass, while "p1" catches the deeper formats such as 420p10.
  if (h.strColorSpace.compare(0, 3, "420") != 0 || h.strColorSpace.find("p1") != std::string::npos) {
    *pError = "only 8-bit 4:2:0 y4m input is supported (colour space C" + h.strColorSpace + ")";
    return false;
  }
  *pHeader = h;
  return true;
}

Y4mReader::~Y4mReader() {
  if (m_pFile) fclose(m_pFile);
}

namespace {

// Returns true only when a newline was found. On false, *pLine keeps what was read, which lets
// ReadFrame tell a clean end from a cut-off line. The limit stops a file without newlines from
// being read into memory whole.
bool ReadLine(FILE* pFile, std::string* pLine, size_t iMax) {
  pLine->clear();
  int c;
  while ((c = fgetc(pFile)) != EOF) {
    if (c == '\n') return true;
    if (pLine->size() >= iMax) return false;
    pLine->push_back(static_cast<char>(c));
  }
  return false;
}

}  // namespace

bool Y4mReader::Open(const std::string& kPath, std::string* pError) {
  m_pFile = fopen(kPath.c_str(), "rb");
  if (!m_pFile) {
    *pError = "cannot open " + kPath;
    return false;
  }
  std::string line;
  if (!ReadLine(m_pFile, &line, 4096)) {
    *pError = "not a y4m stream (no header line)";
    return false;
  }
  return ParseY4mHeaderLine(line, &m_sHeader, pError);
}

size_t Y4mReader::FrameSize() const {
  const size_t kW = static_cast<size_t>(m_sHeader.iWidth), kH = static_cast<size_t>(m_sHeader.iHeight);
  // Chroma sizes round up for odd pictures: 5x3 gives 15 luma bytes plus two planes of 3x2, 27 in
  // all.
  return kW * kH + 2 * ((kW + 1) / 2) * ((kH + 1) / 2);
}

bool Y4mReader::ReadFrame(std::vector<uint8_t>* pFrame, std::string* pError) {
  // False with an empty *pError means there are no more frames; a message means the stream is
  // damaged.
  pError->clear();
  if (!m_pFile) return false;
  std::string line;
  if (!ReadLine(m_pFile, &line, 4096)) {
    if (!line.empty()) *pError = "damaged y4m frame header";
    return false;
  }
  // Only the first five characters are compared, so parameters after FRAME are accepted and
  // ignored.
  if (line.compare(0, 5, "FRAME") != 0) {
    *pError = "damaged y4m frame header";
    return false;
  }
  pFrame->resize(FrameSize());
  if (fread(pFrame->data(), 1, pFrame->size(), m_pFile) != pFrame->size()) {
    *pError = "y4m stream ends inside a frame";
    return false;
  }
  return true;
}

}  // namespace QuelTools
