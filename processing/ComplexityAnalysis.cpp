// Zorvan. Licensed under the BSD 2-Clause licence.
// ComplexityAnalysis.cpp: complexity by SAD or variance per picture and GOM, and the screen-content cost
#include "processing/ComplexityAnalysis.h"

#include <limits.h>
#include <string.h>

namespace QuelVP {

namespace {

// Estimates how costly a picture and its groups of macroblocks (GOMs) are to code.
// CComplexityAnalysis reads no samples: Process picks one of three analyses by mode and sums the
// VAA statistics handed over in Set. CComplexityAnalysisScreen measures the samples itself, taking
// the cheapest simple prediction for each macroblock. In both, GOM values go straight into the
// caller's arrays, saturated to 32 bits, while the picture total is kept in the parameter copy
// until Get fetches it.
int32_t Saturate32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

int32_t MbSad(const SVAACalcResult* r, int32_t i) {
  return r->sad8x8[i][0] + r->sad8x8[i][1] + r->sad8x8[i][2] + r->sad8x8[i][3];
}

}  // namespace

CComplexityAnalysis::CComplexityAnalysis(uint32_t uiCpuFlag) {
  (void)uiCpuFlag;
  m_eMethod = METHOD_COMPLEXITY_ANALYSIS;
  // A null pCalcResult makes Process refuse to run until Set has been called.
  memset(&m_sComplexityAnalysisParam, 0, sizeof(m_sComplexityAnalysisParam));
}

EResult CComplexityAnalysis::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  // The whole structure is replaced, including iFrameComplexity, so Get must come before the next
  // Set. Only the pointers to the arrays are copied, so these must outlive Process.
  m_sComplexityAnalysisParam = *static_cast<const SComplexityAnalysisParam*>(pParam);
  return RET_SUCCESS;
}

EResult CComplexityAnalysis::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  static_cast<SComplexityAnalysisParam*>(pParam)->iFrameComplexity = m_sComplexityAnalysisParam.iFrameComplexity;
  return RET_SUCCESS;
}

// A macroblock counts unless it is background and its reference macroblock was not intra.
bool CComplexityAnalysis::IsCountedMb(int32_t iMb) const {
  const SComplexityAnalysisParam& p = m_sComplexityAnalysisParam;
  if (!p.iCalcBgd || p.pBackgroundMbFlag == nullptr) return true;
  if (!p.pBackgroundMbFlag[iMb]) return true;
  // Without reference types a background macroblock is not counted.
  return p.uiRefMbType != nullptr && (p.uiRefMbType[iMb] & 7) != 0;
}

EResult CComplexityAnalysis::Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) {
  (void)iType;
  SComplexityAnalysisParam& p = m_sComplexityAnalysisParam;
  if (pCur == nullptr || pCur->pPixel[0] == nullptr || p.pCalcResult == nullptr) return RET_INVALIDPARAM;
  // The reference picture is optional and only its size is checked, as the statistics already hold
  // the comparison.
  if (pRef != nullptr && pRef->pPixel[0] != nullptr && !SameSize(pCur, pRef)) return RET_INVALIDPARAM;
  const int32_t iMbW = pCur->sRect.iRectWidth >> 4, iMbH = pCur->sRect.iRectHeight >> 4;
  switch (p.iComplexityAnalysisMode) {
    case FRAME_SAD:
      return AnalyzeFrameComplexityViaSad(iMbW, iMbH);
    case GOM_SAD:
      return AnalyzeGomComplexityViaSad(iMbW, iMbH);
    case GOM_VAR:
      return AnalyzeGomComplexityViaVar(iMbW, iMbH);
    default:
      return RET_INVALIDPARAM;
  }
}

EResult CComplexityAnalysis::AnalyzeFrameComplexityViaSad(int32_t iMbW, int32_t iMbH) {
  SComplexityAnalysisParam& p = m_sComplexityAnalysisParam;
  const SVAACalcResult* r = p.pCalcResult;
  // Without background handling the ready-made picture SAD is taken over and the GOM counts stay
  // untouched.
  if (!p.iCalcBgd) {
    p.iFrameComplexity = r->iFrameSad;
    return RET_SUCCESS;
  }
  if (r->sad8x8 == nullptr || p.pBackgroundMbFlag == nullptr) return RET_INVALIDPARAM;
  const bool bCount = p.pGomForegroundBlockNum != nullptr && p.iMbNumInGom > 0;
  int64_t iSum = 0;
  for (int32_t i = 0; i < iMbW * iMbH; ++i) {
    if (!IsCountedMb(i)) continue;
    iSum += MbSad(r, i);
    // The counts are added to what the array already holds, unlike in the GOM analysis, which
    // overwrites them. With 22 macroblocks per GOM, macroblock 45 falls into GOM 2.
    if (bCount) ++p.pGomForegroundBlockNum[i / p.iMbNumInGom];
  }
  p.iFrameComplexity = iSum;
  return RET_SUCCESS;
}

EResult CComplexityAnalysis::AnalyzeGomComplexityViaSad(int32_t iMbW, int32_t iMbH) {
  SComplexityAnalysisParam& p = m_sComplexityAnalysisParam;
  const SVAACalcResult* r = p.pCalcResult;
  if (p.iMbNumInGom <= 0 || r->sad8x8 == nullptr || p.pGomComplexity == nullptr ||
      p.pGomForegroundBlockNum == nullptr || (p.iCalcBgd && p.pBackgroundMbFlag == nullptr))
    return RET_INVALIDPARAM;
  const int32_t iMbCount = iMbW * iMbH;
  // Rounding up gives a partial last GOM its own entry: 99 macroblocks at 22 per GOM make 5 GOMs,
  // the last with 11. Both output arrays need that many entries.
  const int32_t iGomCount = (iMbCount + p.iMbNumInGom - 1) / p.iMbNumInGom;
  int64_t iFrame = 0;
  for (int32_t g = 0; g < iGomCount; ++g) {
    const int32_t iEnd = (g + 1) * p.iMbNumInGom < iMbCount ? (g + 1) * p.iMbNumInGom : iMbCount;
    int64_t iGom = 0;
    int32_t iUsed = 0;
    for (int32_t i = g * p.iMbNumInGom; i < iEnd; ++i) {
      if (!IsCountedMb(i)) continue;
      iGom += MbSad(r, i);
      ++iUsed;
    }
    p.pGomComplexity[g] = Saturate32(iGom);
    p.pGomForegroundBlockNum[g] = iUsed;
    // The picture total adds the unsaturated sum, so it may exceed what the GOM entries add up to.
    iFrame += iGom;
  }
  p.iFrameComplexity = iFrame;
  return RET_SUCCESS;
}

EResult CComplexityAnalysis::AnalyzeGomComplexityViaVar(int32_t iMbW, int32_t iMbH) {
  SComplexityAnalysisParam& p = m_sComplexityAnalysisParam;
  const SVAACalcResult* r = p.pCalcResult;
  if (p.iMbNumInGom <= 0 || r->pSum16x16 == nullptr || r->pSumOfSquare16x16 == nullptr ||
      p.pGomComplexity == nullptr)
    return RET_INVALIDPARAM;
  const int32_t iMbCount = iMbW * iMbH;
  const int32_t iGomCount = (iMbCount + p.iMbNumInGom - 1) / p.iMbNumInGom;
  int64_t iFrame = 0;
  for (int32_t g = 0; g < iGomCount; ++g) {
    const int32_t iStart = g * p.iMbNumInGom;
    const int32_t iEnd = iStart + p.iMbNumInGom < iMbCount ? iStart + p.iMbNumInGom : iMbCount;
    int64_t iSum = 0, iSqSum = 0;
    for (int32_t i = iStart; i < iEnd; ++i) {
      iSum += r->pSum16x16[i];
      iSqSum += r->pSumOfSquare16x16[i];
    }
    // This is the sum of squared deviations from the GOM's mean, not divided by the sample count.
    // One macroblock with half its samples at 100 and half at 110 gives 2828800 - 2822400 = 6400,
    // or 256 * 25. The divisor uses the real number of macroblocks, so a short last GOM is right
    // too, and it is never zero because each GOM holds at least one. Background flags play no part
    // here.
    const int64_t iVar = iSqSum - iSum * iSum / (256 * static_cast<int64_t>(iEnd - iStart));
    p.pGomComplexity[g] = Saturate32(iVar);
    iFrame += iVar;
  }
  p.iFrameComplexity = iFrame;
  return RET_SUCCESS;
}

CComplexityAnalysisScreen::CComplexityAnalysisScreen(uint32_t uiCpuFlag) {
  m_eMethod = METHOD_COMPLEXITY_ANALYSIS_SCREEN;
  QuelCommon::TagSampleDealingFunc sFuncs;
  QuelCommon::QuelInitSampleSadFunc(&sFuncs, uiCpuFlag);
  // Only the 16x16 kernel is kept; the function table itself is local and is dropped.
  m_pfnSad16x16 = sFuncs.pfnSampleSad[QuelCommon::BLOCK_16x16];
  memset(&m_sComplexityAnalysisParam, 0, sizeof(m_sComplexityAnalysisParam));
}

EResult CComplexityAnalysisScreen::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  m_sComplexityAnalysisParam = *static_cast<const SComplexityAnalysisScreenParam*>(pParam);
  return RET_SUCCESS;
}

EResult CComplexityAnalysisScreen::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  *static_cast<SComplexityAnalysisScreenParam*>(pParam) = m_sComplexityAnalysisParam;
  // The whole structure is copied back, so the caller's own pointers and settings in it are
  // replaced by those of the last Set.
  return RET_SUCCESS;
}

// Each macroblock costs the cheapest of vertical and horizontal intra prediction from the
// picture itself and, for P pictures, the co-located and the scroll-displaced reference block.
EResult CComplexityAnalysisScreen::Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) {
  (void)iType;
  SComplexityAnalysisScreenParam& p = m_sComplexityAnalysisParam;
  // This returns before the pointer checks and leaves earlier results in place. It also keeps the
  // modulo at the end of each row from dividing by zero.
  if (p.iMbRowInGom <= 0) return RET_SUCCESS;
  const bool bIntra = p.iIdrFlag != 0;
  if (pCur == nullptr || pCur->pPixel[0] == nullptr || p.pGomComplexity == nullptr) return RET_INVALIDPARAM;
  const bool bHaveRef = pRef != nullptr && pRef->pPixel[0] != nullptr;
  // An IDR picture may come without a reference; any other picture needs one, and a reference that
  // is given must match in size.
  if ((!bIntra && !bHaveRef) || (bHaveRef && !SameSize(pCur, pRef))) return RET_INVALIDPARAM;
  const int32_t iWidth = pCur->sRect.iRectWidth, iHeight = pCur->sRect.iRectHeight;
  const int32_t iMbW = iWidth >> 4, iMbH = iHeight >> 4;
  const uint8_t* pCurY = static_cast<const uint8_t*>(pCur->pPixel[0]);
  const int32_t iStride = pCur->iStride[0];
  const uint8_t* pRefY = bHaveRef ? static_cast<const uint8_t*>(pRef->pPixel[0]) : nullptr;
  const int32_t iRefStride = bHaveRef ? pRef->iStride[0] : 0;
  const SScrollDetectionParam& sScroll = p.sScrollResult;

  uint8_t uiPred[256];
  int64_t iFrame = 0, iGom = 0;
  int32_t iGomIdx = 0;
  for (int32_t my = 0; my < iMbH; ++my) {
    for (int32_t mx = 0; mx < iMbW; ++mx) {
      const uint8_t* pMb = pCurY + static_cast<intptr_t>(my) * 16 * iStride + mx * 16;
      int32_t iBest = INT32_MAX;
      if (my > 0) {
        // Vertical prediction repeats the row above the block 16 times. It reads the source
        // picture, not a decoded one, so the cost is an estimate. The top row of macroblocks has
        // no such row and skips it.
        for (int y = 0; y < 16; ++y) memcpy(uiPred + 16 * y, pMb - iStride, 16);
        const int32_t c = m_pfnSad16x16(pMb, iStride, uiPred, 16);
        if (c < iBest) iBest = c;
      }
      if (mx > 0) {
        // Horizontal prediction fills each row with the sample just left of it, which the first
        // column lacks.
        for (int y = 0; y < 16; ++y) memset(uiPred + 16 * y, pMb[y * iStride - 1], 16);
        const int32_t c = m_pfnSad16x16(pMb, iStride, uiPred, 16);
        if (c < iBest) iBest = c;
      }
      if (!bIntra) {
        const int32_t c = m_pfnSad16x16(pMb, iStride, pRefY + static_cast<intptr_t>(my) * 16 * iRefStride + mx * 16,
                                        iRefStride);
        if (c < iBest) iBest = c;
        if (sScroll.bScrolled) {
          const int32_t x = mx * 16 + sScroll.iMvX, y = my * 16 + sScroll.iMvY;
          // The displaced block must lie wholly inside the reference. In a picture 64 wide, the
          // block at 48 moved by 8 would start at 56, beyond the limit of 48, and is skipped.
          if (x >= 0 && y >= 0 && x <= iWidth - 16 && y <= iHeight - 16) {
            const int32_t cs = m_pfnSad16x16(pMb, iStride, pRefY + static_cast<intptr_t>(y) * iRefStride + x, iRefStride);
            if (cs < iBest) iBest = cs;
          }
        }
      }
      // The first macroblock of an IDR picture has no candidate at all; it costs 0 instead of
      // adding INT32_MAX to the sum.
      if (iBest == INT32_MAX) iBest = 0;
      iGom += iBest;
    }
    // The last row closes a GOM even if it is short: 8 rows at 3 per GOM close after rows 2, 5 and
    // 7, which makes 3 entries.
    if ((my + 1) % p.iMbRowInGom == 0 || my == iMbH - 1) {
      p.pGomComplexity[iGomIdx++] = Saturate32(iGom);
      iFrame += iGom;
      iGom = 0;
    }
  }
  p.iGomNumInFrame = iGomIdx;
  p.iFrameComplexity = iFrame;
  return RET_SUCCESS;
}

}  // namespace QuelVP
