// Zorvan. Licensed under the BSD 2-Clause licence.
// picture.h: the decoder picture record and the picture pool record
#ifndef ZORVAN_DECODER_PICTURE_H
#define ZORVAN_DECODER_PICTURE_H

#include <stdint.h>

#include "common/mv_pred_common.h"

namespace QuelCommon {
class CMemoryAlign;
}

namespace QuelDec {

/// Entries of one reference list: 16 pictures plus a terminating null.
enum { kMaxRefListEntries = 17 };
/// Motion list count (list 0 and list 1).
using QuelCommon::LIST_0;
using QuelCommon::LIST_1;
using QuelCommon::LIST_A;

struct SPicture;
/// Deferred action run by the output stage when a picture's use count drops to 0.
typedef void (*PReleaseAction)(SPicture* pPic);

/// One decoded picture with its sample planes and the per-macroblock motion that
/// later pictures read (co-located data). All fields are cleared at allocation.
struct SPicture {
  uint8_t* pBuffer[3];   ///< plane bases (borders included); null in parse-only mode
  uint8_t* pData[3];     ///< first visible sample of each plane
  int32_t iStrides[3];   ///< luma stride, Cb stride, Cr stride (bytes)
  int32_t iPlaneCount;   ///< 3
  bool bIdrFlag;         ///< the picture is an IDR picture
  int32_t iWidth;        ///< visible width in pixels (16 x macroblock columns)
  int32_t iHeight;       ///< visible height in pixels (16 x macroblock rows)

  int32_t iPoc;          ///< picture order count of the frame (8.2.1)
  bool bUsedAsRef;       ///< marked "used for reference" (short or long term)
  bool bIsLongRef;       ///< marked "used for long-term reference"
  int8_t iUseCount;      ///< holds taken by the output reorder list
  PReleaseAction pReleaseAction;  ///< null, or the deferred unreference / release

  bool bComplete;        ///< every macroblock decoded from complete references
  int8_t iTemporalId;    ///< -1 when unused
  int8_t iSpatialId;     ///< -1 when unused
  int8_t iQualityId;     ///< -1 when unused
  int32_t iFrameNum;     ///< frame_num, -1 when unused
  int32_t iFrameNumWrap; ///< FrameNumWrap of 8.2.4.1
  int32_t iLongTermIdx;  ///< LongTermFrameIdx, -1 when none
  int32_t iSpsId;
  int32_t iPpsId;
  uint64_t uiTimeStamp;
  uint32_t uiDecodeOrder;
  int32_t iPicBufIndex;  ///< index in the pool
  int32_t eSliceType;    ///< 0 P, 1 B, 2 I (of the last slice decoded)
  bool bStartsSequence;  ///< first picture of a new sequence
  /// Frame threading, calling thread only: withheld because an earlier reference picture of its
  /// sequence failed to decode without concealment (as the decoder without threads drops it).
  bool bWithheldAfterFailure;
  bool bThreadReference;  ///< frame threading, calling thread only: handed to a worker as a reference
  int32_t iThreadFrontState;  ///< frame threading, calling thread only: its decoding-state bits there

  int32_t iMbEcedNum;      ///< macroblocks concealed directly
  int32_t iMbEcedPropNum;  ///< macroblocks concealed by propagation
  int32_t iMbNum;          ///< macroblocks of the picture

  int32_t iMbWidth;   ///< picture width in macroblocks
  int32_t iMbHeight;  ///< picture height in macroblocks

  // Per-macroblock arrays kept with the picture (one entry per macroblock).
  uint8_t* pMbCorrectlyDecodedFlag;
  int8_t (*pNzc)[24];                ///< worker threads only
  uint32_t* pMbType;
  int16_t (*pMv[LIST_A])[16][2];     ///< raster 4x4 order, quarter samples
  int8_t (*pRefIndex[LIST_A])[16];   ///< raster 4x4 order; -1 = list not used

  /// The reference lists of the picture's last slice, kept when it is marked as
  /// a reference (read by temporal direct prediction of later B pictures).
  SPicture* pRefSnapshot[LIST_A][kMaxRefListEntries];
  /// POC and long-term state of the snapshot entries at snapshot time (the
  /// pointed-to pictures may be reused later).
  int32_t iRefSnapshotPoc[LIST_A][kMaxRefListEntries];
  bool bRefSnapshotLong[LIST_A][kMaxRefListEntries];

  void* pReadyEvent;  ///< worker threads only: one row-ready event per macroblock row

  QuelCommon::CMemoryAlign* pAllocator;  ///< allocator that owns the picture
  bool bRetired;  ///< left its pool while held by the reorder list; freed on release
  bool bNonExisting;  ///< a frame inferred for a frame_num gap (8.2.5.2): no decoded samples
  /// Retired pictures: the pool generation at which the last hold was seen gone (-1: not yet).
  /// The picture is freed two generations later, when its planes handed out by that output are
  /// no longer in use.
  int32_t iReleaseGeneration;
};

typedef SPicture* PPicture;

/// Retired pictures a pool can keep alive for the reorder list.
enum { kMaxRetiredPictures = 64 };

/// The picture pool of one context.
struct TagPicBuff {
  SPicture** ppPictures;  ///< iCapacity pictures
  int32_t iCapacity;
  int32_t iCurrentIndex;  ///< index of the picture last handed out
  /// PrefetchPic may add pictures up to this count when every picture is a reference
  /// or waits in the reorder list (the reorder stage may hold more than two).
  int32_t iMaxCapacity;
  int32_t iPicWidth;      ///< size of the pool's pictures in pixels
  int32_t iPicHeight;
  bool bParseOnly;        ///< pictures carry no sample memory
  QuelCommon::CMemoryAlign* pAllocator;
  /// Pictures of an earlier pool still held by the output reorder list; each is
  /// freed when its use count drops to 0 (or when the pool is destroyed).
  SPicture* pRetired[kMaxRetiredPictures];
  int32_t iRetiredCount;
  uint32_t uiGeneration;  ///< grows with every PrefetchPic
};

typedef TagPicBuff* PPicBuff;

}  // namespace QuelDec

#endif
