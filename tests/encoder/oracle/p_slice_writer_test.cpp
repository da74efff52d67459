// Zorvan. Licensed under the BSD 2-Clause licence.
// p_slice_writer_test.cpp: a P slice written with the encoder's slice-header and CAVLC macroblock writers
// (P 16x16 macroblocks with motion-vector differences, runs of skipped macroblocks) after an IDR picture of the
// public encoder, decoded by ffmpeg and by our decoder to the motion-compensated picture of an independent model
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bit_writer.h"
#include "encoder/nal_encap.h"
#include "encoder/set_mb_syn_cavlc.h"
#include "encoder/slice_header_writer.h"
#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/encoder/syntax_test_context.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_encoder.h"

using namespace QuelEnc;

namespace {

const int kW = 96, kH = 64, kMbW = kW / 16, kMbH = kH / 16;

struct ModelMb {
  bool bSkip = false;
  int iMvX = 0, iMvY = 0;  // quarter samples
};

// 8.4.1.3 with every reference index 0: the neighbours A (left), B (above), C (above right, else D
// above left); a single available neighbour when B and C are missing; the median otherwise, an
// unavailable neighbour counting as vector 0 with reference -1, and a lone reference match winning.
void PredictMv(const std::vector<ModelMb>& kMbs, int x, int y, int* pX, int* pY) {
  struct N {
    bool bAvail;
    int iX, iY;
  };
  auto At = [&](int xx, int yy) -> N {
    if (xx < 0 || yy < 0 || xx >= kMbW) return N{false, 0, 0};
    const ModelMb& m = kMbs[static_cast<size_t>(yy * kMbW + xx)];
    return N{true, m.iMvX, m.iMvY};
  };
  N a = At(x - 1, y), b = At(x, y - 1), c = At(x + 1, y - 1);
  if (!c.bAvail) c = At(x - 1, y - 1);
  if (!b.bAvail && !c.bAvail && a.bAvail) b = c = a;
  const int iMatches = a.bAvail + b.bAvail + c.bAvail;
  if (iMatches == 1) {
    const N& s = a.bAvail ? a : (b.bAvail ? b : c);
    *pX = s.iX;
    *pY = s.iY;
    return;
  }
  auto Median = [](int p, int q, int r) { return p + q + r - std::min(p, std::min(q, r)) - std::max(p, std::max(q, r)); };
  *pX = Median(a.iX, b.iX, c.iX);
  *pY = Median(a.iY, b.iY, c.iY);
}

// 8.4.1.1: P_Skip takes vector 0 at the picture's top or left edge and when A or B stands still.
void SkipMv(const std::vector<ModelMb>& kMbs, int x, int y, int* pX, int* pY) {
  *pX = *pY = 0;
  if (x == 0 || y == 0) return;
  const ModelMb& a = kMbs[static_cast<size_t>(y * kMbW + x - 1)];
  const ModelMb& b = kMbs[static_cast<size_t>((y - 1) * kMbW + x)];
  if ((a.iMvX == 0 && a.iMvY == 0) || (b.iMvX == 0 && b.iMvY == 0)) return;
  PredictMv(kMbs, x, y, pX, pY);
}

// The P picture: every macroblock copies the reference displaced by its whole-sample vector (all
// vectors are multiples of 8 quarter samples, so chroma moves by whole samples too), with the
// reference's edges repeated outside the picture.
std::vector<uint8_t> Compensate(const std::vector<uint8_t>& kRef, const std::vector<ModelMb>& kMbs) {
  std::vector<uint8_t> out(kRef.size());
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH, iMbSize = p ? 8 : 16;
    const size_t iBase = p == 0 ? 0 : (p == 1 ? static_cast<size_t>(kW * kH) : static_cast<size_t>(kW * kH * 5 / 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const ModelMb& m = kMbs[static_cast<size_t>((y / iMbSize) * kMbW + x / iMbSize)];
        const int dx = p ? m.iMvX / 8 : m.iMvX / 4, dy = p ? m.iMvY / 8 : m.iMvY / 4;
        const int sx = std::min(std::max(x + dx, 0), w - 1), sy = std::min(std::max(y + dy, 0), h - 1);
        out[iBase + static_cast<size_t>(y) * w + x] = kRef[iBase + static_cast<size_t>(sy) * w + sx];
      }
  }
  return out;
}

TEST(PSliceWriter, DecodersShowTheModelsMotionCompensation) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  // The IDR picture from the public encoder (deblocking off, so the model needs no filter).
  SEncParamExt s = QuelTest::SyntaxParams(kW, kH, 25);
  s.eSpsPpsIdStrategy = CONSTANT_ID;
  s.iLoopFilterDisableIdc = 1;
  s.iNumRefFrame = 1;
  s.sSpatialLayers[0].iDLayerQp = 24;
  ISVCEncoder* pEnc = nullptr;
  ASSERT_EQ(0, QuelCreateSVCEncoder(&pEnc));
  ASSERT_EQ(0, pEnc->InitializeExt(&s));
  std::vector<uint8_t> vPic(static_cast<size_t>(kW * kH * 3 / 2));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) vPic[static_cast<size_t>(y * kW + x)] = static_cast<uint8_t>((x * 7 + y * 3 + (x * y) % 13) & 0xFF);
  for (size_t i = static_cast<size_t>(kW * kH); i < vPic.size(); ++i) vPic[i] = static_cast<uint8_t>(60 + (i * 5) % 120);
  SSourcePicture sSrc;
  memset(&sSrc, 0, sizeof(sSrc));
  sSrc.iColorFormat = videoFormatPlanarI420;
  sSrc.iPicWidth = kW;
  sSrc.iPicHeight = kH;
  sSrc.iStride[0] = kW;
  sSrc.iStride[1] = sSrc.iStride[2] = kW / 2;
  sSrc.pData[0] = vPic.data();
  sSrc.pData[1] = vPic.data() + kW * kH;
  sSrc.pData[2] = sSrc.pData[1] + kW * kH / 4;
  std::unique_ptr<SFrameBSInfo> pInfo(new SFrameBSInfo());
  memset(pInfo.get(), 0, sizeof(SFrameBSInfo));
  ASSERT_EQ(0, pEnc->EncodeFrame(&sSrc, pInfo.get()));
  std::vector<uint8_t> vStream;
  for (int l = 0; l < pInfo->iLayerNum; ++l) {
    const SLayerBSInfo& kL = pInfo->sLayerBsInfo[l];
    size_t n = 0;
    for (int k = 0; k < kL.iNalCount; ++k) n += static_cast<size_t>(kL.pNalLengths[k]);
    vStream.insert(vStream.end(), kL.pBsBuf, kL.pBsBuf + n);
  }
  pEnc->Uninitialize();
  QuelDestroySVCEncoder(pEnc);

  // The macroblocks of the P picture: skipped ones at every third position, the others moving by
  // whole-sample vectors in all directions.
  std::vector<ModelMb> vMbs(static_cast<size_t>(kMbW * kMbH));
  const int kVectors[4][2] = {{8, 0}, {-8, 8}, {0, -8}, {8, 8}};
  for (int i = 0; i < kMbW * kMbH; ++i) {
    ModelMb& m = vMbs[static_cast<size_t>(i)];
    m.bSkip = i % 3 == 1;
    if (m.bSkip) {
      SkipMv(vMbs, i % kMbW, i / kMbW, &m.iMvX, &m.iMvY);
    } else {
      m.iMvX = kVectors[i % 4][0];
      m.iMvY = kVectors[i % 4][1];
    }
  }

  // The P slice through the writers: header (frame_num 1, nal_ref_idc 2, no override, deblocking
  // off), then per macroblock the syntax writer, the pending skip run, the trailing bits.
  QuelTest::SyntaxContext sc;
  ASSERT_TRUE(sc.Build(s));
  TagQuelEncCtx* pCtx = sc.Ctx();
  TagDqLayer* pLayer = pCtx->ppDqLayerList[0];
  pLayer->iLoopFilterDisableIdc = 1;
  pCtx->pCurDqLayer = pLayer;
  pCtx->eSliceType = P_SLICE;
  pCtx->eLayerNalType = NAL_UNIT_CODED_SLICE;
  pCtx->eLayerNalRefIdc = NRI_PRI_HIGH;
  pCtx->iPictureQp = 24;
  pCtx->pSvcParam->sDLayers[0].iFrameNum = 1;
  std::unique_ptr<TagSlice> pSlice(new TagSlice());
  memset(pSlice.get(), 0, sizeof(TagSlice));
  QuelSliceHeaderExtInit(pCtx, pLayer, pSlice.get());
  TagSliceHeader& h = pSlice->sSliceHeaderExt.sSliceHeader;
  h.iFirstMbInSlice = 0;
  h.sRefReordering.SReorderingSyntax[0].uiReorderingOfPicNumsIdc = 3;
  sc.NewAccessUnit();
  SQuelEncoderOutput* pOut = pCtx->pOut;
  ASSERT_EQ(0, QuelLoadNal(pOut, NAL_UNIT_CODED_SLICE, NRI_PRI_HIGH));
  pSlice->pSliceBsWriter = &pOut->sBsWrite;
  QuelSliceHeaderWrite(pCtx, pSlice->pSliceBsWriter, pLayer, pSlice.get(), sc.Strategy());
  pSlice->uiLastMbQp = static_cast<uint8_t>(h.pPps->iPicInitQp + h.iSliceQpDelta);
  TagMV sMv[16];
  int8_t iRef[4] = {0, 0, 0, 0};
  int8_t iNzc[24] = {0};
  for (int i = 0; i < kMbW * kMbH; ++i) {
    const ModelMb& m = vMbs[static_cast<size_t>(i)];
    TagMB sMb;
    memset(&sMb, 0, sizeof(sMb));
    sMb.uiMbType = m.bSkip ? MB_TYPE_SKIP : MB_TYPE_16x16;
    sMb.uiLumaQp = 24;
    sMb.pRefIndex = iRef;
    sMb.pNonZeroCount = iNzc;
    for (auto& v : sMv) {
      v.iMvX = static_cast<int16_t>(m.iMvX);
      v.iMvY = static_cast<int16_t>(m.iMvY);
    }
    sMb.sMv = sMv;
    int iPx = 0, iPy = 0;
    PredictMv(vMbs, i % kMbW, i / kMbW, &iPx, &iPy);
    pSlice->sMbCacheInfo.sMvp[0].iMvX = static_cast<int16_t>(iPx);
    pSlice->sMbCacheInfo.sMvp[0].iMvY = static_cast<int16_t>(iPy);
    ASSERT_EQ(0, QuelSpatialWriteMbSyn(pCtx, pSlice.get(), &sMb)) << "macroblock " << i;
  }
  if (pSlice->iMbSkipRun > 0) QuelCommon::BsWriteUE(pSlice->pSliceBsWriter, static_cast<uint32_t>(pSlice->iMbSkipRun));
  QuelCommon::BsRbspTrailingBits(pSlice->pSliceBsWriter);
  int32_t iSize = 0;
  ASSERT_EQ(0, QuelUnloadNalIntoFrame(pCtx, nullptr, iSize));
  const std::vector<uint8_t> kP = sc.Written();
  vStream.insert(vStream.end(), kP.begin(), kP.end());

  QuelTest::TempDir dir;
  const std::string kPath = dir.File("ip.264");
  ASSERT_TRUE(QuelTest::WriteFile(kPath, vStream.data(), vStream.size()));
  std::string sLog;
  EXPECT_EQ(0, QuelTest::RunCommand("ffmpeg -nostdin -nostats -hide_banner -loglevel error -err_detect explode -xerror -i " +
                                        QuelTest::ShellQuote(kPath) + " -f null - 2>&1",
                                    &sLog))
      << sLog;
  EXPECT_TRUE(sLog.empty()) << sLog;
  std::vector<uint8_t> vRaw;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kPath, &vRaw));
  const size_t kFrame = static_cast<size_t>(kW * kH * 3 / 2);
  ASSERT_EQ(2 * kFrame, vRaw.size());
  const std::vector<uint8_t> kRef(vRaw.begin(), vRaw.begin() + static_cast<long>(kFrame));
  const std::vector<uint8_t> kWant = Compensate(kRef, vMbs);
  const std::vector<uint8_t> kGot(vRaw.begin() + static_cast<long>(kFrame), vRaw.end());
  size_t iDiff = 0;
  while (iDiff < kFrame && kGot[iDiff] == kWant[iDiff]) ++iDiff;
  EXPECT_EQ(kFrame, iDiff) << "ffmpeg's P picture differs from the model at byte " << iDiff;

  std::vector<QuelTest::DecodedFrame> vOurs;
  int iErrors = 0;
  ASSERT_TRUE(QuelTest::DecodeWithZorvan(kPath, &vOurs, &iErrors));
  EXPECT_EQ(0, iErrors);
  ASSERT_EQ(2u, vOurs.size());
  EXPECT_TRUE(vOurs[1].sData == kWant) << "our decoder's P picture differs from the model";
}

}  // namespace
