// Zorvan. Licensed under the BSD 2-Clause licence.
// output_file.h: an output that never loses a user's file: temporary name and rename for regular files
#ifndef ZORVAN_TOOLS_ENC_OUTPUT_FILE_H
#define ZORVAN_TOOLS_ENC_OUTPUT_FILE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

namespace QuelTools {

/// One output of a run. A regular file (or a missing one) is written under a temporary name in the
/// same folder and renamed over the final name by Commit, so that a failed run leaves an existing
/// file as it was and no partial file behind. A symbolic link is followed to its target; FIFOs,
/// devices and standard output ("-") are written directly.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  /// Removes the temporary file unless Commit succeeded.
  ~OutputFile();
  /// Opens kPath. False with a message in *pError.
  bool Open(const std::string& kPath, std::string* pError);
  /// Appends bytes; false (and every later call false) after a write failure.
  bool Write(const void* kpData, size_t iLen);
  /// Finishes the output: flushes and gives a regular file its final name. False with a message.
  bool Commit(std::string* pError);
  /// Drops the output: the temporary file is removed, the final name is left untouched.
  void Abandon();
  /// The file the bytes end up in (a symbolic link's target), for messages and comparisons.
  const std::string& FinalPath() const { return m_strFinal; }
  /// Why the last write failed ("" when none did).
  const std::string& Error() const { return m_strError; }

 private:
  FILE* m_pFile = nullptr;
  bool m_bDirect = false;  // standard output, a FIFO or a device
  bool m_bStdout = false;
  bool m_bFailed = false;
  std::string m_strFinal;
  std::string m_strTemp;
  std::string m_strError;
};

/// The path a symbolic link chain ends at (kPath itself when it is not a link), for outputs whose
/// target may not exist yet.
std::string ResolveOutputPath(const std::string& kPath);

}  // namespace QuelTools

#endif
