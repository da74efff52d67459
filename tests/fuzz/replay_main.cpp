// Zorvan. Licensed under the BSD 2-Clause licence.
// replay_main.cpp: runs a fuzz target over saved inputs (files or folders) without libFuzzer
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

int RunPath(const std::string& path, int* pCount) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;  // an absent folder holds no reproducers
  if (!S_ISDIR(st.st_mode)) {
    (*pCount)++;
    return RunFile(path);
  }
  DIR* d = opendir(path.c_str());
  if (!d) return 1;
  int iRet = 0;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name[0] == '.') continue;
    iRet |= RunPath(path + "/" + name, pCount);
  }
  closedir(d);
  return iRet;
}

}  // namespace

int main(int argc, char** argv) {
  int iRet = 0, iCount = 0;
  for (int i = 1; i < argc; i++) iRet |= RunPath(argv[i], &iCount);
  printf("replayed %d inputs\n", iCount);
  return iRet;
}
