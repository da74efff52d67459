// Zorvan. Licensed under the BSD 2-Clause licence.
// ref_list.h: the records of a layer's reference pictures and long-term state
#ifndef ZORVAN_ENCODER_REF_LIST_H
#define ZORVAN_ENCODER_REF_LIST_H

#include <stdint.h>

#include "encoder/picture.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

const int32_t MAX_SHORT_REF_COUNT = 5;
const int32_t MAX_REF_PIC_COUNT = 16;

/// Reference pictures of one spatial layer.
struct TagRefList {
  TagPicture* pShortRefs[MAX_SHORT_REF_COUNT];       ///< short-term references, newest first
  TagPicture* pLongRefs[1 + MAX_REF_PIC_COUNT];             ///< long-term references
  TagPicture* pNextRecBuffer;                               ///< receives the next reconstruction
  TagPicture* pRefBuffers[1 + MAX_REF_PIC_COUNT];           ///< the reconstruction buffers; 0..iNumRefFrame exist
  uint8_t uiShortCount;
  uint8_t uiLongCount;
};

/// Long-term reference state of one spatial layer (reset values in the comments).
struct TagLTRState {
  int32_t uiLtrMarkState;        ///< 3 nothing pending, 4 marking received, 5 lost (3)
  int32_t iLtrMarkFbFrameNum;    ///< frame_num named by the receiver's report (-1)
  int32_t iLastRecoverFrameNum;  ///< (0)
  int32_t iLastCorrectFrameNum;  ///< (-1)
  int32_t iCurDecFrameNum;       ///< (-1)
  int32_t iLtrMarkMode;          ///< 0 the current picture is marked, 1 delayed (0)
  int32_t iLtrMarkSuccessCount;  ///< (0)
  int32_t iCurLtrIdx;            ///< (0)
  int32_t iLastLtrIdx[4];        ///< per temporal level (0)
  bool bLTRMarkingFlag;          ///< a marking is pending
  bool bLTRMarkEnable;
  bool bReceivedT0LostFlag;
  bool bRecoveryRequested;
  uint32_t uiLtrMarkInterval;
  bool bLastRefIsLtr[4];         ///< per temporal level: its reference is a long-term picture
  int32_t iSceneLtrCount;        ///< screen content: scene long-term markings so far (kept by the reset)
};

struct TagQuelEncCtx;

/// Resets the long-term state of one layer to the values above.
void ResetLtrState(TagLTRState* pLtr);

/// Orders two frame_num values on the cycle of iMaxFrameNum: 1 equal, 2 a is later, 4 a is earlier (the shorter
/// way round decides); -2 when either is above iMaxFrameNum.
int32_t CompareFrameNum(int32_t iFrameNumA, int32_t iFrameNumB, int32_t iMaxFrameNum);

/// Fills the reference fields of every slice header of the current layer (active count, list modification and
/// marking flags) from the list that BuildRefList made.
void QuelUpdateRefSyntax(TagQuelEncCtx* pCtx, int32_t iPicOrderCnt, int32_t eFrameType);

/// The receiver's recovery request: an IDR without long-term references, else recovery from a confirmed
/// long-term picture. False only for a layer outside the stream.
bool FilterLTRRecoveryRequest(TagQuelEncCtx* pCtx, const SLTRRecoverRequest* kpRequest);
/// The receiver's report on a long-term marking (received or lost), taken at the next reference update.
void FilterLTRMarkingFeedback(TagQuelEncCtx* pCtx, const SLTRMarkingFeedback* kpFeedback);

/// Reference-list strategy of the encoder: called by the frame driver in this order for each layer picture:
/// MarkPic, BuildRefList, AfterBuildRefList (P pictures), then, after coding a reference picture, UpdateRefList
/// (which ends with EndofUpdateRefList).
class IQuelReferenceStrategy {
 public:
  virtual ~IQuelReferenceStrategy() {}
  /// The references of the current picture (pCtx->pRefList0, iNumRef0); false for a P picture without any.
  virtual bool BuildRefList(int32_t iPicOrderCnt, int32_t iBestLtrRefIdx) = 0;
  /// Decides the long-term marking the current picture carries and fills the slices' marking records.
  virtual void MarkPic() = 0;
  /// Enters the coded reference picture into the lists; false without a list or buffer.
  virtual bool UpdateRefList() = 0;
  /// Chooses the buffer of the next reconstruction.
  virtual void EndofUpdateRefList() = 0;
  virtual void AfterBuildRefList() = 0;
  virtual void Init(TagQuelEncCtx* pCtx) { m_pCtx = pCtx; }

 protected:
  TagQuelEncCtx* m_pCtx = nullptr;
};

/// The strategy of the usage type (camera video with temporal layers and long-term references; screen content
/// without long-term references, with the camera lists and the screen source list; screen content with long-term
/// references, where every reference is a long-term picture), initialised with the context. Null when out of memory.
IQuelReferenceStrategy* CreateReferenceStrategy(TagQuelEncCtx* pCtx, int32_t iUsageType,
                                                bool bEnableLongTermReference);

}  // namespace QuelEnc

#endif
