// Zorvan. Licensed under the BSD 2-Clause licence.
// quel_preprocess.h: the encoder's pre-processing driver: the caller's picture copied (cropped to even sizes and
// padded) into the encoder's layer pictures, and the per-input flags for the frame-type decision
#ifndef ZORVAN_ENCODER_QUEL_PREPROCESS_H
#define ZORVAN_ENCODER_QUEL_PREPROCESS_H

#include <stdint.h>

#include "encoder/picture.h"
#include "zorvan/zorvan_encoder.h"
#include "zorvan/zorvan_vp.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelSvcCodingParam;

// Scene-change levels: ESceneChangeIdc of the pre-processing interface.

/// Most candidate references of the screen-content analysis.
const int32_t kiMaxScreenRefCandidates = 16;

/// A candidate reference of the screen-content analysis.
struct SRefInfoParam {
  TagPicture* pPicture;  ///< the candidate's source picture
  int32_t iSrcPos;       ///< its position in the screen source list
  uint8_t* pStaticIdc;   ///< 8x8 static-index map against it (0 changed, 1 static, 2 scrolled)
};

/// Pre-processing results read by the frame driver, mode decision and rate control. The analyses
/// (8x8 SAD, background, adaptive quantisation, complexity) join it when they are built.
struct TagVAAFrameInfo {
  bool bIdrPeriodFlag;       ///< the IDR period has come
  bool bSceneChangeFlag;     ///< a large scene change was detected
  int32_t eSceneChangeIdc;   ///< ESceneChangeIdc
  uint8_t uiLtrRefIdx;       ///< long-term indices of the reference strategy
  uint8_t uiLtrMarkIdx;
  uint8_t* pVaaBackgroundMbFlag;  ///< one byte per macroblock (background detection)
  int64_t iFrameComplexity;       ///< complexity of the current picture for rate control; 0 when not analysed

  // Screen content.
  SScrollDetectionParam sScrollResult;  ///< the vertical scroll against the first candidate reference
  SRefInfoParam sRefCandidate[kiMaxScreenRefCandidates];      ///< entry 0: the best reference among all candidates
  SRefInfoParam sSceneLtrCandidate[kiMaxScreenRefCandidates]; ///< entry 0: the best scene long-term candidate
  bool bRefSelected;                    ///< the reference selection ran for this picture
  int32_t iBestRefFrameNum;             ///< frame_num of the best candidate's picture
  uint8_t* pBestStaticIdc;              ///< its static-index map, (width / 8) per row; null when none was chosen
  int32_t iStaticIdcStride;             ///< blocks per row of the static-index maps
  int32_t iStaticIdcRows;               ///< rows of blocks of the static-index maps
  uint8_t* pVaaBlockStaticIdc[kiMaxScreenRefCandidates];  ///< one static-index map per candidate
  int64_t iScreenFrameSad;              ///< SAD of the picture against the best candidate (blocks not scrolled)
};

/// Largest picture area the input copy takes, in samples.
const int32_t kiMaxInputPictureArea = 0x900000;

/// The encoder's side of pre-processing for camera video, one spatial layer: the input copy, the
/// picture slots of each layer and the IDR-period flag. Scaling between layers, denoising, scene
/// change and the analyses are not built yet.
class CQuelPreProcess {
 public:
  explicit CQuelPreProcess(TagQuelEncCtx* pCtx);
  virtual ~CQuelPreProcess();

  /// The slot that receives the next input of layer iDid.
  virtual TagPicture* GetCurrentOrigFrame(int32_t iDid);

  /// Pictures of every layer (iLTRRefNum + max(iTopTemporalId, 1) + 2 each). 0, or 1 when an allocation fails.
  int32_t AllocSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam);
  void FreeSpatialPictures(TagQuelEncCtx* pCtx);
  /// Copies the input into the top layer's picture and lists the pictures to code in the context's
  /// spatial index map. Returns their number N (0 when the temporal settings drop the input), or -1.
  int32_t BuildSpatialPicList(TagQuelEncCtx* pCtx, const SSourcePicture* kpSrcPic);
  /// Per coded layer before its slices; nothing to analyse yet. 0.
  int32_t AnalyzeSpatialPic(TagQuelEncCtx* pCtx, int32_t iDid);
  /// After a layer is coded. 0.
  int32_t UpdateSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam, int8_t iTid, int32_t iDid);
  /// Scene-change level of pCur against pRef (ESceneChangeIdc); the screen class chooses its own references.
  virtual int32_t DetectSceneChange(TagPicture* pCur, TagPicture* pRef);

 protected:
  int32_t QuelPreprocessReset(TagQuelEncCtx* pCtx, int32_t iWidth, int32_t iHeight);

  TagQuelEncCtx* m_pCtx;
  uint8_t m_uiSlotCount[MAX_SPATIAL_LAYER_NUM];
  uint8_t m_uiPicCount[MAX_SPATIAL_LAYER_NUM];
  TagPicture* m_pSrcPics[MAX_SPATIAL_LAYER_NUM][17];
  TagPicture* m_pLastPic[MAX_SPATIAL_LAYER_NUM][2];
  bool m_bInitialised;
};

/// A new pre-processing object for the context's usage type (CQuelPreProcessScreen for screen content); null when
/// out of memory.
CQuelPreProcess* CreatePreProcess(TagQuelEncCtx* pCtx);

/// True when the input can be copied: I420, all three planes present, a positive even-cropped size of at most
/// kiMaxInputPictureArea samples and a luma stride of at least the cropped width.
bool QuelInputPictureCopyable(const SSourcePicture* kpSrc);
/// Copies the caller's I420 picture (cropped to even sizes, at most iWidth x iHeight) into pDst and pads the rest
/// of iWidth x iHeight with luma 0 and chroma 128. Returns false, copying nothing, when the checks fail.
bool QuelMoveMemoryWrapper(const TagQuelSvcCodingParam* kpParam, TagPicture* pDst, const SSourcePicture* kpSrc,
                           int32_t iWidth, int32_t iHeight);
/// Pads a picture of iWidth x iHeight visible samples (made even) to iTargetWidth x iTargetHeight.
void QuelPadPicture(TagPicture* pPic, int32_t iWidth, int32_t iHeight, int32_t iTargetWidth, int32_t iTargetHeight);

}  // namespace QuelEnc

#endif
