// Zorvan. Licensed under the BSD 2-Clause licence.
// syntax_test_context.h: a small encoder context with only what the parameter-set and NAL writers use
#ifndef ZORVAN_TESTS_ENCODER_SYNTAX_TEST_CONTEXT_H
#define ZORVAN_TESTS_ENCODER_SYNTAX_TEST_CONTEXT_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "common/bit_writer.h"
#include "common/memory_align.h"
#include "encoder/dq_layer.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/param_svc.h"
#include "encoder/paraset_strategy.h"

namespace QuelTest {

/// Parameters with the public defaults and one camera layer of iWidth x iHeight at fFps.
inline SEncParamExt SyntaxParams(int iWidth, int iHeight, float fFps = 30.0f) {
  SEncParamExt s;
  QuelEnc::TagQuelSvcCodingParam::FillDefault(s);
  s.iPicWidth = iWidth;
  s.iPicHeight = iHeight;
  s.fMaxFrameRate = fFps;
  s.iRCMode = RC_DISABLED_MODE;
  s.iSpatialLayerNum = 1;
  s.sSpatialLayers[0].iVideoWidth = iWidth;
  s.sSpatialLayers[0].iVideoHeight = iHeight;
  s.sSpatialLayers[0].fFrameRate = fFps;
  s.sSpatialLayers[0].iSpatialBitrate = 0;
  s.sSpatialLayers[0].iMaxSpatialBitrate = 0;
  s.iTargetBitrate = 1000000;
  return s;
}

/// Two spatial layers of 320 x 240 and 640 x 480 at 30 fps (simulcast or scalable) with the id strategy.
inline SEncParamExt TwoLayerParams(bool bSimulcast, int eStrategy) {
  SEncParamExt s = SyntaxParams(640, 480);
  s.iSpatialLayerNum = 2;
  s.bSimulcastAVC = bSimulcast;
  s.eSpsPpsIdStrategy = eStrategy;
  s.sSpatialLayers[0].iVideoWidth = 320;
  s.sSpatialLayers[0].iVideoHeight = 240;
  s.sSpatialLayers[0].fFrameRate = 30;
  s.sSpatialLayers[0].iSpatialBitrate = 64000;
  s.sSpatialLayers[1] = s.sSpatialLayers[0];
  s.sSpatialLayers[1].iVideoWidth = 640;
  s.sSpatialLayers[1].iVideoHeight = 480;
  return s;
}

/// An encoder context holding parameters, allocator, function table with the id strategy, the NAL
/// output record, the frame buffer and the layer records: enough for the parameter-set derivation and
/// the NAL writers. Log lines are captured.
class SyntaxContext {
 public:
  SyntaxContext() : m_sMa(16) {}
  ~SyntaxContext() { Release(); }

  /// Validates kParam and derives the parameter sets (pExisting: sets of a previous context).
  bool Build(const SEncParamExt& kParam, QuelEnc::TagExistingParasetList* pExisting = nullptr) {
    Release();
    memset(&m_sCtx, 0, sizeof(m_sCtx));
    m_sCtx.sLogCtx.pLogFunc = &SyntaxContext::Capture;
    m_sCtx.sLogCtx.pLogTarget = this;
    m_sCtx.sLogCtx.pCodecObject = this;
    m_pParam.reset(new QuelEnc::TagQuelSvcCodingParam());
    if (m_pParam->ParamTranscode(kParam) != 0) return false;
    if (QuelEnc::ParamValidationExt(&m_sCtx.sLogCtx, m_pParam.get()) != 0) return false;
    if (m_pParam->DetermineTemporalSettings() != 0) return false;
    m_sCtx.pSvcParam = m_pParam.get();
    m_sCtx.pMemAlign = &m_sMa;
    memset(&m_sFuncs, 0, sizeof(m_sFuncs));
    m_sFuncs.pParametersetStrategy = QuelEnc::IQuelParametersetStrategy::CreateParametersetStrategy(
        m_pParam->eSpsPpsIdStrategy, m_pParam->bSimulcastAVC, m_pParam->iSpatialLayerNum);
    m_sCtx.pFuncList = &m_sFuncs;
    m_vStaging.assign(1 << 16, 0);
    m_vFrame.assign(1 << 16, 0);
    m_vNals.assign(256, QuelEnc::TagQuelNalRaw());
    m_vNalLen.assign(256, 0);
    memset(&m_sOut, 0, sizeof(m_sOut));
    m_sOut.pBsBuffer = m_vStaging.data();
    m_sOut.uiSize = static_cast<int32_t>(m_vStaging.size());
    m_sOut.sNalList = m_vNals.data();
    m_sOut.pNalLen = m_vNalLen.data();
    m_sOut.iCountNals = static_cast<int32_t>(m_vNals.size());
    QuelCommon::BsInitWriter(&m_sOut.sBsWrite, m_sOut.pBsBuffer, m_sOut.uiSize);
    m_sCtx.pOut = &m_sOut;
    m_sCtx.pFrameBs = m_vFrame.data();
    m_sCtx.iFrameBsSize = static_cast<int32_t>(m_vFrame.size());
    for (int d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
      memset(&m_sLayers[d], 0, sizeof(m_sLayers[d]));
      m_sLayers[d].uiSpatialId = static_cast<uint8_t>(d);
      m_pLayers[d] = &m_sLayers[d];
    }
    m_sCtx.ppDqLayerList = m_pLayers;
    m_bBuilt = QuelEnc::QuelInitParameterSets(&m_sCtx, pExisting) == 0;
    return m_bBuilt;
  }

  /// Starts a new access unit: the staging writer, the NAL list and the frame buffer are emptied.
  void NewAccessUnit() {
    QuelCommon::BsInitWriter(&m_sOut.sBsWrite, m_sOut.pBsBuffer, m_sOut.uiSize);
    m_sOut.iNalIndex = 0;
    m_sCtx.iPosBsBuffer = 0;
  }
  /// The frame buffer's bytes written so far.
  std::vector<uint8_t> Written() const {
    return std::vector<uint8_t>(m_vFrame.begin(), m_vFrame.begin() + m_sCtx.iPosBsBuffer);
  }

  void Release() {
    if (m_bBuilt || m_sCtx.pSpsArray) QuelEnc::QuelFreeParameterSets(&m_sCtx);
    delete m_sFuncs.pParametersetStrategy;
    m_sFuncs.pParametersetStrategy = nullptr;
    m_bBuilt = false;
  }

  QuelEnc::TagQuelEncCtx* Ctx() { return &m_sCtx; }
  QuelEnc::TagQuelSvcCodingParam* Param() { return m_pParam.get(); }
  QuelEnc::IQuelParametersetStrategy* Strategy() { return m_sFuncs.pParametersetStrategy; }
  const std::vector<std::string>& Log() const { return m_vLog; }

 private:
  static void Capture(void* pTarget, int /*iLevel*/, const char* kpFormat, va_list vl) {
    char szBuf[1024];
    vsnprintf(szBuf, sizeof(szBuf), kpFormat, vl);
    static_cast<SyntaxContext*>(pTarget)->m_vLog.push_back(szBuf);
  }

  QuelCommon::CMemoryAlign m_sMa;
  QuelEnc::TagQuelEncCtx m_sCtx = {};
  std::unique_ptr<QuelEnc::TagQuelSvcCodingParam> m_pParam;
  QuelEnc::TagQuelFuncPointerList m_sFuncs = {};
  QuelEnc::SQuelEncoderOutput m_sOut = {};
  std::vector<uint8_t> m_vStaging, m_vFrame;
  std::vector<QuelEnc::TagQuelNalRaw> m_vNals;
  std::vector<int32_t> m_vNalLen;
  QuelEnc::TagDqLayer m_sLayers[MAX_SPATIAL_LAYER_NUM] = {};
  QuelEnc::TagDqLayer* m_pLayers[MAX_SPATIAL_LAYER_NUM] = {};
  std::vector<std::string> m_vLog;
  bool m_bBuilt = false;
};

}  // namespace QuelTest

#endif
