// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_coding_test.cpp: intra decision, coding and reconstruction of whole pictures against a decoder model (the
// decoder's in-place predictors and inverse transform, the H.264 dequantisation written out here), and the decisions
// on constructed content
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dequant.h"
#include "common/idct.h"
#include "common/intra_pred.h"
#include "common/memory_align.h"
#include "common/sad_common.h"
#include "common/scan_tables.h"
#include "encoder/dq_layer.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/intra_mode_tables.h"
#include "encoder/md.h"
#include "encoder/md_intra.h"
#include "encoder/param_svc.h"
#include "encoder/picture.h"
#include "encoder/qp_tables.h"
#include "tests/encoder/h264_table_file.h"
#include "tests/support/test_support.h"

using namespace QuelEnc;

namespace {

constexpr int kMbW = 3, kMbH = 3;
constexpr int kW = 16 * kMbW, kH = 16 * kMbH;
constexpr int kBorder = 16;
constexpr uint8_t kOutside = 0xA7;  // samples around the picture, which no legal prediction reads

// The normAdjust values v (8.5.9) from the shared tables, or an empty table when they are absent.
std::vector<std::vector<int>> NormAdjust() {
  return QuelTest::ReadTableSection("clause-8-5-9-normadjust-v.txt", "v4x4");
}

struct Plane {
  int iStride = 0, iW = 0, iH = 0;
  std::vector<uint8_t> v;
  void Make(int w, int h) {
    iW = w, iH = h, iStride = w + 2 * kBorder + 8;
    v.assign(static_cast<size_t>(iStride) * (h + 2 * kBorder), kOutside);
  }
  uint8_t* At(int x, int y) { return v.data() + (y + kBorder) * iStride + kBorder + x; }
};

enum EContent { kNoise, kGradient, kVerticalStripes, kHorizontalStripes, kFlatWithEdges, kDiagonal };

void FillContent(Plane& p, EContent e, uint32_t uiSeed) {
  std::mt19937 rng(uiSeed);
  for (int y = 0; y < p.iH; ++y)
    for (int x = 0; x < p.iW; ++x) {
      int v = 0;
      switch (e) {
        case kNoise: v = static_cast<int>(rng() & 255); break;
        case kGradient: v = 16 + 3 * x + 2 * y; break;
        case kVerticalStripes: v = (x / 2) % 2 ? 220 : 30; break;
        case kHorizontalStripes: v = (y / 3) % 2 ? 200 : 40; break;
        case kFlatWithEdges: v = (x < p.iW / 2 ? 60 : 180) + ((y > p.iH / 2) ? 30 : 0); break;
        default: v = 20 + 2 * ((x + y) % 64); break;
      }
      *p.At(x, y) = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

// The encoder's records for one single-slice layer.
struct Encoder {
  QuelCommon::CMemoryAlign sMa{16};
  Plane sSrc[3], sRec[3];
  TagPicture sEncPic{}, sDecPic{};
  TagDqLayer sLayer{};
  TagQuelFuncPointerList sFuncs{};
  TagQuelEncCtx sCtx{};
  TagQuelSvcCodingParam sParam{};
  TagMB sMb[kMbW * kMbH]{};
  int8_t iNzc[kMbW * kMbH][24]{};
  int8_t iModes[kMbW * kMbH][8]{};
  TagMbCache sCache{};

  Encoder() {
    for (int i = 0; i < 3; ++i) {
      sSrc[i].Make(i ? kW / 2 : kW, i ? kH / 2 : kH);
      sRec[i].Make(i ? kW / 2 : kW, i ? kH / 2 : kH);
      sEncPic.pData[i] = sSrc[i].At(0, 0);
      sEncPic.iLineSize[i] = sSrc[i].iStride;
      sDecPic.pData[i] = sRec[i].At(0, 0);
      sDecPic.iLineSize[i] = sRec[i].iStride;
      sLayer.iEncStride[i] = sSrc[i].iStride;
      sLayer.iCsStride[i] = sRec[i].iStride;
    }
    sLayer.pEncPic = &sEncPic;
    sLayer.pDecPic = &sDecPic;
    sLayer.iMbWidth = kMbW;
    sLayer.iMbHeight = kMbH;
    sLayer.sMbDataP = sMb;
    QuelCommon::QuelInitSampleSadFunc(&sFuncs.sSampleDealingFuncs, 0);
    QuelInitTransformQuantFuncs(&sFuncs.sTransformQuantFuncs, 0);
    QuelEnc::TagIntraPredPackedFunc sPred;
    QuelEnc::QuelInitIntraPredFuncs(&sPred, 0);
    memcpy(sFuncs.pfnGetLumaI16x16Pred, sPred.pfnGetLumaI16x16Pred, sizeof(sPred.pfnGetLumaI16x16Pred));
    memcpy(sFuncs.pfnGetLumaI4x4Pred, sPred.pfnGetLumaI4x4Pred, sizeof(sPred.pfnGetLumaI4x4Pred));
    memcpy(sFuncs.pfnGetChromaPred, sPred.pfnGetChromaPred, sizeof(sPred.pfnGetChromaPred));
    sCtx.pFuncList = &sFuncs;
    sCtx.pCurDqLayer = &sLayer;
    sCtx.pSvcParam = &sParam;
    EXPECT_EQ(0, AllocMbCacheAligned(&sCache, &sMa));
    for (int i = 0; i < kMbW * kMbH; ++i) {
      sMb[i].iMbXY = i;
      sMb[i].iMbX = static_cast<int16_t>(i % kMbW);
      sMb[i].iMbY = static_cast<int16_t>(i / kMbW);
      sMb[i].pNonZeroCount = iNzc[i];
      sMb[i].pIntra4x4PredMode = iModes[i];
      const int x = i % kMbW, y = i / kMbW;
      sMb[i].uiNeighborAvail = static_cast<uint8_t>((x > 0 ? LEFT_MB_POS : 0) | (y > 0 ? TOP_MB_POS : 0) |
                                                    (y > 0 && x < kMbW - 1 ? TOPRIGHT_MB_POS : 0) |
                                                    (x > 0 && y > 0 ? TOPLEFT_MB_POS : 0));
    }
  }
  ~Encoder() { FreeMbCache(&sCache, &sMa); }

  void Configure(int iUsage, int iComplexity) {
    sParam.iUsageType = iUsage;
    sParam.iComplexityMode = iComplexity;
    QuelInitIntraMdForLayer(&sFuncs, &sParam, I_SLICE);
  }
  // The centre macroblock (all neighbours present) prepared for a decision at iQp.
  TagMB* InitCentre(int iQp) {
    TagMB* pMb = &sMb[4];
    pMb->uiLumaQp = static_cast<uint8_t>(iQp);
    pMb->uiChromaQp = QuelCommon::g_kuiChromaQpTable[iQp];
    QuelMdIntraInit(&sCtx, pMb, &sCache, 0);
    return pMb;
  }
  void Code(int i, int iQp, TagQuelMD* pMd) {
    TagMB* pMb = &sMb[i];
    pMb->uiLumaQp = static_cast<uint8_t>(iQp);
    pMb->uiChromaQp = QuelCommon::g_kuiChromaQpTable[iQp];
    QuelMdIntraInit(&sCtx, pMb, &sCache, 0);
    memset(pMd, 0, sizeof(*pMd));
    pMd->iLambda = g_kiQpCostTable[iQp];
    QuelMdIntraMb(&sCtx, pMd, pMb, &sCache);
  }
};

// A decoder of what the writer would send: mb type, modes (as prev flag / rem or mapped modes), coded-block pattern,
// levels; it predicts with the decoder's in-place predictors and checks every mode against the neighbours present.
struct DecoderModel {
  std::vector<std::vector<int>> v;
  Plane sPic[3];
  QuelDec::TagIntraPredFunc sPred;
  bool bIntra4x4[kMbW * kMbH]{};
  int8_t iMode4x4[kMbW * kMbH][16]{};  // raster block order

  DecoderModel() : v(NormAdjust()) {
    for (int i = 0; i < 3; ++i) sPic[i].Make(i ? kW / 2 : kW, i ? kH / 2 : kH);
    QuelDec::InitPredFunc(&sPred, 0);
  }

  int V(int q, int pos) const {
    const int r = pos / 4, c = pos % 4;
    const int cls = (r % 2 == 0 && c % 2 == 0) ? 0 : ((r % 2 == 1 && c % 2 == 1) ? 1 : 2);
    return v[q % 6][1 + cls];
  }
  static int16_t Clip16(int64_t x) { return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x)); }

  // 8.5.12.1 with flat lists: c x LevelScale(q % 6) << (q / 6) >> 4, LevelScale = 16 v.
  void AcBlock(int16_t* pC, const int16_t* kpLevels, int iFirst, int q) const {
    for (int i = iFirst; i < 16; ++i) {
      const int pos = QuelCommon::g_kuiZigzagScan4x4[i];
      pC[pos] = Clip16(static_cast<int64_t>(kpLevels[i - iFirst]) * V(q, pos) * (int64_t{1} << (q / 6)));
    }
  }

  // Availability of a 4x4 block's neighbours from the geometry of 8x8-quadrant decoding order.
  static int ZIndex(int bx, int by) { return (by / 2) * 8 + (bx / 2) * 4 + (by % 2) * 2 + (bx % 2); }

  void Mb(int i, const TagMB& kMb, const TagMbCache& kCache, int* pFailures) {
    const int mx = i % kMbW, my = i / kMbW;
    const bool bL = mx > 0, bT = my > 0, bTL = bL && bT, bTR = bT && mx < kMbW - 1;
    const int q = kMb.uiLumaQp, cq = QuelCommon::g_kuiChromaQpTable[q];
    const int16_t* kpLv = kCache.pDct;
    uint8_t* pY = sPic[0].At(16 * mx, 16 * my);
    const int ys = sPic[0].iStride;
    auto fail = [&](const char* kpWhat) {
      ADD_FAILURE() << "macroblock " << i << ": " << kpWhat;
      ++*pFailures;
    };
    auto expectCount = [&](int iRaster, const int16_t* kpLevels, bool bCoded) {
      int n = 0;
      for (int k = 0; k < 16; ++k) n += bCoded && kpLevels[k] != 0;
      if (kMb.pNonZeroCount[iRaster] != n) fail("non-zero count differs from the levels sent");
    };

    bIntra4x4[i] = kMb.uiMbType == MB_TYPE_INTRA4x4;
    if (kMb.uiMbType == MB_TYPE_INTRA16x16) {
      const int iMode = g_kiMapModeI16x16[kCache.uiLumaI16x16Mode];
      int iPred = iMode;
      if (iMode == 0 && !bT) fail("16x16 V without top");
      if (iMode == 1 && !bL) fail("16x16 H without left");
      if (iMode == 3 && !(bL && bT && bTL)) fail("16x16 plane without neighbours");
      if (iMode == 2) iPred = bL && bT ? 2 : (bL ? 4 : (bT ? 5 : 6));
      sPred.pfnGetI16x16LumaPred[iPred](pY, ys);
      if ((kMb.uiCbp & 15) != 0 && (kMb.uiCbp & 15) != 15) fail("16x16 luma pattern neither 0 nor 15");
      int16_t c[16][16] = {};
      const bool bAc = (kMb.uiCbp & 15) == 15;
      for (int b = 0; b < 16; ++b) {  // raster block b
        const int k = ZIndex(b % 4, b / 4);
        if (bAc) AcBlock(c[b], kpLv + 16 * k, 1, q);
        expectCount(b, kpLv + 16 * k, bAc);
      }
      // 8.5.10: inverse Hadamard of the DC levels, then the DC scaling.
      int f[16] = {}, t[16];
      for (int n = 0; n < 16; ++n) f[QuelCommon::g_kuiZigzagScan4x4[n]] = kpLv[256 + n];
      static const int Hm[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
      for (int r = 0; r < 4; ++r)
        for (int cc = 0; cc < 4; ++cc) {
          int s = 0;
          for (int a = 0; a < 4; ++a)
            for (int bb = 0; bb < 4; ++bb) s += Hm[r][a] * f[a * 4 + bb] * Hm[cc][bb];
          t[r * 4 + cc] = s;
        }
      const int64_t ls = 16 * V(q, 0);
      for (int b = 0; b < 16; ++b) {
        const int64_t x = t[b] * ls;
        c[b][0] = Clip16(q >= 36 ? x * (int64_t{1} << (q / 6 - 6)) : (x + (1 << (5 - q / 6))) >> (6 - q / 6));
      }
      for (int b = 0; b < 16; ++b) QuelCommon::IdctResAddPred_c(pY + (b / 4) * 4 * ys + (b % 4) * 4, ys, c[b]);
    } else if (kMb.uiMbType == MB_TYPE_INTRA4x4) {
      for (int k = 0; k < 16; ++k) {
        const int bx = g_kiCoordinateIdx4x4X[k] / 4, by = g_kiCoordinateIdx4x4Y[k] / 4, b = by * 4 + bx;
        const bool bl = bx > 0 || bL, bt = by > 0 || bT;
        const bool btl = (bx > 0 && by > 0) || (bx == 0 && by > 0 && bL) || (by == 0 && bx > 0 && bT) ||
                         (bx == 0 && by == 0 && bTL);
        bool btr;
        if (by == 0)
          btr = bx < 3 ? bT : bTR;
        else
          btr = bx < 3 && ZIndex(bx + 1, by - 1) < ZIndex(bx, by);
        // Predicted mode (8.3.1.1): 2 when a neighbour is absent, else min of the neighbours (2 for a
        // neighbour that is not intra 4x4).
        auto neighbour = [&](int nx, int ny, int mbIdx) -> int {
          if (mbIdx < 0) return -1;
          if (mbIdx != i && !bIntra4x4[mbIdx]) return 2;
          return iMode4x4[mbIdx][((ny + 4) % 4) * 4 + (nx + 4) % 4];
        };
        const int a = neighbour(bx - 1, by, bx > 0 ? i : (bL ? i - 1 : -1));
        const int t = neighbour(bx, by - 1, by > 0 ? i : (bT ? i - kMbW : -1));
        const int p = (a < 0 || t < 0) ? 2 : (a < t ? a : t);
        const int rem = kCache.pRemIntra4x4PredModeFlag[k];
        const int m = kCache.pPrevIntra4x4PredModeFlag[k] ? p : (rem < p ? rem : rem + 1);
        iMode4x4[i][b] = static_cast<int8_t>(m);
        if ((m == 0 || m == 3 || m == 7) && !bt) fail("4x4 mode needs the top");
        if ((m == 1 || m == 8) && !bl) fail("4x4 mode needs the left");
        if ((m == 4 || m == 5 || m == 6) && !(bl && bt && btl)) fail("4x4 mode needs three neighbours");
        int iPred = m;
        if (m == 2) iPred = bl && bt ? 2 : (bl ? 9 : (bt ? 10 : 11));
        if (m == 3 && !btr) iPred = 12;
        if (m == 7 && !btr) iPred = 13;
        uint8_t* pB = pY + by * 4 * ys + bx * 4;
        sPred.pfnGetI4x4LumaPred[iPred](pB, ys);
        const bool bCoded = (kMb.uiCbp >> (k >> 2)) & 1;
        expectCount(b, kpLv + 16 * k, bCoded);
        if (bCoded) {
          int16_t c[16] = {};
          AcBlock(c, kpLv + 16 * k, 0, q);
          QuelCommon::IdctResAddPred_c(pB, ys, c);
        }
      }
    } else {
      fail("not an intra macroblock type");
      return;
    }

    const int iCMode = kMb.uiChromPredMode;
    if (iCMode == 1 && !bL) fail("chroma H without left");
    if (iCMode == 2 && !bT) fail("chroma V without top");
    if (iCMode == 3 && !(bL && bT && bTL)) fail("chroma plane without neighbours");
    const int iCPred = iCMode == 0 ? (bL && bT ? 0 : (bL ? 4 : (bT ? 5 : 6))) : iCMode;
    const int iChromaCbp = kMb.uiCbp >> 4;
    if (iChromaCbp > 2) fail("chroma pattern above 2");
    for (int iPlane = 1; iPlane <= 2; ++iPlane) {
      uint8_t* pC = sPic[iPlane].At(8 * mx, 8 * my);
      const int cs = sPic[iPlane].iStride;
      sPred.pfnGetIChromaPred[iCPred](pC, cs);
      int16_t c[4][16] = {};
      if (iChromaCbp >= 1) {
        // 8.5.11: 2x2 inverse transform, dcC = ((f x LevelScale(cq % 6, 0, 0)) << (cq / 6)) >> 5.
        const int16_t* d = kpLv + 400 + 4 * (iPlane - 1);
        const int f[4] = {d[0] + d[1] + d[2] + d[3], d[0] - d[1] + d[2] - d[3], d[0] + d[1] - d[2] - d[3],
                          d[0] - d[1] - d[2] + d[3]};
        for (int b = 0; b < 4; ++b) c[b][0] = Clip16((static_cast<int64_t>(f[b]) * 16 * V(cq, 0) * (int64_t{1} << (cq / 6))) >> 5);
      } else {
        for (int b = 0; b < 4; ++b)
          if (kpLv[400 + 4 * (iPlane - 1) + b] != 0) fail("chroma DC levels not sent");
      }
      for (int b = 0; b < 4; ++b) {
        const int16_t* kpAc = kpLv + 272 + 64 * (iPlane - 1) + 16 * b;
        if (iChromaCbp == 2) AcBlock(c[b], kpAc, 1, cq);
        expectCount(16 + (b >> 1) * 4 + (iPlane - 1) * 2 + (b & 1),
                    kpAc, iChromaCbp == 2);
        QuelCommon::IdctResAddPred_c(pC + (b >> 1) * 4 * cs + (b & 1) * 4, cs, c[b]);
      }
    }
  }
};

struct PictureCase {
  const char* name;
  EContent eContent;
  int iQp;
  int iComplexity;  // 0: fast 4x4 and SAD, 1: full 4x4 and SATD
};

class IntraPicture : public ::testing::TestWithParam<PictureCase> {};

// Every macroblock decided, coded and reconstructed by the encoder; the model decodes each from its syntax and
// must arrive at the same samples, with every mode legal for the neighbours present.
TEST_P(IntraPicture, ReconstructionEqualsDecoderModel) {
  ZORVAN_REQUIRE_SHARED();
  const PictureCase& pc = GetParam();
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, pc.iComplexity);
  for (int i = 0; i < 3; ++i) FillContent(enc.sSrc[i], pc.eContent, 7 + i);
  DecoderModel model;
  ASSERT_EQ(6u, model.v.size());
  int iFailures = 0, iTypes[3] = {0, 0, 0};
  for (int i = 0; i < kMbW * kMbH && iFailures == 0; ++i) {
    TagQuelMD md;
    enc.Code(i, pc.iQp, &md);
    iTypes[enc.sMb[i].uiMbType & 3]++;
    model.Mb(i, enc.sMb[i], enc.sCache, &iFailures);
  }
  for (int p = 0; p < 3; ++p)
    ASSERT_EQ(0, memcmp(enc.sRec[p].v.data(), model.sPic[p].v.data(), enc.sRec[p].v.size()))
        << "plane " << p << " (intra 4x4 " << iTypes[1] << ", 16x16 " << iTypes[2] << ")";
}

const PictureCase kPictureCases[] = {
    {"noise_qp0_full", kNoise, 0, 1},          {"noise_qp12_fast", kNoise, 12, 0},
    {"noise_qp22_full", kNoise, 22, 1},        {"noise_qp32_fast", kNoise, 32, 0},
    {"noise_qp42_full", kNoise, 42, 1},        {"noise_qp51_fast", kNoise, 51, 0},
    {"gradient_qp12_full", kGradient, 12, 1},  {"gradient_qp32_fast", kGradient, 32, 0},
    {"vstripes_qp22_full", kVerticalStripes, 22, 1}, {"hstripes_qp26_fast", kHorizontalStripes, 26, 0},
    {"edges_qp51_full", kFlatWithEdges, 51, 1}, {"diagonal_qp18_full", kDiagonal, 18, 1},
    {"diagonal_qp36_fast", kDiagonal, 36, 0},
};

INSTANTIATE_TEST_SUITE_P(IntraCoding, IntraPicture, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

// The decisions on constructed neighbours: one macroblock with all neighbours present, whose reconstructed
// neighbours and source are set by the test.
struct DecisionCase {
  const char* name;
  int iTop, iLeft;   // neighbour kinds: 0 flat 50, 1 stripes across the row/column, 2 flat 150, 3 flat 100
  int iChromaTop, iChromaLeft;
  int iSource;       // 0 flat 100, 1 rows equal to the top row, 2 columns equal to the left column
  int iExpected16;   // predictor index
  int iExpectedChroma;
};

class IntraDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(IntraDecision, ObviousModeWins) {
  const DecisionCase& dc = GetParam();
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, 1);
  enc.InitCentre(26);
  ASSERT_EQ(15, enc.sCache.uiNeighborIntra);
  for (int p = 0; p < 3; ++p) {
    const int n = p ? 8 : 16, ox = p ? 8 : 16, oy = p ? 8 : 16;
    static const int kFlat[4] = {50, 0, 150, 100};
    const int iTopKind = p ? dc.iChromaTop : dc.iTop, iLeftKind = p ? dc.iChromaLeft : dc.iLeft;
    auto top = [&](int x) { return iTopKind == 1 ? (x % 2 ? 230 : 20) : kFlat[iTopKind]; };
    auto left = [&](int y) { return iLeftKind == 1 ? (y % 2 ? 210 : 40) : kFlat[iLeftKind]; };
    for (int x = -1; x < 2 * n; ++x) *enc.sRec[p].At(ox + x, oy - 1) = static_cast<uint8_t>(top(x < 0 ? 0 : x));
    for (int y = 0; y < n; ++y) *enc.sRec[p].At(ox - 1, oy + y) = static_cast<uint8_t>(left(y));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        *enc.sSrc[p].At(ox + x, oy + y) =
            static_cast<uint8_t>(dc.iSource == 0 ? 100 : (dc.iSource == 1 ? top(x) : left(y)));
  }
  const int32_t iLambda = g_kiQpCostTable[26];
  QuelMdI16x16(&enc.sFuncs, &enc.sLayer, &enc.sCache, iLambda);
  EXPECT_EQ(dc.iExpected16, enc.sCache.uiLumaI16x16Mode);
  QuelMdIntraChroma(&enc.sFuncs, &enc.sLayer, &enc.sCache, iLambda);
  EXPECT_EQ(dc.iExpectedChroma, enc.sCache.uiChmaI8x8Mode);
  // The winner's prediction is what the buffer holds: predict it again and compare.
  uint8_t ref[256];
  enc.sFuncs.pfnGetLumaI16x16Pred[dc.iExpected16](ref, enc.sRec[0].At(16, 16), enc.sRec[0].iStride);
  EXPECT_EQ(0, memcmp(ref, enc.sCache.pBestPredI16x16Blk, 256));
}

const DecisionCase kDecisionCases[] = {
    {"vertical_stripes_vertical", 1, 2, 1, 2, 1, I16_PRED_V, C_PRED_V},
    {"horizontal_stripes_horizontal", 0, 1, 0, 1, 2, I16_PRED_H, C_PRED_H},
    // Luma: DC = (16 x 50 + 16 x 150 + 16) >> 5 = 100 exactly; chroma neighbours equal the source: DC's one bit wins.
    {"flat_between_neighbours_dc", 0, 2, 3, 3, 0, I16_PRED_DC, C_PRED_DC},
};

INSTANTIATE_TEST_SUITE_P(IntraCoding, IntraDecision, ::testing::ValuesIn(kDecisionCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& i) { return std::string(i.param.name); });

// The top-left macroblock has no neighbours: 16x16 and chroma can only use DC without neighbours.
TEST(IntraCoding, FirstMacroblockUsesDcWithoutNeighbours) {
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, 1);
  FillContent(enc.sSrc[0], kNoise, 3);
  TagQuelMD md;
  enc.Code(0, 30, &md);
  EXPECT_EQ(0, enc.sCache.uiNeighborIntra);
  EXPECT_EQ(I16_PRED_DC_128, enc.sCache.uiLumaI16x16Mode);
  EXPECT_EQ(C_PRED_DC_128, enc.sCache.uiChmaI8x8Mode);
}

// A 4x4 search that cannot beat the 16x16 cost stops and leaves the macroblock intra 16x16 (recoded whole).
TEST(IntraCoding, AbandonedFourByFourSearchLeavesSixteenBySixteen) {
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, 1);
  FillContent(enc.sSrc[0], kNoise, 5);
  TagMB* pMb = enc.InitCentre(30);
  TagQuelMD md{};
  md.iLambda = g_kiQpCostTable[30];
  md.iCostLuma = 10;
  pMb->uiMbType = MB_TYPE_INTRA16x16;
  QuelMdIntraFinePartition(&enc.sCtx, &md, pMb, &enc.sCache);
  EXPECT_EQ(MB_TYPE_INTRA16x16, pMb->uiMbType);
  EXPECT_EQ(10, md.iCostLuma);
  const int32_t iTotal = QuelMdI4x4(&enc.sCtx, &md, pMb, &enc.sCache);
  EXPECT_GE(iTotal, 10);
}

// A diagonal-down-left texture: the first 4x4 block chooses diagonal down-left (mapped 3) among all nine.
TEST(IntraCoding, DiagonalTextureChoosesDiagonalDownLeft) {
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, 1);
  TagMB* pMb = enc.InitCentre(20);
  // Sample (x, y) = g(x + y + 2) for the source and its neighbours (row -1, column -1 and the corner g(0)).
  auto g = [](int i) { return static_cast<uint8_t>(40 + 6 * i); };
  for (int x = -1; x < 32; ++x) *enc.sRec[0].At(16 + x, 15) = g(x + 1);
  for (int y = 0; y < 16; ++y) *enc.sRec[0].At(15, 16 + y) = g(y + 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) *enc.sSrc[0].At(16 + x, 16 + y) = g(x + y + 2);
  TagQuelMD md{};
  md.iLambda = g_kiQpCostTable[20];
  md.iCostLuma = INT_MAX;
  QuelMdI4x4(&enc.sCtx, &md, pMb, &enc.sCache);
  EXPECT_EQ(3, enc.sCache.iIntraPredMode[g_kuiCache48CountScan4Idx[0]]);
  // The mode above (DC, since the top macroblock is not intra 4x4) predicts 2: rem = 3 - 1 = 2.
  EXPECT_EQ(0, enc.sCache.pPrevIntra4x4PredModeFlag[0]);
  EXPECT_EQ(2, enc.sCache.pRemIntra4x4PredModeFlag[0]);
}

// A first 4x4 block whose source is exactly one directional prediction of its neighbours: both searches choose that
// mode (the fast one reaches it through its tree: H family for horizontal-up, V family for vertical-left).
struct TreeCase {
  const char* name;
  int iMode;      // predictor index
  bool bTopHigh;  // top row in 200..255 and left in 0..60, or the other way round
  bool bFast;
};

class FourByFourTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FourByFourTree, ExactDirectionalBlockIsFound) {
  const TreeCase& tc = GetParam();
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, tc.bFast ? 0 : 1);
  TagMB* pMb = enc.InitCentre(24);
  std::mt19937 rng(17);
  auto high = [&] { return static_cast<uint8_t>(200 + rng() % 56); };
  auto low = [&] { return static_cast<uint8_t>(rng() % 61); };
  for (int x = -1; x < 32; ++x) *enc.sRec[0].At(16 + x, 15) = tc.bTopHigh ? high() : low();
  for (int y = 0; y < 16; ++y) *enc.sRec[0].At(15, 16 + y) = tc.bTopHigh ? low() : high();
  uint8_t pred[16];
  enc.sFuncs.pfnGetLumaI4x4Pred[tc.iMode](pred, enc.sRec[0].At(16, 16), enc.sRec[0].iStride);
  for (int y = 0; y < 4; ++y) memcpy(enc.sSrc[0].At(16, 16 + y), pred + 4 * y, 4);
  TagQuelMD md{};
  md.iLambda = g_kiQpCostTable[24];
  md.iCostLuma = INT_MAX;
  if (tc.bFast)
    QuelMdI4x4Fast(&enc.sCtx, &md, pMb, &enc.sCache);
  else
    QuelMdI4x4(&enc.sCtx, &md, pMb, &enc.sCache);
  EXPECT_EQ(g_kiMapModeI4x4[tc.iMode], enc.sCache.iIntraPredMode[g_kuiCache48CountScan4Idx[0]]);
}

const TreeCase kTreeCases[] = {
    {"horizontal_up_fast", I4_PRED_HU, true, true},     {"horizontal_up_full", I4_PRED_HU, true, false},
    {"horizontal_down_fast", I4_PRED_HD, true, true},   {"vertical_left_fast", I4_PRED_VL, false, true},
    {"vertical_right_fast", I4_PRED_VR, false, true},   {"vertical_left_full", I4_PRED_VL, false, false},
    {"diagonal_down_left_full", I4_PRED_DDL, false, false},
};

INSTANTIATE_TEST_SUITE_P(IntraCoding, FourByFourTree, ::testing::ValuesIn(kTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& i) { return std::string(i.param.name); });

// Intra as the alternative of an inter macroblock: nothing changes unless the 16x16 cost beats the inter cost.
TEST(IntraCoding, FirstIntraModeOnlyWhenCheaper) {
  Encoder enc;
  enc.Configure(CAMERA_VIDEO_USAGE, 1);
  FillContent(enc.sSrc[0], kGradient, 1);
  TagMB* pMb = enc.InitCentre(26);
  pMb->uiMbType = MB_TYPE_16x16;
  TagQuelMD md{};
  md.iLambda = g_kiQpCostTable[26];
  md.iCostLuma = 0;
  const std::vector<uint8_t> kBefore = enc.sRec[0].v;
  EXPECT_FALSE(QuelMdFirstIntraMode(&enc.sCtx, &md, pMb, &enc.sCache));
  EXPECT_EQ(MB_TYPE_16x16, pMb->uiMbType);
  EXPECT_EQ(0, md.iCostLuma);
  EXPECT_TRUE(kBefore == enc.sRec[0].v);
  md.iCostLuma = INT_MAX;
  EXPECT_TRUE(QuelMdFirstIntraMode(&enc.sCtx, &md, pMb, &enc.sCache));
  EXPECT_TRUE(pMb->uiMbType == MB_TYPE_INTRA16x16 || pMb->uiMbType == MB_TYPE_INTRA4x4);
  EXPECT_LT(md.iCostLuma, INT_MAX);
  EXPECT_EQ(0, pMb->iSadPredMb);
}

TEST(IntraCoding, PredictedFourByFourMode) {
  int8_t cache[48];
  memset(cache, 0, sizeof(cache));
  cache[9 - 1] = 5, cache[9 - 8] = 3;
  EXPECT_EQ(3, PredIntra4x4Mode(cache, 9));
  cache[9 - 8] = -1;
  EXPECT_EQ(2, PredIntra4x4Mode(cache, 9));
}

// Texture test: flat is 0; two halves of 0 and 64 give 16 means of 0 or 64: 8 x 4096 - (512^2 >> 4) = 16384.
TEST(IntraCoding, TextureMeasure) {
  uint8_t b[16 * 16];
  memset(b, 77, sizeof(b));
  EXPECT_EQ(0, AnalysisVaaInfoIntra_c(b, 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) b[y * 16 + x] = x < 8 ? 0 : 64;
  EXPECT_EQ(16384, AnalysisVaaInfoIntra_c(b, 16));
}

}  // namespace
