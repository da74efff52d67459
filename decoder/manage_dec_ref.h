// Zorvan. Licensed under the BSD 2-Clause licence.
// manage_dec_ref.h: decoder reference state, list initialisation and modification, reference marking
#ifndef ZORVAN_DECODER_MANAGE_DEC_REF_H
#define ZORVAN_DECODER_MANAGE_DEC_REF_H

#include <stdint.h>

#include "common/status.h"

#include "common/quelCodecTrace.h"
#include "decoder/picture.h"

namespace QuelDec {

struct TagQuelDecoderContext;

/// Results of the reference functions besides 0 (success).
enum {
  ERR_INFO_INVALID_PTR = 10030,          ///< missing context or picture
  ERR_INFO_REFERENCE_MISSING = 10031,    ///< a list is empty or a modification names no picture
  ERR_INFO_INVALID_MMCO = 10032,         ///< operation above 6, or 66 without the end
  ERR_INFO_INVALID_LTR_INDEX = 10033,    ///< long_term_frame_idx above the maximum
  ERR_INFO_REF_LIST_FULL = 10034,        ///< no reference entry free for the marked picture
  ERR_INFO_DUPLICATE_FRAME_NUM = 10035,  ///< a short-term picture had the same frame_num
  ERR_INFO_SLIDING_WINDOW_EMPTY = 10036, ///< sliding window with no short-term picture
  ERR_INFO_REF_SPS_MISMATCH = 10037,     ///< a modification names a picture of another SPS
  ERR_INFO_OUT_OF_MEMORY_PIC = 10038,    ///< no free picture in the pool
};

/// Memory management control operations (H.264 Table 7-9).
enum {
  MMCO_END = 0,
  MMCO_SHORT2UNUSED = 1,
  MMCO_LONG2UNUSED = 2,
  MMCO_SHORT2LONG = 3,
  MMCO_SET_MAX_LONG = 4,
  MMCO_RESET = 5,
  MMCO_LONG = 6,
};

/// Reference state of one context.
struct TagRefPic {
  SPicture* pRefLists[LIST_A][kMaxRefListEntries];  ///< current slice's lists (after modification)
  SPicture* pShortTermList[kMaxRefListEntries];       ///< newest first
  SPicture* pLongTermList[kMaxRefListEntries];        ///< ascending iLongTermIdx
  uint8_t uiRefListCount[LIST_A];  ///< entries in list 0 and list 1
  uint8_t uiShortTermCount;
  uint8_t uiLongTermCount;
  int32_t iMaxLongTermIdx;  ///< MaxLongTermFrameIdx; -1 = "no long-term frame indices"
  int32_t iLastLtrFrameNum; ///< frame_num last marked long-term (-1 none)
  /// Temporal direct scale factors per list-0 index of the current slice (8.4.1.2.3).
  int16_t iTemporalScale[kMaxRefListEntries];
};

typedef TagRefPic* PRefPic;

/// One memory management control operation of a slice header, already resolved.
struct TagMmcoOp {
  int32_t iMmco;            ///< MMCO_*
  int32_t iPicNumX;         ///< operations 1 and 3: picNumX (a frame_num for frame coding)
  int32_t iLongTermPicNum;  ///< operation 2
  int32_t iLongTermFrameIdx;     ///< operations 3 and 6
  int32_t iMaxLongTermFrameIdx;  ///< operation 4: max_long_term_frame_idx_plus1 - 1
};

/// What marking needs from the picture's slice header and SPS (8.2.5).
struct TagRefMarkParam {
  bool bIdr;
  bool bLongTermReferenceFlag;  ///< IDR only
  bool bAdaptiveMarking;        ///< adaptive_ref_pic_marking_mode_flag
  int32_t iMmcoCount;           ///< operations in pMmco (the MMCO_END excluded or included)
  const TagMmcoOp* pMmco;
  int32_t iMaxNumRefFrames;     ///< max_num_ref_frames of the SPS
  int32_t iFrameNum;            ///< frame_num of the picture being marked
  int32_t iLog2MaxFrameNum;
  bool bConcealment;            ///< error concealment is on
  TagLogContext* pLogCtx;       ///< where operations naming no picture are reported; may be null
};

/// One modification command (8.2.4.3).
struct TagRefListModOp {
  int32_t iIdc;          ///< modification_of_pic_nums_idc 0..3
  int32_t iAbsDiffPicNum;///< abs_diff_pic_num_minus1 + 1 (idc 0 and 1)
  int32_t iLongTermPicNum;  ///< idc 2
};

// ---- context-free core (used by the context entry points and by tests) ----

/// Empties every list; unreferences the pictures when bUnRef.
void QuelResetRefState(TagRefPic* pRefPic, bool bUnRef);
/// 8.2.4.2.1: list 0 of a P slice (short-term by descending FrameNumWrap, then long-term).
QuelCommon::QuelStatus QuelBuildPRefList(TagRefPic* pRefPic, int32_t iCurFrameNum, int32_t iMaxFrameNum);
/// 8.2.4.2.3: lists 0 and 1 of a B slice from the current POC.
QuelCommon::QuelStatus QuelBuildBRefLists(TagRefPic* pRefPic, int32_t iCurPoc);
/// 8.2.4.3: applies the commands to list iList whose active size is iNumActive; the
/// list is extended or truncated to iNumActive entries (empty entries null).
QuelCommon::QuelStatus QuelModifyRefList(TagRefPic* pRefPic, int32_t iList, const TagRefListModOp* pOps, int32_t iOpCount,
                          int32_t iCurFrameNum, int32_t iMaxFrameNum, int32_t iNumActive);
/// 8.2.5: marks pPic as a reference after decoding it; returns 0,
/// ERR_INFO_DUPLICATE_FRAME_NUM (marked, replaced an entry) or an error.
QuelCommon::QuelStatus QuelMarkPictureCore(TagRefPic* pRefPic, SPicture* pPic, const TagRefMarkParam& kParam);
/// Supplies a free picture for the "non-existing" frame iFrameNum (null: none).
typedef SPicture* (*PGetGapPicture)(void* pUser, int32_t iFrameNum);
/// 8.2.5.2: inserts "non-existing" short-term frames for the frame_num values skipped
/// between iPrevRefFrameNum and iCurFrameNum, each through the sliding window; the
/// pictures come from pfnGetPic, called after the window has made room. Returns the
/// number of frames inserted.
int32_t QuelFillFrameNumGapCore(TagRefPic* pRefPic, int32_t iPrevRefFrameNum, int32_t iCurFrameNum,
                                int32_t iMaxFrameNum, int32_t iMaxNumRefFrames, PGetGapPicture pfnGetPic,
                                void* pUser);

// ---- entry points on the decoder context ----

void QuelResetRefPic(TagQuelDecoderContext* pCtx);
void QuelResetRefPicWithoutUnRef(TagQuelDecoderContext* pCtx);
/// Unreferences a picture at once, or defers it to the output stage while the
/// reorder list holds it.
void SetUnRef(SPicture* pRef);
QuelCommon::QuelStatus QuelInitRefList(TagQuelDecoderContext* pCtx, int32_t iPoc);
QuelCommon::QuelStatus QuelInitBSliceRefList(TagQuelDecoderContext* pCtx, int32_t iPoc);
QuelCommon::QuelStatus QuelReorderRefList(TagQuelDecoderContext* pCtx);
/// Marks pPic (the picture in progress when null) after decoding.
QuelCommon::QuelStatus QuelMarkAsRef(TagQuelDecoderContext* pCtx, SPicture* pPic);
QuelCommon::QuelStatus SlidingWindow(TagQuelDecoderContext* pCtx, TagRefPic* pRefPic);
QuelCommon::QuelStatus RemainOneBufferInDpbForEC(TagQuelDecoderContext* pCtx, TagRefPic* pRefPic);
/// Index in the long-term list of the picture with frame_num iFrameNum, or -1.
int32_t GetLTRFrameIndex(TagRefPic* pRefPic, int32_t iFrameNum);
/// Removes the long-term picture with LongTermFrameIdx uiLongTermFrameIdx.
QuelCommon::QuelStatus QuelDelLongFromListSetUnref(TagRefPic* pRefPic, uint32_t uiLongTermFrameIdx);
int32_t QuelCheckAndRecoverForFutureDecoding(TagQuelDecoderContext* pCtx);
/// Entry of the slice driver: B slices take the B initialisation, others the P one,
/// then the modification. iList is unused (both lists are built). ERR_INFO_REF_SPS_MISMATCH when a
/// list would hold a picture of another SPS (the slice driver reports it as DS_NO_PARAM_SETS).
QuelCommon::QuelStatus InitRefPicList(TagQuelDecoderContext* pCtx, uint8_t iList, int32_t iPoc);
/// 8.2.5.2 for the current slice when frame_num skips values and the SPS allows
/// gaps; call before InitRefPicList of the first slice of a picture.
void QuelFillFrameNumGap(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
