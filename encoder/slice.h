// Zorvan. Licensed under the BSD 2-Clause licence.
// slice.h: the slice header record, the slice's output buffer record and the slice record
#ifndef ZORVAN_ENCODER_SLICE_H
#define ZORVAN_ENCODER_SLICE_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "encoder/mb_cache.h"
#include "encoder/parameter_sets.h"

namespace QuelEnc {

/// Slice types as written in slice_type (the encoder writes 0 and 2, never the +5 form).
enum EQuelSliceType : int32_t { P_SLICE = 0, B_SLICE = 1, I_SLICE = 2, SP_SLICE = 3, SI_SLICE = 4 };

const int32_t MAX_REFERENCE_REORDER_COUNT_NUM = 17;
const int32_t MAX_MMCO_COUNT = 66;
/// Largest slice count per layer outside the size-limited mode.
const int32_t MAX_SLICES_NUM = 35;

/// ref_pic_list_modification of list 0; the list ends with the entry of idc 3.
struct TagRefPicListReorderSyntax {
  struct {
    uint32_t uiAbsDiffPicNumMinus1;
    uint16_t iLongTermPicNum;
    uint16_t uiReorderingOfPicNumsIdc;  ///< modification_of_pic_nums_idc 0..3
  } SReorderingSyntax[MAX_REFERENCE_REORDER_COUNT_NUM];
};

/// dec_ref_pic_marking.
struct TagRefPicMarking {
  struct {
    int32_t iMmcoType;            ///< memory_management_control_operation
    int32_t iShortFrameNum;
    int32_t iDiffOfPicNum;        ///< difference_of_pic_nums (written minus 1)
    int32_t iLongTermPicNum;
    int32_t iLongTermFrameIdx;
    int32_t iMaxLongTermFrameIdx; ///< written plus 1
  } SMmcoRef[MAX_MMCO_COUNT];
  int32_t uiMmcoCount;
  bool bNoOutputOfPriorPicsFlag;
  bool bLongTermRefFlag;
  bool bAdaptiveRefPicMarkingModeFlag;
};

/// H.264 slice header values of one slice.
struct TagSliceHeader {
  int32_t iFirstMbInSlice;          ///< first_mb_in_slice
  EQuelSliceType eSliceType;        ///< 0 P, 2 I
  TagQuelPPS* pPps;                 ///< PPS the slice refers to
  TagQuelSPS* pSps;                 ///< SPS (or the SPS part of the subset SPS)
  uint32_t iPpsId;                  ///< pic_parameter_set_id before the strategy's offset
  int32_t iFrameNum;                ///< frame_num
  int32_t iPicOrderCntLsb;          ///< POC (lsb)
  uint16_t uiIdrPicId;              ///< idr_pic_id
  uint8_t uiNalRefIdc;              ///< nal_ref_idc of the slice's NAL unit
  bool bNumRefIdxActiveOverrideFlag;
  uint8_t uiNumRefIdxL0Active;      ///< num_ref_idx_l0_active_minus1 + 1
  TagRefPicListReorderSyntax sRefReordering;
  TagRefPicMarking sRefMarking;
  uint8_t iCabacInitIdc;            ///< cabac_init_idc
  int8_t iSliceQpDelta;             ///< slice_qp_delta
  uint8_t uiDisableDeblockingFilterIdc;  ///< stored mode 0..6 (base header maps 3, 4, 6 to 0 and 5 to 2)
  int8_t iSliceAlphaC0Offset;       ///< slice_alpha_c0_offset_div2 x 2
  int8_t iSliceBetaOffset;          ///< slice_beta_offset_div2 x 2
};

/// Slice header with the SVC extension values.
struct TagSliceHeaderExt {
  TagSliceHeader sSliceHeader;
  TagSubsetSps* pSubsetSps;         ///< subset SPS of a scalable slice
  uint32_t uiDisableInterLayerDeblockingFilterIdc;
  int32_t iInterLayerSliceAlphaC0Offset;
  int32_t iInterLayerSliceBetaOffset;
  bool bStoreRefBasePicFlag;        ///< store_ref_base_pic_flag
  bool bSliceHeaderExtFlag;         ///< the slice uses the scalable (nal_unit_type 20) header
  bool bAdaptiveBaseModeFlag;
  bool bDefaultBaseModeFlag;
  bool bAdaptiveMotionPredFlag;
  bool bDefaultMotionPredFlag;
  bool bAdaptiveResidualPredFlag;
  bool bDefaultResidualPredFlag;
  bool bTcoeffLevelPredFlag;
  uint8_t uiScanIdxStart;           ///< 0
  uint8_t uiScanIdxEnd;             ///< 15
};

/// Output buffer of one slice (threaded and size-limited coding).
struct TagQuelSliceBs {
  uint8_t* pBs;                ///< encapsulated NAL units of the slice ("sSliceBs.pBs"); null when the slice
                               ///< writes into the frame buffer
  uint32_t uiBsPos;            ///< bytes in pBs after WriteSliceBs; 0 = nothing coded
  uint8_t* pBsBuffer;          ///< staging buffer of the RBSP bits (a thread slot's buffer)
  uint32_t uiSize;             ///< capacity of the staging buffer and of pBs (the layer's slice buffer size)
  TagBitStringAux sBsWrite;    ///< writer over the staging buffer
  TagQuelNalRaw sNalList[2];   ///< prefix NAL and slice NAL
  int32_t iNalLen[2];          ///< their encapsulated lengths
  int32_t iNalIndex;           ///< NAL units opened in the slice
};

/// CABAC coder state of a slice (the CABAC writer fills it).
struct TagCabacCtx {
  uint32_t uiLow;
  uint32_t uiRange;
  int32_t iLowBitCnt;
  int32_t iRenormCnt;
  uint8_t* pBufStart;
  uint8_t* pBufEnd;
  uint8_t* pBufCur;
  uint8_t sStateCtx[460][2];  ///< per context: pStateIdx, valMPS
};

/// GOM rate-control block of a slice.
struct TagRCSlicing {
  int32_t iGomIndex;
  int32_t iSliceQp;
  int32_t iFirstMb;
  int32_t iLastMb;
  int32_t iQpSum;
  int32_t iCodedMbCount;
  int32_t iSliceTargetBits;
  int32_t iMbStartBits;
  int32_t iSliceBits;
  int32_t iGomBits;
  int32_t iGomTargetBits;
};

/// One slice record (a slice array is an array of these).
struct TagSlice {
  TagSliceHeaderExt sSliceHeaderExt;  ///< first_mb_in_slice is sSliceHeaderExt.sSliceHeader.iFirstMbInSlice
  TagQuelSliceBs sSliceBs;
  TagBitStringAux* pSliceBsWriter;    ///< sSliceBs.sBsWrite with own buffers, else the NAL output record's writer
  TagMbCache sMbCacheInfo;
  TagCabacCtx sCabacCtx;
  TagRCSlicing sSlicingOverRc;
  int32_t iSliceIdx;                  ///< index within the picture; -1: holds no slice of the current picture
  uint32_t uiThreadIdx;               ///< thread slot whose buffers the slice used
  int32_t iMbsInSlice;                ///< macroblocks in the slice (planned)
  int32_t iCountMbNumInSlice;         ///< size-limited I loop: macroblocks coded in the slice
  uint32_t uiSliceConsumeTime;        ///< coding time, microseconds
  int32_t iSliceComplexRatio;         ///< share of the layer's cost, percent
  int32_t iMbSkipRun;                 ///< skipped macroblocks not yet written
  uint8_t uiLastMbQp;                 ///< QP of the last coded macroblock (base of mb_qp_delta)
  uint8_t uiTemporalDistance;         ///< temporal id minus the reference's (P pictures)
  bool bDynamicSlicingSliceSizeCtrlFlag;
};

}  // namespace QuelEnc

#endif
