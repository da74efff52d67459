// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_screen.h: the pre-processing of screen content: scroll detection, the ranking of the candidate
// references by their block changes, the static-index maps mode decision reads, and the screen source list
#ifndef ZORVAN_ENCODER_PREPROCESS_SCREEN_H
#define ZORVAN_ENCODER_PREPROCESS_SCREEN_H

#include <stdint.h>

#include "encoder/quel_preprocess.h"
#include "zorvan/zorvan_vp.h"

namespace QuelEnc {

/// Best candidate so far of the reference ranking; every value starts at 0x7FFFFFFF.
struct SRefJudgement {
  int64_t iMinComplexity;
  int64_t iComplexity08;  ///< 0.8 x the best complexity, truncated
  int64_t iComplexity11;  ///< 1.1 x the best complexity, truncated
  int32_t iMinQp;         ///< average QP of the best candidate
};
void InitRefJudgement(SRefJudgement* pJudgement);
/// Whether a candidate of complexity iComplexity and average QP iQp becomes the best: the candidate closest in
/// long-term index when below 1.1 x the best, another when below 0.8 x the best, or not above 1.1 x with a lower QP.
bool JudgeBestRef(const SRefJudgement& kJudgement, int64_t iComplexity, int32_t iQp, bool bIsClosestLtrFrame);
/// The candidate becomes the best (its QP and complexity bounds).
void SaveBestRefToJudgement(int32_t iQp, int64_t iComplexity, SRefJudgement* pJudgement);

/// Pre-processing of screen content: slot 0 receives the input, slots 1.. hold the source pictures of the
/// references, most recent first.
class CQuelPreProcessScreen : public CQuelPreProcess {
 public:
  explicit CQuelPreProcessScreen(TagQuelEncCtx* pCtx);
  ~CQuelPreProcessScreen() override;

  TagPicture* GetCurrentOrigFrame(int32_t iDid) override;
  /// Ranks the candidate references of pCur (scroll detection against the first, block classes against each) and
  /// returns the scene-change level: 2 when every candidate changed largely, 1 when all scene long-term candidates
  /// changed, else 0. The best candidate, its frame_num and static map go to the VAA record.
  int32_t DetectSceneChange(TagPicture* pCur, TagPicture* pRef) override;

  /// The source picture of candidate entry i (of the scene long-term candidates with bCurFrameIsSceneLtr) in *ppOut;
  /// returns its long-term index (-1 when the entry is empty).
  int32_t GetRefFrameInfo(int32_t iRefIdx, bool bCurFrameIsSceneLtr, TagPicture** ppOut);
  /// Recomputes pStaticMap for the pictures pSrc and pRef without scroll; the result of the method call.
  int32_t UpdateBlockIdcForScreen(uint8_t* pStaticMap, const TagPicture* kpRef, const TagPicture* kpSrc);
  /// After a reference picture of screen content entered the lists: the coded picture becomes the source of the
  /// most recent reference and the next input slot is freed.
  void UpdateSrcList(TagPicture* pCurPicture, int32_t iDid, TagPicture** ppSrcList, int32_t iTargetPos);
  /// The same for the lossless long-term mode: slot k + 1 holds the source of long-term index k.
  void UpdateSrcListLosslessScreenRefSelectionWithLtr(TagPicture* pCurPicture, int32_t iDid, int32_t iLtrIdx,
                                                      TagPicture** ppLongRefList);
  /// Positions of the source list that may hold references.
  int32_t AvailableRefs() const { return m_iAvailableRefs; }
  /// The source picture at position iPos (0 the next input), null outside the list.
  TagPicture* SourcePicture(int32_t iPos) const;

 private:
  bool EnsureScreenResources(int32_t iWidth, int32_t iHeight);
  void FreeScreenResources();
  int32_t CandidateList(TagPicture* pCur, int32_t iTid, int32_t iClosestLtrIdx, SRefInfoParam* pList,
                        int32_t* pSceneLtrCount);

  uint8_t* m_pStaticIdcBlock;       ///< one zeroed block carved into the candidates' static maps
  int32_t m_iStaticIdcWidth;        ///< picture size the maps were made for
  int32_t m_iStaticIdcHeight;
  int32_t m_iAvailableRefs;
  bool m_bAvailableRefsSet;
};

}  // namespace QuelEnc

#endif
