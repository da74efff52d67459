// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_driver_test.cpp: the pre-processing driver inside the encoder: the picture and per-GOM complexities
// it hands rate control for pictures worked by hand, the slot rotation of temporal levels, and an inconsistent
// slot structure reported to the frame driver
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"
#include "encoder/preprocess_screen.h"
#include "encoder/quel_preprocess.h"
#include "encoder/ratectl.h"
#include "zorvan/zorvan_encoder.h"

using namespace QuelEnc;

namespace {

const int kW = 64, kH = 48;

// 64 x 48 (three GOMs of one macroblock row each): the first macroblock row alternates 100 and 140 sample by sample,
// the rest is flat 80; chroma 128.
std::vector<uint8_t> BasePicture() {
  std::vector<uint8_t> v(kW * kH * 3 / 2, 128);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) v[y * kW + x] = y < 16 ? ((x + y) & 1 ? 140 : 100) : 80;
  return v;
}

class DriverEncoder {
 public:
  explicit DriverEncoder(int iRcMode, bool bBackground = false, int iUsage = CAMERA_VIDEO_USAGE, bool bDenoise = false) {
    EXPECT_EQ(QuelCreateSVCEncoder(&m_pEnc), 0);
    int iLevel = LOG_LEVEL_QUIET;
    m_pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
    TagEncParamExt p;
    m_pEnc->GetDefaultParams(&p);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
    p.iRCMode = iRcMode;
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 200000;
    p.bEnableFrameSkip = false;
    p.bEnableBackgroundDetection = bBackground;
    p.iUsageType = iUsage;
    p.bEnableDenoise = bDenoise;
    p.bEnableLongTermReference = false;
    p.uiIntraPeriod = 0;
    EXPECT_EQ(m_pEnc->InitializeExt(&p), 0);
  }
  ~DriverEncoder() {
    m_pEnc->Uninitialize();
    QuelDestroySVCEncoder(m_pEnc);
  }
  int Encode(std::vector<uint8_t> pic, int iFrame) {
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = videoFormatPlanarI420;
    s.iPicWidth = kW;
    s.iPicHeight = kH;
    s.iStride[0] = kW;
    s.iStride[1] = s.iStride[2] = kW / 2;
    s.pData[0] = pic.data();
    s.pData[1] = pic.data() + kW * kH;
    s.pData[2] = pic.data() + kW * kH * 5 / 4;
    s.uiTimeStamp = iFrame * 33;
    SFrameBSInfo out;
    memset(&out, 0, sizeof(out));
    return m_pEnc->EncodeFrame(&s, &out);
  }
  TagQuelEncCtx* Ctx() { return static_cast<CQuelH264SVCEncoder*>(m_pEnc)->GetEncoderContext(); }
  ISVCEncoder* Encoder() { return m_pEnc; }

 private:
  ISVCEncoder* m_pEnc = nullptr;
};

// Bit-rate mode. An I picture's GOMs by variance: row 0 holds 1024 samples, half 100 and half 140, so
// sum of squares - sum^2 / 1024 = 15155200 - 122880^2 / 1024 = 409600; the flat rows give 0 (the first IDR's
// refresh of the rate control clears the GOM array again, its picture complexity stays). The P picture changes
// the top-right 8x8 block of macroblock 4 by +12 (SAD 768, GOM 1) and the two bottom 8x8 blocks of macroblock 11 by
// -5 (SAD 640, GOM 2). A forced IDR of that picture: GOM 1 holds 960 samples of 80 and 64 of 92,
// 6685696 - 82688^2 / 1024 = 8640; GOM 2 896 of 80 and 128 of 75, 6454400 - 81280^2 / 1024 = 2800. Rate control
// learns exactly these complexities.
TEST(PreprocessComplexity, BitrateModeFeedsRateControlThePicturesGomComplexities) {
  DriverEncoder enc(RC_BITRATE_MODE);
  std::vector<uint8_t> pic = BasePicture();
  ASSERT_EQ(enc.Encode(pic, 0), 0);
  TagQuelEncCtx* pCtx = enc.Ctx();
  const TagQuelSvcRc* kpRc = &pCtx->pQuelSvcRc[0];
  ASSERT_EQ(kpRc->iGomCount, 3);
  EXPECT_EQ(pCtx->pVaa->sComplexityParam.iFrameComplexity, 409600);
  EXPECT_EQ(kpRc->iIntraCmplxMean, 409600);

  for (int y = 16; y < 24; ++y)
    for (int x = 8; x < 16; ++x) pic[y * kW + x] += 12;
  for (int y = 40; y < 48; ++y)
    for (int x = 48; x < 64; ++x) pic[y * kW + x] -= 5;
  ASSERT_EQ(enc.Encode(pic, 1), 0);
  EXPECT_EQ(kpRc->pGomComplexity[0], 0);
  EXPECT_EQ(kpRc->pGomComplexity[1], 768);
  EXPECT_EQ(kpRc->pGomComplexity[2], 640);
  EXPECT_EQ(pCtx->pVaa->sComplexityParam.iFrameComplexity, 768 + 640);
  EXPECT_EQ(kpRc->pTemporalOverRc[0].iFrameCmplxMean, 768 + 640);

  ASSERT_EQ(enc.Encoder()->ForceIntraFrame(true), 0);
  ASSERT_EQ(enc.Encode(pic, 2), 0);
  EXPECT_EQ(kpRc->pGomComplexity[0], 409600);
  EXPECT_EQ(kpRc->pGomComplexity[1], 8640);
  EXPECT_EQ(kpRc->pGomComplexity[2], 2800);
  EXPECT_EQ(pCtx->pVaa->sComplexityParam.iFrameComplexity, 409600 + 8640 + 2800);
  // The second IDR learns its complexity into the mean: (80 x first + 20 x second + 50) / 100.
  EXPECT_EQ(kpRc->iIntraCmplxMean, (80LL * 409600 + 20LL * (409600 + 8640 + 2800) + 50) / 100);
}

// Quality mode measures P pictures only, as one frame SAD; fixed QP measures nothing.
TEST(PreprocessComplexity, QualityModeTakesTheFrameSadAndFixedQpNone) {
  for (int iMode : {RC_QUALITY_MODE, RC_DISABLED_MODE}) {
    DriverEncoder enc(iMode);
    std::vector<uint8_t> pic = BasePicture();
    ASSERT_EQ(enc.Encode(pic, 0), 0);
    EXPECT_EQ(enc.Ctx()->pVaa->sComplexityParam.iFrameComplexity, 0) << iMode;
    for (int y = 16; y < 32; ++y)
      for (int x = 0; x < 16; ++x) pic[y * kW + x] += 3;
    ASSERT_EQ(enc.Encode(pic, 1), 0);
    EXPECT_EQ(enc.Ctx()->pVaa->sComplexityParam.iFrameComplexity, iMode == RC_QUALITY_MODE ? 256 * 3 : 0) << iMode;
  }
}

// A picture identical to the one before is background everywhere once background detection runs.
TEST(PreprocessBackground, UnchangedPictureIsBackgroundEverywhere) {
  DriverEncoder enc(RC_DISABLED_MODE, true);
  const std::vector<uint8_t> kPic = BasePicture();
  ASSERT_EQ(enc.Encode(kPic, 0), 0);
  ASSERT_EQ(enc.Encode(kPic, 1), 0);
  ASSERT_EQ(enc.Encode(kPic, 2), 0);
  const TagVAAFrameInfo* kpVaa = enc.Ctx()->pVaa;
  int iBackground = 0;
  for (int i = 0; i < (kW / 16) * (kH / 16); ++i) iBackground += kpVaa->pVaaBackgroundMbFlag[i] != 0;
  EXPECT_EQ(iBackground, 12);
  EXPECT_EQ(kpVaa->sVaaCalcInfo.iFrameSad, 0);
}

// A smooth picture, coded twice, then dithered by +1 on a pseudo-random half of the samples, a new half each picture:
// every 8x8 block changes by about 32 in SAD with MAD 1 against the picture before, so the macroblocks are
// background. A background skip keeps the reference's source samples in the coded source picture, so that the next
// detection compares with the background as it was coded, not with the last input. The dither differs in every
// macroblock from picture to picture, so a macroblock holds the previous coded source only when it was copied: from
// the fourth picture on (the second whose reference is a P picture) nearly all of them are.
TEST(PreprocessBackground, BackgroundSkipKeepsTheReferenceSourceSamples) {
  DriverEncoder enc(RC_DISABLED_MODE, true);
  std::vector<uint8_t> base(kW * kH * 3 / 2, 128);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) base[y * kW + x] = static_cast<uint8_t>(60 + x / 2 + y / 3);
  std::vector<uint8_t> prev;
  for (int f = 0; f < 7; ++f) {
    std::vector<uint8_t> pic = base;
    uint32_t s = 12345u * f;
    for (int i = 0; f > 1 && i < kW * kH; ++i) {
      s = s * 1664525u + 1013904223u;
      pic[i] = static_cast<uint8_t>(pic[i] + (s >> 31));
    }
    ASSERT_EQ(enc.Encode(pic, f), 0) << f;
    const TagPicture* kpCoded = enc.Ctx()->pVpp->LastPic(0, 0);
    ASSERT_NE(kpCoded, nullptr);
    std::vector<uint8_t> coded(kW * kH);
    for (int y = 0; y < kH; ++y) memcpy(&coded[y * kW], kpCoded->pData[0] + y * kpCoded->iLineSize[0], kW);
    if (f >= 3) {
      int iKept = 0, iOwn = 0;
      for (int m = 0; m < (kW / 16) * (kH / 16); ++m) {
        const int kiX = 16 * (m % (kW / 16)), kiY = 16 * (m / (kW / 16));
        bool bPrev = true, bOwn = true;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            const int i = (kiY + y) * kW + kiX + x;
            bPrev &= coded[i] == prev[i];
            bOwn &= coded[i] == pic[i];
          }
        iKept += bPrev;
        iOwn += bOwn;
      }
      EXPECT_GE(iKept, 9) << "picture " << f;
      EXPECT_EQ(iKept + iOwn, 12) << "picture " << f;
    }
    prev = coded;
  }
}

// One temporal layer (three slots): after each picture the coded one becomes the temporal-level-0 slot and the
// previous input; a temporal level beyond the structure is refused with the last pictures reset, so that the
// frame driver codes an IDR picture instead of analysing against slots that were not updated.
TEST(PreprocessSlots, CodedPictureTurnsIntoTheReferenceSlotAndBadLevelsAreRefused) {
  DriverEncoder enc(RC_DISABLED_MODE);
  TagQuelEncCtx* pCtx = enc.Ctx();
  CQuelPreProcess* pVpp = pCtx->pVpp;
  ASSERT_EQ(enc.Encode(BasePicture(), 0), 0);
  TagPicture* pCoded = pVpp->SrcPic(0, 0);
  EXPECT_EQ(pVpp->LastPic(0, 0), pCoded);
  TagPicture* pNextInput = pVpp->GetCurrentOrigFrame(0);
  ASSERT_NE(pNextInput, nullptr);
  EXPECT_NE(pNextInput, pCoded);
  EXPECT_EQ(pVpp->GetCurrentOrigFrame(0), pVpp->SrcPic(0, 2));

  EXPECT_EQ(pVpp->UpdateSpatialPictures(pCtx, pCtx->pSvcParam, 4, 0), 1);
  EXPECT_EQ(pVpp->LastPic(0, 0), pVpp->GetCurrentOrigFrame(0));
  EXPECT_EQ(pVpp->LastPic(0, 1), nullptr);
  EXPECT_EQ(pVpp->UpdateSpatialPictures(pCtx, pCtx->pSvcParam, -1, 0), 1);
}

// Screen content without long-term references holds three source pictures. IDR pictures (the source list's
// positions 2 to 4 are freed) and P pictures follow each other: the absent positions 3 and 4 are passed over.
TEST(PreprocessSlots, ScreenSourceListOfThreePicturesSkipsAbsentPositions) {
  DriverEncoder enc(RC_DISABLED_MODE, false, SCREEN_CONTENT_USAGE);
  TagQuelEncCtx* pCtx = enc.Ctx();
  CQuelPreProcessScreen* pScreen = dynamic_cast<CQuelPreProcessScreen*>(pCtx->pVpp);
  ASSERT_NE(pScreen, nullptr);
  std::vector<uint8_t> pic = BasePicture();
  for (int f = 0; f < 8; ++f) {
    if (f == 3 || f == 6) ASSERT_EQ(enc.Encoder()->ForceIntraFrame(true), 0);
    pic[(f % kH) * kW + f] ^= 0x40;
    ASSERT_EQ(enc.Encode(pic, f), 0) << f;
  }
  for (int i = 0; i < 3; ++i) EXPECT_NE(pScreen->SourcePicture(i), nullptr) << i;
  EXPECT_EQ(pScreen->SourcePicture(3), nullptr);
  EXPECT_EQ(pScreen->SourcePicture(4), nullptr);
}

// Denoising of the input: one sample 20 above a flat 100 is pulled in by the edge-preserving average. Each of its
// eight neighbours differs by 20 and weighs (32 - 20)^2 >> 5 = 4, the centre 256 - 32 = 224:
// (224 x 120 + 32 x 100) >> 8 = 117. The flat rest stays 100.
TEST(PreprocessDenoise, IsolatedSpikeIsSmoothedAsTheEdgePreservingAverageSays) {
  DriverEncoder enc(RC_DISABLED_MODE, false, CAMERA_VIDEO_USAGE, true);
  std::vector<uint8_t> pic(kW * kH * 3 / 2, 128);
  for (int i = 0; i < kW * kH; ++i) pic[i] = 100;
  pic[20 * kW + 20] = 120;
  ASSERT_EQ(enc.Encode(pic, 0), 0);
  const TagPicture* kpSrc = enc.Ctx()->pVpp->LastPic(0, 0);
  ASSERT_NE(kpSrc, nullptr);
  EXPECT_EQ(kpSrc->pData[0][20 * kpSrc->iLineSize[0] + 20], 117);
  EXPECT_EQ(kpSrc->pData[0][10 * kpSrc->iLineSize[0] + 10], 100);
  EXPECT_EQ(kpSrc->pData[0][21 * kpSrc->iLineSize[0] + 21], 100);
}

}  // namespace
