// Zorvan. Licensed under the BSD 2-Clause licence.
// poc.h: picture order count of frame pictures, types 0, 1 and 2 (H.264 8.2.1)
#ifndef ZORVAN_DECODER_POC_H
#define ZORVAN_DECODER_POC_H

#include <stdint.h>

#include "common/status.h"

namespace QuelDec {

/// Offsets of a POC type 1 cycle (H.264 allows 255).
enum { kMaxPocCycle = 255 };

/// SPS values that picture order count needs (full-width offsets).
struct TagPocSps {
  int32_t iPocType;                 ///< pic_order_cnt_type 0..2
  int32_t iLog2MaxPocLsb;           ///< log2_max_pic_order_cnt_lsb (4..16)
  int32_t iLog2MaxFrameNum;         ///< log2_max_frame_num (4..16)
  bool bDeltaPicOrderAlwaysZero;    ///< delta_pic_order_always_zero_flag
  int32_t iOffsetForNonRefPic;      ///< offset_for_non_ref_pic (32-bit)
  int32_t iOffsetForTopToBottomField;  ///< offset_for_top_to_bottom_field (32-bit)
  int32_t iNumRefFramesInPocCycle;  ///< 0..255
  const int32_t* pOffsetForRefFrame;///< iNumRefFramesInPocCycle entries (32-bit)
};

/// Slice-header values that picture order count needs.
struct TagPocSlice {
  bool bIdr;
  int32_t iNalRefIdc;
  int32_t iFrameNum;
  int32_t iPocLsb;                ///< pic_order_cnt_lsb (type 0)
  int32_t iDeltaPocBottom;        ///< delta_pic_order_cnt_bottom (type 0; 0 when absent)
  int32_t iDeltaPoc[2];           ///< delta_pic_order_cnt[0..1] (type 1; 0 when absent)
  bool bMmco5;                    ///< the picture carries memory_management_control_operation 5
};

/// State carried from picture to picture (the "previous" values of 8.2.1).
struct TagPocState {
  int32_t iPrevPocMsb;        ///< prevPicOrderCntMsb (type 0)
  int32_t iPrevPocLsb;        ///< prevPicOrderCntLsb (type 0)
  int32_t iPrevFrameNumOffset;///< prevFrameNumOffset (types 1, 2)
  int32_t iPrevFrameNum;      ///< frame_num of the previous picture (types 1, 2)
  bool bPrevMmco5;            ///< the previous picture had operation 5 (types 1, 2)
};

/// Results for one frame.
struct TagPocResult {
  int32_t iTopPoc;     ///< TopFieldOrderCnt
  int32_t iBottomPoc;  ///< BottomFieldOrderCnt
  int32_t iPoc;        ///< PicOrderCnt(frame) = Min(top, bottom)
  int32_t iFrameNumOffset;  ///< FrameNumOffset (types 1, 2)
  int32_t iPocMsb;     ///< PicOrderCntMsb (type 0)
};

/// Clears the state (start of decoding).
void QuelPocReset(TagPocState* pState);
/// 8.2.1.1 to 8.2.1.3 for a frame: computes the counts of the picture from the state.
/// Returns 0, or 1 when the input is out of range (the counts are then 0).
QuelCommon::QuelStatus QuelComputePoc(const TagPocSps& kSps, const TagPocSlice& kSlice, const TagPocState& kState,
                       TagPocResult* pResult);
/// Updates the state after the picture is decoded (and marked). For a picture with
/// operation 5 the result is first adjusted (8.2.1: tempPicOrderCnt subtracted), so
/// the caller reads the picture's final POC from pResult afterwards.
void QuelPocUpdateAfterPicture(const TagPocSps& kSps, const TagPocSlice& kSlice, TagPocResult* pResult,
                               TagPocState* pState);

}  // namespace QuelDec

#endif
