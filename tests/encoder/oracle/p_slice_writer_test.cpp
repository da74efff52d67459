// Zorvan. Licensed under the BSD 2-Clause licence.
// p_slice_writer_test.cpp: a P slice written with the encoder's slice-header and CAVLC macroblock writers
// (P 16x16, 16x8, 8x16 and 8x8 macroblocks with every sub-partition, motion-vector differences, runs of skipped
// macroblocks, luma residual with changing QP) after an IDR picture of the public encoder, decoded by ffmpeg and by our
// decoder to the motion-compensated picture of an independent model
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

const int kW = 96, kH = 64, kMbW = kW / 16, kMbH = kH / 16, kBw = kW / 4, kBh = kH / 4;

// One partition: position and size in 4x4 blocks within the macroblock, and its vector (quarter
// samples, multiples of 8 so that chroma moves by whole samples too).
struct Part {
  int iX, iY, iW, iH;
  int iMvX, iMvY;
};

struct ModelMb {
  uint32_t uiType = MB_TYPE_16x16;
  uint8_t uiSub[4] = {SUB_MB_TYPE_8x8, SUB_MB_TYPE_8x8, SUB_MB_TYPE_8x8, SUB_MB_TYPE_8x8};
  std::vector<Part> vParts;  // in decoding order (skip: filled by the model)
  uint8_t uiCbp = 0;         // luma quadrants with residual
  int iQp = 24;
  int iDc[16] = {};  // DC level of each 4x4 block, quadrant order
};

// Position of 4x4 block k (8x8-quadrant order) inside its macroblock, in blocks.
inline int BlockX(int k) {
  return (k & 1) + ((k >> 2) & 1) * 2;
}
inline int BlockY(int k) {
  return ((k >> 1) & 1) + (k >> 3) * 2;
}

// The motion field as decoded so far, in 4x4 blocks: a block is available once decoded.
struct Field {
  int iMvX[kBh][kBw] = {};
  int iMvY[kBh][kBw] = {};
  bool bDone[kBh][kBw] = {};
  bool Avail(int x, int y) const { return x >= 0 && y >= 0 && x < kBw && y < kBh && bDone[y][x]; }
};

// 8.4.1.3 with every reference index 0, on the decoded field: A left of the partition, B above it,
// C above its right end (D above its left end when C is missing); the directional rules of 16x8 and
// 8x16; otherwise the median, where B = C = A when only A is there, a lone available neighbour wins,
// and a missing one counts as vector 0.
void PredictMv(const Field& f, int bx, int by, int w, uint32_t uiType, int iPart, int* pX, int* pY) {
  struct N {
    bool bAvail;
    int iX, iY;
  };
  auto At = [&](int x, int y) { return f.Avail(x, y) ? N{true, f.iMvX[y][x], f.iMvY[y][x]} : N{false, 0, 0}; };
  N a = At(bx - 1, by), b = At(bx, by - 1), c = At(bx + w, by - 1);
  if (!c.bAvail) c = At(bx - 1, by - 1);
  const N* kpDir = nullptr;
  if (uiType == MB_TYPE_16x8) kpDir = iPart == 0 ? &b : &a;
  if (uiType == MB_TYPE_8x16) kpDir = iPart == 0 ? &a : &c;
  if (kpDir && kpDir->bAvail) {
    *pX = kpDir->iX;
    *pY = kpDir->iY;
    return;
  }
  if (!b.bAvail && !c.bAvail && a.bAvail) b = c = a;
  if (a.bAvail + b.bAvail + c.bAvail == 1) {
    const N& s = a.bAvail ? a : (b.bAvail ? b : c);
    *pX = s.iX;
    *pY = s.iY;
    return;
  }
  auto Median = [](int p, int q, int r) {
    return p + q + r - std::min(p, std::min(q, r)) - std::max(p, std::max(q, r));
  };
  *pX = Median(a.iX, b.iX, c.iX);
  *pY = Median(a.iY, b.iY, c.iY);
}

// 8.4.1.1: P_Skip takes vector 0 at the picture's top or left edge and when A or B stands still,
// else the 16x16 prediction.
void SkipMv(const Field& f, int bx, int by, int* pX, int* pY) {
  *pX = *pY = 0;
  if (!f.Avail(bx - 1, by) || !f.Avail(bx, by - 1)) return;
  if ((f.iMvX[by][bx - 1] == 0 && f.iMvY[by][bx - 1] == 0) || (f.iMvX[by - 1][bx] == 0 && f.iMvY[by - 1][bx] == 0))
    return;
  PredictMv(f, bx, by, 4, MB_TYPE_16x16, 0, pX, pY);
}

void Store(Field* pF, int bx, int by, const Part& p) {
  for (int y = 0; y < p.iH; ++y)
    for (int x = 0; x < p.iW; ++x) {
      pF->iMvX[by + p.iY + y][bx + p.iX + x] = p.iMvX;
      pF->iMvY[by + p.iY + y][bx + p.iX + x] = p.iMvY;
      pF->bDone[by + p.iY + y][bx + p.iX + x] = true;
    }
}

// The P picture: every 4x4 block (and its 2x2 chroma blocks) copies the reference displaced by its
// whole-sample vector, with the reference's edges repeated outside the picture.
std::vector<uint8_t> Compensate(const std::vector<uint8_t>& kRef, const Field& kF) {
  std::vector<uint8_t> out(kRef.size());
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH, iBlock = p ? 2 : 4;
    const size_t iBase = p == 0 ? 0 : (p == 1 ? static_cast<size_t>(kW * kH) : static_cast<size_t>(kW * kH * 5 / 4));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int bx = x / iBlock, by = y / iBlock;
        const int dx = kF.iMvX[by][bx] / (p ? 8 : 4), dy = kF.iMvY[by][bx] / (p ? 8 : 4);
        const int sx = std::min(std::max(x + dx, 0), w - 1), sy = std::min(std::max(y + dy, 0), h - 1);
        out[iBase + static_cast<size_t>(y) * w + x] = kRef[iBase + static_cast<size_t>(sy) * w + sx];
      }
  }
  return out;
}

// Adds the residual of the DC-only blocks (8.5.12, flat scaling, qP >= 24): the DC level c scales to
// d = c x 16 x normAdjust(qP % 6, 0, 0) << (qP / 6 - 4), and the inverse transform of a lone DC
// gives (d + 32) >> 6 at all 16 samples.
void AddResidual(std::vector<uint8_t>* pPic, const std::vector<ModelMb>& kMbs) {
  static const int kNormAdjustDc[6] = {10, 11, 13, 14, 16, 18};
  for (int i = 0; i < kMbW * kMbH; ++i) {
    const ModelMb& m = kMbs[static_cast<size_t>(i)];
    if (m.uiType == MB_TYPE_SKIP) continue;
    for (int k = 0; k < 16; ++k) {
      if (!(m.uiCbp & (1 << (k >> 2))) || m.iDc[k] == 0) continue;
      const int d = m.iDc[k] * 16 * kNormAdjustDc[m.iQp % 6] * (1 << (m.iQp / 6 - 4));
      const int r = (d + 32) >> 6;
      const int x0 = (i % kMbW) * 16 + BlockX(k) * 4, y0 = (i / kMbW) * 16 + BlockY(k) * 4;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          uint8_t& v = (*pPic)[static_cast<size_t>(y0 + y) * kW + x0 + x];
          v = static_cast<uint8_t>(std::min(std::max(v + r, 0), 255));
        }
    }
  }
}

// The partitions of a macroblock type in decoding order (sub-macroblock partitions quadrant by
// quadrant), with vectors taken in turn from the list.
std::vector<Part> Partitions(const ModelMb& m, int* pNext) {
  static const int kVec[11][2] = {{8, 0},  {-8, 8}, {0, -8},  {8, 8},   {-8, -8}, {16, 0},
                                  {0, 16}, {0, 0},  {-16, 8}, {24, -8}, {8, -16}};
  auto V = [&](int x, int y, int w, int h) {
    const int k = (*pNext)++ % 11;
    return Part{x, y, w, h, kVec[k][0], kVec[k][1]};
  };
  std::vector<Part> v;
  switch (m.uiType) {
    case MB_TYPE_16x16:
      v.push_back(V(0, 0, 4, 4));
      break;
    case MB_TYPE_16x8:
      v.push_back(V(0, 0, 4, 2));
      v.push_back(V(0, 2, 4, 2));
      break;
    case MB_TYPE_8x16:
      v.push_back(V(0, 0, 2, 4));
      v.push_back(V(2, 0, 2, 4));
      break;
    case MB_TYPE_8x8:
      for (int q = 0; q < 4; ++q) {
        const int x = (q & 1) * 2, y = (q >> 1) * 2;
        switch (m.uiSub[q]) {
          case SUB_MB_TYPE_8x8:
            v.push_back(V(x, y, 2, 2));
            break;
          case SUB_MB_TYPE_8x4:
            v.push_back(V(x, y, 2, 1));
            v.push_back(V(x, y + 1, 2, 1));
            break;
          case SUB_MB_TYPE_4x8:
            v.push_back(V(x, y, 1, 2));
            v.push_back(V(x + 1, y, 1, 2));
            break;
          default:
            for (int k = 0; k < 4; ++k) v.push_back(V(x + (k & 1), y + (k >> 1), 1, 1));
            break;
        }
      }
      break;
    default:
      break;
  }
  return v;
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
    for (int x = 0; x < kW; ++x)
      vPic[static_cast<size_t>(y * kW + x)] = static_cast<uint8_t>((x * 7 + y * 3 + (x * y) % 13) & 0xFF);
  for (size_t i = static_cast<size_t>(kW * kH); i < vPic.size(); ++i)
    vPic[i] = static_cast<uint8_t>(60 + (i * 5) % 120);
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

  // The macroblocks of the P picture: every kind of partition and sub-partition, and skipped
  // macroblocks (alone and in runs) between them.
  const uint32_t kTypes[7] = {MB_TYPE_16x16, MB_TYPE_SKIP, MB_TYPE_8x8, MB_TYPE_16x8,
                              MB_TYPE_8x16,  MB_TYPE_8x8,  MB_TYPE_SKIP};
  const uint8_t kSubs[3][4] = {{SUB_MB_TYPE_8x8, SUB_MB_TYPE_8x4, SUB_MB_TYPE_4x8, SUB_MB_TYPE_4x4},
                               {SUB_MB_TYPE_4x4, SUB_MB_TYPE_4x8, SUB_MB_TYPE_8x4, SUB_MB_TYPE_8x8},
                               {SUB_MB_TYPE_8x4, SUB_MB_TYPE_8x4, SUB_MB_TYPE_4x4, SUB_MB_TYPE_4x8}};
  std::vector<ModelMb> vMbs(static_cast<size_t>(kMbW * kMbH));
  int iNextVector = 0, iSubMbs = 0;
  for (int i = 0; i < kMbW * kMbH; ++i) {
    ModelMb& m = vMbs[static_cast<size_t>(i)];
    m.uiType = kTypes[(i * 3) % 7];
    if (i == 13 || i == 14) m.uiType = MB_TYPE_SKIP;
    if (m.uiType == MB_TYPE_8x8) memcpy(m.uiSub, kSubs[iSubMbs++ % 3], 4);
    m.vParts = Partitions(m, &iNextVector);
    // Residual in some quadrants at QP 24 or 30 (so that mb_qp_delta changes), DC levels -2..2.
    m.uiCbp = static_cast<uint8_t>((i * 7) & 15);
    m.iQp = i % 2 ? 30 : 24;
    for (int k = 0; k < 16; ++k) m.iDc[k] = ((k + i) % 5) - 2;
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
  Field sField;
  int8_t iRef[4] = {0, 0, 0, 0};
  int8_t iNzc[24] = {0};
  std::vector<int16_t> vLevels(408, 0);
  pSlice->sMbCacheInfo.pDct = vLevels.data();
  int iCount[kBh][kBw] = {};  // coefficients of each decoded 4x4 block (the decoder's nC source)
  for (int i = 0; i < kMbW * kMbH; ++i) {
    const ModelMb& m = vMbs[static_cast<size_t>(i)];
    const int bx = (i % kMbW) * 4, by = (i / kMbW) * 4;
    TagMB sMb;
    memset(&sMb, 0, sizeof(sMb));
    TagMV sMv[16];
    memset(sMv, 0, sizeof(sMv));
    memset(pSlice->sMbCacheInfo.sMvp, 0, sizeof(pSlice->sMbCacheInfo.sMvp));
    sMb.uiMbType = m.uiType;
    memcpy(sMb.uiSubMbType, m.uiSub, 4);
    sMb.uiLumaQp = static_cast<uint8_t>(m.iQp);
    std::fill(vLevels.begin(), vLevels.end(), 0);
    int8_t* pCache = pSlice->sMbCacheInfo.iNonZeroCoeffCount;
    memset(pCache, -1, 48);
    if (m.uiType != MB_TYPE_SKIP) {
      sMb.uiCbp = m.uiCbp;
      for (int k = 0; k < 16; ++k) {
        const bool bCoded = (m.uiCbp & (1 << (k >> 2))) && m.iDc[k] != 0;
        vLevels[static_cast<size_t>(16 * k)] = static_cast<int16_t>(bCoded ? m.iDc[k] : 0);
        iCount[by + BlockY(k)][bx + BlockX(k)] = bCoded ? 1 : 0;
        pCache[9 + 8 * BlockY(k) + BlockX(k)] = static_cast<int8_t>(bCoded ? 1 : 0);
      }
    } else {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) iCount[by + y][bx + x] = 0;
    }
    // The neighbours' counts: the left macroblock's right column and the upper one's bottom row.
    for (int y = 0; y < 4; ++y) pCache[8 + 8 * y] = static_cast<int8_t>(bx > 0 ? iCount[by + y][bx - 1] : -1);
    for (int x = 0; x < 4; ++x) pCache[1 + x] = static_cast<int8_t>(by > 0 ? iCount[by - 1][bx + x] : -1);
    sMb.pRefIndex = iRef;
    sMb.pNonZeroCount = iNzc;
    sMb.sMv = sMv;
    if (m.uiType == MB_TYPE_SKIP) {
      int iX = 0, iY = 0;
      SkipMv(sField, bx, by, &iX, &iY);
      Store(&sField, bx, by, Part{0, 0, 4, 4, iX, iY});
    } else {
      for (size_t k = 0; k < m.vParts.size(); ++k) {
        const Part& p = m.vParts[k];
        int iX = 0, iY = 0;
        PredictMv(sField, bx + p.iX, by + p.iY, p.iW, m.uiType, static_cast<int>(k), &iX, &iY);
        // The writer's prediction entries: 0 (and 1) for the macroblock partitions, the raster index
        // of the top-left 4x4 block for sub-macroblock partitions.
        const int iEntry = m.uiType == MB_TYPE_8x8 ? p.iY * 4 + p.iX : static_cast<int>(k);
        pSlice->sMbCacheInfo.sMvp[iEntry].iMvX = static_cast<int16_t>(iX);
        pSlice->sMbCacheInfo.sMvp[iEntry].iMvY = static_cast<int16_t>(iY);
        for (int y = 0; y < p.iH; ++y)
          for (int x = 0; x < p.iW; ++x) {
            sMv[(p.iY + y) * 4 + p.iX + x].iMvX = static_cast<int16_t>(p.iMvX);
            sMv[(p.iY + y) * 4 + p.iX + x].iMvY = static_cast<int16_t>(p.iMvY);
          }
        Store(&sField, bx, by, p);
      }
    }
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
  EXPECT_EQ(
      0, QuelTest::RunCommand("ffmpeg -nostdin -nostats -hide_banner -loglevel error -err_detect explode -xerror -i " +
                                  QuelTest::ShellQuote(kPath) + " -f null - 2>&1",
                              &sLog))
      << sLog;
  EXPECT_TRUE(sLog.empty()) << sLog;
  std::vector<uint8_t> vRaw;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kPath, &vRaw));
  const size_t kFrame = static_cast<size_t>(kW * kH * 3 / 2);
  ASSERT_EQ(2 * kFrame, vRaw.size());
  const std::vector<uint8_t> kRef(vRaw.begin(), vRaw.begin() + static_cast<long>(kFrame));
  std::vector<uint8_t> kWant = Compensate(kRef, sField);
  AddResidual(&kWant, vMbs);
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
