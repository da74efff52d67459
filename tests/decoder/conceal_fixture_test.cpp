// Zorvan. Licensed under the BSD 2-Clause licence.
// conceal_fixture_test.cpp: concealment of hand-made pictures: grey and copied IDR pictures, co-located
// copies of a lost slice, the average-vector copy with its position limits, the reference
// completeness walk, and pictures that cannot be read (itself, another size)
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/mc.h"
#include "decoder/decoder_context.h"
#include "decoder/error_con.h"
#include "decoder/mb_cache.h"

using namespace QuelDec;

namespace {

// A picture with the decoder's plane layout (32-sample luma border, 16-sample chroma border).
struct TestPicture {
  std::vector<uint8_t> sBuf[3];
  SPicture sPic;
  void Make(int32_t iW, int32_t iH, int32_t iPoc, bool bIdr) {
    memset(&sPic, 0, sizeof(sPic));
    for (int32_t p = 0; p < 3; p++) {
      const int32_t kBorder = p ? 16 : 32, kW = p ? iW / 2 : iW, kH = p ? iH / 2 : iH;
      const int32_t kStride = kW + 2 * kBorder;
      sBuf[p].assign(static_cast<size_t>(kStride) * (kH + 2 * kBorder), 0);
      sPic.pBuffer[p] = sBuf[p].data();
      sPic.pData[p] = sBuf[p].data() + kBorder * kStride + kBorder;
      sPic.iStrides[p] = kStride;
    }
    sPic.iPlaneCount = 3;
    sPic.iWidth = iW;
    sPic.iHeight = iH;
    sPic.iMbWidth = iW / 16;
    sPic.iMbHeight = iH / 16;
    sPic.iPoc = iPoc;
    sPic.bIdrFlag = bIdr;
    sPic.bComplete = true;
  }
  uint8_t& At(int32_t p, int32_t x, int32_t y) { return sPic.pData[p][y * sPic.iStrides[p] + x]; }
  // A pattern in which every position (also in the border) has its own neighbourhood.
  void Pattern(uint32_t uiSeed) {
    for (int32_t p = 0; p < 3; p++) {
      const int32_t kBorder = p ? 16 : 32;
      const int32_t kW = (p ? sPic.iWidth / 2 : sPic.iWidth) + 2 * kBorder;
      const int32_t kH = (p ? sPic.iHeight / 2 : sPic.iHeight) + 2 * kBorder;
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
          sBuf[p][static_cast<size_t>(y) * kW + x] =
              static_cast<uint8_t>((x * 37 + y * 101 + (x * y) % 13 + p * 50 + uiSeed * 71) & 0xFF);
    }
  }
};

void CaptureLog(void* pTarget, int /*iLevel*/, const char* kpFormat, va_list vl) {
  char sLine[1024];
  vsnprintf(sLine, sizeof(sLine), kpFormat, vl);
  static_cast<std::vector<std::string>*>(pTarget)->push_back(sLine);
}

// A decoder context with just what concealment reads: the active SPS, the layer arrays of one picture,
// the current and the previous picture, list 0 and 1, the concealment method and the kernels.
class ConcealContext {
 public:
  ConcealContext(int32_t iMbW, int32_t iMbH, int32_t iMethod) : m_iMbW(iMbW), m_iMbH(iMbH) {
    m_pCtx = static_cast<TagQuelDecoderContext*>(calloc(1, sizeof(TagQuelDecoderContext)));
    memset(&m_sParam, 0, sizeof(m_sParam));
    memset(&m_sSps, 0, sizeof(m_sSps));
    memset(&m_sPps, 0, sizeof(m_sPps));
    memset(&m_sLast, 0, sizeof(m_sLast));
    m_pLayer = static_cast<TagDqLayer*>(calloc(1, sizeof(TagDqLayer)));
    const int32_t n = iMbW * iMbH;
    m_sFlags.assign(n, 0);
    m_sMbType.assign(n, 0);
    m_sSubType.assign(n, {0, 0, 0, 0});
    for (int32_t l = 0; l < 2; l++) {
      m_sMv[l].assign(n, {});
      m_sRef[l].assign(n, {});
      for (auto& r : m_sRef[l]) memset(r.data(), -1, 16);
    }
    m_sParam.eErrorConMethod = iMethod;
    m_sSps.iMbWidth = iMbW;
    m_sSps.iMbHeight = iMbH;
    m_sSps.uiTotalMbCount = n;
    m_sPps.uiNumSliceGroups = 1;
    m_pCtx->pParam = &m_sParam;
    m_pCtx->pSps = &m_sSps;
    m_pCtx->pPps = &m_sPps;
    m_pCtx->iMbWidthAllocated = iMbW;
    m_pCtx->iMbHeightAllocated = iMbH;
    m_pCtx->sMb.pMbCorrectlyDecodedFlag[0] = reinterpret_cast<bool*>(m_sFlags.data());
    m_pCtx->pLastDecodedInfo = &m_sLast;
    m_pCtx->pCurrentLayer = m_pLayer;
    m_pCtx->uiCpuFlag = QuelCPUFeatureDetect(nullptr);
    QuelCommon::InitMcFunc(&m_pCtx->sMcFunc, m_pCtx->uiCpuFlag);
    QuelCommon::InitCopyFunc(&m_pCtx->sCopyFunc, m_pCtx->uiCpuFlag);
    QuelCommon::InitExpandPictureFunc(&m_pCtx->sExpandPicFunc, m_pCtx->uiCpuFlag);
    m_pCtx->sLogCtx.pLogFunc = &CaptureLog;
    m_pCtx->sLogCtx.pLogTarget = &m_sLog;
    InitErrorCon(m_pCtx);
    m_pLayer->iMbWidth = iMbW;
    m_pLayer->iMbHeight = iMbH;
    m_pLayer->pMbType = m_sMbType.data();
    m_pLayer->pSubMbType = reinterpret_cast<uint32_t(*)[4]>(m_sSubType.data());
    for (int32_t l = 0; l < 2; l++) {
      m_pLayer->pMv[l] = reinterpret_cast<int16_t(*)[16][2]>(m_sMv[l].data());
      m_pLayer->pRefIndex[l] = reinterpret_cast<int8_t(*)[16]>(m_sRef[l].data());
    }
    m_pLayer->sLayerInfo.sSliceHeader.pPps = &m_sPps;
    m_pLayer->sLayerInfo.sSliceHeader.iFirstMbInSlice = 0;
    m_pLayer->sLayerInfo.iTotalMbInCurSlice = n;
  }
  ~ConcealContext() {
    free(m_pLayer);
    free(m_pCtx);
  }
  void SetPictures(SPicture* pCur, SPicture* pPrev) {
    m_pCtx->pCurPicture = pCur;
    m_pLayer->pDec = pCur;
    m_sLast.pPreviousDecodedPictureInDpb = pPrev;
  }
  void SetDecoded(int32_t iMbXy, bool b) { m_sFlags[iMbXy] = b ? 1 : 0; }
  void SetAllDecoded() { std::fill(m_sFlags.begin(), m_sFlags.end(), 1); }
  // An inter 16x16 macroblock predicting from list 0 index r0 (and list 1 index r1) with one vector.
  void SetInter(int32_t iMbXy, uint32_t uiType, int8_t r0, int16_t iMvX, int16_t iMvY, int8_t r1 = -1) {
    m_sMbType[iMbXy] = uiType;
    for (int32_t b = 0; b < 16; b++) {
      m_sRef[0][iMbXy][b] = r0;
      m_sRef[1][iMbXy][b] = r1;
      m_sMv[0][iMbXy][b] = {iMvX, iMvY};
    }
  }
  TagQuelDecoderContext* Ctx() { return m_pCtx; }
  TagSps& Sps() { return m_sSps; }
  TagDqLayer* Layer() { return m_pLayer; }
  std::vector<std::string>& Log() { return m_sLog; }
  std::array<std::array<int16_t, 2>, 16>& Mv(int32_t iMbXy) { return m_sMv[0][iMbXy]; }
  std::array<int8_t, 16>& Ref(int32_t l, int32_t iMbXy) { return m_sRef[l][iMbXy]; }
  std::array<uint32_t, 4>& SubType(int32_t iMbXy) { return m_sSubType[iMbXy]; }

 private:
  int32_t m_iMbW, m_iMbH;
  TagQuelDecoderContext* m_pCtx;
  TagDqLayer* m_pLayer;
  SDecodingParam m_sParam;
  TagSps m_sSps;
  TagPps m_sPps;
  TagLastDecPicInfo m_sLast;
  std::vector<uint8_t> m_sFlags;
  std::vector<uint32_t> m_sMbType;
  std::vector<std::array<uint32_t, 4>> m_sSubType;
  std::vector<std::array<std::array<int16_t, 2>, 16>> m_sMv[2];
  std::vector<std::array<int8_t, 16>> m_sRef[2];
  std::vector<std::string> m_sLog;
};

// Whether macroblock (iMbX, iMbY) of a equals the block of b at luma offset (dx, dy) in every plane
// (chroma offset dx / 2, dy / 2; the offsets are even here).
bool MbEqualsShifted(TestPicture& a, TestPicture& b, int32_t iMbX, int32_t iMbY, int32_t dx, int32_t dy) {
  for (int32_t p = 0; p < 3; p++) {
    const int32_t s = p ? 8 : 16, ox = p ? dx / 2 : dx, oy = p ? dy / 2 : dy;
    for (int32_t y = 0; y < s; y++)
      for (int32_t x = 0; x < s; x++)
        if (a.At(p, s * iMbX + x, s * iMbY + y) != b.At(p, s * iMbX + x + ox, s * iMbY + y + oy)) return false;
  }
  return true;
}

bool MbIsGrey(TestPicture& a, int32_t iMbX, int32_t iMbY) {
  for (int32_t p = 0; p < 3; p++) {
    const int32_t s = p ? 8 : 16;
    for (int32_t y = 0; y < s; y++)
      for (int32_t x = 0; x < s; x++)
        if (a.At(p, s * iMbX + x, s * iMbY + y) != 128) return false;
  }
  return true;
}

// ---- frame copy (methods 1 and 3) and co-located copy (methods 2 and 4) of an IDR picture ----

struct IdrCase {
  const char* kpName;
  int32_t iMethod;
  bool bExpectGrey;  ///< missing (and, for the frame copy, all) macroblocks become grey
  bool bFrameCopy;   ///< every macroblock is overwritten
};
void PrintTo(const IdrCase& c, std::ostream* os) {
  *os << c.kpName;
}

class ConcealIdr : public ::testing::TestWithParam<IdrCase> {};

// An IDR picture of 4x3 macroblocks whose middle row (one slice) is lost.
TEST_P(ConcealIdr, LostSliceOfIdrPicture) {
  const IdrCase& c = GetParam();
  ConcealContext sCtx(4, 3, c.iMethod);
  TestPicture sPrev, sCur, sOrig;
  sPrev.Make(64, 48, 10, false);
  sPrev.Pattern(1);
  sCur.Make(64, 48, 0, true);
  sCur.Pattern(2);
  sOrig.Make(64, 48, 0, true);
  sOrig.Pattern(2);
  sCtx.SetPictures(&sCur.sPic, &sPrev.sPic);
  sCtx.SetAllDecoded();
  for (int32_t x = 0; x < 4; x++) sCtx.SetDecoded(4 + x, false);
  ASSERT_TRUE(NeedErrorCon(sCtx.Ctx()));
  ImplementErrorCon(sCtx.Ctx());
  EXPECT_TRUE(sCtx.Ctx()->iDecodeState & DS_DATA_CONCEALED);
  EXPECT_FALSE(sCur.sPic.bComplete);
  EXPECT_EQ(sCur.sPic.iMbEcedNum, c.bFrameCopy ? 12 : 4);
  for (int32_t y = 0; y < 3; y++) {
    for (int32_t x = 0; x < 4; x++) {
      const bool kLost = y == 1;
      if (kLost || c.bFrameCopy) {
        if (c.bExpectGrey)
          EXPECT_TRUE(MbIsGrey(sCur, x, y)) << "mb " << x << "," << y;
        else
          EXPECT_TRUE(MbEqualsShifted(sCur, sPrev, x, y, 0, 0)) << "mb " << x << "," << y;
      } else {
        EXPECT_TRUE(MbEqualsShifted(sCur, sOrig, x, y, 0, 0)) << "decoded mb " << x << "," << y << " changed";
      }
    }
  }
}

const IdrCase kIdrCases[] = {
    {"method1_frame_grey", ERROR_CON_FRAME_COPY, true, true},
    {"method3_frame_copy", ERROR_CON_FRAME_COPY_CROSS_IDR, false, true},
    {"method2_slice_grey", ERROR_CON_SLICE_COPY, true, false},
    {"method4_slice_copy", ERROR_CON_SLICE_COPY_CROSS_IDR, false, false},
    {"method5_slice_copy", ERROR_CON_SLICE_COPY_CROSS_IDR_FREEZE_RES_CHANGE, false, false},
    // No inter macroblock was decoded: the motion copy falls back to the co-located copy.
    {"method6_intra_colocated", ERROR_CON_SLICE_MV_COPY_CROSS_IDR, false, false},
    {"method7_intra_colocated", ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE, false, false},
};
INSTANTIATE_TEST_SUITE_P(Methods, ConcealIdr, ::testing::ValuesIn(kIdrCases),
                         [](const ::testing::TestParamInfo<IdrCase>& i) { return std::string(i.param.kpName); });

// A previous picture that cannot be read (none, another size, the picture itself) degrades every
// method to grey, or (itself) leaves the picture as it is with the overlap warning.
TEST(ConcealSources, MissingOrOtherSizePreviousGivesGrey) {
  for (int32_t iMethod = 1; iMethod <= 7; iMethod++) {
    for (int32_t iCase = 0; iCase < 2; iCase++) {
      ConcealContext sCtx(4, 3, iMethod);
      TestPicture sPrev, sCur;
      sPrev.Make(iCase == 0 ? 64 : 80, 48, 10, false);
      sPrev.Pattern(1);
      sCur.Make(64, 48, 12, false);
      sCur.Pattern(2);
      sCtx.SetPictures(&sCur.sPic, iCase == 0 ? nullptr : &sPrev.sPic);
      sCtx.SetAllDecoded();
      sCtx.SetDecoded(5, false);
      ImplementErrorCon(sCtx.Ctx());
      EXPECT_TRUE(MbIsGrey(sCur, 1, 1)) << "method " << iMethod << " case " << iCase;
      EXPECT_FALSE(sCur.sPic.bComplete);
    }
  }
}

TEST(ConcealSources, PreviousIsCurrentLogsOverlapAndKeepsSamples) {
  const struct {
    int32_t iMethod;
    const char* kpLog;
  } kCases[] = {{1, "DoErrorConFrameCopy()::EC memcpy overlap."},   {3, "DoErrorConFrameCopy()::EC memcpy overlap."},
                {2, "DoErrorConSliceCopy()::EC memcpy overlap."},   {4, "DoErrorConSliceCopy()::EC memcpy overlap."},
                {6, "DoErrorConSliceMVCopy()::EC memcpy overlap."}, {7, "DoErrorConSliceMVCopy()::EC memcpy overlap."}};
  for (const auto& c : kCases) {
    ConcealContext sCtx(4, 3, c.iMethod);
    TestPicture sCur, sOrig;
    sCur.Make(64, 48, 12, false);
    sCur.Pattern(2);
    sOrig.Make(64, 48, 12, false);
    sOrig.Pattern(2);
    sCtx.SetPictures(&sCur.sPic, &sCur.sPic);
    sCtx.SetAllDecoded();
    sCtx.SetDecoded(5, false);
    ImplementErrorCon(sCtx.Ctx());
    bool bSame = true;
    for (int32_t y = 0; y < 3; y++)
      for (int32_t x = 0; x < 4; x++) bSame = bSame && MbEqualsShifted(sCur, sOrig, x, y, 0, 0);
    EXPECT_TRUE(bSame) << "method " << c.iMethod;
    bool bLogged = false;
    for (const auto& s : sCtx.Log()) bLogged = bLogged || s.find(c.kpLog) != std::string::npos;
    EXPECT_TRUE(bLogged) << "method " << c.iMethod;
  }
}

TEST(ConcealNeed, OnlyWhenAMacroblockIsNotDecoded) {
  ConcealContext sCtx(4, 3, 4);
  sCtx.SetAllDecoded();
  EXPECT_FALSE(NeedErrorCon(sCtx.Ctx()));
  sCtx.SetDecoded(11, false);
  EXPECT_TRUE(NeedErrorCon(sCtx.Ctx()));
  sCtx.Ctx()->pSps = nullptr;
  EXPECT_FALSE(NeedErrorCon(sCtx.Ctx()));
}

TEST(ConcealMethod0, OnlyReportsTheError) {
  ConcealContext sCtx(4, 3, 0);
  TestPicture sPrev, sCur, sOrig;
  sPrev.Make(64, 48, 10, false);
  sPrev.Pattern(1);
  sCur.Make(64, 48, 12, false);
  sCur.Pattern(2);
  sOrig.Make(64, 48, 12, false);
  sOrig.Pattern(2);
  sCtx.SetPictures(&sCur.sPic, &sPrev.sPic);
  sCtx.SetDecoded(0, true);
  ImplementErrorCon(sCtx.Ctx());
  EXPECT_EQ(sCtx.Ctx()->iDecodeState, DS_BITSTREAM_ERROR);
  EXPECT_TRUE(sCur.sPic.bComplete);
  EXPECT_TRUE(MbEqualsShifted(sCur, sOrig, 1, 1, 0, 0));
}

// ---- the motion-compensated copy (methods 6 and 7) ----

// 8.4.2.2.2 chroma sample at eighth-sample position (iX8, iY8) of plane p of a picture.
int32_t ChromaAt(TestPicture& t, int32_t p, int32_t iX8, int32_t iY8) {
  const int32_t x = iX8 >> 3, y = iY8 >> 3, dx = iX8 & 7, dy = iY8 & 7;
  return ((8 - dx) * (8 - dy) * t.At(p, x, y) + dx * (8 - dy) * t.At(p, x + 1, y) + (8 - dx) * dy * t.At(p, x, y + 1) +
          dx * dy * t.At(p, x + 1, y + 1) + 32) >>
         6;
}

struct MvCase {
  const char* kpName;
  std::vector<std::array<int16_t, 2>> sMvs;  ///< vectors of decoded 16x16 macroblocks 0, 1, ...
  int32_t iRefPoc;                           ///< POC of the picture list 0 index 0 names (-1: the previous one)
  int32_t iLostMbX, iLostMbY;
  int32_t iLumaX, iLumaY;           ///< expected whole-sample position of the prediction (hand computed)
  int32_t iCrop[4] = {0, 0, 0, 0};  ///< frame_crop_left/right/top/bottom_offset (units of two samples)
};
void PrintTo(const MvCase& c, std::ostream* os) {
  *os << c.kpName;
}

class ConcealMv : public ::testing::TestWithParam<MvCase> {};

// A P picture (POC 6) of 4x3 macroblocks, previous picture POC 4; the listed macroblocks decoded as
// 16x16 with list-0 index 0, one lost macroblock. The prediction must be the previous picture's block
// at the hand-computed position (luma whole samples; chroma by the 8.4.2.2.2 formula).
TEST_P(ConcealMv, AverageVectorWithLimits) {
  const MvCase& c = GetParam();
  ConcealContext sCtx(4, 3, ERROR_CON_SLICE_MV_COPY_CROSS_IDR);
  if (c.iCrop[0] || c.iCrop[1] || c.iCrop[2] || c.iCrop[3]) {
    sCtx.Sps().bFrameCroppingFlag = true;
    sCtx.Sps().uiFrameCropLeftOffset = c.iCrop[0];
    sCtx.Sps().uiFrameCropRightOffset = c.iCrop[1];
    sCtx.Sps().uiFrameCropTopOffset = c.iCrop[2];
    sCtx.Sps().uiFrameCropBottomOffset = c.iCrop[3];
  }
  TestPicture sPrev, sCur, sRef;
  sPrev.Make(64, 48, 4, false);
  sPrev.Pattern(1);
  sRef.Make(64, 48, c.iRefPoc, false);
  sCur.Make(64, 48, 6, false);
  sCur.Pattern(2);
  sCtx.SetPictures(&sCur.sPic, &sPrev.sPic);
  sCtx.Ctx()->sRefPic.pRefLists[0][0] = c.iRefPoc < 0 ? &sPrev.sPic : &sRef.sPic;
  sCtx.SetAllDecoded();
  const int32_t kLost = c.iLostMbY * 4 + c.iLostMbX;
  sCtx.SetDecoded(kLost, false);
  int32_t iMb = 0;
  for (const auto& kMv : c.sMvs) {
    if (iMb == kLost) iMb++;
    sCtx.SetInter(iMb++, MbInter16x16, 0, kMv[0], kMv[1]);
  }
  ImplementErrorCon(sCtx.Ctx());
  EXPECT_EQ(sCur.sPic.iMbEcedNum, 1);
  bool bLuma = true;
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++)
      bLuma = bLuma && sCur.At(0, 16 * c.iLostMbX + x, 16 * c.iLostMbY + y) == sPrev.At(0, c.iLumaX + x, c.iLumaY + y);
  EXPECT_TRUE(bLuma) << "luma is not the previous picture's block at " << c.iLumaX << "," << c.iLumaY;
  bool bChroma = true;
  for (int32_t p = 1; p < 3; p++)
    for (int32_t y = 0; y < 8; y++)
      for (int32_t x = 0; x < 8; x++)
        bChroma = bChroma && sCur.At(p, 8 * c.iLostMbX + x, 8 * c.iLostMbY + y) ==
                                 ChromaAt(sPrev, p, 4 * c.iLumaX + 8 * x, 4 * c.iLumaY + 8 * y);
  EXPECT_TRUE(bChroma);
}

const MvCase kMvCases[] = {
    // (+8, -4) on the previous picture, lost macroblock (0, 0): x = 8 stays, y = -4 < 8 becomes 0.
    {"average_8_m4_at_origin", {{8, -4}}, -1, 0, 0, 2, 0},
    // Means truncate toward zero: (-17 / 2, -9 / 2) = (-8, -4); at (2, 1): x = 120, y = 60 (30, 15).
    {"mean_truncates_toward_zero", {{-9, -3}, {-8, -6}}, -1, 2, 1, 30, 15},
    // Lost (0, 2) with (-8, -4): x = -8 rounds to 0; y = 124 > 120 stays below 128 as 124 (31).
    {"low_left_high_bottom", {{-9, -3}, {-8, -6}}, -1, 0, 2, 0, 31},
    // (+8, +8) at the bottom-right: x = 200 > 184 becomes min(200, 192) = 192 (48);
    // y = 136 > 120 becomes 128 (32).
    {"clamped_bottom_right", {{8, 8}}, -1, 3, 2, 48, 32},
    // Index 0 names a picture at POC 0: D = -6, distance to the previous picture -2:
    // (12 x -2 / -6, -2 x -12 / -6) = (4, -4); at (1, 1): x = 68 (17), y = 60 (15).
    {"poc_scaled_vector", {{12, -12}}, 0, 1, 1, 17, 15},
    // Index 0 at the current POC: D = 0, the vector is (0, 0).
    {"poc_distance_zero", {{40, 40}}, 6, 1, 1, 16, 16},
    // Cropping 8 samples right and bottom (visible 56 x 40): at (3, 2) with (+8, +8) x = 200 > 152
    // becomes 160 (40), y = 136 > 88 becomes 96 (24): the block stays in the visible area.
    {"crop_right_bottom", {{8, 8}}, -1, 3, 2, 40, 24, {0, 4, 0, 4}},
    // Cropping 4 samples left and top: at (0, 0) with (-8, -8) x = -8 < 24 rounds to -8 and stops at 16.
    {"crop_left_top", {{-8, -8}}, -1, 0, 0, 4, 4, {2, 0, 2, 0}},
};
INSTANTIATE_TEST_SUITE_P(Vectors, ConcealMv, ::testing::ValuesIn(kMvCases),
                         [](const ::testing::TestParamInfo<MvCase>& i) { return std::string(i.param.kpName); });

// Vectors per sub-partition, and B macroblocks whose list-0 index is -1 (list 1 only) or names an
// empty entry: only the blocks that start a partition count, and -1 never indexes anything.
TEST(ConcealMvStatistics, PartitionsAndUnusableIndices) {
  ConcealContext sCtx(4, 3, ERROR_CON_SLICE_MV_COPY_CROSS_IDR);
  TestPicture sPrev, sCur, sRef1;
  sPrev.Make(64, 48, 4, false);
  sRef1.Make(64, 48, 2, false);
  sCur.Make(64, 48, 6, false);
  sCtx.SetPictures(&sCur.sPic, &sPrev.sPic);
  TagQuelDecoderContext* pCtx = sCtx.Ctx();
  pCtx->sRefPic.pRefLists[0][0] = &sPrev.sPic;
  pCtx->sRefPic.pRefLists[0][1] = &sRef1.sPic;
  sCtx.SetAllDecoded();
  // mb 0: 16x8, top (index 0, (4, 4)), bottom (index 1, (10, 2)); other blocks carry noise.
  sCtx.SetInter(0, MbInter16x8, 0, 999, 999);
  sCtx.Mv(0)[0] = {4, 4};
  sCtx.Ref(0, 0)[8] = 1;
  sCtx.Mv(0)[8] = {10, 2};
  // mb 1: 8x8 with quarter 0 as 8x4 (blocks 0 and 4) and quarter 3 as 4x4 (10, 11, 14, 15), index 0.
  sCtx.SetInter(1, MbInter8x8, 0, 999, 999);
  sCtx.SubType(1) = {SubMb8x4, SubMb8x8, SubMb8x8, SubMb4x4};
  const int32_t kTaken[] = {0, 4, 2, 8, 10, 11, 14, 15};
  for (int32_t b : kTaken) sCtx.Mv(1)[b] = {static_cast<int16_t>(b), static_cast<int16_t>(-b)};
  // mb 2: a B 16x16 predicting from list 1 only (index -1 in list 0): ignored.
  sCtx.SetInter(2, MbInter16x16, -1, 3000, 3000, 0);
  // mb 3: index 5 names no picture: ignored.
  sCtx.SetInter(3, MbInter16x16, 5, 3000, 3000);
  // mb 4: intra.
  sCtx.SetInter(4, MbIntra16x16, 0, 3000, 3000);
  // mb 5: not decoded.
  sCtx.SetInter(5, MbInter16x16, 0, 3000, 3000);
  sCtx.SetDecoded(5, false);
  GetAvilInfoFromCorrectMb(pCtx);
  // index 0: (4,4) and the eight blocks of mb 1: x = (4 + 0+4+2+8+10+11+14+15) / 9 = 68 / 9 = 7,
  // y = (4 - 64) / 9 = -60 / 9 = -6.
  EXPECT_EQ(pCtx->iConcealMvs[0][0], 7);
  EXPECT_EQ(pCtx->iConcealMvs[0][1], -6);
  EXPECT_EQ(pCtx->pConcealRefs[0], &sPrev.sPic);
  EXPECT_EQ(pCtx->iConcealMvs[1][0], 10);
  EXPECT_EQ(pCtx->iConcealMvs[1][1], 2);
  EXPECT_EQ(pCtx->pConcealRefs[1], &sRef1.sPic);
  for (int32_t r = 2; r < 16; r++) {
    EXPECT_EQ(pCtx->pConcealRefs[r], nullptr) << r;
    EXPECT_EQ(pCtx->iConcealMvs[r][0], 0) << r;
  }
}

// ---- completeness of the references of a slice ----

struct RefCase {
  const char* kpName;
  uint32_t uiType;
  int8_t iRef0;
  int8_t iRef1;
  bool bRef0Complete;
  bool bRef1Complete;
  bool bExpected;
};
void PrintTo(const RefCase& c, std::ostream* os) {
  *os << c.kpName;
}

class ConcealRefs : public ::testing::TestWithParam<RefCase> {};

// Slice of 12 macroblocks, all predicting from complete pictures except macroblock 7 as given.
TEST_P(ConcealRefs, SliceReferencesComplete) {
  const RefCase& c = GetParam();
  ConcealContext sCtx(4, 3, ERROR_CON_SLICE_COPY_CROSS_IDR);
  TestPicture sA, sB, sGood;
  sA.Make(64, 48, 0, false);
  sB.Make(64, 48, 8, false);
  sGood.Make(64, 48, 2, false);
  sA.sPic.bComplete = c.bRef0Complete;
  sB.sPic.bComplete = c.bRef1Complete;
  TagQuelDecoderContext* pCtx = sCtx.Ctx();
  pCtx->sRefPic.pRefLists[0][0] = &sGood.sPic;
  pCtx->sRefPic.pRefLists[0][1] = &sA.sPic;
  pCtx->sRefPic.pRefLists[1][0] = &sGood.sPic;
  pCtx->sRefPic.pRefLists[1][1] = &sB.sPic;
  for (int32_t i = 0; i < 12; i++) sCtx.SetInter(i, MbInter16x16, 0, 0, 0, 0);
  sCtx.SetInter(7, c.uiType, c.iRef0, 0, 0, c.iRef1);
  EXPECT_EQ(CheckRefPicturesComplete(pCtx), c.bExpected);
}

const RefCase kRefCases[] = {
    {"all_complete", MbInter16x16, 1, 1, true, true, true},
    {"list0_concealed", MbInter16x16, 1, -1, false, true, false},
    {"list1_concealed_list0_unused", MbInter16x16, -1, 1, true, false, false},
    {"skip_names_concealed", MbSkip, 1, -1, false, true, false},
    {"direct_names_concealed_in_list1", MbBSkip, 0, 1, true, false, false},
    {"intra_is_not_looked_at", MbIntra4x4, 1, 1, false, false, true},
    {"index_names_empty_entry", MbInter16x16, 9, 9, true, true, true},
};
INSTANTIATE_TEST_SUITE_P(Slices, ConcealRefs, ::testing::ValuesIn(kRefCases),
                         [](const ::testing::TestParamInfo<RefCase>& i) { return std::string(i.param.kpName); });

// The walk covers only the slice's own macroblocks.
TEST(ConcealRefsWalk, StopsAtTheEndOfTheSlice) {
  ConcealContext sCtx(4, 3, ERROR_CON_SLICE_COPY_CROSS_IDR);
  TestPicture sBad;
  sBad.Make(64, 48, 0, false);
  sBad.sPic.bComplete = false;
  TagQuelDecoderContext* pCtx = sCtx.Ctx();
  pCtx->sRefPic.pRefLists[0][0] = &sBad.sPic;
  sCtx.SetInter(3, MbInter16x16, 0, 0, 0);
  sCtx.Layer()->sLayerInfo.sSliceHeader.iFirstMbInSlice = 4;
  sCtx.Layer()->sLayerInfo.iTotalMbInCurSlice = 4;
  EXPECT_TRUE(CheckRefPicturesComplete(pCtx));
  sCtx.Layer()->sLayerInfo.sSliceHeader.iFirstMbInSlice = 0;
  EXPECT_FALSE(CheckRefPicturesComplete(pCtx));
}

}  // namespace
