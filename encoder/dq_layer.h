// Zorvan. Licensed under the BSD 2-Clause licence.
// dq_layer.h: the working record of one spatial layer: macroblocks, slices, segmentation and pictures
#ifndef ZORVAN_ENCODER_DQ_LAYER_H
#define ZORVAN_ENCODER_DQ_LAYER_H

#include <stdint.h>

#include "encoder/mb_cache.h"
#include "encoder/parameter_sets.h"
#include "encoder/picture.h"
#include "encoder/slice.h"

namespace QuelEnc {

/// Slice threads at most.
const int32_t MAX_THREADS_NUM = 4;

/// Slice segmentation of a layer.
struct SlicepEncCtx_s {
  int32_t uiSliceMode;             ///< SliceModeEnum of the layer
  int16_t iMbWidth;
  int16_t iMbHeight;
  int32_t iSlicesInPicture;        ///< current slice count (size-limited: slices of the picture so far)
  int32_t iMbsInPicture;           ///< iMbWidth x iMbHeight
  uint16_t* pOverallMbMap;         ///< slice id of every macroblock ("pSliceSeg->pOverallMbMap")
  uint32_t uiSliceSizeConstraint;  ///< byte limit (size-limited); 1200 in the fixed-count and raster modes
  int32_t iMaxSliceNumConstraint;  ///< 35
};

/// Slice records of one thread slot.
struct SSliceBufferInfo {
  TagSlice* pSliceBuffer;  ///< iMaxSliceNum records ("pSliceBuffer")
  int32_t iMaxSliceNum;
  int32_t iCodedSliceNum;  ///< records used in the current picture
};

/// Layer-level SPS/PPS choice and NAL header values.
struct TagLayerInfo {
  TagNalUnitHeaderExt sNalHeaderExt;
  TagQuelSPS* pSpsP;
  TagSubsetSps* pSubsetSpsP;
  TagQuelPPS* pPpsP;
};

/// Working record of one spatial layer.
struct TagDqLayer {
  TagLayerInfo sLayerInfo;
  TagMB* sMbDataP;               ///< iMbWidth x iMbHeight macroblocks ("sMbDataP")
  int16_t iMbWidth;
  int16_t iMbHeight;
  int32_t iMbNumInFrame;

  TagSlice** ppSliceInLayer;     ///< iMaxSliceNum; after a picture, entry i is the slice with index i
  int32_t iMaxSliceNum;          ///< slice capacity of the layer
  int32_t* pFirstMbIdxOfSlice;   ///< planned first macroblock of each slice
  int32_t* pCountMbNumInSlice;   ///< planned macroblock count of each slice
  bool bSliceBsBuffers;          ///< every slice record has its own output buffer
  bool bThreadSliceBuffers;      ///< slice records are kept per worker thread
  SSliceBufferInfo sSliceBufferInfo[MAX_THREADS_NUM];
  SlicepEncCtx_s sSliceEncCtx;   ///< the segmentation context
  // Partitions of a size-limited layer.
  int32_t iSliceNumOfPartition[MAX_THREADS_NUM];       ///< slices finished
  int32_t LastCodedMbIdxOfPartition[MAX_THREADS_NUM];
  int32_t iFirstMbIdxOfPartition[MAX_THREADS_NUM];
  int32_t iEndMbInPartition[MAX_THREADS_NUM];          ///< last macroblock, inclusive
  bool bMbMapUpdated;            ///< the load balancing changed the slicing

  TagPicture* pEncPic;           ///< input picture (after pre-processing)
  TagPicture* pDecPic;           ///< reconstruction
  TagPicture* pRefPic;           ///< first reference (P pictures)
  TagDqLayer* pRefLayer;         ///< the layer below for inter-layer use; null for the first coded layer

  int32_t iLoopFilterDisableIdc;    ///< disable_deblocking_filter_idc of the layer's slices
  int32_t iLoopFilterAlphac0Offset; ///< slice_alpha_c0_offset_div2 x 2
  int32_t iLoopFilterBetaOffset;    ///< slice_beta_offset_div2 x 2
  bool bDeblockingParallelFlag;     ///< deblocked per slice in the slice threads
  uint8_t uiTemporalId;
  uint8_t uiSpatialId;              ///< layer index
  uint8_t uiLayerType;              ///< 0 base layer, 1 enhancement layer (nal_unit_type 20)
  bool bBaseLayerAvailableFlag;
  int32_t iCsStride[3];             ///< line sizes of the reconstruction
  int32_t iEncStride[3];            ///< line sizes of the input
  void* pFeatureSearchPreparation;  ///< screen-content feature search buffers
};

}  // namespace QuelEnc

#endif
