// Zorvan. Licensed under the BSD 2-Clause licence.
// output_file.cpp: an output that never loses a user's file: temporary name and rename for regular files
#include "tools/enc/output_file.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace QuelTools {

std::string ResolveOutputPath(const std::string& kPath) {
  std::string path = kPath;
  // A bounded walk: a loop of links ends where the system would report ELOOP.
  for (int iHop = 0; iHop < 40; ++iHop) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t kLen = readlink(path.c_str(), target.data(), target.size() - 1);
    if (kLen <= 0) return path;
    const std::string kTarget(target.data(), static_cast<size_t>(kLen));
    if (kTarget[0] == '/') {
      path = kTarget;
    } else {
      const size_t kSlash = path.rfind('/');
      path = (kSlash == std::string::npos ? std::string() : path.substr(0, kSlash + 1)) + kTarget;
    }
  }
  return path;
}

OutputFile::~OutputFile() {
  Abandon();
}

bool OutputFile::Open(const std::string& kPath, std::string* pError) {
  if (kPath == "-") {
    m_pFile = stdout;
    m_bDirect = m_bStdout = true;
    m_strFinal = "standard output";
    return true;
  }
  m_strFinal = ResolveOutputPath(kPath);
  struct stat st;
  const bool kExists = stat(m_strFinal.c_str(), &st) == 0;
  if (kExists && S_ISDIR(st.st_mode)) {
    *pError = "cannot write output '" + kPath + "': it is a directory";
    return false;
  }
  if (kExists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device cannot be replaced by a rename: it is written as it is.
    m_pFile = fopen(m_strFinal.c_str(), "wb");
    if (!m_pFile) {
      *pError = "cannot write output '" + kPath + "': " + strerror(errno);
      return false;
    }
    m_bDirect = true;
    return true;
  }
  std::string tmpl = m_strFinal + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int kFd = mkstemp(name.data());
  if (kFd < 0) {
    *pError = "cannot write output '" + kPath + "': " + strerror(errno);
    return false;
  }
  m_strTemp = name.data();
  // mkstemp makes the file private: the finished file keeps the mode of the one it replaces, or
  // gets the usual one.
  mode_t mode;
  if (kExists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t kMask = umask(0);
    umask(kMask);
    mode = 0666 & ~kMask;
  }
  // A failure is not fatal: the file is still written, only with private permissions.
  (void)fchmod(kFd, mode);
  m_pFile = fdopen(kFd, "wb");
  if (!m_pFile) {
    *pError = "cannot write output '" + kPath + "': " + strerror(errno);
    close(kFd);
    unlink(m_strTemp.c_str());
    m_strTemp.clear();
    return false;
  }
  setvbuf(m_pFile, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool OutputFile::Write(const void* kpData, size_t iLen) {
  if (!m_pFile || m_bFailed) return false;
  if (iLen && fwrite(kpData, 1, iLen, m_pFile) != iLen) {
    m_bFailed = true;
    m_strError = strerror(errno);
  }
  return !m_bFailed;
}

bool OutputFile::Commit(std::string* pError) {
  if (!m_pFile) {
    *pError = "output '" + m_strFinal + "' was not open";
    return false;
  }
  bool bOk = !m_bFailed;
  if (fflush(m_pFile) != 0 || ferror(m_pFile)) {
    if (m_strError.empty()) m_strError = strerror(errno);
    bOk = false;
  }
  if (m_bStdout) {
    m_pFile = nullptr;
  } else {
    if (fclose(m_pFile) != 0) {
      if (m_strError.empty()) m_strError = strerror(errno);
      bOk = false;
    }
    m_pFile = nullptr;
  }
  if (bOk && !m_strTemp.empty() && rename(m_strTemp.c_str(), m_strFinal.c_str()) != 0) {
    m_strError = strerror(errno);
    bOk = false;
  }
  if (!bOk) {
    *pError = "writing " + (m_bStdout ? m_strFinal : "output '" + m_strFinal + "'") + " failed" +
              (m_strError.empty() ? "" : ": " + m_strError);
    if (!m_strTemp.empty()) {
      unlink(m_strTemp.c_str());
      *pError += "; nothing was written";
    }
    m_strTemp.clear();
    return false;
  }
  m_strTemp.clear();
  return true;
}

void OutputFile::Abandon() {
  if (m_pFile && !m_bStdout) fclose(m_pFile);
  if (m_pFile && m_bStdout) fflush(m_pFile);
  m_pFile = nullptr;
  if (!m_strTemp.empty()) unlink(m_strTemp.c_str());
  m_strTemp.clear();
}

}  // namespace QuelTools
