// Zorvan. Licensed under the BSD 2-Clause licence.
// h264_table_file.h: reading a section of one of the shared H.264 table files
#ifndef ZORVAN_TESTS_ENCODER_H264_TABLE_FILE_H
#define ZORVAN_TESTS_ENCODER_H264_TABLE_FILE_H

#include <ctype.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace QuelTest {

/// The rows of numbers of a section (the lines after the one holding only the section's name) of a file in the
/// shared h264-tables folder; empty when the folder or the section is absent.
inline std::vector<std::vector<int>> ReadTableSection(const std::string& kFile, const std::string& kSection) {
  std::ifstream in(SharedDir() + "/h264-tables/" + kFile);
  std::vector<std::vector<int>> rows;
  std::string line;
  bool bIn = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      if (bIn && !rows.empty()) break;
      continue;
    }
    if (line == kSection) {
      bIn = true;
      continue;
    }
    if (!bIn) continue;
    if (!isdigit(static_cast<unsigned char>(line[0]))) break;
    std::istringstream ss(line);
    std::vector<int> r;
    int v;
    while (ss >> v) r.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace QuelTest

#endif
