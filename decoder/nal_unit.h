// Zorvan. Licensed under the BSD 2-Clause licence.
// nal_unit.h: NAL unit records, slice headers and the access-unit list
#ifndef ZORVAN_DECODER_NAL_UNIT_H
#define ZORVAN_DECODER_NAL_UNIT_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "decoder/parameter_sets.h"

namespace QuelDec {

/// NAL unit types (Table 7-1).
enum {
  NAL_UNIT_UNSPEC_0 = 0,
  NAL_UNIT_CODED_SLICE = 1,
  NAL_UNIT_CODED_SLICE_DPA = 2,
  NAL_UNIT_CODED_SLICE_DPB = 3,
  NAL_UNIT_CODED_SLICE_DPC = 4,
  NAL_UNIT_CODED_SLICE_IDR = 5,
  NAL_UNIT_SEI = 6,
  NAL_UNIT_SPS = 7,
  NAL_UNIT_PPS = 8,
  NAL_UNIT_AU_DELIMITER = 9,
  NAL_UNIT_END_OF_SEQ = 10,
  NAL_UNIT_END_OF_STR = 11,
  NAL_UNIT_FILLER_DATA = 12,
  NAL_UNIT_SPS_EXT = 13,
  NAL_UNIT_PREFIX = 14,
  NAL_UNIT_SUBSET_SPS = 15,
  NAL_UNIT_DEPTH_PARAM = 16,
  NAL_UNIT_AUX_SLICE = 19,
  NAL_UNIT_CODED_SLICE_EXT = 20
};

/// slice_type after subtracting 5 from 5..9.
enum { P_SLICE = 0, B_SLICE = 1, I_SLICE = 2, SP_SLICE = 3, SI_SLICE = 4 };

enum {
  MAX_REF_PIC_LIST_COMMANDS = 17,  ///< modification commands per list, the end command included
  MAX_MMCO_COUNT = 66,             ///< marking operations per slice
  MAX_REF_WEIGHTS = 32             ///< prediction-weight entries per list
};

/// NAL unit header (7.3.1).
struct TagNalUnitHeader {
  uint8_t uiForbiddenZeroBit;
  uint8_t uiNalRefIdc;   ///< 0..3
  int32_t eNalUnitType;  ///< 0..31
};

/// NAL unit header with its scalable extension (G.7.3.1.1); single-layer units keep neutral values.
struct TagNalUnitHeaderExt {
  TagNalUnitHeader sNalUnitHeader;
  bool bIdrFlag;
  uint8_t uiPriorityId;           ///< 6 bits
  bool bNoInterLayerPredFlag;
  uint8_t uiDependencyId;         ///< 3 bits
  uint8_t uiQualityId;            ///< 4 bits
  uint8_t uiTemporalId;           ///< 3 bits
  bool bUseRefBasePicFlag;
  bool bDiscardableFlag;
  bool bOutputFlag;
  uint8_t uiReservedThree2Bits;   ///< 2 bits
  uint8_t uiLayerDqId;            ///< dependency_id x 16 + quality_id
};

/// Reference-list modification of one slice (7.3.3.1).
struct TagRefPicListReorderSyntax {
  struct {
    uint32_t uiAbsDiffPicNumMinus1;  ///< stored as abs_diff_pic_num_minus1 + 1
    uint16_t uiLongTermPicNum;
    uint16_t uiReorderingOfPicNumsIdc;  ///< 0..3
  } sReorderingSyn[2][MAX_REF_PIC_LIST_COMMANDS];
  bool bRefPicListReorderingFlag[2];
  uint8_t uiReorderingCount[2];  ///< commands before the end command
};

/// Prediction-weight table of one slice (7.3.3.2).
struct TagPredWeightTabSyntax {
  uint32_t uiLumaLog2WeightDenom;
  uint32_t uiChromaLog2WeightDenom;
  struct {
    int32_t iLumaWeight[MAX_REF_WEIGHTS];
    int32_t iLumaOffset[MAX_REF_WEIGHTS];
    int32_t iChromaWeight[MAX_REF_WEIGHTS][2];
    int32_t iChromaOffset[MAX_REF_WEIGHTS][2];
    bool bLumaWeightFlag;    ///< any luma weight present in this list
    bool bChromaWeightFlag;  ///< any chroma weight present in this list
    bool bLumaWeightPresent[MAX_REF_WEIGHTS];
    bool bChromaWeightPresent[MAX_REF_WEIGHTS];
  } sPredList[2];
  /// Implicit bi-prediction list-0 weights w0[ref0][ref1] (CreateImplicitWeightTable).
  int32_t iImplicitWeight[16][16];
};

/// One memory-management control operation as read (7.3.3.3).
struct TagMmcoSyntax {
  uint32_t uiMmcoType;            ///< 0..6
  int32_t iPicNumX;               ///< operations 1 and 3: (frame_num - difference - 1) mod MaxFrameNum
  int32_t iDiffOfPicNum;          ///< difference_of_pic_nums_minus1 + 1
  uint32_t uiLongTermPicNum;      ///< operation 2
  uint32_t uiLongTermFrameIdx;    ///< operations 3 and 6
  int32_t iMaxLongTermFrameIdx;   ///< operation 4: max_long_term_frame_idx_plus1 - 1 (-1: none)
};

/// Decoded reference picture marking (7.3.3.3).
struct TagRefPicMarking {
  bool bNoOutputOfPriorPicsFlag;
  bool bLongTermRefFlag;
  bool bAdaptiveRefPicMarkingModeFlag;
  int32_t iMmcoCount;  ///< operations before the end operation
  TagMmcoSyntax sMmcoRef[MAX_MMCO_COUNT + 1];
  bool bMmco5;         ///< an operation 5 is present
};

/// Slice header (7.3.3), frame pictures only.
struct TagSliceHeaders {
  int32_t iFirstMbInSlice;
  int32_t iFrameNum;
  int32_t iPicOrderCntLsb;         ///< pic_order_cnt_lsb as coded
  int32_t iPocType0;               ///< POC type 0: the full count (MSB + lsb [+ bottom delta]); else 0
  int32_t iDeltaPicOrderCntBottom;
  int32_t iDeltaPicOrderCnt[2];
  int32_t iRedundantPicCnt;
  bool bDirectSpatialMvPredFlag;
  bool bNumRefIdxActiveOverrideFlag;
  int32_t uiRefCount[2];           ///< active references in list 0 and list 1 (0..16)
  TagRefPicListReorderSyntax pRefPicListReordering;
  TagPredWeightTabSyntax sPredWeightTable;
  TagRefPicMarking sRefMarking;
  int32_t iCabacInitIdc;
  int32_t iSliceQpDelta;
  int32_t iSliceQp;                ///< pic_init_qp + slice_qp_delta (0..51)
  int32_t uiDisableDeblockingFilterIdc;
  int32_t iSliceAlphaC0Offset;     ///< slice_alpha_c0_offset_div2 x 2
  int32_t iSliceBetaOffset;        ///< slice_beta_offset_div2 x 2
  int32_t iSliceGroupChangeCycle;
  TagSps* pSps;
  TagPps* pPps;
  TagSubsetSps* pSubsetSps;        ///< scalable slices only
  int32_t iSpsId;
  int32_t iPpsId;
  bool bIdrFlag;
  int32_t uiIdrPicId;
  int32_t eSliceType;              ///< P_SLICE .. SI_SLICE
  bool bFieldPicFlag;              ///< always 0
  bool bBottomFieldFlag;           ///< always 0
  int32_t iMbWidth;                ///< picture size in macroblocks
  int32_t iMbHeight;
  int32_t iMbCount;
  int32_t iPicWidth;               ///< picture size in pixels
  int32_t iPicHeight;
  /// Full picture order count of the picture (all POC types) when known, else 0.
  int32_t iPoc;
  bool bSliceTypeFixed;            ///< slice_type 5..9 was coded
};

/// Scalable extension of the slice header (G.7.3.3.4); single-layer slices get neutral values.
struct TagSliceHeaderExt {
  bool bBasePredWeightTableFlag;
  bool bStoreRefBasePicFlag;
  uint32_t uiRefLayerDqId;             ///< 255 without inter-layer prediction
  uint32_t uiDisableInterLayerDeblockingFilterIdc;
  int32_t iInterLayerSliceAlphaC0Offset;
  int32_t iInterLayerSliceBetaOffset;
  bool bConstrainedIntraResamplingFlag;
  bool bRefLayerChromaPhaseXPlus1Flag;
  uint32_t uiRefLayerChromaPhaseYPlus1;
  int32_t iScaledRefLayerPicWidthInSampleLuma;
  int32_t iScaledRefLayerPicHeightInSampleLuma;
  int32_t iScaledRefLayerLeftOffset;
  int32_t iScaledRefLayerTopOffset;
  int32_t iScaledRefLayerRightOffset;
  int32_t iScaledRefLayerBottomOffset;
  bool bSliceSkipFlag;
  bool bAdaptiveBaseModeFlag;
  bool bDefaultBaseModeFlag;
  bool bAdaptiveMotionPredFlag;
  bool bDefaultMotionPredFlag;
  bool bAdaptiveResidualPredFlag;
  bool bDefaultResidualPredFlag;
  bool bTCoeffLevelPredFlag;
  uint32_t uiScanIdxStart;
  uint32_t uiScanIdxEnd;
  TagRefBasePicMarking sRefBasePicMarking;
};

/// One slice NAL unit in the access-unit list (cleared when taken from the list).
struct TagNalUnit {
  TagNalUnitHeaderExt sNalHeaderExt;
  TagSliceHeaders sSliceHeader;
  TagSliceHeaderExt sSliceHeaderExt;
  TagBitStringAux sSliceBitsRead;  ///< positioned at the slice data after the header
  uint64_t uiTimeStamp;            ///< the uiInputTimeStamp of the call that delivered it
  uint8_t* pNalPos;                ///< parse-only: where it was re-emitted in sSavedData
  int32_t iNalLength;              ///< parse-only: re-emitted length (start code included)
  bool bAvcBaseFlag;               ///< NAL type 1 or 5
  uint32_t uiUnitOrdinal;          ///< parse-only: slice units received before this one
};
typedef TagNalUnit* PNalUnit;

/// The last prefix NAL unit (type 14).
struct TagPrefixNalUnit {
  TagNalUnitHeaderExt sNalHeaderExt;
  bool bPrefixNalUnitFlag;         ///< the record holds a valid prefix unit
  uint64_t uiTimeStamp;
  bool bStoreRefBasePicFlag;
  TagRefBasePicMarking sRefPicBaseMarking;
  bool bPrefixNalUnitAdditionalExtFlag;
  bool bPrefixNalUnitExtFlag;
};

/// The access-unit list: NAL unit records and the bounds of the access unit being assembled.
/// One allocation ("Access Unit"): a 32-byte head, the pointer array, then the records.
struct TagAccessUnits {
  TagNalUnit** pUnits;
  uint32_t uiListUnitCount;  ///< NAL units in the list
  uint32_t uiAuUnitCount;    ///< units of the access unit being decoded
  uint32_t uiCapacity;
  uint32_t uiAuFirst;
  uint32_t uiAuLast;         ///< last unit of the complete access unit
  bool bAuClosed;
};
typedef TagAccessUnits* PAccessUnit;

}  // namespace QuelDec

#endif
