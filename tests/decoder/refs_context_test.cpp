// Zorvan. Licensed under the BSD 2-Clause licence.
// refs_context_test.cpp: the reference entry points on a decoder context: marking from slice-header
// syntax, list building with modification commands, the recovery picture, frame_num gaps, scale factors
#include <gtest/gtest.h>

#include <stdarg.h>
#include <string.h>

#include <memory>
#include <string>

#include "common/memory_align.h"
#include "decoder/decoder_context.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/mv_pred.h"
#include "decoder/pic_queue.h"

namespace {

using namespace QuelDec;

// Drives the reference entry points on a decoder context assembled by hand around a small picture
// pool, with slice headers filled in directly instead of parsed. A test step calls NewSlice, then
// AddMmco or AddReorder, then DecodeRef or InitRefPicList; the order matters because NewSlice
// clears the header that the other helpers fill. What one picture leaves for the next travels in
// the context's sRefPic and in m_sLast. The log callback here drops its messages, so the error
// cases stay quiet.
void SilentLog(void*, int, const char*, va_list) {}

// The context holds plain pointers to the allocator, SPS, layer and last-picture record, all of
// which belong to the fixture, so they must stay in place while a test runs.
class RefsContext : public testing::Test {
 protected:
  void SetUp() override {
    m_pMa.reset(new QuelCommon::CMemoryAlign(16));
    m_pCtx.reset(new TagQuelDecoderContext());
    m_pLayer.reset(new TagDqLayer());
    // The clearing must come before the pointers are wired up below. The tests also rely on the
    // zeros: error concealment and frame_num gaps are off until a test turns them on.
    memset(m_pCtx.get(), 0, sizeof(TagQuelDecoderContext));
    memset(m_pLayer.get(), 0, sizeof(TagDqLayer));
    memset(&m_sSps, 0, sizeof(m_sSps));
    memset(&m_sLast, 0, sizeof(m_sLast));
    m_sSps.iSpsId = 0;
    m_sSps.iNumRefFrames = 4;
    m_sSps.uiLog2MaxFrameNum = 4;  // MaxFrameNum 16
    m_sSps.iMbWidth = 2;
    m_sSps.iMbHeight = 2;
    m_pCtx->sLogCtx.pLogFunc = SilentLog;
    m_pCtx->pAllocator = m_pMa.get();
    m_pCtx->pSps = &m_sSps;
    m_pCtx->pLastDecodedInfo = &m_sLast;
    m_pCtx->pCurrentLayer = m_pLayer.get();
    // No frame_num (0 to 15 here) equals -1, so the first picture has no predecessor.
    m_sLast.iPrevFrameNum = -1;
    QuelResetRefState(&m_pCtx->sRefPic, false);
    bool bRealloc = false;
    // 2 x 2 macroblocks match the SPS above and give 32x32 luma samples. The allocator must
    // already be set in the context.
    ASSERT_EQ(0, QuelRequestMem(m_pCtx.get(), 2, 2, bRealloc));
  }
  void TearDown() override {
    // The pool goes back through the allocator that supplied it, while that still exists; the
    // usage check then catches any block left behind.
    DestroyPicBuff(m_pCtx.get(), &m_pCtx->pPicBuff, m_pMa.get());
    EXPECT_EQ(0u, m_pMa->QuelGetMemoryUsage());
  }
  TagSliceHeaders& Sh() { return m_pLayer->sLayerInfo.sSliceHeader; }
  // Starts from a cleared header, so commands added for an earlier slice do not carry over.
  void NewSlice(int iSliceType, int iFrameNum, int iPoc, bool bIdr = false) {
    memset(&Sh(), 0, sizeof(TagSliceHeaders));
    Sh().eSliceType = iSliceType;
    Sh().iFrameNum = iFrameNum;
    Sh().iPoc = iPoc;
    Sh().bIdrFlag = bIdr;
    Sh().pSps = &m_sSps;
    // Four active entries cap the list; with fewer references available it stays shorter, as the
    // "0" in FrameNumGapIgnoredWhenNotAllowed shows.
    Sh().uiRefCount[0] = 4;
    Sh().uiRefCount[1] = 4;
  }
  // Decodes and marks a reference picture with the current slice header.
  SPicture* DecodeRef(int iSliceType, int iFrameNum, int iPoc, int32_t* pRet = nullptr) {
    SPicture* pPic = PrefetchPic(m_pCtx->pPicBuff);
    EXPECT_TRUE(pPic != nullptr);
    if (pPic == nullptr)
      return nullptr;
    pPic->iPoc = iPoc;
    // No macroblocks are decoded here, so the picture is declared complete by hand.
    pPic->bComplete = true;
    m_pCtx->pCurPicture = pPic;
    if (iSliceType != I_SLICE) {
      EXPECT_EQ(0, InitRefPicList(m_pCtx.get(), 0, iPoc));
    }
    const int32_t kiRet = QuelMarkAsRef(m_pCtx.get(), pPic);
    // A caller that passes pRet judges the code itself; otherwise a non-zero code fails the test.
    if (pRet != nullptr)
      *pRet = kiRet;
    else
      EXPECT_EQ(0, kiRet);
    m_pCtx->pCurPicture = nullptr;
    // Operation 5 turns the picture's frame_num into 0, so the next picture must see 0 as its
    // predecessor.
    m_sLast.iPrevFrameNum = Sh().sRefMarking.bMmco5 ? 0 : iFrameNum;
    m_sLast.pPreviousDecodedPictureInDpb = pPic;
    return pPic;
  }
  // Operations are stored in call order, which matters: the maximum long-term index has to be set
  // before an operation uses an index.
  void AddMmco(uint32_t uiType, int32_t iPicNumX, uint32_t uiLongTermPicNum, uint32_t uiLongTermFrameIdx,
               int32_t iMaxLongTermFrameIdx) {
    TagRefPicMarking& m = Sh().sRefMarking;
    m.bAdaptiveRefPicMarkingModeFlag = true;
    TagMmcoSyntax& op = m.sMmcoRef[m.iMmcoCount++];
    op.uiMmcoType = uiType;
    op.iPicNumX = iPicNumX;
    op.uiLongTermPicNum = uiLongTermPicNum;
    op.uiLongTermFrameIdx = uiLongTermFrameIdx;
    op.iMaxLongTermFrameIdx = iMaxLongTermFrameIdx;
    // DecodeRef reads this flag to choose the previous frame_num.
    if (uiType == MMCO_RESET)
      m.bMmco5 = true;
  }
  // uiAbsDiff is passed as the full difference: 3 at frame 5 selects frame 2. With uiIdc 2 the
  // long-term number selects the picture instead.
  void AddReorder(int iList, uint16_t uiIdc, uint32_t uiAbsDiff, uint16_t uiLongTermPicNum) {
    TagRefPicListReorderSyntax& r = Sh().pRefPicListReordering;
    r.bRefPicListReorderingFlag[iList] = true;
    const int n = r.uiReorderingCount[iList]++;
    r.sReorderingSyn[iList][n].uiReorderingOfPicNumsIdc = uiIdc;
    r.sReorderingSyn[iList][n].uiAbsDiffPicNumMinus1 = uiAbsDiff;
    r.sReorderingSyn[iList][n].uiLongTermPicNum = uiLongTermPicNum;
  }
  // Gives text such as "L1 2 4 3": long-term pictures by index, short-term ones by frame_num.
  // Entries are dereferenced unchecked, so the list must have no empty slots.
  std::string List(int iList) const {
    std::string s;
    const TagRefPic& r = m_pCtx->sRefPic;
    for (int i = 0; i < r.uiRefListCount[iList]; ++i) {
      const SPicture* p = r.pRefLists[iList][i];
      s += (i ? " " : "") + (p->bIsLongRef ? "L" + std::to_string(p->iLongTermIdx) : std::to_string(p->iFrameNum));
    }
    return s;
  }

  // Declared first and therefore destroyed last, after the context and the layer.
  std::unique_ptr<QuelCommon::CMemoryAlign> m_pMa;
  std::unique_ptr<TagQuelDecoderContext> m_pCtx;
  std::unique_ptr<TagDqLayer> m_pLayer;
  TagSps m_sSps;
  TagLastDecPicInfo m_sLast;
};

TEST_F(RefsContext, MarkingFromSliceHeaderSyntaxAndModifiedList) {
  // Room for five: after frame 4 the store holds 4, 3, 2, 0 and long-term 1.
  m_sSps.iNumRefFrames = 5;
  NewSlice(I_SLICE, 0, 0, true);
  DecodeRef(I_SLICE, 0, 0);
  for (int fn = 1; fn <= 3; ++fn) {
    NewSlice(P_SLICE, fn, 2 * fn);
    DecodeRef(P_SLICE, fn, 2 * fn);
  }
  // Frame 4: operation 4 (max index 1) then 3: picNumX 4 - 3 = 1 -> long-term 1.
  NewSlice(P_SLICE, 4, 8);
  AddMmco(MMCO_SET_MAX_LONG, 0, 0, 0, 1);
  AddMmco(MMCO_SHORT2LONG, 1, 0, 1, 0);
  DecodeRef(P_SLICE, 4, 8);
  EXPECT_TRUE(m_pCtx->bLtrMarkingFeedback);
  // The feedback names the picture that carried the commands, 4, and not frame 1, which became
  // long-term.
  EXPECT_EQ(4, m_pCtx->iLtrMarkedFrameNumFeedback);
  // Frame 5's list: short-term 4 3 2 0, then L1, cut to 4 active entries; the commands
  // move long-term 1 first and then frame 2 (5 - 3).
  NewSlice(P_SLICE, 5, 10);
  AddReorder(0, 2, 0, 1);
  AddReorder(0, 0, 3, 0);
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 10));
  // Frame 0 was last in the initial order and falls beyond the four active entries.
  EXPECT_EQ("L1 2 4 3", List(0));
  // The marked picture keeps a snapshot of the lists it was decoded with.
  SPicture* pPic = DecodeRef(P_SLICE, 5, 10);
  ASSERT_TRUE(pPic != nullptr);
  // DecodeRef builds the list again from the same header, so the snapshot has L1 at entry 0 and
  // frame 2 at entry 1.
  EXPECT_TRUE(pPic->bRefSnapshotLong[0][0]);
  EXPECT_EQ(4, pPic->iRefSnapshotPoc[0][1]);  // frame 2 has POC 4
  EXPECT_EQ(pPic->pRefSnapshot[0][1], m_pCtx->sRefPic.pRefLists[0][1]);
}

TEST_F(RefsContext, ModificationNamingAMissingPictureFails) {
  NewSlice(I_SLICE, 0, 0, true);
  DecodeRef(I_SLICE, 0, 0);
  NewSlice(P_SLICE, 1, 2);
  AddReorder(0, 0, 3, 0);  // 1 - 3 = -2 -> frame 14, not there
  // -2 + 16 = 14 names no stored frame, and the call reports it instead of choosing another.
  EXPECT_EQ(ERR_INFO_REFERENCE_MISSING, InitRefPicList(m_pCtx.get(), 0, 2));
}

TEST_F(RefsContext, Mmco5ZeroesTheCountAndTheFrameNum) {
  NewSlice(I_SLICE, 0, 0, true);
  DecodeRef(I_SLICE, 0, 0);
  NewSlice(P_SLICE, 1, 6);
  AddMmco(MMCO_RESET, 0, 0, 0, 0);
  SPicture* pPic = DecodeRef(P_SLICE, 1, 6);
  ASSERT_TRUE(pPic != nullptr);
  // The POC was 6 before marking; the reset rebases it to 0 along with the frame_num.
  EXPECT_EQ(0, pPic->iPoc);
  EXPECT_EQ(0, pPic->iFrameNum);
  EXPECT_TRUE(m_sLast.bLastHasMmco5);
  // Frame 0 is gone and the reset picture is the one reference left.
  EXPECT_EQ(1, m_pCtx->sRefPic.uiShortTermCount);
}

TEST_F(RefsContext, LostIdrWithConcealmentMakesAGrayReference) {
  // With method 2 the missing reference becomes a gray picture; the next test uses 5, which
  // copies.
  m_pCtx->iErrorConMethod = 2;
  NewSlice(P_SLICE, 1, 2);
  // The current picture is taken from the pool first, so the recovery picture has to be a
  // different one.
  SPicture* pCur = PrefetchPic(m_pCtx->pPicBuff);
  m_pCtx->pCurPicture = pCur;
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 2));
  ASSERT_EQ(1, m_pCtx->sRefPic.uiRefListCount[0]);
  const SPicture* kpRec = m_pCtx->sRefPic.pRefLists[0][0];
  ASSERT_TRUE(kpRec != pCur);
  EXPECT_FALSE(kpRec->bComplete);
  EXPECT_EQ(0, kpRec->iFrameNum);
  EXPECT_EQ(0, kpRec->iPoc);
  EXPECT_NE(0, m_pCtx->iDecodeState & DS_DATA_CONCEALED);
  // Covers the whole 32x32 luma plane, row by row through the stride.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(128, kpRec->pData[0][y * kpRec->iStrides[0] + x]);
}

TEST_F(RefsContext, LostIdrWithCopyConcealmentCopiesThePreviousPicture) {
  m_pCtx->iErrorConMethod = 5;
  SPicture* pPrev = PrefetchPic(m_pCtx->pPicBuff);  // shown earlier, no longer a reference
  memset(pPrev->pData[0], 77, 16);
  m_sLast.pPreviousDecodedPictureInDpb = pPrev;
  NewSlice(P_SLICE, 1, 2);
  m_pCtx->pCurPicture = PrefetchPic(m_pCtx->pPicBuff);
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 2));
  const SPicture* kpRec = m_pCtx->sRefPic.pRefLists[0][0];
  ASSERT_TRUE(kpRec != nullptr);
  // Sample 15 is the last of the 16 bytes set to 77 above.
  EXPECT_EQ(77, kpRec->pData[0][15]);
}

TEST_F(RefsContext, LostIdrWithoutConcealmentReportsTheMissingList) {
  // iErrorConMethod is still 0 from SetUp, so no picture is made up and the store stays empty.
  NewSlice(P_SLICE, 1, 2);
  m_pCtx->pCurPicture = PrefetchPic(m_pCtx->pPicBuff);
  EXPECT_NE(0, InitRefPicList(m_pCtx.get(), 0, 2));
  EXPECT_EQ(0, m_pCtx->sRefPic.uiShortTermCount);
  EXPECT_EQ(0, m_pCtx->iDecodeState & DS_DATA_CONCEALED);
}

TEST_F(RefsContext, FrameNumGapFillsTheListWhenAllowed) {
  m_sSps.bGapsInFrameNumValueAllowedFlag = true;
  m_sSps.iNumRefFrames = 3;
  NewSlice(I_SLICE, 0, 0, true);
  DecodeRef(I_SLICE, 0, 0);
  NewSlice(P_SLICE, 1, 2);
  DecodeRef(P_SLICE, 1, 2);
  // Frame 4 after 1: "non-existing" 2 and 3 enter; 0 leaves through the window.
  NewSlice(P_SLICE, 4, 8);
  AddReorder(0, 0, 3, 0);  // 4 - 3 = 1: the real frame first
  m_pCtx->pCurPicture = PrefetchPic(m_pCtx->pPicBuff);
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 8));
  // The store is 3 2 1 after the gap is filled; the command then moves frame 1 to the front.
  EXPECT_EQ("1 3 2", List(0));
  EXPECT_TRUE(m_pCtx->sRefPic.pRefLists[0][1]->bNonExisting);
  // A second slice of the same picture does not insert the frames again.
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 8));
  EXPECT_EQ(3, m_pCtx->sRefPic.uiShortTermCount);
  // Without the command the list starts with a non-existing frame: the loss is reported.
  memset(&Sh().pRefPicListReordering, 0, sizeof(Sh().pRefPicListReordering));
  EXPECT_EQ(ERR_INFO_REFERENCE_MISSING, InitRefPicList(m_pCtx.get(), 0, 8));
  // The list is readable despite the error: it holds the initial order without the move.
  EXPECT_EQ("3 2 1", List(0));
}

TEST_F(RefsContext, FrameNumGapIgnoredWhenNotAllowed) {
  NewSlice(I_SLICE, 0, 0, true);
  DecodeRef(I_SLICE, 0, 0);
  NewSlice(P_SLICE, 3, 6);
  m_pCtx->pCurPicture = PrefetchPic(m_pCtx->pPicBuff);
  // Frames 1 and 2 are missing, but the SPS flag is 0, so none are inserted and the list holds the
  // one real reference.
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 6));
  EXPECT_EQ("0", List(0));
}

TEST_F(RefsContext, TemporalScaleFactorsFromTheLists) {
  NewSlice(I_SLICE, 0, 0, true);
  DecodeRef(I_SLICE, 0, 0);
  NewSlice(P_SLICE, 1, 8);
  DecodeRef(P_SLICE, 1, 8);
  // B at POC 4: list 0 = 0 (POC 0), 1 (POC 8); list 1 = 1 (POC 8), 0.
  NewSlice(B_SLICE, 2, 4);
  Sh().uiRefCount[0] = 2;
  Sh().uiRefCount[1] = 2;
  m_pCtx->pCurPicture = PrefetchPic(m_pCtx->pPicBuff);
  ASSERT_EQ(0, InitRefPicList(m_pCtx.get(), 0, 4));
  // For POC 0: tx = (16384 + 4) / 8 = 2048, and (4 * 2048 + 32) >> 6 = 128.
  ComputeColocatedTemporalScaling(m_pCtx.get());
  // POC 0: tb 4, td 8 -> 128; POC 8: td 0 -> 256.
  EXPECT_EQ(128, m_pCtx->sRefPic.iTemporalScale[0]);
  EXPECT_EQ(256, m_pCtx->sRefPic.iTemporalScale[1]);
  // Spatial direct leaves the neutral factors.
  Sh().bDirectSpatialMvPredFlag = true;
  ComputeColocatedTemporalScaling(m_pCtx.get());
  // The entry held 128 a moment ago, so this shows that the factor is rewritten and not left over.
  EXPECT_EQ(256, m_pCtx->sRefPic.iTemporalScale[0]);
}

}  // namespace
