// Zorvan. Licensed under the BSD 2-Clause licence.
// desktop_clips.h: synthetic desktop pictures for screen-content tests and benchmarks: a scrolling document, windows
// moving over a static desktop, a terminal with changing text and a moving cursor (I420, header only)
#ifndef ZORVAN_TESTS_SUPPORT_DESKTOP_CLIPS_H
#define ZORVAN_TESTS_SUPPORT_DESKTOP_CLIPS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace QuelTest {

/// Kinds of desktop clip.
enum class DesktopClip { kScrollingDocument, kMovingWindows, kTerminal, kMovingCursor };

inline const char* DesktopClipName(DesktopClip e) {
  switch (e) {
    case DesktopClip::kScrollingDocument: return "scrolling_document";
    case DesktopClip::kMovingWindows: return "moving_windows";
    case DesktopClip::kTerminal: return "terminal";
    case DesktopClip::kMovingCursor: return "moving_cursor";
  }
  return "unknown";
}

/// One I420 picture with drawing helpers (sizes even).
class DesktopCanvas {
 public:
  DesktopCanvas(int iW, int iH) : m_iW(iW), m_iH(iH), m_v(static_cast<size_t>(iW) * iH * 3 / 2, 0) {}
  int Width() const { return m_iW; }
  int Height() const { return m_iH; }
  std::vector<uint8_t>& Data() { return m_v; }
  uint8_t& Y(int x, int y) { return m_v[static_cast<size_t>(y) * m_iW + x]; }
  uint8_t& U(int x, int y) { return m_v[static_cast<size_t>(m_iW) * m_iH + static_cast<size_t>(y) * (m_iW / 2) + x]; }
  uint8_t& V(int x, int y) {
    return m_v[static_cast<size_t>(m_iW) * m_iH * 5 / 4 + static_cast<size_t>(y) * (m_iW / 2) + x];
  }
  /// A filled rectangle clipped to the picture (chroma on the even samples it covers).
  void Fill(int x0, int y0, int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    for (int yy = y0 < 0 ? 0 : y0; yy < y0 + h && yy < m_iH; ++yy)
      for (int xx = x0 < 0 ? 0 : x0; xx < x0 + w && xx < m_iW; ++xx) {
        Y(xx, yy) = y;
        if (((xx | yy) & 1) == 0) {
          U(xx / 2, yy / 2) = u;
          V(xx / 2, yy / 2) = v;
        }
      }
  }
  /// A 6x10 glyph of character code c (an alphabet of 48 shapes) in a 7x12 cell at (x0, y0), drawn in luma iInk
  /// (clipped).
  void Glyph(int x0, int y0, uint32_t c, uint8_t iInk) {
    uint32_t h = (c % 48u) * 2654435761u + 0x9E3779B9u;
    for (int r = 1; r < 11; ++r) {
      h ^= h << 13;
      h ^= h >> 17;
      h ^= h << 5;
      for (int k = 0; k < 6; ++k) {
        if (!((h >> (k + (r & 3) * 6)) & 1)) continue;
        const int xx = x0 + k, yy = y0 + r;
        if (xx >= 0 && xx < m_iW && yy >= 0 && yy < m_iH) Y(xx, yy) = iInk;
      }
    }
  }
  /// A line of text: iChars glyphs from code uiFirst on.
  void Text(int x0, int y0, uint32_t uiFirst, int iChars, uint8_t iInk) {
    for (int i = 0; i < iChars; ++i) {
      const uint32_t c = uiFirst + static_cast<uint32_t>(i) * 7u;
      if (c % 9 == 0) continue;  // spaces between words
      Glyph(x0 + 7 * i, y0, c, iInk);
    }
  }

 private:
  int m_iW, m_iH;
  std::vector<uint8_t> m_v;
};

/// The static desktop: a two-tone background, a task bar and a grid of coloured icons.
inline void DrawDesktop(DesktopCanvas* c) {
  const int w = c->Width(), h = c->Height();
  for (int y = 0; y < h; ++y) c->Fill(0, y, w, 1, static_cast<uint8_t>(60 + (y * 40) / h), 150, 110);
  c->Fill(0, h - 24, w, 24, 40, 128, 128);
  for (int i = 0; i < 6; ++i) c->Fill(8 + 36 * i, h - 20, 28, 16, static_cast<uint8_t>(120 + 20 * i), 100, 160);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 2; ++k) {
      const int x = 10 + 48 * k, y = 10 + 52 * r;
      if (y + 40 > h - 24) continue;
      c->Fill(x, y, 32, 32, static_cast<uint8_t>(90 + 30 * r), static_cast<uint8_t>(80 + 40 * k), 180);
      c->Text(x - 2, y + 34, 100u + 13u * r + k, 5, 230);
    }
}

/// A window at (x, y) of w x h: title bar, white page with iLines lines of text starting at document line uiLine0.
inline void DrawWindow(DesktopCanvas* c, int x, int y, int w, int h, uint32_t uiLine0, uint32_t uiSeed) {
  c->Fill(x, y, w, 14, 70, 170, 100);
  c->Text(x + 4, y + 1, uiSeed, (w - 8) / 7, 250);
  c->Fill(x, y + 14, w, h - 14, 245, 128, 128);
  for (int l = 0; y + 16 + 13 * l + 12 <= y + h; ++l)
    c->Text(x + 4, y + 16 + 13 * l, (uiLine0 + static_cast<uint32_t>(l)) * 131u + uiSeed, (w - 8) / 7 - (l % 3), 20);
}

/// Picture iFrame of a clip of iW x iH (even, at least 96 x 96). A scrolling document moves iScrollRows rows per
/// picture under a static tool bar.
inline std::vector<uint8_t> DesktopPicture(DesktopClip e, int iW, int iH, int iFrame, int iScrollRows = 4) {
  DesktopCanvas c(iW, iH);
  switch (e) {
    case DesktopClip::kScrollingDocument: {
      // The page is drawn tall and shown from row iFrame x iScrollRows; the tool bar above it does not move.
      const int kiBar = 16;
      const int kiOffset = iFrame * iScrollRows;
      DesktopCanvas page(iW, (iH + kiOffset + 17) & ~1);
      // A faint ruling of period 3 rows: no part of the page looks the same after a scroll that is not a multiple of 3.
      for (int y = 0; y < page.Height(); ++y) page.Fill(0, y, iW, 1, static_cast<uint8_t>(246 + 3 * (y % 3)), 128, 128);
      for (int l = 0; 13 * l < page.Height(); ++l) {
        page.Text(6, 2 + 13 * l, static_cast<uint32_t>(l) * 977u + 5u, (iW - 12) / 7 - (l % 5), 15);
        if (l % 11 == 4) page.Fill(6, 13 * l, iW / 3, 12, 200, 90, 200);  // a coloured heading
      }
      for (int y = kiBar; y < iH; ++y) {
        memcpy(&c.Y(0, y), &page.Y(0, y - kiBar + kiOffset), iW);
        if ((y & 1) == 0 && ((y - kiBar + kiOffset) & 1) == 0) {
          memcpy(&c.U(0, y / 2), &page.U(0, (y - kiBar + kiOffset) / 2), iW / 2);
          memcpy(&c.V(0, y / 2), &page.V(0, (y - kiBar + kiOffset) / 2), iW / 2);
        } else if ((y & 1) == 0) {
          for (int x = 0; x < iW / 2; ++x) c.U(x, y / 2) = c.V(x, y / 2) = 128;
        }
      }
      c.Fill(0, 0, iW, kiBar, 90, 140, 120);
      c.Text(4, 2, 7u, iW / 14, 240);
      break;
    }
    case DesktopClip::kMovingWindows:
      DrawDesktop(&c);
      // One window dragged quickly across the desktop, another moved slowly the other way.
      DrawWindow(&c, iW / 3 + 13 * iFrame - 80, iH / 5 + 5 * iFrame - 20, iW / 2, iH / 2, 3, 11);
      DrawWindow(&c, iW / 2 - 3 * iFrame, iH / 2 - iFrame, iW / 3, iH / 3, 40, 29);
      break;
    case DesktopClip::kTerminal: {
      c.Fill(0, 0, iW, iH, 16, 128, 128);
      c.Fill(0, 0, iW, 12, 100, 128, 128);
      const int kiCols = (iW - 8) / 7, kiRows = (iH - 16) / 13;
      // A command printing its output: a line and a half of text per picture; the text moves up by whole lines once
      // the screen is full, which it is from the start.
      const int kiTyped = kiCols * (kiRows - 1) + (kiCols * 3 / 2) * iFrame;
      const int kiLines = kiTyped / kiCols + 1;
      const int kiFirst = kiLines > kiRows ? kiLines - kiRows : 0;
      for (int l = kiFirst; l < kiLines; ++l) {
        const int kiChars = l == kiLines - 1 ? kiTyped % kiCols : kiCols;
        c.Text(4, 14 + 13 * (l - kiFirst), static_cast<uint32_t>(l) * 389u + 3u, kiChars, 200);
      }
      c.Fill(4 + 7 * ((kiTyped % kiCols)), 14 + 13 * (kiLines - 1 - kiFirst), 6, 11, 200, 128, 128);
      break;
    }
    case DesktopClip::kMovingCursor: {
      DrawDesktop(&c);
      DrawWindow(&c, iW / 3, iH / 6, iW / 2, iH / 2, 9, 5);
      const int x = 20 + 13 * iFrame, y = 30 + 7 * iFrame;
      for (int r = 0; r < 16; ++r) c.Fill(x, y + r, 1 + r / 2, 1, r == 15 ? 0 : 255, 128, 128);
      break;
    }
  }
  return c.Data();
}

/// Writes frames 0 .. iFrames - 1 of a clip as y4m (25 pictures per second, C420mpeg2).
inline bool WriteDesktopY4m(const std::string& kPath, DesktopClip e, int iW, int iH, int iFrames) {
  FILE* f = fopen(kPath.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420mpeg2\n", iW, iH);
  bool bOk = true;
  for (int i = 0; i < iFrames && bOk; ++i) {
    const std::vector<uint8_t> v = DesktopPicture(e, iW, iH, i);
    bOk = fputs("FRAME\n", f) >= 0 && fwrite(v.data(), 1, v.size(), f) == v.size();
  }
  return fclose(f) == 0 && bOk;
}

}  // namespace QuelTest

#endif
