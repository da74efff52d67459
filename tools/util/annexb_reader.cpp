// Zorvan. Licensed under the BSD 2-Clause licence.
// annexb_reader.cpp: NAL units of an Annex B byte stream read from a file or standard input as it comes
#include "tools/util/annexb_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuelTools {

namespace {

const size_t kBlockBytes = 1 << 20;

}  // namespace

AnnexBReader::~AnnexBReader() {
  if (m_bOwnFd && m_iFd >= 0) close(m_iFd);
}

bool AnnexBReader::Open(const std::string& kPath, std::string* pError) {
  m_strPath = kPath;
  if (kPath == "-") {
    m_iFd = STDIN_FILENO;
  } else {
    m_iFd = open(kPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_iFd < 0) {
      *pError = "cannot open input '" + kPath + "': " + strerror(errno);
      return false;
    }
    m_bOwnFd = true;
  }
  struct stat st;
  if (fstat(m_iFd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *pError = "cannot read input '" + kPath + "': it is a directory";
      return false;
    }
    if (S_ISREG(st.st_mode)) m_iSize = static_cast<long long>(st.st_size);
  }
  return true;
}

bool AnnexBReader::Fill(std::string* pError) {
  if (m_bEof) return false;
  if (m_uiPos > 0 && m_uiPos >= m_sBuf.size() / 2) {
    m_sBuf.erase(m_sBuf.begin(), m_sBuf.begin() + static_cast<ptrdiff_t>(m_uiPos));
    m_uiScan -= m_uiPos;
    m_uiPos = 0;
  }
  const size_t kOld = m_sBuf.size();
  m_sBuf.resize(kOld + kBlockBytes);
  ssize_t iGot;
  do {
    iGot = read(m_iFd, m_sBuf.data() + kOld, kBlockBytes);
  } while (iGot < 0 && errno == EINTR);
  if (iGot < 0) {
    m_sBuf.resize(kOld);
    *pError = "cannot read input '" + m_strPath + "': " + strerror(errno);
    m_bEof = true;
    return false;
  }
  m_sBuf.resize(kOld + static_cast<size_t>(iGot));
  if (iGot == 0) m_bEof = true;
  return iGot > 0;
}

const std::vector<uint8_t>& AnnexBReader::Head(size_t iBytes, std::string* pError) {
  while (m_sBuf.size() - m_uiPos < iBytes && Fill(pError)) {
  }
  return m_sBuf;
}

bool AnnexBReader::Next(const uint8_t** ppUnit, size_t* pLen, std::string* pError) {
  pError->clear();
  for (;;) {
    // A start code after the unit's own one ends the unit; a zero byte in front of it belongs to it.
    size_t i = m_uiScan > m_uiPos + 3 ? m_uiScan : m_uiPos + 3;
    const size_t kN = m_sBuf.size();
    for (; i + 2 < kN; ++i) {
      if (m_sBuf[i + 2] > 1) {
        i += 2;
        continue;
      }
      if (m_sBuf[i] == 0 && m_sBuf[i + 1] == 0 && m_sBuf[i + 2] == 1) break;
    }
    if (i + 2 < kN) {
      size_t uiEnd = i;
      if (uiEnd > m_uiPos + 3 && m_sBuf[uiEnd - 1] == 0) --uiEnd;
      *ppUnit = m_sBuf.data() + m_uiPos;
      *pLen = uiEnd - m_uiPos;
      m_iConsumed += static_cast<long long>(*pLen);
      m_uiPos = uiEnd;
      m_uiScan = i + 3;
      return true;
    }
    m_uiScan = kN > 2 ? kN - 2 : 0;
    if (!Fill(pError)) {
      if (!pError->empty()) return false;
      if (m_uiPos >= m_sBuf.size()) return false;
      *ppUnit = m_sBuf.data() + m_uiPos;
      *pLen = m_sBuf.size() - m_uiPos;
      m_iConsumed += static_cast<long long>(*pLen);
      m_uiPos = m_uiScan = m_sBuf.size();
      return true;
    }
  }
}

}  // namespace QuelTools
