// Zorvan. Licensed under the BSD 2-Clause licence.
// desktop_clips.cpp: writes the synthetic desktop clips of the screen-content tests as y4m files for the benchmarks
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/support/desktop_clips.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr,
            "usage: %s KIND WIDTH HEIGHT FRAMES > OUT.y4m\n"
            "  KIND: scrolling_document, moving_windows, terminal or moving_cursor\n",
            argv[0]);
    return 2;
  }
  const std::string kKind = argv[1];
  const int kiW = atoi(argv[2]) & ~1, kiH = atoi(argv[3]) & ~1, kiFrames = atoi(argv[4]);
  QuelTest::DesktopClip e;
  if (kKind == "scrolling_document")
    e = QuelTest::DesktopClip::kScrollingDocument;
  else if (kKind == "moving_windows")
    e = QuelTest::DesktopClip::kMovingWindows;
  else if (kKind == "terminal")
    e = QuelTest::DesktopClip::kTerminal;
  else if (kKind == "moving_cursor")
    e = QuelTest::DesktopClip::kMovingCursor;
  else {
    fprintf(stderr, "unknown clip kind '%s'\n", argv[1]);
    return 2;
  }
  if (kiW < 96 || kiH < 96 || kiFrames < 1) {
    fprintf(stderr, "the clip needs at least 96x96 samples and one frame\n");
    return 2;
  }
  printf("YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420mpeg2\n", kiW, kiH);
  for (int i = 0; i < kiFrames; ++i) {
    // The document scrolls by three lines a wheel notch, as in the tests.
    const std::vector<uint8_t> v = QuelTest::DesktopPicture(e, kiW, kiH, i, 39);
    if (fputs("FRAME\n", stdout) < 0 || fwrite(v.data(), 1, v.size(), stdout) != v.size()) return 1;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
