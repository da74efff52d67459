// Zorvan. Licensed under the BSD 2-Clause licence.
// refs_pool_test.cpp: picture layout, taking free pictures, pool resizing under pictures waiting for output
#include <gtest/gtest.h>

#include <stdarg.h>
#include <string.h>

#include <memory>

#include "common/memory_align.h"
#include "decoder/decoder_context.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/pic_queue.h"

namespace {

using namespace QuelDec;

void SilentLog(void*, int, const char*, va_list) {}

TEST(RefsPool, PictureLayoutFollowsTheBorderRules) {
  QuelCommon::CMemoryAlign sMa(16);
  // 176 x 144: stride (176 + 95) & ~31 = 256, luma rows 224, chroma stride 128, chroma rows 7 x 16 = 112.
  SPicture* pPic = AllocPictureCore(&sMa, 176, 144, false, 0);
  ASSERT_TRUE(pPic != nullptr);
  EXPECT_EQ(256, pPic->iStrides[0]);
  EXPECT_EQ(128, pPic->iStrides[1]);
  EXPECT_EQ(128, pPic->iStrides[2]);
  EXPECT_EQ(32 * 256 + 32, pPic->pData[0] - pPic->pBuffer[0]);
  EXPECT_EQ(256 * 224, pPic->pBuffer[1] - pPic->pBuffer[0]);
  EXPECT_EQ(128 * 112, pPic->pBuffer[2] - pPic->pBuffer[1]);
  EXPECT_EQ(16 * 128 + 16, pPic->pData[1] - pPic->pBuffer[1]);
  EXPECT_EQ(11 * 9, pPic->iMbNum);
  EXPECT_EQ(128, pPic->pBuffer[0][0]);
  EXPECT_EQ(128, pPic->pBuffer[2][128 * 112 - 1]);
  EXPECT_EQ(-1, pPic->iFrameNum);
  EXPECT_EQ(-1, pPic->iLongTermIdx);
  FreePicture(pPic, &sMa);
  // 16 x 16: stride 96, 96 rows.
  pPic = AllocPictureCore(&sMa, 16, 16, false, 0);
  ASSERT_TRUE(pPic != nullptr);
  EXPECT_EQ(96, pPic->iStrides[0]);
  EXPECT_EQ(96 * 96, pPic->pBuffer[1] - pPic->pBuffer[0]);
  FreePicture(pPic, &sMa);
  // Parse-only pictures carry no samples but keep their strides.
  pPic = AllocPictureCore(&sMa, 32, 32, true, 0);
  ASSERT_TRUE(pPic != nullptr);
  EXPECT_TRUE(pPic->pBuffer[0] == nullptr);
  EXPECT_EQ(96, pPic->iStrides[0]);  // (32 + 95) & ~31
  FreePicture(pPic, &sMa);
  EXPECT_EQ(0u, sMa.QuelGetMemoryUsage());
  // Sizes that are not whole macroblocks or too large are refused.
  EXPECT_TRUE(AllocPictureCore(&sMa, 20, 16, false, 0) == nullptr);
  EXPECT_TRUE(AllocPictureCore(&sMa, 16 * 36864, 16 * 36864, false, 0) == nullptr);
}

TEST(RefsPool, PrefetchSkipsReferencesAndHeldPicturesAndGrows) {
  QuelCommon::CMemoryAlign sMa(16);
  TagPicBuff* pPool = CreatePicBuffCore(&sMa, 3, 16, 16, false, 0);
  ASSERT_TRUE(pPool != nullptr);
  SPicture* p0 = PrefetchPic(pPool);
  ASSERT_TRUE(p0 == pPool->ppPictures[0]);
  p0->bUsedAsRef = true;
  SPicture* p1 = PrefetchPic(pPool);
  EXPECT_TRUE(p1 == pPool->ppPictures[1]);
  QuelHoldPicture(p1);  // waits in the reorder list
  SPicture* p2 = PrefetchPic(pPool);
  EXPECT_TRUE(p2 == pPool->ppPictures[2]);
  EXPECT_EQ(2, p2->iPicBufIndex);
  // p2 not yet marked: the search starts after it and comes round to it again.
  EXPECT_TRUE(PrefetchPic(pPool) == p2);
  p2->bUsedAsRef = true;
  // Everything busy: the pool grows by one picture.
  SPicture* p3 = PrefetchPic(pPool);
  ASSERT_TRUE(p3 != nullptr);
  EXPECT_EQ(4, pPool->iCapacity);
  EXPECT_EQ(3, p3->iPicBufIndex);
  EXPECT_TRUE(pPool->ppPictures[0] == p0);  // existing pictures stay where they were
  // Releasing p1 makes it free again.
  p3->bUsedAsRef = true;
  QuelReleasePicture(p1);
  EXPECT_TRUE(PrefetchPic(pPool) == p1);
  // The growth stops at the limit.
  pPool->iMaxCapacity = pPool->iCapacity;
  p1->bUsedAsRef = true;
  EXPECT_TRUE(PrefetchPic(pPool) == nullptr);
  DestroyPicBuffCore(&pPool, &sMa, nullptr);
  EXPECT_TRUE(pPool == nullptr);
  EXPECT_EQ(0u, sMa.QuelGetMemoryUsage());
}

TEST(RefsPool, ReleaseRunsTheDeferredUnreference) {
  QuelCommon::CMemoryAlign sMa(16);
  SPicture* pPic = AllocPictureCore(&sMa, 16, 16, false, 0);
  ASSERT_TRUE(pPic != nullptr);
  pPic->bUsedAsRef = true;
  pPic->iFrameNum = 3;
  QuelHoldPicture(pPic);
  QuelHoldPicture(pPic);
  SetUnRef(pPic);
  EXPECT_FALSE(pPic->bUsedAsRef);
  EXPECT_EQ(3, pPic->iFrameNum);
  QuelReleasePicture(pPic);
  EXPECT_EQ(3, pPic->iFrameNum);  // one hold left
  QuelReleasePicture(pPic);
  EXPECT_EQ(-1, pPic->iFrameNum);
  EXPECT_EQ(0, pPic->iUseCount);
  QuelReleasePicture(pPic);  // no hold: nothing happens
  EXPECT_EQ(0, pPic->iUseCount);
  FreePicture(pPic, &sMa);
}

// A decoder context with just what the pool entry points read.
class PoolContext : public testing::Test {
 protected:
  void SetUp() override {
    m_pMa.reset(new QuelCommon::CMemoryAlign(16));
    memset(&m_sCtx, 0, sizeof(m_sCtx));
    memset(&m_sSps, 0, sizeof(m_sSps));
    memset(&m_sLast, 0, sizeof(m_sLast));
    m_sCtx.sLogCtx.pLogFunc = SilentLog;
    m_sCtx.pAllocator = m_pMa.get();
    m_sCtx.pSps = &m_sSps;
    m_sCtx.pLastDecodedInfo = &m_sLast;
    QuelResetRefState(&m_sCtx.sRefPic, false);
  }
  void TearDown() override {
    DestroyPicBuff(&m_sCtx, &m_sCtx.pPicBuff, m_pMa.get());
    EXPECT_EQ(0u, m_pMa->QuelGetMemoryUsage());  // nothing leaked, retired pictures included
  }
  int32_t Request(int iMbW, int iMbH, int iRefs, bool* pRealloc = nullptr) {
    m_sSps.iNumRefFrames = iRefs;
    bool bRealloc = false;
    const int32_t kiRet = QuelRequestMem(&m_sCtx, iMbW, iMbH, bRealloc);
    if (pRealloc != nullptr)
      *pRealloc = bRealloc;
    return kiRet;
  }
  std::unique_ptr<QuelCommon::CMemoryAlign> m_pMa;
  TagQuelDecoderContext m_sCtx;
  TagSps m_sSps;
  TagLastDecPicInfo m_sLast;
};

TEST_F(PoolContext, SizeFollowsTheReferenceCount) {
  bool bRealloc = false;
  ASSERT_EQ(0, Request(2, 2, 1, &bRealloc));
  EXPECT_TRUE(bRealloc);
  EXPECT_EQ(3, m_sCtx.pPicBuff->iCapacity);  // max_num_ref_frames 1 -> 3 pictures
  ASSERT_EQ(0, Request(2, 2, 1, &bRealloc));
  EXPECT_FALSE(bRealloc);  // same size and count: nothing happens
  ASSERT_EQ(0, Request(2, 2, 4, &bRealloc));
  EXPECT_TRUE(bRealloc);
  EXPECT_EQ(6, m_sCtx.pPicBuff->iCapacity);
  ASSERT_EQ(0, Request(2, 2, 0));
  EXPECT_EQ(2, m_sCtx.pPicBuff->iCapacity);  // never fewer than 2
  EXPECT_EQ(18, QuelPicBuffSize(-1));
}

TEST_F(PoolContext, ResolutionChangeKeepsPicturesWaitingForOutput) {
  ASSERT_EQ(0, Request(2, 2, 2));
  SPicture* pShown = PrefetchPic(m_sCtx.pPicBuff);
  ASSERT_TRUE(pShown != nullptr);
  memset(pShown->pData[0], 77, 32);
  pShown->bUsedAsRef = true;
  m_sCtx.sRefPic.pShortTermList[0] = pShown;
  m_sCtx.sRefPic.uiShortTermCount = 1;
  QuelHoldPicture(pShown);  // the reorder list still has to hand it out
  ASSERT_EQ(0, Request(4, 3, 2));
  EXPECT_EQ(64, m_sCtx.pPicBuff->iPicWidth);
  EXPECT_EQ(0, m_sCtx.sRefPic.uiShortTermCount);  // references reset for the new sequence
  // The old picture is still alive with its samples and its hold.
  EXPECT_EQ(77, pShown->pData[0][31]);
  EXPECT_EQ(1, pShown->iUseCount);
  EXPECT_TRUE(pShown->bRetired);
  EXPECT_EQ(1, m_sCtx.pPicBuff->iRetiredCount);
  for (int i = 0; i < m_sCtx.pPicBuff->iCapacity; ++i)
    EXPECT_TRUE(m_sCtx.pPicBuff->ppPictures[i] != pShown);
  // Its release comes with the output that hands its planes to the caller: the planes stay
  // valid through that call and the next picture, and the picture is freed after that.
  QuelReleasePicture(pShown);
  QuelSweepRetiredPictures(m_sCtx.pPicBuff, m_pMa.get());  // what the output stage does at release
  EXPECT_EQ(77, pShown->pData[0][31]);
  ASSERT_TRUE(PrefetchPic(m_sCtx.pPicBuff) != nullptr);
  EXPECT_EQ(1, m_sCtx.pPicBuff->iRetiredCount);
  EXPECT_EQ(77, pShown->pData[0][31]);
  ASSERT_TRUE(PrefetchPic(m_sCtx.pPicBuff) != nullptr);
  EXPECT_EQ(0, m_sCtx.pPicBuff->iRetiredCount);
}

TEST_F(PoolContext, ShrinkAndGrowKeepHeldPictures) {
  ASSERT_EQ(0, Request(2, 2, 4));  // 6 pictures
  SPicture* pHeld[6];
  for (int i = 0; i < 6; ++i) {
    pHeld[i] = m_sCtx.pPicBuff->ppPictures[i];
    QuelHoldPicture(pHeld[i]);
  }
  ASSERT_EQ(0, Request(2, 2, 1));  // 3 pictures: three stay, three are retired, none freed
  EXPECT_EQ(3, m_sCtx.pPicBuff->iCapacity);
  EXPECT_EQ(3, m_sCtx.pPicBuff->iRetiredCount);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(1, pHeld[i]->iUseCount) << i;
  ASSERT_EQ(0, Request(2, 2, 3));  // grow to 5: holds survive
  EXPECT_EQ(5, m_sCtx.pPicBuff->iCapacity);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(1, pHeld[i]->iUseCount) << i;
  // Only the two new pictures are free.
  int iFree = 0;
  for (int i = 0; i < m_sCtx.pPicBuff->iCapacity; ++i)
    iFree += m_sCtx.pPicBuff->ppPictures[i]->iUseCount == 0 ? 1 : 0;
  EXPECT_EQ(2, iFree);
  for (int i = 0; i < 6; ++i)
    QuelReleasePicture(pHeld[i]);
}

}  // namespace
