// Zorvan. Licensed under the BSD 2-Clause licence.
// dequant.cpp: flat and scaled dequantisation (8.5.9, 8.5.12.1, 8.5.13.1) and the luma and chroma DC transforms
#include "common/dequant.h"

#include <string.h>

#include "common/mb_block_index.h"

namespace QuelCommon {

namespace {

inline int16_t ClipInt16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace

const int8_t g_kiResKindList[ResKindCount] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 2, 0, 3, 4, 5, 4, 5, 0, 1};

// normAdjust4x4 [QP % 6][raster position & 7]: the rows of higher QPs shift it left by QP / 6.
constexpr uint16_t g_kuiNormAdjust4x4[6][8] = {
    {10, 13, 10, 13, 13, 16, 13, 16},
    {11, 14, 11, 14, 14, 18, 14, 18},
    {13, 16, 13, 16, 16, 20, 16, 20},
    {14, 18, 14, 18, 18, 23, 18, 23},
    {16, 20, 16, 20, 20, 25, 20, 25},
    {18, 23, 18, 23, 23, 29, 23, 29},
};
constexpr uint8_t g_kuiNormAdjust8x8[6][64] = {{20, 19, 25, 19, 20, 19, 25, 19, 19, 18, 24, 18, 19, 18, 24, 18, 25, 24, 32, 24, 25, 24, 32, 24, 19, 18, 24, 18, 19, 18, 24, 18, 20, 19, 25, 19, 20, 19, 25, 19, 19, 18, 24, 18, 19, 18, 24, 18, 25, 24, 32, 24, 25, 24, 32, 24, 19, 18, 24, 18, 19, 18, 24, 18}, {22, 21, 28, 21, 22, 21, 28, 21, 21, 19, 26, 19, 21, 19, 26, 19, 28, 26, 35, 26, 28, 26, 35, 26, 21, 19, 26, 19, 21, 19, 26, 19, 22, 21, 28, 21, 22, 21, 28, 21, 21, 19, 26, 19, 21, 19, 26, 19, 28, 26, 35, 26, 28, 26, 35, 26, 21, 19, 26, 19, 21, 19, 26, 19}, {26, 24, 33, 24, 26, 24, 33, 24, 24, 23, 31, 23, 24, 23, 31, 23, 33, 31, 42, 31, 33, 31, 42, 31, 24, 23, 31, 23, 24, 23, 31, 23, 26, 24, 33, 24, 26, 24, 33, 24, 24, 23, 31, 23, 24, 23, 31, 23, 33, 31, 42, 31, 33, 31, 42, 31, 24, 23, 31, 23, 24, 23, 31, 23}, {28, 26, 35, 26, 28, 26, 35, 26, 26, 25, 33, 25, 26, 25, 33, 25, 35, 33, 45, 33, 35, 33, 45, 33, 26, 25, 33, 25, 26, 25, 33, 25, 28, 26, 35, 26, 28, 26, 35, 26, 26, 25, 33, 25, 26, 25, 33, 25, 35, 33, 45, 33, 35, 33, 45, 33, 26, 25, 33, 25, 26, 25, 33, 25}, {32, 30, 40, 30, 32, 30, 40, 30, 30, 28, 38, 28, 30, 28, 38, 28, 40, 38, 51, 38, 40, 38, 51, 38, 30, 28, 38, 28, 30, 28, 38, 28, 32, 30, 40, 30, 32, 30, 40, 30, 30, 28, 38, 28, 30, 28, 38, 28, 40, 38, 51, 38, 40, 38, 51, 38, 30, 28, 38, 28, 30, 28, 38, 28}, {36, 34, 46, 34, 36, 34, 46, 34, 34, 32, 43, 32, 34, 32, 43, 32, 46, 43, 58, 43, 46, 43, 58, 43, 34, 32, 43, 32, 34, 32, 43, 32, 36, 34, 46, 34, 36, 34, 46, 34, 34, 32, 43, 32, 34, 32, 43, 32, 46, 43, 58, 43, 46, 43, 58, 43, 34, 32, 43, 32, 34, 32, 43, 32}};

const uint8_t g_kuiDefaultScaling4x4[2][16] = {{6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42}, {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34}};
const uint8_t g_kuiDefaultScaling8x8[2][64] = {{6, 10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42}, {9, 13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35}};
const uint8_t g_kuiChromaQpTable[52] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

namespace {

// Flat factors of every QP, built from the rows of QP 0..5 (8.5.9, 8.5.12.1).
template <int N>
struct TagQpFactors {
  uint16_t uiRow[52][N];
};

constexpr TagQpFactors<8> MakeDequant4x4() {
  TagQpFactors<8> s{};
  for (int q = 0; q < 52; q++)
    for (int p = 0; p < 8; p++) s.uiRow[q][p] = static_cast<uint16_t>(g_kuiNormAdjust4x4[q % 6][p] << (q / 6));
  return s;
}

constexpr TagQpFactors<64> MakeDequant8x8() {
  TagQpFactors<64> s{};
  for (int q = 0; q < 52; q++)
    for (int p = 0; p < 64; p++) s.uiRow[q][p] = static_cast<uint16_t>(16 * g_kuiNormAdjust8x8[q % 6][p]);
  return s;
}

// Flat 4x4 factors [QP][raster position & 7] = normAdjust4x4 << (QP / 6).
constexpr TagQpFactors<8> g_ksDequant4x4 = MakeDequant4x4();
// Flat 8x8 factors [QP][raster position] = 16 x normAdjust8x8 (no QP shift).
constexpr TagQpFactors<64> g_ksDequant8x8 = MakeDequant8x8();

}  // namespace

constexpr TagDequant4x4Flat g_ksDequant4x4Flat = [] {
  TagDequant4x4Flat s{};
  for (int q = 0; q < 52; q++)
    for (int p = 0; p < 8; p++) s.uiRow[q][p] = g_ksDequant4x4.uiRow[q][p];
  return s;
}();

void QuelSetDequantLists(TagDequantTables* pDeq, const uint8_t (*kpLists4x4)[16], const uint8_t (*kpLists8x8)[64]) {
  if (!kpLists4x4 || !kpLists8x8) {
    pDeq->bScalingActive = false;
    return;
  }
  pDeq->bScalingActive = true;
  if (pDeq->bBuilt && !memcmp(pDeq->uiLists4x4, kpLists4x4, sizeof(pDeq->uiLists4x4)) &&
      !memcmp(pDeq->uiLists8x8, kpLists8x8, sizeof(pDeq->uiLists8x8)))
    return;
  memcpy(pDeq->uiLists4x4, kpLists4x4, sizeof(pDeq->uiLists4x4));
  memcpy(pDeq->uiLists8x8, kpLists8x8, sizeof(pDeq->uiLists8x8));
  for (int32_t i = 0; i < 6; i++)
    for (int32_t q = 0; q < 52; q++)
      for (int32_t p = 0; p < 16; p++)
        pDeq->uiScaled4x4[i][q][p] = static_cast<uint32_t>(pDeq->uiLists4x4[i][p]) * g_ksDequant4x4.uiRow[q][p & 7];
  for (int32_t i = 0; i < 2; i++)
    for (int32_t q = 0; q < 52; q++)
      for (int32_t p = 0; p < 64; p++)
        pDeq->uiScaled8x8[i][q][p] =
            static_cast<uint16_t>(pDeq->uiLists8x8[i][p] * g_kuiNormAdjust8x8[q % 6][p]);
  pDeq->bBuilt = true;
}

const uint32_t* QuelDequant4x4Row(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp) {
  if (!kpDeq || !kpDeq->bScalingActive) return nullptr;
  return kpDeq->uiScaled4x4[g_kiResKindList[iResProperty]][uiQp];
}

int16_t QuelDequant4x4(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp, int32_t iPos,
                       int32_t iLevel) {
  if (kpDeq && kpDeq->bScalingActive)
    return ClipInt16((static_cast<int64_t>(iLevel) * kpDeq->uiScaled4x4[g_kiResKindList[iResProperty]][uiQp][iPos] + 8) >>
                     4);
  return ClipInt16(static_cast<int64_t>(iLevel) * g_ksDequant4x4.uiRow[uiQp][iPos & 7]);
}

int16_t QuelDequant8x8(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp, int32_t iPos,
                       int32_t iLevel) {
  const int64_t iQ8 = (kpDeq && kpDeq->bScalingActive)
                          ? kpDeq->uiScaled8x8[iResProperty == ResLuma8x8Inter ? 1 : 0][uiQp][iPos]
                          : g_ksDequant8x8.uiRow[uiQp][iPos];
  const int32_t iShift = uiQp / 6;
  if (iShift < 6) return ClipInt16((iLevel * iQ8 + (1 << (5 - iShift))) >> (6 - iShift));
  return ClipInt16(iLevel * iQ8 * (int64_t(1) << (iShift - 6)));
}

void QuelChromaDcIdct(int16_t* pTCoeff) {
  const int32_t c0 = pTCoeff[0], c1 = pTCoeff[16], c2 = pTCoeff[32], c3 = pTCoeff[48];
  pTCoeff[0] = ClipInt16(c0 + c1 + c2 + c3);
  pTCoeff[16] = ClipInt16(c0 - c1 + c2 - c3);
  pTCoeff[32] = ClipInt16(c0 + c1 - c2 - c3);
  pTCoeff[48] = ClipInt16(c0 - c1 - c2 + c3);
}

void QuelChromaDcDequant(int16_t* pTCoeff, const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp) {
  const bool bScaled = kpDeq && kpDeq->bScalingActive;
  const int64_t iF = bScaled ? kpDeq->uiScaled4x4[g_kiResKindList[iResProperty]][uiQp][0] : g_ksDequant4x4.uiRow[uiQp][0];
  const int32_t iShift = bScaled ? 5 : 1;
  for (int32_t k = 0; k < 4; k++) pTCoeff[16 * k] = ClipInt16((pTCoeff[16 * k] * iF) >> iShift);
}

// 8.5.10: inverse Hadamard of the 4x4 DC matrix (row r, column c = luma block at (c, r)), then
// dcY = (f x c + 32) >> 6.
void QuelLumaDcDequantIdct(int16_t* pTCoeff, uint8_t uiQp, const TagDequantTables* kpDeq) {
  // Raster position r of the DC matrix is block g_kuiScan4[r] (the map is its own inverse).
  const int64_t iF = (kpDeq && kpDeq->bScalingActive) ? kpDeq->uiScaled4x4[0][uiQp][0]
                                                      : (static_cast<int64_t>(g_ksDequant4x4.uiRow[uiQp][0]) << 4);
  int32_t c[16], t[16];
  for (int32_t r = 0; r < 16; r++) c[r] = pTCoeff[16 * g_kuiScan4[r]];
  for (int32_t y = 0; y < 4; y++) {
    const int32_t* s = c + 4 * y;
    const int32_t e0 = s[0] + s[1], e1 = s[0] - s[1], e2 = s[2] + s[3], e3 = s[2] - s[3];
    t[4 * y + 0] = e0 + e2;
    t[4 * y + 1] = e0 - e2;
    t[4 * y + 2] = e1 - e3;
    t[4 * y + 3] = e1 + e3;
  }
  for (int32_t x = 0; x < 4; x++) {
    const int32_t e0 = t[x] + t[4 + x], e1 = t[x] - t[4 + x], e2 = t[8 + x] + t[12 + x], e3 = t[8 + x] - t[12 + x];
    c[x] = e0 + e2;
    c[4 + x] = e0 - e2;
    c[8 + x] = e1 - e3;
    c[12 + x] = e1 + e3;
  }
  for (int32_t r = 0; r < 16; r++) pTCoeff[16 * g_kuiScan4[r]] = ClipInt16((c[r] * iF + 32) >> 6);
}

}  // namespace QuelCommon
