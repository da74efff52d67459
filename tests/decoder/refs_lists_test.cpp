// Zorvan. Licensed under the BSD 2-Clause licence.
// refs_lists_test.cpp: reference marking (sliding window, MMCO 1-6), list initialisation, modification, gaps
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "decoder/manage_dec_ref.h"

namespace {

using namespace QuelDec;

// A small decoded-picture store: pictures are identified in the checks by frame_num
// (short-term), "L<idx>" (long-term) or their POC, all worked out by hand from the
// H.264 rules in each test.
class RefsFixture : public testing::Test {
 protected:
  // Pictures start with -1 in both number fields, the state in which marking also leaves a
  // frame_num once a picture is released.
  void SetUp() override {
    memset(m_sPics, 0, sizeof(m_sPics));
    for (int i = 0; i < kPics; ++i) {
      m_sPics[i].iFrameNum = -1;
      m_sPics[i].iLongTermIdx = -1;
    }
    memset(&m_sRef, 0, sizeof(m_sRef));
    QuelResetRefState(&m_sRef, false);
  }

  // Reads m_iMaxRefs and m_bConcealment at the time of the call, so a test can change them between
  // pictures. Adaptive marking stays off, which selects the sliding window.
  TagRefMarkParam Param(int iFrameNum, bool bIdr = false) {
    TagRefMarkParam s = {};
    s.bIdr = bIdr;
    s.iMaxNumRefFrames = m_iMaxRefs;
    s.iFrameNum = iFrameNum;
    s.iLog2MaxFrameNum = 4;  // MaxFrameNum 16
    s.bConcealment = m_bConcealment;
    return s;
  }

  // Decodes a reference picture with the sliding window (or IDR).
  SPicture* Mark(int iFrameNum, int iPoc, bool bIdr = false, int32_t* pRet = nullptr) {
    // Each call takes a fresh picture and slots are not reused, so m_sPics[n] is the n-th picture
    // of the test, counting from 0.
    SPicture* pPic = &m_sPics[m_iNext++];
    pPic->iPoc = iPoc;
    const int32_t kiRet = QuelMarkPictureCore(&m_sRef, pPic, Param(iFrameNum, bIdr));
    if (pRet != nullptr)
      *pRet = kiRet;
    else
      EXPECT_EQ(0, kiRet);
    return pPic;
  }

  // Decodes a reference picture with the given operations (MMCO_END appended).
  int32_t MarkMmco(int iFrameNum, int iPoc, std::vector<TagMmcoOp> vOps, SPicture** ppPic = nullptr) {
    SPicture* pPic = &m_sPics[m_iNext++];
    pPic->iPoc = iPoc;
    // The zeroed entry is the terminator, and iMmcoCount includes it.
    TagMmcoOp sEnd = {};
    vOps.push_back(sEnd);
    TagRefMarkParam s = Param(iFrameNum);
    s.bAdaptiveMarking = true;
    // Points into the by-value vector, so the terminator must be appended first: growing the
    // vector could move its storage.
    s.pMmco = vOps.data();
    s.iMmcoCount = static_cast<int32_t>(vOps.size());
    // Set before marking runs, so the caller has the picture even when the call fails.
    if (ppPic != nullptr)
      *ppPic = pPic;
    // The code is returned unchecked; tests that expect success assert 0 themselves.
    return QuelMarkPictureCore(&m_sRef, pPic, s);
  }

  // "-" stands for an empty slot, which can occur in a list, and "L2" for long-term index 2. The
  // long-term test comes first because such a picture still has its frame_num.
  static std::string Name(const SPicture* kpPic) {
    if (kpPic == nullptr)
      return "-";
    if (kpPic->bIsLongRef)
      return "L" + std::to_string(kpPic->iLongTermIdx);
    return std::to_string(kpPic->iFrameNum);
  }
  // Shows the store in its own order, newest picture first, which need not be the order of a built
  // list.
  std::string Short() const {
    std::string s;
    for (int i = 0; i < m_sRef.uiShortTermCount; ++i)
      s += (i ? " " : "") + Name(m_sRef.pShortTermList[i]);
    return s;
  }
  // The store keeps these sorted by index, whatever the order in which they were marked.
  std::string Long() const {
    std::string s;
    for (int i = 0; i < m_sRef.uiLongTermCount; ++i)
      s += (i ? " " : "") + Name(m_sRef.pLongTermList[i]);
    return s;
  }
  // With bPoc, short-term pictures show their POC, which suits the B lists; long-term ones still
  // show as "L" and the index.
  std::string List(int iList, bool bPoc = false) const {
    std::string s;
    for (int i = 0; i < m_sRef.uiRefListCount[iList]; ++i) {
      const SPicture* kpPic = m_sRef.pRefLists[iList][i];
      s += (i ? " " : "") + (bPoc && kpPic != nullptr && !kpPic->bIsLongRef ? std::to_string(kpPic->iPoc)
                                                                             : Name(kpPic));
    }
    return s;
  }

  // iPicNumX is the picture number already worked out, not the coded difference, and
  // iMaxLongTermFrameIdx is the highest index allowed, with -1 for none.
  static TagMmcoOp Op(int iMmco, int iPicNumX = 0, int iLongTermPicNum = 0, int iLongTermFrameIdx = 0,
                      int iMaxLongTermFrameIdx = 0) {
    TagMmcoOp s = {iMmco, iPicNumX, iLongTermPicNum, iLongTermFrameIdx, iMaxLongTermFrameIdx};
    return s;
  }

  // Upper bound on the Mark and MarkMmco calls of one test, since neither checks m_iNext.
  enum { kPics = 40 };
  SPicture m_sPics[kPics];
  TagRefPic m_sRef;
  // gtest makes a new fixture for each test, so these defaults apply again every time.
  int m_iNext = 0;
  int m_iMaxRefs = 4;
  bool m_bConcealment = false;
};

// ---------------- marking ----------------

TEST_F(RefsFixture, SlidingWindowKeepsMaxNumRefFrames) {
  m_iMaxRefs = 3;
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  SPicture* pOld = &m_sPics[0];
  EXPECT_TRUE(pOld->bUsedAsRef);
  Mark(3, 6);
  // Frame 3 is the fourth picture for three places, so the oldest, frame 0, leaves.
  EXPECT_EQ("3 2 1", Short());
  EXPECT_FALSE(pOld->bUsedAsRef);
  // Nothing else holds the picture, so its number is cleared at once; a held picture keeps it
  // until release.
  EXPECT_EQ(-1, pOld->iFrameNum);
}

TEST_F(RefsFixture, SlidingWindowWithOneReference) {
  m_iMaxRefs = 1;
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  // With one place, each new picture pushes out the one before it.
  EXPECT_EQ("2", Short());
}

TEST_F(RefsFixture, SlidingWindowCountsLongTermPictures) {
  // IDR kept long-term (index 0); with 3 references the window holds 2 short-term ones.
  m_iMaxRefs = 3;
  // Marked by hand because Mark has no way to set the long-term flag of an IDR.
  SPicture* pIdr = &m_sPics[m_iNext++];
  TagRefMarkParam s = Param(0, true);
  s.bLongTermReferenceFlag = true;
  ASSERT_EQ(0, QuelMarkPictureCore(&m_sRef, pIdr, s));
  // A long-term IDR takes index 0 and makes 0 the highest index allowed.
  EXPECT_EQ(0, m_sRef.iMaxLongTermIdx);
  Mark(1, 2);
  Mark(2, 4);
  Mark(3, 6);
  // 3 places less 1 long-term picture leave 2, so frame 1 is pushed out when frame 3 enters.
  EXPECT_EQ("3 2", Short());
  EXPECT_EQ("L0", Long());
}

TEST_F(RefsFixture, IdrDropsEveryReference) {
  Mark(0, 0, true);
  Mark(1, 2);
  // Makes frame 1 long-term, so that the next IDR has both kinds of reference to drop.
  ASSERT_EQ(0, MarkMmco(2, 4, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 0), Op(MMCO_SHORT2LONG, 1, 0, 0)}));
  EXPECT_EQ("L0", Long());
  Mark(0, 0, true);
  EXPECT_EQ("0", Short());
  EXPECT_EQ("", Long());
  // A plain IDR also takes back the permission for long-term indices.
  EXPECT_EQ(-1, m_sRef.iMaxLongTermIdx);
}

TEST_F(RefsFixture, Mmco1RemovesShortTermPicture) {
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  // picNumX = 3 - (difference_of_pic_nums_minus1 0 + 1) = 2
  ASSERT_EQ(0, MarkMmco(3, 6, {Op(MMCO_SHORT2UNUSED, 2)}));
  EXPECT_EQ("3 1 0", Short());
  // A picNumX that names no picture changes nothing.
  ASSERT_EQ(0, MarkMmco(4, 8, {Op(MMCO_SHORT2UNUSED, 2)}));
  // Frame 2 left in the step before, so number 2 matches nothing. That is not an error, and frame
  // 4 still enters.
  EXPECT_EQ("4 3 1 0", Short());
}

TEST_F(RefsFixture, Mmco1WithWrappedPicNum) {
  // frame_num 13, 14, 15 then 0 (wrap): picNumX = 0 - 2 = -2, the frame with frame_num 14.
  Mark(13, 0, true);
  // The IDR starts at frame_num 13, which the marking core accepts as given, so the wrap from 15
  // to 0 is reached in a few pictures.
  Mark(14, 28);
  Mark(15, 30);
  ASSERT_EQ(0, MarkMmco(0, 32, {Op(MMCO_SHORT2UNUSED, -2)}));
  EXPECT_EQ("0 15 13", Short());
}

TEST_F(RefsFixture, Mmco2RemovesLongTermPicture) {
  SPicture* pIdr = &m_sPics[m_iNext++];
  TagRefMarkParam s = Param(0, true);
  s.bLongTermReferenceFlag = true;
  ASSERT_EQ(0, QuelMarkPictureCore(&m_sRef, pIdr, s));
  Mark(1, 2);
  // The long-term number is the third argument; the 0 before it is the unused picNumX.
  ASSERT_EQ(0, MarkMmco(2, 4, {Op(MMCO_LONG2UNUSED, 0, 0)}));
  EXPECT_EQ("", Long());
  EXPECT_EQ("2 1", Short());
  EXPECT_FALSE(pIdr->bUsedAsRef);
}

TEST_F(RefsFixture, Mmco3TurnsShortIntoLongAndReplacesTheIndex) {
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  // Max index 1, frame 1 -> long-term 1, frame 0 -> long-term 1 (frame 1 leaves).
  ASSERT_EQ(0, MarkMmco(3, 6, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 1), Op(MMCO_SHORT2LONG, 1, 0, 1)}));
  EXPECT_EQ("3 2 0", Short());
  EXPECT_EQ("L1", Long());
  // Turning long-term does not clear the frame_num, which is how the test tells which picture
  // holds index 1.
  EXPECT_EQ(1, m_sRef.pLongTermList[0]->iFrameNum);
  SPicture* pFrame1 = m_sRef.pLongTermList[0];
  // The maximum index 1 set with frame 3 is still in force, so operation 3 is enough here.
  ASSERT_EQ(0, MarkMmco(4, 8, {Op(MMCO_SHORT2LONG, 0, 0, 1)}));
  EXPECT_EQ("4 3 2", Short());
  EXPECT_EQ("L1", Long());
  EXPECT_EQ(0, m_sRef.pLongTermList[0]->iFrameNum);
  // The picture that loses its index does not return to the short-term list; it stops being a
  // reference.
  EXPECT_FALSE(pFrame1->bUsedAsRef);
}

TEST_F(RefsFixture, Mmco3AboveMaxIndexFails) {
  Mark(0, 0, true);
  Mark(1, 2);
  // No long-term indices allowed yet (MaxLongTermFrameIdx "none").
  EXPECT_EQ(ERR_INFO_INVALID_LTR_INDEX, MarkMmco(2, 4, {Op(MMCO_SHORT2LONG, 1, 0, 0)}));
  // After the failure frame 1 is still short-term, and the current picture, frame 2, has not
  // entered.
  EXPECT_EQ("1 0", Short());
}

TEST_F(RefsFixture, Mmco4DropsLongTermAboveTheNewMaximum) {
  // Eight places keep the limit out of play, so pictures leave here through the operations alone.
  m_iMaxRefs = 8;
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  Mark(3, 6);
  ASSERT_EQ(0, MarkMmco(4, 8, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 2), Op(MMCO_SHORT2LONG, 1, 0, 2),
                               Op(MMCO_SHORT2LONG, 2, 0, 0), Op(MMCO_SHORT2LONG, 3, 0, 1)}));
  // The indices were handed out in the order 2, 0, 1.
  EXPECT_EQ("L0 L1 L2", Long());
  EXPECT_EQ("4 0", Short());
  ASSERT_EQ(0, MarkMmco(5, 10, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 0)}));  // max_long_term_frame_idx_plus1 1
  EXPECT_EQ("L0", Long());
  EXPECT_EQ(0, m_sRef.iMaxLongTermIdx);
  ASSERT_EQ(0, MarkMmco(6, 12, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, -1)}));  // plus1 0: no long-term at all
  EXPECT_EQ("", Long());
  EXPECT_EQ(-1, m_sRef.iMaxLongTermIdx);
  // Frames 1, 2 and 3 are gone for good: a dropped long-term picture does not become short-term
  // again.
  EXPECT_EQ("6 5 4 0", Short());
}

TEST_F(RefsFixture, Mmco5ResetsAndTheFrameNumBecomesZero) {
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  SPicture* pPic = nullptr;
  ASSERT_EQ(0, MarkMmco(3, 6, {Op(MMCO_RESET)}, &pPic));
  EXPECT_EQ("0", Short());
  // The entry "0" is the reset picture under its new number, not the IDR.
  EXPECT_EQ(pPic, m_sRef.pShortTermList[0]);
  EXPECT_EQ(-1, m_sRef.iMaxLongTermIdx);
  EXPECT_FALSE(m_sPics[1].bUsedAsRef);
  // The next frame_num is 1, and the list holds the reset picture as PicNum 0.
  Mark(1, 8);
  // The arguments are the current frame_num 2 and MaxFrameNum 16.
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 2, 16));
  EXPECT_EQ("1 0", List(0));
}

TEST_F(RefsFixture, Mmco6MarksTheCurrentPictureLongTerm) {
  Mark(0, 0, true);
  Mark(1, 2);
  SPicture* pPic = nullptr;
  // The maximum must be set first, since after an IDR no long-term index is allowed.
  ASSERT_EQ(0, MarkMmco(2, 4, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 0), Op(MMCO_LONG, 0, 0, 0)}, &pPic));
  EXPECT_TRUE(pPic->bIsLongRef);
  EXPECT_EQ("L0", Long());
  // The current picture went to the long-term store and does not appear here as well.
  EXPECT_EQ("1 0", Short());
  // A second picture with index 0 replaces it.
  SPicture* pNext = nullptr;
  ASSERT_EQ(0, MarkMmco(3, 6, {Op(MMCO_LONG, 0, 0, 0)}, &pNext));
  EXPECT_EQ(pNext, m_sRef.pLongTermList[0]);
  // Both pictures asked for index 0, so the earlier one loses its place and its reference status.
  EXPECT_FALSE(pPic->bUsedAsRef);
}

TEST_F(RefsFixture, Mmco6WithFullStoreFailsUnlessConcealing) {
  m_iMaxRefs = 2;
  Mark(0, 0, true);
  Mark(1, 2);
  // Frames 0 and 1 fill both places and neither operation frees one.
  EXPECT_EQ(ERR_INFO_REF_LIST_FULL,
            MarkMmco(2, 4, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 0), Op(MMCO_LONG, 0, 0, 0)}));
  m_bConcealment = true;
  EXPECT_EQ(0, MarkMmco(3, 6, {Op(MMCO_LONG, 0, 0, 0)}));
  EXPECT_EQ("L0", Long());
  // With concealment on, the oldest short-term picture, frame 0, gives way to the new one.
  EXPECT_EQ("1", Short());
}

TEST_F(RefsFixture, InvalidOperationFails) {
  Mark(0, 0, true);
  // Operations end at 6, so 7 is refused.
  EXPECT_EQ(ERR_INFO_INVALID_MMCO, MarkMmco(1, 2, {Op(7)}));
}

TEST_F(RefsFixture, FullStoreWithoutConcealmentFails) {
  // Adaptive marking that frees nothing leaves no room for the picture.
  m_iMaxRefs = 2;
  Mark(0, 0, true);
  Mark(1, 2);
  // The list holds just the terminator. Adaptive marking is on, so the sliding window does not
  // make room.
  EXPECT_EQ(ERR_INFO_REF_LIST_FULL, MarkMmco(2, 4, {}));
  m_bConcealment = true;
  EXPECT_EQ(0, MarkMmco(3, 6, {}));
  // Frame 0 is evicted as the oldest; frame 2 is absent because its marking failed.
  EXPECT_EQ("3 1", Short());
}

TEST_F(RefsFixture, DuplicateFrameNumReplacesTheEntry) {
  Mark(0, 0, true);
  Mark(1, 2);
  int32_t iRet = 0;
  SPicture* pSecond = Mark(1, 4, false, &iRet);
  // The code reports the duplicate, yet the replacement has been carried out, so the state after
  // it is usable.
  EXPECT_EQ(ERR_INFO_DUPLICATE_FRAME_NUM, iRet);
  EXPECT_EQ("1 0", Short());
  EXPECT_EQ(pSecond, m_sRef.pShortTermList[0]);
  EXPECT_FALSE(m_sPics[1].bUsedAsRef);
}

TEST_F(RefsFixture, UnreferenceIsDeferredWhileTheReorderListHoldsThePicture) {
  m_iMaxRefs = 1;
  SPicture* pIdr = Mark(0, 0, true);
  // Stands in for the reorder list holding the picture for output.
  pIdr->iUseCount = 1;
  Mark(1, 2);
  EXPECT_FALSE(pIdr->bUsedAsRef);
  EXPECT_EQ(0, pIdr->iFrameNum);  // kept until released
  // Marking leaves the clean-up behind as a callback for whoever drops the last use.
  ASSERT_TRUE(pIdr->pReleaseAction != nullptr);
  pIdr->iUseCount = 0;
  pIdr->pReleaseAction(pIdr);
  EXPECT_EQ(-1, pIdr->iFrameNum);
  // The callback removes itself, so it does not stay set on a picture that may be used again.
  EXPECT_TRUE(pIdr->pReleaseAction == nullptr);
}

// ---------------- list initialisation ----------------

TEST_F(RefsFixture, PListShortTermByFrameNumWrapThenLongTerm) {
  // frame_num 13, 14, 15, 0, 1 with 5 references; current frame_num 2:
  // FrameNumWrap 13-16, 14-16, 15-16, 0, 1 -> descending 1 0 15 14 13.
  m_iMaxRefs = 5;
  Mark(13, 0, true);
  Mark(14, 2);
  Mark(15, 4);
  Mark(0, 6);
  Mark(1, 8);
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 2, 16));
  EXPECT_EQ("1 0 15 14 13", List(0));
  // 13 is above the current 2, so it counts as older: 13 - 16 = -3. Building the list writes this
  // value into the picture.
  EXPECT_EQ(-3, m_sRef.pShortTermList[4]->iFrameNumWrap);
}

TEST_F(RefsFixture, PListLongTermInIndexOrder) {
  m_iMaxRefs = 5;
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  // frame 0 -> long 2, frame 1 -> long 0
  ASSERT_EQ(0, MarkMmco(3, 6, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 3), Op(MMCO_SHORT2LONG, 0, 0, 2),
                               Op(MMCO_SHORT2LONG, 1, 0, 0)}));
  // Frame 0 became long-term before frame 1, but index 0 is listed before index 2.
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 4, 16));
  EXPECT_EQ("3 2 L0 L2", List(0));
}

TEST_F(RefsFixture, PListEmptyReportsMissing) {
  // SetUp leaves the store empty, so there is nothing to list.
  EXPECT_EQ(ERR_INFO_REFERENCE_MISSING, QuelBuildPRefList(&m_sRef, 1, 16));
}

TEST_F(RefsFixture, BListsByPoc) {
  // Short-term POCs 0, 8, 4, 16 (decoding order); current POC 6:
  // list 0 = before descending (4 0), after ascending (8 16); list 1 the reverse.
  m_iMaxRefs = 4;
  Mark(0, 0, true);
  Mark(1, 8);
  Mark(2, 4);
  Mark(3, 16);
  // The second argument is the current POC, 6, which splits the references into earlier and later
  // ones.
  ASSERT_EQ(0, QuelBuildBRefLists(&m_sRef, 6));
  EXPECT_EQ("4 0 8 16", List(0, true));
  EXPECT_EQ("8 16 4 0", List(1, true));
}

TEST_F(RefsFixture, BListsLongTermAtTheEndOfBoth) {
  m_iMaxRefs = 4;
  Mark(0, 0, true);
  Mark(1, 8);
  Mark(2, 16);
  // POC 0 -> long 1
  ASSERT_EQ(0, MarkMmco(3, 24, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 1), Op(MMCO_SHORT2LONG, 0, 0, 1)}));
  // At POC 12 the earlier picture is 8 and the later ones are 16 and 24; L1 has POC 0 but is not
  // sorted by it.
  ASSERT_EQ(0, QuelBuildBRefLists(&m_sRef, 12));
  EXPECT_EQ("8 16 24 L1", List(0, true));
  EXPECT_EQ("16 24 8 L1", List(1, true));
}

TEST_F(RefsFixture, BList1SwappedWhenEqualToList0) {
  // All references precede the current picture: both lists 4 0 -> list 1 becomes 0 4.
  Mark(0, 0, true);
  Mark(1, 4);
  // At POC 8 no reference is later, so both lists would start out as 4 0.
  ASSERT_EQ(0, QuelBuildBRefLists(&m_sRef, 8));
  EXPECT_EQ("4 0", List(0, true));
  EXPECT_EQ("0 4", List(1, true));
}

TEST_F(RefsFixture, BList1WithOneEntryNotSwapped) {
  Mark(0, 0, true);
  ASSERT_EQ(0, QuelBuildBRefLists(&m_sRef, 8));
  EXPECT_EQ("0", List(0, true));
  // The exchange needs a second entry, so equal lists of length 1 stay equal.
  EXPECT_EQ("0", List(1, true));
}

// ---------------- modification ----------------

struct ModCase {
  // Becomes the test suffix through ModName, so it must be unique and use letters, digits and
  // underscores.
  const char* kpName;
  int iCurFrameNum;
  std::vector<int> vFrameNums;  // decoded in this order (first one IDR), 16 references
  // Number of entries the list is cut to; the slot after them must be empty.
  int iNumActive;
  // Each operation is {idc, absolute difference, long-term number}. An idc of 3 ends the list
  // early; without one the operation count ends it.
  std::vector<TagRefListModOp> vOps;
  // Also checked when an error is expected: missing_picture still leaves "3 1 0".
  const char* kpExpected;
  int32_t iExpectedRet;
};

// Test output names the case, not the bytes of the record.
void PrintTo(const ModCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class RefsModification : public RefsFixture, public testing::WithParamInterface<ModCase> {};

TEST_P(RefsModification, ListMatches) {
  const ModCase& kCase = GetParam();
  // Sixteen places, more than any row uses, so the sliding window drops nothing.
  m_iMaxRefs = 16;
  for (size_t i = 0; i < kCase.vFrameNums.size(); ++i)
    Mark(kCase.vFrameNums[i], static_cast<int>(2 * i), i == 0);
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, kCase.iCurFrameNum, 16));
  // The initial list must exist first, as the commands move entries within it.
  EXPECT_EQ(kCase.iExpectedRet,
            QuelModifyRefList(&m_sRef, 0, kCase.vOps.data(), static_cast<int32_t>(kCase.vOps.size()),
                              kCase.iCurFrameNum, 16, kCase.iNumActive));
  EXPECT_EQ(kCase.kpExpected, List(0));
  // Moving an entry forward shifts the others back; none may remain beyond the active count.
  EXPECT_TRUE(m_sRef.pRefLists[0][kCase.iNumActive] == nullptr);
}

std::string ModName(const testing::TestParamInfo<ModCase>& kInfo) {
  return kInfo.param.kpName;
}

// Hand derivations (8.2.4.3.1): picNumPred starts at CurrPicNum = frame_num.
const ModCase kModCases[] = {
    // Initial 3 2 1 0. idc 0 diff 3: 4 - 3 = 1 -> "1 3 2 0"; idc 0 diff 1: 1 - 1 = 0 -> "1 0 3 2".
    {"subtract_twice", 4, {0, 1, 2, 3}, 4, {{0, 3, 0}, {0, 1, 0}, {3, 0, 0}}, "1 0 3 2", 0},
    // idc 1 diff 2 from 4: 6 -> PicNum 6 > 4 -> 6 - 16 = -10: frame_num 6 (wrapped) -> first.
    {"add_wraps_to_older_frame", 4, {6, 7, 0, 1, 2, 3}, 6, {{1, 2, 0}}, "6 3 2 1 0 7", 0},
    // Current 1, initial 0 15 14. idc 0 diff 3: 1 - 3 = -2 + 16 = 14 -> "14 0 15";
    // idc 1 diff 1: 14 + 1 = 15 -> "14 15 0".
    {"wrap_below_zero", 1, {14, 15, 0}, 3, {{0, 3, 0}, {1, 1, 0}}, "14 15 0", 0},
    // Truncation to the active count without commands.
    {"truncated_to_active", 4, {0, 1, 2, 3}, 2, {{3, 0, 0}}, "3 2", 0},
    // Moving the last entry into a 2-entry active list.
    {"truncated_after_move", 4, {0, 1, 2, 3}, 2, {{0, 4, 0}}, "0 3", 0},
    // Active count above the available references: the tail stays empty.
    {"longer_than_initial", 3, {0, 1, 2}, 5, {}, "2 1 0", 0},
    // A picture number that names no reference picture.
    {"missing_picture", 4, {0, 1, 3}, 3, {{0, 2, 0}}, "3 1 0", ERR_INFO_REFERENCE_MISSING},
};

INSTANTIATE_TEST_SUITE_P(Refs, RefsModification, testing::ValuesIn(kModCases), ModName);

TEST_F(RefsFixture, ModificationWithLongTermPicture) {
  m_iMaxRefs = 4;
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  ASSERT_EQ(0, MarkMmco(3, 6, {Op(MMCO_SET_MAX_LONG, 0, 0, 0, 1), Op(MMCO_SHORT2LONG, 0, 0, 1)}));
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 4, 16));
  EXPECT_EQ("3 2 1 L1", List(0));
  // long_term_pic_num 1 first, then short-term 1 (4 - 3).
  const TagRefListModOp kOps[] = {{2, 0, 1}, {0, 3, 0}, {3, 0, 0}};
  // The prediction for the short-term command starts from frame_num 4, unaffected by the long-term
  // command before it: 4 - 3 = 1.
  ASSERT_EQ(0, QuelModifyRefList(&m_sRef, 0, kOps, 3, 4, 16, 4));
  EXPECT_EQ("L1 1 3 2", List(0));
  // A long-term number not in use.
  const TagRefListModOp kBad[] = {{2, 0, 0}};
  // Index 1 is the one in use, so number 0 finds no picture.
  EXPECT_EQ(ERR_INFO_REFERENCE_MISSING, QuelModifyRefList(&m_sRef, 0, kBad, 1, 4, 16, 4));
}

TEST_F(RefsFixture, ModificationOfList1) {
  Mark(0, 0, true);
  Mark(1, 8);
  Mark(2, 16);
  ASSERT_EQ(0, QuelBuildBRefLists(&m_sRef, 4));
  EXPECT_EQ("8 16 0", List(1, true));
  // Frame 0 (POC 0) to the front of list 1: 3 - 3 = 0.
  const TagRefListModOp kOps[] = {{0, 3, 0}};
  // Two active entries: POC 0 moves to the front, 8 follows, and 16 is cut off.
  ASSERT_EQ(0, QuelModifyRefList(&m_sRef, 1, kOps, 1, 3, 16, 2));
  EXPECT_EQ("0 8", List(1, true));
  // List 0 keeps its order and all three entries; the active count applied to list 1 alone.
  EXPECT_EQ("0 8 16", List(0, true));
}

TEST_F(RefsFixture, ModificationRejectsBadArguments) {
  Mark(0, 0, true);
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 1, 16));
  // A valid command (1 - 1 = 0 names the IDR), so the next three calls fail because of their other
  // arguments.
  const TagRefListModOp kOps[] = {{0, 1, 0}};
  // The active count must lie between 1 and 16, so 0 here and 17 in the next call are refused.
  EXPECT_NE(0, QuelModifyRefList(&m_sRef, 0, kOps, 1, 1, 16, 0));
  EXPECT_NE(0, QuelModifyRefList(&m_sRef, 0, kOps, 1, 1, 16, 17));
  // The lists are numbered 0 and 1.
  EXPECT_NE(0, QuelModifyRefList(&m_sRef, 2, kOps, 1, 1, 16, 1));
  // A difference of 17 is larger than MaxFrameNum 16.
  const TagRefListModOp kBadDiff[] = {{0, 17, 0}};
  EXPECT_NE(0, QuelModifyRefList(&m_sRef, 0, kBadDiff, 1, 1, 16, 1));
}

// ---------------- frame_num gaps ----------------

struct GapPool {
  // The pool owns the pictures and m_sRef keeps pointers to them, so a pool must live as long as
  // the test reads the store.
  SPicture sPics[20];
  int iUsed = 0;
};
// Callback that hands out pictures for the missing frames. Its integer argument is ignored, and
// null tells the caller that no picture is left.
SPicture* GetGapPic(void* pUser, int32_t) {
  GapPool* pPool = static_cast<GapPool*>(pUser);
  if (pPool->iUsed >= 20)
    return nullptr;
  SPicture* pPic = &pPool->sPics[pPool->iUsed++];
  // The array in GapPool has no initialiser, so a picture is cleared before it is handed out.
  memset(pPic, 0, sizeof(*pPic));
  return pPic;
}

TEST_F(RefsFixture, GapFramesEnterThroughTheSlidingWindow) {
  // max 3, frames 0 and 1 decoded, current frame_num 4: 2 and 3 are "non-existing";
  // the window drops 0 when 3 enters.
  m_iMaxRefs = 3;
  Mark(0, 0, true);
  Mark(1, 2);
  GapPool sPool;
  // The arguments run: previous frame_num 1, current 4, MaxFrameNum 16, 3 references. The result
  // counts the frames inserted.
  EXPECT_EQ(2, QuelFillFrameNumGapCore(&m_sRef, 1, 4, 16, 3, GetGapPic, &sPool));
  EXPECT_EQ("3 2 1", Short());
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 4, 16));
  EXPECT_EQ("3 2 1", List(0));
  // Entry 0 is the inserted frame 3, which was never decoded.
  EXPECT_FALSE(m_sRef.pShortTermList[0]->bComplete);
}

TEST_F(RefsFixture, LongGapKeepsOnlyTheLastFrames) {
  m_iMaxRefs = 3;
  Mark(0, 0, true);
  Mark(1, 2);
  Mark(2, 4);
  GapPool sPool;
  // Frames 3 to 9 are missing, seven in all, but the three places can hold no more than 7, 8 and
  // 9, so three are inserted.
  EXPECT_EQ(3, QuelFillFrameNumGapCore(&m_sRef, 2, 10, 16, 3, GetGapPic, &sPool));
  EXPECT_EQ("9 8 7", Short());
  // The last real frame is pushed out as well.
  EXPECT_FALSE(m_sPics[2].bUsedAsRef);
}

TEST_F(RefsFixture, GapAcrossFrameNumWrap) {
  m_iMaxRefs = 4;
  Mark(13, 0, true);
  Mark(14, 2);
  GapPool sPool;
  // From 14 the count runs 15, then 0, and stops before the current 1, which gives two frames.
  EXPECT_EQ(2, QuelFillFrameNumGapCore(&m_sRef, 14, 1, 16, 4, GetGapPic, &sPool));
  EXPECT_EQ("0 15 14 13", Short());
  ASSERT_EQ(0, QuelBuildPRefList(&m_sRef, 1, 16));
  // The order follows the wrapped numbers 0, -1, -2 and -3.
  EXPECT_EQ("0 15 14 13", List(0));
}

TEST_F(RefsFixture, GapWithoutFreePicturesStops) {
  m_iMaxRefs = 3;
  Mark(0, 0, true);
  // Frames 1 and 2 are missing, but the callback supplies no picture, so the count is 0.
  EXPECT_EQ(0, QuelFillFrameNumGapCore(&m_sRef, 0, 3, 16, 3,
                                       [](void*, int32_t) -> SPicture* { return nullptr; }, nullptr));
  // The existing reference survives the failed filling.
  EXPECT_EQ("0", Short());
}

}  // namespace
