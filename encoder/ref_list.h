// Zorvan. Licensed under the BSD 2-Clause licence.
// ref_list.h: the records of a layer's reference pictures and long-term state
#ifndef ZORVAN_ENCODER_REF_LIST_H
#define ZORVAN_ENCODER_REF_LIST_H

#include <stdint.h>

#include "encoder/picture.h"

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
};

}  // namespace QuelEnc

#endif
