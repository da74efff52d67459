// Zorvan. Licensed under the BSD 2-Clause licence.
// output_file.cpp: a tool's output written safely (temporary name and rename, or directly)
#include "tools/util/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuelTools {

namespace {

const size_t kBufferBytes = 1 << 20;
/// Bytes of rows gathered for one write: well inside a core's second-level cache.
const size_t kGatherBytes = 128 << 10;

std::string Folder(const std::string& kPath) {
  const size_t kSlash = kPath.rfind('/');
  if (kSlash == std::string::npos) return ".";
  return kSlash == 0 ? "/" : kPath.substr(0, kSlash);
}

// The file a path leads to through symbolic links, also when the last link dangles (the file it names
// is then created). Falls back to the path itself.
std::string FollowLinks(const std::string& kPath) {
  std::string path = kPath;
  for (int iDepth = 0; iDepth < 32; ++iDepth) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t kLen = readlink(path.c_str(), target, sizeof(target) - 1);
    if (kLen <= 0) return path;
    target[kLen] = '\0';
    path = target[0] == '/' ? std::string(target) : Folder(path) + "/" + target;
  }
  return path;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& kPath, std::string* pError) {
  m_strPath = kPath;
  if (kPath == "-") {
    m_iFd = STDOUT_FILENO;
    m_bDirect = m_bStdout = true;
    m_strFinal = "standard output";
    return true;
  }
  struct stat st;
  const bool kExists = stat(kPath.c_str(), &st) == 0;
  if (kExists && S_ISDIR(st.st_mode)) {
    *pError = "cannot write output '" + kPath + "': it is a directory";
    return false;
  }
  if (kExists && !S_ISREG(st.st_mode)) {
    // A FIFO, a device or a socket: written as it is, never replaced.
    m_strFinal = FollowLinks(kPath);
    m_iFd = open(kPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_iFd < 0) {
      *pError = "cannot write output '" + kPath + "': " + strerror(errno);
      return false;
    }
    m_bDirect = true;
    return true;
  }
  m_bExisted = kExists;
  m_strFinal = FollowLinks(kPath);
  std::string tmpl = m_strFinal + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  m_iFd = mkstemp(name.data());
  if (m_iFd < 0) {
    *pError = "cannot write output '" + kPath + "': " + strerror(errno);
    return false;
  }
  m_strTemp = name.data();
  // mkstemp makes the file private: a replaced file keeps its permissions, a new one gets the usual.
  mode_t uiMode;
  if (kExists) {
    uiMode = st.st_mode & 07777;
  } else {
    const mode_t kMask = umask(0);
    umask(kMask);
    uiMode = 0666 & ~kMask;
  }
  fchmod(m_iFd, uiMode);
  return true;
}

bool OutputFile::Fail(int iErrno) {
  m_bFailed = true;
  if (m_strError.empty()) m_strError = strerror(iErrno);
  return false;
}

bool OutputFile::WriteAll(const uint8_t* kpData, size_t iLen) {
  while (iLen > 0) {
    const ssize_t kDone = write(m_iFd, kpData, iLen);
    if (kDone < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    kpData += kDone;
    iLen -= static_cast<size_t>(kDone);
  }
  return true;
}

bool OutputFile::Flush() {
  if (m_sBuffer.empty()) return !m_bFailed;
  const bool kOk = WriteAll(m_sBuffer.data(), m_sBuffer.size());
  m_sBuffer.clear();
  return kOk;
}

bool OutputFile::Write(const void* kpData, size_t iLen) {
  if (m_iFd < 0 || m_bFailed) return false;
  if (m_sBuffer.size() + iLen > kBufferBytes && !Flush()) return false;
  if (iLen >= kBufferBytes) return WriteAll(static_cast<const uint8_t*>(kpData), iLen);
  const uint8_t* p = static_cast<const uint8_t*>(kpData);
  m_sBuffer.insert(m_sBuffer.end(), p, p + iLen);
  return true;
}

// One copy in user space costs less than the kernel's per-segment work on a scattered write of short
// rows. The rows go out in pieces small enough to stay in the processor's cache between the copy
// and the kernel's read of them.
bool OutputFile::WriteRows(const uint8_t* kpRows, ptrdiff_t iStride, size_t iW, int iH) {
  if (m_iFd < 0 || m_bFailed) return false;
  if (!Flush()) return false;
  if (iH <= 0 || iW == 0) return true;
  const int kPieceRows = static_cast<int>(iW >= kGatherBytes ? 1 : kGatherBytes / iW);
  const size_t kPiece = iW * static_cast<size_t>(kPieceRows < iH ? kPieceRows : iH);
  if (m_sGather.size() < kPiece) m_sGather.resize(kPiece);
  for (int y0 = 0; y0 < iH; y0 += kPieceRows) {
    const int kRows = iH - y0 < kPieceRows ? iH - y0 : kPieceRows;
    for (int y = 0; y < kRows; ++y)
      memcpy(m_sGather.data() + iW * static_cast<size_t>(y), kpRows + (y0 + y) * iStride, iW);
    if (!WriteAll(m_sGather.data(), iW * static_cast<size_t>(kRows))) return false;
  }
  return true;
}

bool OutputFile::Commit(std::string* pError) {
  if (m_iFd < 0) {
    *pError = "output '" + m_strPath + "' was not open";
    return false;
  }
  bool bOk = Flush();
  if (m_bStdout) {
    m_iFd = -1;
    if (!bOk) *pError = "writing to standard output failed: " + m_strError;
    return bOk;
  }
  // No fsync: the rename alone keeps a half-written file from appearing under the final name, and
  // waiting for the disk would cost more than the decoding of a large output.
  if (close(m_iFd) != 0 && bOk) bOk = Fail(errno);
  m_iFd = -1;
  if (m_bDirect) {
    if (!bOk) *pError = "writing output '" + m_strPath + "' failed: " + m_strError;
    return bOk;
  }
  if (bOk && rename(m_strTemp.c_str(), m_strFinal.c_str()) != 0) bOk = Fail(errno);
  if (!bOk) {
    *pError = "writing output '" + m_strPath + "' failed" + (m_strError.empty() ? "" : ": " + m_strError) +
              (m_bExisted ? "; the existing file is unchanged" : "; nothing was written");
    unlink(m_strTemp.c_str());
  }
  m_strTemp.clear();
  return bOk;
}

void OutputFile::Abandon() {
  if (m_iFd >= 0) {
    if (m_bStdout) {
      Flush();
    } else {
      if (m_bDirect) Flush();
      close(m_iFd);
    }
  }
  m_iFd = -1;
  m_sBuffer.clear();
  if (!m_strTemp.empty()) unlink(m_strTemp.c_str());
  m_strTemp.clear();
}

}  // namespace QuelTools
