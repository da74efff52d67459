// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_transform_quant.cpp: the encoder's forward transforms and quantisers against their references
#include <string.h>

#include <vector>

#include "encoder/qp_tables.h"
#include "encoder/transform_quant.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelEnc;
using namespace QuelCheckasm;

namespace {

constexpr int kRows = 24;

void CheckDct(PDctFunc pfnNew, const char* kpName, int iSize) {
  PDctFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  std::vector<uint8_t> src, pred;
  int32_t iSrcStride = 0, iPredStride = 0;
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    iSrcStride = RandRange(iSize, 40);
    iPredStride = RandRange(iSize, 40);
    src.assign(iSrcStride * kRows, 0);
    pred.assign(iPredStride * kRows, 0);
    const EPattern e = static_cast<EPattern>(iIter % kPatternCount);
    FillPattern(src.data(), src.size(), e);
    FillPattern(pred.data(), pred.size(), e);
    if (e == kExtremes)  // every residual +-255
      for (int y = 0; y < iSize; ++y)
        for (int x = 0; x < iSize; ++x) pred[y * iPredStride + x] = static_cast<uint8_t>(255 - src[y * iSrcStride + x]);
    int16_t r[64 + 8], n[64 + 8];
    memset(r, 0x5A, sizeof(r));
    memset(n, 0x5A, sizeof(n));
    pfnRef(r, src.data(), iSrcStride, pred.data(), iPredStride);
    pfnNew(n, src.data(), iSrcStride, pred.data(), iPredStride);
    if (memcmp(r, n, sizeof(r)) != 0) Fail("coefficients differ (strides %d, %d)", iSrcStride, iPredStride);
  }
  if (Benching()) {
    int16_t o[64];
    BenchResult(TimeCalls([&] { pfnRef(o, src.data(), iSrcStride, pred.data(), iPredStride); }, 50000),
                TimeCalls([&] { pfnNew(o, src.data(), iSrcStride, pred.data(), iPredStride); }, 50000));
  }
  Report("%s", "");
}

// Coefficients over the whole 16-bit range, realistic transform values, and values near the thresholds.
void MakeCoeffs(int16_t* p, int iCount, int iKind) {
  for (int i = 0; i < iCount; i++) {
    switch (iKind) {
      case 0: p[i] = static_cast<int16_t>(Rand()); break;
      case 1: p[i] = static_cast<int16_t>(RandRange(-9180, 9180)); break;
      case 2: p[i] = static_cast<int16_t>(RandRange(-40, 40)); break;
      default: p[i] = static_cast<int16_t>((Rand() & 1) ? 32767 : -32768); break;
    }
  }
}

// Offset and multiplier rows of a random QP: inter (row q) or intra (row q + 6).
void PickRows(const int16_t** ppFF, const int16_t** ppMF) {
  const int q = RandRange(0, 51);
  *ppFF = g_kiQuantInterFF[q + ((Rand() & 1) ? 6 : 0)];
  *ppMF = g_kiQuantMF[q];
}

void CheckQuant(PQuantizationFunc pfnNew, const char* kpName, int iCount) {
  PQuantizationFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  int16_t r[64], n[64];
  const int16_t *pFF = nullptr, *pMF = nullptr;
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    PickRows(&pFF, &pMF);
    MakeCoeffs(r, iCount, iIter % 4);
    memcpy(n, r, sizeof(r));
    pfnRef(r, pFF, pMF);
    pfnNew(n, pFF, pMF);
    if (memcmp(r, n, iCount * sizeof(int16_t)) != 0) Fail("levels differ");
  }
  if (Benching()) {
    MakeCoeffs(r, iCount, 1);
    BenchResult(TimeCalls([&] { memcpy(n, r, sizeof(r)); pfnRef(n, pFF, pMF); }, 50000),
                TimeCalls([&] { memcpy(n, r, sizeof(r)); pfnNew(n, pFF, pMF); }, 50000));
  }
  Report("%s", "");
}

void CheckQuantMax(PQuantizationMaxFunc pfnNew) {
  PQuantizationMaxFunc pfnRef = CheckFunc(pfnNew, "QuantFour4x4Max");
  if (!pfnRef) return;
  int16_t r[64], n[64], mr[4 + 4], mn[4 + 4];
  const int16_t *pFF = nullptr, *pMF = nullptr;
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    PickRows(&pFF, &pMF);
    MakeCoeffs(r, 64, iIter % 4);
    if (iIter % 3 == 0) memset(r + 16 * RandRange(0, 3), 0, 16 * sizeof(int16_t));  // a block without levels
    memcpy(n, r, sizeof(r));
    memset(mr, 0x5A, sizeof(mr));
    memset(mn, 0x5A, sizeof(mn));
    pfnRef(r, pFF, pMF, mr);
    pfnNew(n, pFF, pMF, mn);
    if (memcmp(r, n, sizeof(r)) != 0 || memcmp(mr, mn, sizeof(mr)) != 0) Fail("levels or maxima differ");
  }
  Report("%s", "");
}

void CheckQuantDc(PQuantizationDcFunc pfnNew) {
  PQuantizationDcFunc pfnRef = CheckFunc(pfnNew, "Quant4x4Dc");
  if (!pfnRef) return;
  int16_t r[16], n[16];
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    const int q = RandRange(0, 51);
    const int16_t iFF = static_cast<int16_t>(2 * g_kiQuantInterFF[q + ((Rand() & 1) ? 6 : 0)][0]);
    const int16_t iMF = static_cast<int16_t>(g_kiQuantMF[q][0] >> 1);
    MakeCoeffs(r, 16, iIter % 4);
    memcpy(n, r, sizeof(r));
    pfnRef(r, iFF, iMF);
    pfnNew(n, iFF, iMF);
    if (memcmp(r, n, sizeof(r)) != 0) Fail("levels differ");
  }
  Report("%s", "");
}

void CheckDequant(PDequantizationFunc pfnNew, const char* kpName, int iCount) {
  PDequantizationFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  int16_t r[64], n[64];
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    const int q = RandRange(0, 51);
    MakeCoeffs(r, iCount, iIter % 4);  // full-range levels saturate
    memcpy(n, r, sizeof(r));
    pfnRef(r, g_kuiDequantCoeff[q]);
    pfnNew(n, g_kuiDequantCoeff[q]);
    if (memcmp(r, n, iCount * sizeof(int16_t)) != 0) Fail("coefficients differ at QP %d", q);
  }
  Report("%s", "");
}

// The luma DC transform reads coefficient 0 of each of the 16 blocks; the other coefficients are noise that must not
// reach the result.
void CheckHadamardDc(PHadamardT4DcFunc pfnNew) {
  PHadamardT4DcFunc pfnRef = CheckFunc(pfnNew, "HadamardT4Dc");
  if (!pfnRef) return;
  int16_t c[256], r[16 + 4], n[16 + 4];
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    MakeCoeffs(c, 256, iIter % 4);
    if (iIter % 8 == 5)  // DCs of 8-bit residuals: at most 16 x 255 in magnitude
      for (int b = 0; b < 16; ++b) c[16 * b] = static_cast<int16_t>((Rand() & 1) ? 4080 : -4080);
    memset(r, 0x5A, sizeof(r));
    memset(n, 0x5A, sizeof(n));
    pfnRef(r, c);
    pfnNew(n, c);
    if (memcmp(r, n, sizeof(r)) != 0) Fail("DC coefficients differ");
  }
  Report("%s", "");
}

// Offset and multiplier of the chroma DC: f = 2 F(row, a), m = MF(q, a) >> 1, inter or intra rows.
void PickChromaDcRows(int16_t* pFF, int16_t* pMF) {
  const int q = RandRange(0, 51);
  *pFF = static_cast<int16_t>(2 * g_kiQuantInterFF[q + ((Rand() & 1) ? 6 : 0)][0]);
  *pMF = static_cast<int16_t>(g_kiQuantMF[q][0] >> 1);
}

void CheckHadamardQuant2x2(PQuantizationHadamardFunc pfnNew) {
  PQuantizationHadamardFunc pfnRef = CheckFunc(pfnNew, "HadamardQuant2x2");
  if (!pfnRef) return;
  int16_t r[64], n[64], lr[4 + 4], ln[4 + 4], dr[4 + 4], dn[4 + 4];
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    int16_t iFF, iMF;
    PickChromaDcRows(&iFF, &iMF);
    MakeCoeffs(r, 64, iIter % 4);
    if (iIter % 5 == 0)  // small DCs: some levels 0, some not
      for (int b = 0; b < 4; ++b) r[16 * b] = static_cast<int16_t>(RandRange(-60, 60));
    memcpy(n, r, sizeof(r));
    memset(lr, 0x5A, sizeof(lr));
    memset(ln, 0x5A, sizeof(ln));
    memset(dr, 0x5A, sizeof(dr));
    memset(dn, 0x5A, sizeof(dn));
    const int32_t kr = pfnRef(r, iFF, iMF, lr, dr);
    const int32_t kn = pfnNew(n, iFF, iMF, ln, dn);
    if (kr != kn || memcmp(r, n, sizeof(r)) != 0 || memcmp(lr, ln, sizeof(lr)) != 0 || memcmp(dr, dn, sizeof(dr)) != 0)
      Fail("count %d against %d, or levels differ", kn, kr);
  }
  Report("%s", "");
}

void CheckHadamardSkip(PQuantizationSkipFunc pfnNew) {
  PQuantizationSkipFunc pfnRef = CheckFunc(pfnNew, "HadamardQuant2x2Skip");
  if (!pfnRef) return;
  int16_t c[64];
  int iTrue = 0;
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    int16_t iFF, iMF;
    PickChromaDcRows(&iFF, &iMF);
    MakeCoeffs(c, 64, iIter % 4);
    if (iIter % 2 == 0)  // around the threshold 65535 / m - f
      for (int b = 0; b < 4; ++b) c[16 * b] = static_cast<int16_t>(RandRange(-3, 3) + (65535 / iMF - iFF) / 4);
    const bool r = pfnRef(c, iFF, iMF), n = pfnNew(c, iFF, iMF);
    iTrue += r;
    if (r != n) Fail("%d against %d", n, r);
  }
  if (iTrue == 0 || iTrue == 4000) Fail("the inputs never reached one of the two answers");
  Report("%s", "");
}

void CheckSingleCtr(PCalculateSingleCtrFunc pfnNew) {
  PCalculateSingleCtrFunc pfnRef = CheckFunc(pfnNew, "CalculateSingleCtr4x4");
  if (!pfnRef) return;
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    int16_t l[16];
    const uint32_t uiDensity = 1 + iIter % 7;  // from every level set to one in seven
    for (auto& v : l) v = static_cast<int16_t>(Rand() % uiDensity == 0 ? ((Rand() & 1) ? 1 : -1) : 0);
    if (iIter % 13 == 0) l[RandRange(0, 15)] = static_cast<int16_t>(Rand());
    if (iIter % 17 == 0) memset(l, 0, sizeof(l));
    const int32_t r = pfnRef(l), n = pfnNew(l);
    if (r != n) Fail("%d against %d", n, r);
  }
  Report("%s", "");
}

void CheckCount(PGetNoneZeroCountFunc pfnNew) {
  PGetNoneZeroCountFunc pfnRef = CheckFunc(pfnNew, "GetNoneZeroCount");
  if (!pfnRef) return;
  for (int iIter = 0; iIter < 4000 && !Failed(); iIter++) {
    int16_t l[16];
    for (auto& v : l) v = static_cast<int16_t>(Rand() % 4 == 0 ? Rand() : 0);
    if (iIter % 17 == 0) memset(l, iIter & 1 ? 0 : 0xFF, sizeof(l));
    const int32_t r = pfnRef(l), n = pfnNew(l);
    if (r != n) Fail("%d against %d", n, r);
  }
  Report("%s", "");
}

void CheckScan(PScanFunc pfnNew, const char* kpName) {
  PScanFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  for (int iIter = 0; iIter < 1000 && !Failed(); iIter++) {
    int16_t b[16], r[16 + 4], n[16 + 4];
    MakeCoeffs(b, 16, iIter % 4);
    memset(r, 0x5A, sizeof(r));
    memset(n, 0x5A, sizeof(n));
    pfnRef(r, b);
    pfnNew(n, b);
    if (memcmp(r, n, sizeof(r)) != 0) Fail("levels differ");
  }
  Report("%s", "");
}

// Reconstruction entries: iSize x iSize at a random place of a plane with a sentinel around, from a separate
// prediction or in place.
template <typename F>
void CheckRec(F pfnNew, const char* kpName, int iSize, int iCoeffs) {
  F pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  constexpr int kStride = 48, kOrg = 8 * kStride + 8;
  std::vector<uint8_t> init(kStride * 40), pred(16 * 16);
  int16_t c[256];
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    memset(init.data(), kSentinel, init.size());
    FillPattern(pred.data(), pred.size(), static_cast<EPattern>(iIter % kPatternCount));
    MakeCoeffs(c, iCoeffs, iIter % 4);
    const bool bInPlace = iIter & 1;
    if (bInPlace)
      for (int y = 0; y < iSize; ++y) memcpy(init.data() + kOrg + y * kStride, pred.data() + y * iSize, iSize);
    std::vector<uint8_t> ref = init, out = init;
    if (bInPlace) {
      pfnRef(ref.data() + kOrg, kStride, ref.data() + kOrg, kStride, c);
      pfnNew(out.data() + kOrg, kStride, out.data() + kOrg, kStride, c);
    } else {
      pfnRef(ref.data() + kOrg, kStride, pred.data(), iSize, c);
      pfnNew(out.data() + kOrg, kStride, pred.data(), iSize, c);
    }
    CheckRect(init, ref, out, kOrg, kStride, 0, 0, iSize, iSize, kpName);
  }
  Report("%s", "");
}

void CheckTransformQuant(uint32_t uiCpuFlag) {
  TagTransformQuantFuncs f;
  QuelInitTransformQuantFuncs(&f, uiCpuFlag);
  CheckDct(f.pfnDctT4, "DctT4", 4);
  CheckDct(f.pfnDctFourT4, "DctFourT4", 8);
  CheckQuant(f.pfnQuantization4x4, "Quant4x4", 16);
  CheckQuant(f.pfnQuantizationFour4x4, "QuantFour4x4", 64);
  CheckQuantMax(f.pfnQuantizationFour4x4Max);
  CheckQuantDc(f.pfnQuantizationDc4x4);
  CheckDequant(f.pfnDequantization4x4, "Dequant4x4", 16);
  CheckDequant(f.pfnDequantizationFour4x4, "DequantFour4x4", 64);
  CheckCount(f.pfnGetNoneZeroCount);
  CheckHadamardDc(f.pfnTransformHadamard4x4Dc);
  CheckHadamardQuant2x2(f.pfnQuantizationHadamard2x2);
  CheckHadamardSkip(f.pfnQuantizationHadamard2x2Skip);
  CheckSingleCtr(f.pfnCalculateSingleCtr4x4);
  CheckScan(f.pfnScan4x4, "Scan4x4DcAc");
  CheckScan(f.pfnScan4x4Ac, "Scan4x4Ac");
  CheckRec(f.pfnIDctT4, "IDctT4Rec", 4, 16);
  CheckRec(f.pfnIDctFourT4, "IDctFourT4Rec", 8, 64);
  CheckRec(f.pfnIDctI16x16Dc, "IDctRecI16x16Dc", 16, 16);
}

}  // namespace

CHECKASM_FAMILY("transform_quant", CheckTransformQuant);
