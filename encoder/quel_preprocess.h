// Zorvan. Licensed under the BSD 2-Clause licence.
// quel_preprocess.h: the encoder's pre-processing driver: the picture slots of every layer, the input copy and the
// scaling of every layer, scene change, the per-layer analyses for mode decision and rate control, and the rotation
// of the slots after coding
#ifndef ZORVAN_ENCODER_QUEL_PREPROCESS_H
#define ZORVAN_ENCODER_QUEL_PREPROCESS_H

#include <stdint.h>

#include "encoder/picture.h"
#include "encoder/preprocess_copy.h"
#include "encoder/preprocess_vaa.h"
#include "zorvan/zorvan_encoder.h"
#include "zorvan/zorvan_vp.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelSvcCodingParam;

/// Most pictures a layer holds: 16 long-term source pictures and the current one.
const int32_t kiMaxSrcPicsPerLayer = 17;

/// Scaling state: the picture that receives an input larger than the top layer, and per layer the
/// aspect-preserving size at which the input appears in the layer.
struct Scaled_Picture {
  TagPicture* pScaledInput;  ///< input-sized picture when scaling is needed; null otherwise
  int32_t iScaledWidth[MAX_SPATIAL_LAYER_NUM];
  int32_t iScaledHeight[MAX_SPATIAL_LAYER_NUM];
};

/// The encoder's side of pre-processing. Per layer d the slots hold, for camera video, the last picture coded
/// at each temporal level t (slot t), the next input (slot S - 1, S = m_uiSlotCount[d]) and the source pictures
/// of the long-term references (slots S .. S + iLTRRefNum - 1); for screen content slot 0 receives the input and
/// slots 1.. hold the source pictures of the references, most recent first. Not thread-safe: the frame driver
/// calls it on the caller's thread.
class CQuelPreProcess {
 public:
  explicit CQuelPreProcess(TagQuelEncCtx* pCtx);
  virtual ~CQuelPreProcess();

  /// The slot that receives the next input of layer iDid; null for a layer without slots.
  virtual TagPicture* GetCurrentOrigFrame(int32_t iDid);
  /// Scene-change level (ESceneChangeIdc) of pCur against pRef.
  virtual int32_t DetectSceneChange(TagPicture* pCur, TagPicture* pRef) = 0;

  /// Pictures of every layer (iLTRRefNum + max(iTopTemporalId, 1) + 2 each). 0, or 1 when an allocation fails.
  int32_t AllocSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam);
  void FreeSpatialPictures(TagQuelEncCtx* pCtx);
  /// Copies (or scales) the input into the top layer's current slot, scales every lower layer from the layer
  /// above into its current slot, pads each to its layer size, sets the IDR-period and scene-change flags and lists
  /// the pictures to code in the context's spatial index map, lowest layer first. Returns their number N (0 when
  /// the temporal settings drop the input), or -1.
  int32_t BuildSpatialPicList(TagQuelEncCtx* pCtx, const SSourcePicture* kpSrcPic);
  /// Per coded layer after the frame coding set-up: 8x8 statistics, background map and adaptive quantisation of
  /// the layer's current picture against its analysis reference. 0.
  int32_t AnalyzeSpatialPic(TagQuelEncCtx* pCtx, int32_t iDid);
  /// With rate control on, after the reference list is built: the picture and per-GOM complexity of pCur (against
  /// pRef; null for an I picture) into the VAA record and the layer's rate-control GOM array.
  void AnalyzePictureComplexity(TagQuelEncCtx* pCtx, TagPicture* pCur, TagPicture* pRef, int32_t iDid,
                                bool bCalculateBGD);
  /// After layer iDid was coded at temporal level iTid: rotates its slots. 0, or 1 when the slot structure is
  /// inconsistent (the last pictures are reset; the frame driver must force an IDR).
  int32_t UpdateSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam, int8_t iTid, int32_t iDid);

  /// The scaling state (for tests and tools).
  const Scaled_Picture& ScaledPicture() const { return m_sScaled; }
  /// Slot iIdx of layer iDid; null when absent.
  TagPicture* SrcPic(int32_t iDid, int32_t iIdx) const;
  /// The previous (0) or current (1) input picture of layer iDid.
  TagPicture* LastPic(int32_t iDid, int32_t iWhich) const;
  /// The pre-processing interface object; null before the first input.
  IQuelVP* Interface() const { return m_pVp; }

 protected:
  int32_t QuelPreprocessCreate();
  void QuelPreprocessDestroy();
  int32_t QuelPreprocessReset(TagQuelEncCtx* pCtx, int32_t iWidth, int32_t iHeight);
  void InitLastSpatialPictures(TagQuelEncCtx* pCtx);
  int32_t QuelInitScaledPic(TagQuelEncCtx* pCtx);
  int32_t SingleLayerPreprocess(TagQuelEncCtx* pCtx, const SSourcePicture* kpSrc);
  void BackgroundDetection(TagVAAFrameInfo* pVaa, TagPicture* pCur, TagPicture* pRef, bool bDetect);
  /// The analysis reference of layer iDid for the current picture.
  TagPicture* AnalysisReference(TagQuelEncCtx* pCtx, int32_t iDid);

  IQuelVP* m_pVp;
  TagQuelEncCtx* m_pCtx;
  uint8_t m_uiSlotCount[MAX_SPATIAL_LAYER_NUM];
  Scaled_Picture m_sScaled;
  TagPicture* m_pLastPic[MAX_SPATIAL_LAYER_NUM][2];
  bool m_bInitialised;
  uint8_t m_uiPicCount[MAX_SPATIAL_LAYER_NUM];
  TagPicture* m_pSrcPics[MAX_SPATIAL_LAYER_NUM][kiMaxSrcPicsPerLayer];
};

/// Camera video: scene change by 8x8 SADs of the luma plane (method 3).
class CQuelPreProcessVideo : public CQuelPreProcess {
 public:
  explicit CQuelPreProcessVideo(TagQuelEncCtx* pCtx) : CQuelPreProcess(pCtx) {}
  int32_t DetectSceneChange(TagPicture* pCur, TagPicture* pRef) override;
};

/// A new pre-processing object for the context's usage type (CQuelPreProcessScreen for screen content); null when
/// out of memory.
CQuelPreProcess* CreatePreProcess(TagQuelEncCtx* pCtx);

}  // namespace QuelEnc

#endif
