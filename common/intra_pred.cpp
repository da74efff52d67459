// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred.cpp: the intra predictors of 8.3, in place (decoder) and into packed blocks (encoder), and their tables
#include "common/intra_pred.h"

#include <string.h>

#if ZORVAN_HAVE_X86
#include "common/cpu.h"
#include "common/x86/intra_pred_x86.h"
#endif

namespace {

inline uint8_t Clip1(int32_t iValue) {
  return static_cast<uint8_t>(iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue));
}

inline uint8_t F3(int32_t a, int32_t b, int32_t c) { return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2); }
inline uint8_t F2(int32_t a, int32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

void Fill(uint8_t* pDst, int32_t iDstStride, int32_t iSize, uint8_t uiValue) {
  for (int32_t y = 0; y < iSize; y++, pDst += iDstStride) memset(pDst, uiValue, iSize);
}

// Neighbour arrays of an N x N block: pT[-1] is the corner, pT[0 .. 2N-1] row -1; pL[-1] is the
// corner too, pL[0 .. N-1] column -1.
// (One spare entry in front of each keeps every index the compiler cannot rule out inside.)
struct TagEdges {
  int32_t iT[18];
  int32_t iL[10];
  int32_t* T() { return iT + 2; }
  int32_t* L() { return iL + 2; }
};

// The six directional modes, written once for N = 4 (8.3.1.2.4 - 8.3.1.2.9) and N = 8
// (8.3.2.2.4 - 8.3.2.2.10); the equations only differ in N.
enum EDirMode { kDDL, kDDR, kVR, kHD, kVL, kHU };

template <int N, EDirMode eMode>
void PredictDirectional(uint8_t* pDst, int32_t iDstStride, const int32_t* T, const int32_t* L) {
  for (int32_t y = 0; y < N; y++) {
    for (int32_t x = 0; x < N; x++) {
      uint8_t v = 0;
      switch (eMode) {
        case kDDL:
          v = (x == N - 1 && y == N - 1) ? F3(T[2 * N - 2], T[2 * N - 1], T[2 * N - 1])
                                         : F3(T[x + y], T[x + y + 1], T[x + y + 2]);
          break;
        case kDDR:
          if (x > y)
            v = F3(T[x - y - 2], T[x - y - 1], T[x - y]);
          else if (x < y)
            v = F3(L[y - x - 2], L[y - x - 1], L[y - x]);
          else
            v = F3(T[0], T[-1], L[0]);
          break;
        case kVR: {
          const int32_t z = 2 * x - y;
          if (z >= 0 && (z & 1) == 0)
            v = F2(T[x - (y >> 1) - 1], T[x - (y >> 1)]);
          else if (z >= 0)
            v = F3(T[x - (y >> 1) - 2], T[x - (y >> 1) - 1], T[x - (y >> 1)]);
          else if (z == -1)
            v = F3(L[0], L[-1], T[0]);
          else
            v = F3(L[y - 2 * x - 1], L[y - 2 * x - 2], L[y - 2 * x - 3]);
          break;
        }
        case kHD: {
          const int32_t z = 2 * y - x;
          if (z >= 0 && (z & 1) == 0)
            v = F2(L[y - (x >> 1) - 1], L[y - (x >> 1)]);
          else if (z >= 0)
            v = F3(L[y - (x >> 1) - 2], L[y - (x >> 1) - 1], L[y - (x >> 1)]);
          else if (z == -1)
            v = F3(L[0], L[-1], T[0]);
          else
            v = F3(T[x - 2 * y - 1], T[x - 2 * y - 2], T[x - 2 * y - 3]);
          break;
        }
        case kVL:
          v = (y & 1) == 0 ? F2(T[x + (y >> 1)], T[x + (y >> 1) + 1])
                           : F3(T[x + (y >> 1)], T[x + (y >> 1) + 1], T[x + (y >> 1) + 2]);
          break;
        case kHU: {
          const int32_t z = x + 2 * y;
          if (z < 2 * N - 3 && (z & 1) == 0)
            v = F2(L[y + (x >> 1)], L[y + (x >> 1) + 1]);
          else if (z < 2 * N - 3)
            v = F3(L[y + (x >> 1)], L[y + (x >> 1) + 1], L[y + (x >> 1) + 2]);
          else if (z == 2 * N - 3)
            v = static_cast<uint8_t>((L[N - 2] + 3 * L[N - 1] + 2) >> 2);
          else
            v = static_cast<uint8_t>(L[N - 1]);
          break;
        }
      }
      pDst[y * iDstStride + x] = v;
    }
  }
}

// Reads the 4x4 neighbours a mode needs: row -1 (iTopCount samples from column -1 when bCorner),
// column -1 rows 0..3; bRepeatTop4 substitutes T[4..7] = T[3].
void Load4x4(TagEdges& e, const uint8_t* pRef, int32_t iStride, bool bTop, bool bTopRight, bool bLeft,
             bool bCorner) {
  int32_t* T = e.T();
  int32_t* L = e.L();
  const uint8_t* kpTop = pRef - iStride;
  if (bTop) {
    for (int32_t x = 0; x < 4; x++) T[x] = kpTop[x];
    for (int32_t x = 4; x < 8; x++) T[x] = bTopRight ? kpTop[x] : T[3];
  }
  if (bLeft)
    for (int32_t y = 0; y < 4; y++) L[y] = pRef[y * iStride - 1];
  if (bCorner) T[-1] = L[-1] = kpTop[-1];
}

// The unfiltered modes of 8.3.1.2 and 8.3.3 on an N x N block: vertical, horizontal and the DC
// averages over both edges, the left edge or the top edge (rounded, N a power of two).
constexpr int32_t Log2(int32_t n) { return n > 1 ? 1 + Log2(n >> 1) : 0; }

// Every core below reads the neighbours around pRef (stride iRefStride) and writes the N x N
// prediction at pDst (stride iDstStride); the decoder passes the same block for both, the encoder a
// packed destination. All neighbours are read before the first sample is written.
template <int32_t N>
void PredV(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  uint8_t uiRow[N];
  memcpy(uiRow, pRef - iRefStride, N);
  for (int32_t y = 0; y < N; y++) memcpy(pDst + y * iDstStride, uiRow, N);
}

template <int32_t N>
void PredH(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  for (int32_t y = 0; y < N; y++) memset(pDst + y * iDstStride, pRef[y * iRefStride - 1], N);
}

template <int32_t N>
void PredDc(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  int32_t iSum = N;
  for (int32_t i = 0; i < N; i++) iSum += pRef[i - iRefStride] + pRef[i * iRefStride - 1];
  Fill(pDst, iDstStride, N, static_cast<uint8_t>(iSum >> (Log2(N) + 1)));
}

template <int32_t N>
void PredDcLeft(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  int32_t iSum = N / 2;
  for (int32_t i = 0; i < N; i++) iSum += pRef[i * iRefStride - 1];
  Fill(pDst, iDstStride, N, static_cast<uint8_t>(iSum >> Log2(N)));
}

template <int32_t N>
void PredDcTop(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  int32_t iSum = N / 2;
  for (int32_t i = 0; i < N; i++) iSum += pRef[i - iRefStride];
  Fill(pDst, iDstStride, N, static_cast<uint8_t>(iSum >> Log2(N)));
}

template <int32_t N>
void PredDcNA(uint8_t* pDst, int32_t iDstStride, const uint8_t*, int32_t) {
  Fill(pDst, iDstStride, N, 128);
}

// 8.3.1.2.4 - 8.3.1.2.9 on a 4x4 block; the template arguments say which edges the mode reads.
template <EDirMode eMode, bool bTop, bool bTopRight, bool bLeft, bool bCorner>
void Pred4x4Dir(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  TagEdges e;
  Load4x4(e, pRef, iRefStride, bTop, bTopRight, bLeft, bCorner);
  PredictDirectional<4, eMode>(pDst, iDstStride, e.T(), e.L());
}

// 8.3.3.4: H and V gradients over the edges (the corner counts at index -1), then the plane.
void Pred16x16Plane(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  const uint8_t* kpTop = pRef - iRefStride;
  int32_t iH = 0, iV = 0;
  for (int32_t i = 1; i <= 8; i++) {
    iH += i * (kpTop[7 + i] - kpTop[7 - i]);
    iV += i * (pRef[(7 + i) * iRefStride - 1] - pRef[(7 - i) * iRefStride - 1]);
  }
  const int32_t a = 16 * (pRef[15 * iRefStride - 1] + kpTop[15]);
  const int32_t b = (5 * iH + 32) >> 6, c = (5 * iV + 32) >> 6;
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) pDst[y * iDstStride + x] = Clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
}

// 8.3.4.1 - 8.3.4.3: each 4x4 quarter has its own DC; the off-diagonal quarters use one side only.
void PredChromaDc(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  int32_t iT0 = 0, iT1 = 0, iL0 = 0, iL1 = 0;
  for (int32_t i = 0; i < 4; i++) {
    iT0 += pRef[i - iRefStride];
    iT1 += pRef[i + 4 - iRefStride];
    iL0 += pRef[i * iRefStride - 1];
    iL1 += pRef[(i + 4) * iRefStride - 1];
  }
  const uint8_t kuiDc[4] = {static_cast<uint8_t>((iT0 + iL0 + 4) >> 3), static_cast<uint8_t>((iT1 + 2) >> 2),
                            static_cast<uint8_t>((iL1 + 2) >> 2), static_cast<uint8_t>((iT1 + iL1 + 4) >> 3)};
  for (int32_t y = 0; y < 8; y++) {
    memset(pDst + y * iDstStride, kuiDc[(y >> 2) * 2], 4);
    memset(pDst + y * iDstStride + 4, kuiDc[(y >> 2) * 2 + 1], 4);
  }
}

void PredChromaDcLeft(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  int32_t iL0 = 2, iL1 = 2;
  for (int32_t i = 0; i < 4; i++) {
    iL0 += pRef[i * iRefStride - 1];
    iL1 += pRef[(i + 4) * iRefStride - 1];
  }
  for (int32_t y = 0; y < 8; y++) memset(pDst + y * iDstStride, (y < 4 ? iL0 : iL1) >> 2, 8);
}

void PredChromaDcTop(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  int32_t iT0 = 2, iT1 = 2;
  for (int32_t i = 0; i < 4; i++) {
    iT0 += pRef[i - iRefStride];
    iT1 += pRef[i + 4 - iRefStride];
  }
  for (int32_t y = 0; y < 8; y++) {
    memset(pDst + y * iDstStride, iT0 >> 2, 4);
    memset(pDst + y * iDstStride + 4, iT1 >> 2, 4);
  }
}

// 8.3.4.4 for 4:2:0 (xCF = yCF = 0).
void PredChromaPlane(uint8_t* pDst, int32_t iDstStride, const uint8_t* pRef, int32_t iRefStride) {
  const uint8_t* kpTop = pRef - iRefStride;
  int32_t iH = 0, iV = 0;
  for (int32_t i = 1; i <= 4; i++) {
    iH += i * (kpTop[3 + i] - kpTop[3 - i]);
    iV += i * (pRef[(3 + i) * iRefStride - 1] - pRef[(3 - i) * iRefStride - 1]);
  }
  const int32_t a = 16 * (pRef[7 * iRefStride - 1] + kpTop[7]);
  const int32_t b = (17 * iH + 16) >> 5, c = (17 * iV + 16) >> 5;
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < 8; x++) pDst[y * iDstStride + x] = Clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
}

}  // namespace

namespace QuelCommon {

int32_t PredIntra4x4Mode(const int8_t* kpModeCache, int32_t iIdx) {
  const int8_t iLeft = kpModeCache[iIdx - 1];
  const int8_t iTop = kpModeCache[iIdx - 8];
  if (iLeft < 0 || iTop < 0) return 2;
  return iLeft < iTop ? iLeft : iTop;
}

}  // namespace QuelCommon

namespace QuelDec {

void QuelI4x4LumaPredV_c(uint8_t* pPred, const int32_t kiStride) { PredV<4>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredH_c(uint8_t* pPred, const int32_t kiStride) { PredH<4>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredDc_c(uint8_t* pPred, const int32_t kiStride) { PredDc<4>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredDDL_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kDDL, true, true, false, false>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredDDR_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kDDR, true, false, true, true>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredVR_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kVR, true, false, true, true>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredHD_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kHD, true, false, true, true>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredVL_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kVL, true, true, false, false>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredHU_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kHU, false, false, true, false>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride) {
  PredDcLeft<4>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredDcTop_c(uint8_t* pPred, const int32_t kiStride) { PredDcTop<4>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredDcNA_c(uint8_t* pPred, const int32_t kiStride) { PredDcNA<4>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredDDLTop_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kDDL, true, false, false, false>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredVLTop_c(uint8_t* pPred, const int32_t kiStride) {
  Pred4x4Dir<kVL, true, false, false, false>(pPred, kiStride, pPred, kiStride);
}

namespace {

// 8.3.2.2.1: the filtered neighbours of an 8x8 block. bTop/bLeft choose what is read; T[8..15]
// repeat T[7] unless bTopRight; the corner is filtered only when top, left and corner exist.
void Load8x8(TagEdges& e, const uint8_t* pPred, int32_t iStride, bool bTop, bool bLeft, bool bTLAvail,
             bool bTRAvail) {
  int32_t iRawT[17], iRawL[8];
  int32_t* T = e.T();
  int32_t* L = e.L();
  const uint8_t* kpTop = pPred - iStride;
  const int32_t kiCorner = bTLAvail ? kpTop[-1] : 0;
  if (bTop) {
    int32_t* R = iRawT + 1;
    for (int32_t x = 0; x < 8; x++) R[x] = kpTop[x];
    for (int32_t x = 8; x < 16; x++) R[x] = bTRAvail ? kpTop[x] : R[7];
    T[0] = bTLAvail ? F3(kiCorner, R[0], R[1]) : static_cast<uint8_t>((3 * R[0] + R[1] + 2) >> 2);
    for (int32_t x = 1; x < 15; x++) T[x] = F3(R[x - 1], R[x], R[x + 1]);
    T[15] = static_cast<uint8_t>((R[14] + 3 * R[15] + 2) >> 2);
  }
  if (bLeft) {
    for (int32_t y = 0; y < 8; y++) iRawL[y] = pPred[y * iStride - 1];
    L[0] = bTLAvail ? F3(kiCorner, iRawL[0], iRawL[1]) : static_cast<uint8_t>((3 * iRawL[0] + iRawL[1] + 2) >> 2);
    for (int32_t y = 1; y < 7; y++) L[y] = F3(iRawL[y - 1], iRawL[y], iRawL[y + 1]);
    L[7] = static_cast<uint8_t>((iRawL[6] + 3 * iRawL[7] + 2) >> 2);
  }
  // The corner modes need the top-left sample; with top and left present it lies inside the
  // picture, so it is read even when the flag denies it (a mode choice a valid stream never makes).
  if (bTop && bLeft) T[-1] = L[-1] = F3(kpTop[0], kpTop[-1], pPred[-1]);
}

}  // namespace

void QuelI8x8LumaPredV_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  TagEdges e;
  Load8x8(e, pPred, kiStride, true, false, bTLAvail, bTRAvail);
  uint8_t uiRow[8];
  for (int32_t x = 0; x < 8; x++) uiRow[x] = static_cast<uint8_t>(e.T()[x]);
  for (int32_t y = 0; y < 8; y++) memcpy(pPred + y * kiStride, uiRow, 8);
}

void QuelI8x8LumaPredH_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  TagEdges e;
  Load8x8(e, pPred, kiStride, false, true, bTLAvail, bTRAvail);
  for (int32_t y = 0; y < 8; y++) memset(pPred + y * kiStride, e.L()[y], 8);
}

void QuelI8x8LumaPredDc_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  TagEdges e;
  Load8x8(e, pPred, kiStride, true, true, bTLAvail, bTRAvail);
  int32_t iSum = 8;
  for (int32_t i = 0; i < 8; i++) iSum += e.T()[i] + e.L()[i];
  Fill(pPred, kiStride, 8, static_cast<uint8_t>(iSum >> 4));
}

void QuelI8x8LumaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  TagEdges e;
  Load8x8(e, pPred, kiStride, false, true, bTLAvail, bTRAvail);
  int32_t iSum = 4;
  for (int32_t i = 0; i < 8; i++) iSum += e.L()[i];
  Fill(pPred, kiStride, 8, static_cast<uint8_t>(iSum >> 3));
}

void QuelI8x8LumaPredDcTop_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  TagEdges e;
  Load8x8(e, pPred, kiStride, true, false, bTLAvail, bTRAvail);
  int32_t iSum = 4;
  for (int32_t i = 0; i < 8; i++) iSum += e.T()[i];
  Fill(pPred, kiStride, 8, static_cast<uint8_t>(iSum >> 3));
}

void QuelI8x8LumaPredDcNA_c(uint8_t* pPred, const int32_t kiStride, bool, bool) { Fill(pPred, kiStride, 8, 128); }

#define ZORVAN_I8_DIR(name, mode, top, left, topRight)                                 \
  void name(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {   \
    TagEdges e;                                                                       \
    (void)bTRAvail;                                                                   \
    Load8x8(e, pPred, kiStride, top, left, bTLAvail, topRight);                       \
    PredictDirectional<8, mode>(pPred, kiStride, e.T(), e.L());                       \
  }

ZORVAN_I8_DIR(QuelI8x8LumaPredDDL_c, kDDL, true, false, bTRAvail)
ZORVAN_I8_DIR(QuelI8x8LumaPredDDLTop_c, kDDL, true, false, false)
ZORVAN_I8_DIR(QuelI8x8LumaPredDDR_c, kDDR, true, true, bTRAvail)
ZORVAN_I8_DIR(QuelI8x8LumaPredVR_c, kVR, true, true, bTRAvail)
ZORVAN_I8_DIR(QuelI8x8LumaPredHD_c, kHD, true, true, bTRAvail)
ZORVAN_I8_DIR(QuelI8x8LumaPredVL_c, kVL, true, false, bTRAvail)
ZORVAN_I8_DIR(QuelI8x8LumaPredVLTop_c, kVL, true, false, false)
ZORVAN_I8_DIR(QuelI8x8LumaPredHU_c, kHU, false, true, bTRAvail)

#undef ZORVAN_I8_DIR


void QuelI16x16LumaPredV_c(uint8_t* pPred, const int32_t kiStride) { PredV<16>(pPred, kiStride, pPred, kiStride); }
void QuelI16x16LumaPredH_c(uint8_t* pPred, const int32_t kiStride) { PredH<16>(pPred, kiStride, pPred, kiStride); }
void QuelI16x16LumaPredDc_c(uint8_t* pPred, const int32_t kiStride) { PredDc<16>(pPred, kiStride, pPred, kiStride); }
void QuelI16x16LumaPredPlane_c(uint8_t* pPred, const int32_t kiStride) {
  Pred16x16Plane(pPred, kiStride, pPred, kiStride);
}
void QuelI16x16LumaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride) {
  PredDcLeft<16>(pPred, kiStride, pPred, kiStride);
}
void QuelI16x16LumaPredDcTop_c(uint8_t* pPred, const int32_t kiStride) {
  PredDcTop<16>(pPred, kiStride, pPred, kiStride);
}
void QuelI16x16LumaPredDcNA_c(uint8_t* pPred, const int32_t kiStride) {
  PredDcNA<16>(pPred, kiStride, pPred, kiStride);
}

void QuelIChromaPredDc_c(uint8_t* pPred, const int32_t kiStride) { PredChromaDc(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredH_c(uint8_t* pPred, const int32_t kiStride) { PredH<8>(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredV_c(uint8_t* pPred, const int32_t kiStride) { PredV<8>(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredPlane_c(uint8_t* pPred, const int32_t kiStride) {
  PredChromaPlane(pPred, kiStride, pPred, kiStride);
}
void QuelIChromaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride) {
  PredChromaDcLeft(pPred, kiStride, pPred, kiStride);
}
void QuelIChromaPredDcTop_c(uint8_t* pPred, const int32_t kiStride) {
  PredChromaDcTop(pPred, kiStride, pPred, kiStride);
}
void QuelIChromaPredDcNA_c(uint8_t* pPred, const int32_t kiStride) { PredDcNA<8>(pPred, kiStride, pPred, kiStride); }

void InitPredFunc(TagIntraPredFunc* pFuncs, uint32_t uiCpuFlag) {
  PGetIntraPredFunc* p16 = pFuncs->pfnGetI16x16LumaPred;
  p16[I16_PRED_V] = QuelI16x16LumaPredV_c;
  p16[I16_PRED_H] = QuelI16x16LumaPredH_c;
  p16[I16_PRED_DC] = QuelI16x16LumaPredDc_c;
  p16[I16_PRED_P] = QuelI16x16LumaPredPlane_c;
  p16[I16_PRED_DC_L] = QuelI16x16LumaPredDcLeft_c;
  p16[I16_PRED_DC_T] = QuelI16x16LumaPredDcTop_c;
  p16[I16_PRED_DC_128] = QuelI16x16LumaPredDcNA_c;

  PGetIntraPredFunc* p4 = pFuncs->pfnGetI4x4LumaPred;
  p4[I4_PRED_V] = QuelI4x4LumaPredV_c;
  p4[I4_PRED_H] = QuelI4x4LumaPredH_c;
  p4[I4_PRED_DC] = QuelI4x4LumaPredDc_c;
  p4[I4_PRED_DDL] = QuelI4x4LumaPredDDL_c;
  p4[I4_PRED_DDR] = QuelI4x4LumaPredDDR_c;
  p4[I4_PRED_VR] = QuelI4x4LumaPredVR_c;
  p4[I4_PRED_HD] = QuelI4x4LumaPredHD_c;
  p4[I4_PRED_VL] = QuelI4x4LumaPredVL_c;
  p4[I4_PRED_HU] = QuelI4x4LumaPredHU_c;
  p4[I4_PRED_DC_L] = QuelI4x4LumaPredDcLeft_c;
  p4[I4_PRED_DC_T] = QuelI4x4LumaPredDcTop_c;
  p4[I4_PRED_DC_128] = QuelI4x4LumaPredDcNA_c;
  p4[I4_PRED_DDL_TOP] = QuelI4x4LumaPredDDLTop_c;
  p4[I4_PRED_VL_TOP] = QuelI4x4LumaPredVLTop_c;

  PGetIntraPred8x8Func* p8 = pFuncs->pfnGetI8x8LumaPred;
  p8[I4_PRED_V] = QuelI8x8LumaPredV_c;
  p8[I4_PRED_H] = QuelI8x8LumaPredH_c;
  p8[I4_PRED_DC] = QuelI8x8LumaPredDc_c;
  p8[I4_PRED_DDL] = QuelI8x8LumaPredDDL_c;
  p8[I4_PRED_DDR] = QuelI8x8LumaPredDDR_c;
  p8[I4_PRED_VR] = QuelI8x8LumaPredVR_c;
  p8[I4_PRED_HD] = QuelI8x8LumaPredHD_c;
  p8[I4_PRED_VL] = QuelI8x8LumaPredVL_c;
  p8[I4_PRED_HU] = QuelI8x8LumaPredHU_c;
  p8[I4_PRED_DC_L] = QuelI8x8LumaPredDcLeft_c;
  p8[I4_PRED_DC_T] = QuelI8x8LumaPredDcTop_c;
  p8[I4_PRED_DC_128] = QuelI8x8LumaPredDcNA_c;
  p8[I4_PRED_DDL_TOP] = QuelI8x8LumaPredDDLTop_c;
  p8[I4_PRED_VL_TOP] = QuelI8x8LumaPredVLTop_c;

  PGetIntraPredFunc* pc = pFuncs->pfnGetIChromaPred;
  pc[C_PRED_DC] = QuelIChromaPredDc_c;
  pc[C_PRED_H] = QuelIChromaPredH_c;
  pc[C_PRED_V] = QuelIChromaPredV_c;
  pc[C_PRED_P] = QuelIChromaPredPlane_c;
  pc[C_PRED_DC_L] = QuelIChromaPredDcLeft_c;
  pc[C_PRED_DC_T] = QuelIChromaPredDcTop_c;
  pc[C_PRED_DC_128] = QuelIChromaPredDcNA_c;

#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    p16[I16_PRED_V] = QuelI16x16LumaPredV_sse2;
    p16[I16_PRED_DC] = QuelI16x16LumaPredDc_sse2;
    p16[I16_PRED_P] = QuelI16x16LumaPredPlane_sse2;
    p16[I16_PRED_DC_L] = QuelI16x16LumaPredDcLeft_sse2;
    p16[I16_PRED_DC_T] = QuelI16x16LumaPredDcTop_sse2;
    p16[I16_PRED_DC_128] = QuelI16x16LumaPredDcNA_sse2;
    pc[C_PRED_DC] = QuelIChromaPredDc_sse2;
    pc[C_PRED_H] = QuelIChromaPredH_sse2;
    pc[C_PRED_V] = QuelIChromaPredV_sse2;
    pc[C_PRED_P] = QuelIChromaPredPlane_sse2;
    pc[C_PRED_DC_L] = QuelIChromaPredDcLeft_sse2;
    pc[C_PRED_DC_T] = QuelIChromaPredDcTop_sse2;
    pc[C_PRED_DC_128] = QuelIChromaPredDcNA_sse2;
    p4[I4_PRED_V] = QuelI4x4LumaPredV_sse2;
    p4[I4_PRED_DDL] = QuelI4x4LumaPredDDL_sse2;
    p4[I4_PRED_DDR] = QuelI4x4LumaPredDDR_sse2;
    p4[I4_PRED_VR] = QuelI4x4LumaPredVR_sse2;
    p4[I4_PRED_HD] = QuelI4x4LumaPredHD_sse2;
    p4[I4_PRED_VL] = QuelI4x4LumaPredVL_sse2;
    p4[I4_PRED_HU] = QuelI4x4LumaPredHU_sse2;
    p4[I4_PRED_DDL_TOP] = QuelI4x4LumaPredDDLTop_sse2;
    p4[I4_PRED_VL_TOP] = QuelI4x4LumaPredVLTop_sse2;
    p8[I4_PRED_V] = QuelI8x8LumaPredV_sse2;
    p8[I4_PRED_H] = QuelI8x8LumaPredH_sse2;
    p8[I4_PRED_DC] = QuelI8x8LumaPredDc_sse2;
    p8[I4_PRED_DC_L] = QuelI8x8LumaPredDcLeft_sse2;
    p8[I4_PRED_DC_T] = QuelI8x8LumaPredDcTop_sse2;
    p8[I4_PRED_DDL] = QuelI8x8LumaPredDDL_sse2;
    p8[I4_PRED_DDL_TOP] = QuelI8x8LumaPredDDLTop_sse2;
    p8[I4_PRED_VL] = QuelI8x8LumaPredVL_sse2;
    p8[I4_PRED_VL_TOP] = QuelI8x8LumaPredVLTop_sse2;
    p8[I4_PRED_DDR] = QuelI8x8LumaPredDDR_sse2;
    p8[I4_PRED_VR] = QuelI8x8LumaPredVR_sse2;
    p8[I4_PRED_HD] = QuelI8x8LumaPredHD_sse2;
    p8[I4_PRED_HU] = QuelI8x8LumaPredHU_sse2;
  }
#endif

  QuelCommon::InitIdctFunc(&pFuncs->pfnIdctResAddPred, &pFuncs->pfnIdctFourResAddPred, &pFuncs->pfnIdctResAddPred8x8,
               uiCpuFlag);
}

}  // namespace QuelDec

namespace QuelEnc {

void QuelEncI4x4LumaPredV_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredV<4>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredH_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredH<4>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDc_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDc<4>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDDL_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kDDL, true, true, false, false>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDDR_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kDDR, true, false, true, true>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredVR_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kVR, true, false, true, true>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredHD_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kHD, true, false, true, true>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredVL_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kVL, true, true, false, false>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredHU_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kHU, false, false, true, false>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDcLeft_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcLeft<4>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDcTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcTop<4>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDcNA_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcNA<4>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDDLTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kDDL, true, false, false, false>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredVLTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred4x4Dir<kVL, true, false, false, false>(pPred, 4, pRef, kiStride);
}

void QuelEncI16x16LumaPredV_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredV<16>(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredH_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredH<16>(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDc_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDc<16>(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredPlane_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  Pred16x16Plane(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDcLeft_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcLeft<16>(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDcTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcTop<16>(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDcNA_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcNA<16>(pPred, 16, pRef, kiStride);
}

void QuelEncIChromaPredDc_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredChromaDc(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredH_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredH<8>(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredV_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredV<8>(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredPlane_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredChromaPlane(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredDcLeft_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredChromaDcLeft(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredDcTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredChromaDcTop(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredDcNA_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  PredDcNA<8>(pPred, 8, pRef, kiStride);
}

void QuelInitIntraPredFuncs(TagIntraPredPackedFunc* pFuncs, uint32_t uiCpuFlag) {
  PGetIntraPredPackedFunc* p16 = pFuncs->pfnGetLumaI16x16Pred;
  p16[I16_PRED_V] = QuelEncI16x16LumaPredV_c;
  p16[I16_PRED_H] = QuelEncI16x16LumaPredH_c;
  p16[I16_PRED_DC] = QuelEncI16x16LumaPredDc_c;
  p16[I16_PRED_P] = QuelEncI16x16LumaPredPlane_c;
  p16[I16_PRED_DC_L] = QuelEncI16x16LumaPredDcLeft_c;
  p16[I16_PRED_DC_T] = QuelEncI16x16LumaPredDcTop_c;
  p16[I16_PRED_DC_128] = QuelEncI16x16LumaPredDcNA_c;

  PGetIntraPredPackedFunc* p4 = pFuncs->pfnGetLumaI4x4Pred;
  p4[I4_PRED_V] = QuelEncI4x4LumaPredV_c;
  p4[I4_PRED_H] = QuelEncI4x4LumaPredH_c;
  p4[I4_PRED_DC] = QuelEncI4x4LumaPredDc_c;
  p4[I4_PRED_DDL] = QuelEncI4x4LumaPredDDL_c;
  p4[I4_PRED_DDR] = QuelEncI4x4LumaPredDDR_c;
  p4[I4_PRED_VR] = QuelEncI4x4LumaPredVR_c;
  p4[I4_PRED_HD] = QuelEncI4x4LumaPredHD_c;
  p4[I4_PRED_VL] = QuelEncI4x4LumaPredVL_c;
  p4[I4_PRED_HU] = QuelEncI4x4LumaPredHU_c;
  p4[I4_PRED_DC_L] = QuelEncI4x4LumaPredDcLeft_c;
  p4[I4_PRED_DC_T] = QuelEncI4x4LumaPredDcTop_c;
  p4[I4_PRED_DC_128] = QuelEncI4x4LumaPredDcNA_c;
  p4[I4_PRED_DDL_TOP] = QuelEncI4x4LumaPredDDLTop_c;
  p4[I4_PRED_VL_TOP] = QuelEncI4x4LumaPredVLTop_c;

  PGetIntraPredPackedFunc* pc = pFuncs->pfnGetChromaPred;
  pc[C_PRED_DC] = QuelEncIChromaPredDc_c;
  pc[C_PRED_H] = QuelEncIChromaPredH_c;
  pc[C_PRED_V] = QuelEncIChromaPredV_c;
  pc[C_PRED_P] = QuelEncIChromaPredPlane_c;
  pc[C_PRED_DC_L] = QuelEncIChromaPredDcLeft_c;
  pc[C_PRED_DC_T] = QuelEncIChromaPredDcTop_c;
  pc[C_PRED_DC_128] = QuelEncIChromaPredDcNA_c;

#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    p16[I16_PRED_V] = QuelEncI16x16LumaPredV_sse2;
    p16[I16_PRED_DC] = QuelEncI16x16LumaPredDc_sse2;
    p16[I16_PRED_P] = QuelEncI16x16LumaPredPlane_sse2;
    p16[I16_PRED_DC_L] = QuelEncI16x16LumaPredDcLeft_sse2;
    p16[I16_PRED_DC_T] = QuelEncI16x16LumaPredDcTop_sse2;
    p16[I16_PRED_DC_128] = QuelEncI16x16LumaPredDcNA_sse2;
    pc[C_PRED_DC] = QuelEncIChromaPredDc_sse2;
    pc[C_PRED_H] = QuelEncIChromaPredH_sse2;
    pc[C_PRED_V] = QuelEncIChromaPredV_sse2;
    pc[C_PRED_P] = QuelEncIChromaPredPlane_sse2;
    pc[C_PRED_DC_L] = QuelEncIChromaPredDcLeft_sse2;
    pc[C_PRED_DC_T] = QuelEncIChromaPredDcTop_sse2;
    pc[C_PRED_DC_128] = QuelEncIChromaPredDcNA_sse2;
    p4[I4_PRED_V] = QuelEncI4x4LumaPredV_sse2;
    p4[I4_PRED_DDL] = QuelEncI4x4LumaPredDDL_sse2;
    p4[I4_PRED_DDR] = QuelEncI4x4LumaPredDDR_sse2;
    p4[I4_PRED_VR] = QuelEncI4x4LumaPredVR_sse2;
    p4[I4_PRED_HD] = QuelEncI4x4LumaPredHD_sse2;
    p4[I4_PRED_VL] = QuelEncI4x4LumaPredVL_sse2;
    p4[I4_PRED_HU] = QuelEncI4x4LumaPredHU_sse2;
    p4[I4_PRED_DDL_TOP] = QuelEncI4x4LumaPredDDLTop_sse2;
    p4[I4_PRED_VL_TOP] = QuelEncI4x4LumaPredVLTop_sse2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelEnc
