// Zorvan. Licensed under the BSD 2-Clause licence.
// quelEncoderExt.h: CQuelH264SVCEncoder, the encoder object behind ISVCEncoder
#ifndef ZORVAN_ENCODER_QUEL_ENCODER_EXT_H
#define ZORVAN_ENCODER_QUEL_ENCODER_EXT_H

#include <stdint.h>

#include "common/quelCodecTrace.h"
#include "encoder/encoder_ext.h"
#include "encoder/param_svc.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

/// The encoder object: owns one context and one trace object, translates the
/// public records, maps internal codes to CodecReturn. Not thread-safe.
class CQuelH264SVCEncoder : public ISVCEncoder {
 public:
  CQuelH264SVCEncoder();
  ~CQuelH264SVCEncoder() override;

  int Initialize(const TagEncParamBase* pParam) override;
  int InitializeExt(const TagEncParamExt* pParam) override;
  int GetDefaultParams(TagEncParamExt* pParam) override;
  int Uninitialize() override;
  int EncodeFrame(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo) override;
  int EncodeParameterSets(SFrameBSInfo* pBsInfo) override;
  int ForceIntraFrame(bool bIDR, int iLayerId = -1) override;
  int SetOption(ENCODER_OPTION eOptionId, void* pOption) override;
  int GetOption(ENCODER_OPTION eOptionId, void* pOption) override;
  /// Codes one checked picture through the frame driver and maps its code.
  virtual int EncodeFrameInternal(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo);

  /// Steps of initialisation on translated parameters. 0 or 1.
  int InitializeInternal(TagQuelSvcCodingParam* pCfg);
  /// Per-layer statistics after a coded picture.
  void UpdateStatistics(const SFrameBSInfo* kpBsInfo, int64_t iElapsedMs);
  /// Logs the statistics of layers 0..iMaxDid.
  void LogStatistics(int64_t iCurrentTs, int32_t iMaxDid);
  /// Logs the stream and layer settings of a record.
  void TraceParamInfo(const TagEncParamExt* kpParam);

  /// The context (null when not initialised or after a fatal error); for tests and the plug-in's diagnostics.
  TagQuelEncCtx* GetEncoderContext() const { return m_pEncContext; }
  bool IsInitialized() const { return m_bInitialFlag; }

 private:
  int InitializeInner(const void* kpParam, bool bExt);
  int SetOptionInner(ENCODER_OPTION eOptionId, void* pOption);
  int GetOptionInner(ENCODER_OPTION eOptionId, void* pOption);
  int EncodeFrameInner(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo);
  int ReconfigureFromRecord(const void* kpRecord, bool bExt);
  void ReleaseContext();
  TagLogContext* LogCtx();

  TagQuelEncCtx* m_pEncContext;
  quelCodecTrace* m_pQuelTrace;
  int32_t m_iCurPicWidth;
  int32_t m_iCurPicHeight;
  int32_t m_iCspInternal;
  bool m_bInitialFlag;
};

}  // namespace QuelEnc

#endif
