// Zorvan. Licensed under the BSD 2-Clause licence.
// source_reader.cpp: the encoder tool's input: y4m (file or standard input) and raw I420 frames
#include "tools/enc/source_reader.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <sstream>

#include "tools/util/y4m.h"

namespace QuelTools {

namespace {

bool StartsWith(const std::string& kText, const char* kpPrefix) {
  return kText.compare(0, strlen(kpPrefix), kpPrefix) == 0;
}

// "420p10" and the like: a bit depth above 8 follows the chroma format.
bool HasBitDepthSuffix(const std::string& kColour) {
  const size_t kP = kColour.find('p');
  return kP != std::string::npos && kP + 1 < kColour.size() && kColour[kP + 1] >= '0' && kColour[kP + 1] <= '9';
}

}  // namespace

std::string Y4mUnsupportedReason(const std::string& kHeaderLine) {
  std::istringstream s(kHeaderLine);
  std::string token;
  s >> token;  // the signature
  while (s >> token) {
    const std::string kValue = token.substr(1);
    if (token[0] == 'I') {
      if (kValue == "t") return "interlaced, top field first (It)";
      if (kValue == "b") return "interlaced, bottom field first (Ib)";
      if (kValue == "m") return "mixed progressive and interlaced (Im)";
    } else if (token[0] == 'C') {
      const std::string kTag = " (C" + kValue + ")";
      if (StartsWith(kValue, "420")) {
        if (HasBitDepthSuffix(kValue)) return "4:2:0 of more than 8 bits" + kTag;
      } else if (StartsWith(kValue, "422")) {
        return "4:2:2" + kTag;
      } else if (StartsWith(kValue, "444")) {
        return (kValue.find("alpha") != std::string::npos ? "4:4:4 with alpha" : "4:4:4") + kTag;
      } else if (StartsWith(kValue, "411")) {
        return "4:1:1" + kTag;
      } else if (StartsWith(kValue, "mono")) {
        return "monochrome" + kTag;
      } else {
        return "colour space C" + kValue;
      }
    }
  }
  return "";
}

SourceReader::~SourceReader() {
  if (m_pFile && m_bOwnFile) fclose(m_pFile);
}

size_t SourceReader::FrameSize() const {
  const size_t kW = static_cast<size_t>(m_sFormat.iWidth), kH = static_cast<size_t>(m_sFormat.iHeight);
  return kW * kH + 2 * ((kW + 1) / 2) * ((kH + 1) / 2);
}

// Reads one line without its line feed. *pSawEnd tells whether the input ended before a line feed.
bool SourceReader::ReadLine(std::string* pLine, size_t iMax, bool* pSawEnd) {
  pLine->clear();
  *pSawEnd = false;
  int c;
  while ((c = getc(m_pFile)) != EOF) {
    if (c == '\n') return true;
    if (pLine->size() >= iMax) return false;
    pLine->push_back(static_cast<char>(c));
  }
  *pSawEnd = true;
  return false;
}

bool SourceReader::ReadY4mHeader(std::string* pError) {
  std::string line;
  bool bEnd = false;
  if (!ReadLine(&line, 4096, &bEnd)) {
    if (line.empty() && bEnd)
      *pError = "the input is empty";
    else if (!StartsWith(line, "YUV4MPEG2"))
      *pError = "not a y4m stream (no YUV4MPEG2 signature)";
    else
      *pError = "the y4m header line is cut short or too long";
    return false;
  }
  if (!StartsWith(line, "YUV4MPEG2")) {
    *pError = "not a y4m stream (no YUV4MPEG2 signature)";
    return false;
  }
  const std::string kReason = Y4mUnsupportedReason(line);
  if (!kReason.empty()) {
    const bool kInterlaced = StartsWith(kReason, "interlaced") || StartsWith(kReason, "mixed");
    *pError = "the y4m input is " + kReason + ", but zorvan-enc encodes progressive 8-bit 4:2:0 pictures only; " +
              "convert it first, for example: ffmpeg -i IN.y4m " + (kInterlaced ? "-vf yadif " : "") +
              "-pix_fmt yuv420p OUT.y4m";
    return false;
  }
  Y4mHeader h;
  if (!ParseY4mHeaderLine(line, &h, pError)) return false;
  m_sFormat.iWidth = h.iWidth;
  m_sFormat.iHeight = h.iHeight;
  m_sFormat.iFpsNum = h.iFpsNum;
  m_sFormat.iFpsDen = h.iFpsDen;
  m_sFormat.iSarNum = h.iSarNum;
  m_sFormat.iSarDen = h.iSarDen;
  return true;
}

bool SourceReader::Open(const std::string& kPath, SourceKind eKind, const SourceFormat& kRawFormat,
                        std::string* pError) {
  m_eKind = eKind;
  if (kPath == "-") {
    m_pFile = stdin;
    m_bOwnFile = false;
  } else {
    struct stat st;
    if (stat(kPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *pError = "cannot read input '" + kPath + "': it is a directory";
      return false;
    }
    m_pFile = fopen(kPath.c_str(), "rb");
    if (!m_pFile) {
      *pError = "cannot open input '" + kPath + "': " + strerror(errno);
      return false;
    }
    m_bOwnFile = true;
  }
  if (eKind == SourceKind::kY4m) {
    if (!ReadY4mHeader(pError)) {
      *pError = (kPath == "-" ? std::string("standard input") : "'" + kPath + "'") + ": " + *pError;
      return false;
    }
  } else {
    m_sFormat = kRawFormat;
  }
  struct stat st;
  if (m_bOwnFile && fstat(fileno(m_pFile), &st) == 0 && S_ISREG(st.st_mode) && FrameSize() > 0) {
    const long long kPos = ftell(m_pFile);
    const long long kLeft = static_cast<long long>(st.st_size) - (kPos > 0 ? kPos : 0);
    const long long kPerFrame = static_cast<long long>(FrameSize()) + (eKind == SourceKind::kY4m ? 6 : 0);
    m_sFormat.iFrameCount = kLeft / kPerFrame;
  }
  return true;
}

bool SourceReader::ReadFrame(std::vector<uint8_t>* pFrame, std::string* pWarning, std::string* pError) {
  pWarning->clear();
  pError->clear();
  if (!m_pFile) return false;
  const long long kNumber = m_iFramesRead + 1;
  if (m_eKind == SourceKind::kY4m) {
    std::string line;
    bool bEnd = false;
    if (!ReadLine(&line, 4096, &bEnd)) {
      if (ferror(m_pFile)) {
        *pError = std::string("reading the input failed: ") + strerror(errno);
      } else if (bEnd && !line.empty()) {
        *pWarning = "the input ends inside the header of frame " + std::to_string(kNumber) + "; it is dropped";
      } else if (!bEnd) {
        *pError = "damaged y4m frame header at frame " + std::to_string(kNumber);
      }
      return false;
    }
    if (!StartsWith(line, "FRAME")) {
      *pError = "damaged y4m frame header at frame " + std::to_string(kNumber) + " (no FRAME signature)";
      return false;
    }
  }
  pFrame->resize(FrameSize());
  const size_t kGot = fread(pFrame->data(), 1, pFrame->size(), m_pFile);
  if (kGot != pFrame->size()) {
    if (ferror(m_pFile)) {
      *pError = std::string("reading the input failed: ") + strerror(errno);
    } else if (kGot > 0 || m_eKind == SourceKind::kY4m) {
      *pWarning = "the input ends inside frame " + std::to_string(kNumber) + " (" + std::to_string(kGot) + " of " +
                  std::to_string(pFrame->size()) + " bytes); that frame is dropped";
    }
    return false;
  }
  ++m_iFramesRead;
  return true;
}

}  // namespace QuelTools
