// Zorvan. Licensed under the BSD 2-Clause licence.
// output_file.h: a tool's output that never loses the user's data: regular files written under a
// temporary name and renamed when complete; standard output, FIFOs, devices and symlink targets
#ifndef ZORVAN_TOOLS_UTIL_OUTPUT_FILE_H
#define ZORVAN_TOOLS_UTIL_OUTPUT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace QuelTools {

/// One output of a tool. "-" is standard output. A path that leads (through any symbolic links) to a
/// FIFO, a device or another file that is not a regular file is opened and written directly. A regular
/// file, or a path where nothing exists yet, is written under a temporary name in the folder of the
/// file the path leads to and renamed over it by Commit; a symbolic link stays a link to the new file.
/// Until Commit nothing at the path changes, and Abandon (or destruction) leaves it as it was.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// False with a reason in *pError (a folder, a missing folder, no permission).
  bool Open(const std::string& kPath, std::string* pError);
  bool Write(const void* kpData, size_t iLen);
  /// iH rows of iW bytes, iStride apart, gathered and written with few system calls.
  bool WriteRows(const uint8_t* kpRows, ptrdiff_t iStride, size_t iW, int iH);
  /// Flushes; a temporary file takes the final name. False with a reason (the temporary file is gone).
  bool Commit(std::string* pError);
  /// Drops a temporary file; whatever was at the path stays untouched.
  void Abandon();

  /// Written straight to its target (standard output, FIFO, device): Abandon cannot take it back.
  bool Direct() const { return m_bDirect; }
  /// A regular file was at the path when it was opened.
  bool Existed() const { return m_bExisted; }
  /// The file the bytes end up in (a symbolic link's target; "standard output" for "-"), for messages.
  const std::string& FinalPath() const { return m_strFinal; }
  /// Why the first write failed ("" when none did).
  const std::string& Error() const { return m_strError; }

 private:
  bool Flush();
  bool Fail(int iErrno);
  bool WriteAll(const uint8_t* kpData, size_t iLen);

  int m_iFd = -1;
  bool m_bDirect = false;
  bool m_bStdout = false;
  bool m_bExisted = false;
  bool m_bFailed = false;
  std::string m_strPath;   ///< as the user gave it, for messages
  std::string m_strFinal;  ///< the file that Commit replaces
  std::string m_strTemp;
  std::string m_strError;
  std::vector<uint8_t> m_sBuffer;
  std::vector<uint8_t> m_sGather;
};

}  // namespace QuelTools

#endif
