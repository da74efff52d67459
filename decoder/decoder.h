// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder.h: opening, configuring and closing a decoder context, and the glue to the byte-stream decoder
#ifndef ZORVAN_DECODER_DECODER_H
#define ZORVAN_DECODER_DECODER_H

#include <stdint.h>

#include "common/status.h"

#include "common/quelCodecTrace.h"
#include "decoder/decoder_context.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelDec {

/// Concealment method bounds of eErrorConMethod.
enum { kErrorConMethodMin = 0, kErrorConMethodMax = 7 };

/// Opens a context: binds the function tables for the context's CPU flags, points it at the constant
/// CAVLC tables and allocates the static buffers. Returns 0, 3 for a null context, or the failure of
/// the static allocation (then DS_OUT_OF_MEMORY is set in the running state).
QuelCommon::QuelStatus QuelInitDecoder(PQuelDecoderContext pCtx, TagLogContext* pLogCtx);

/// Frees the dynamic memory (layers, slice-group maps, references, picture pool, spare picture,
/// CABAC engine, deblocking state) and the static memory of a context. Null is ignored.
void QuelEndDecoder(PQuelDecoderContext pCtx);
/// Same as QuelEndDecoder.
void QuelCloseDecoder(PQuelDecoderContext pCtx);

/// Frees only the dynamic memory that depends on the picture size (see QuelEndDecoder).
void QuelFreeDynamicMemory(PQuelDecoderContext pCtx);

/// Binds, in order, the residual block functions, the intra predictors with the inverse transforms,
/// motion compensation (with weighting and block copies), border expansion and the deblocking filters:
/// each table takes the reference kernels first and then the variants that uiCpuFlag allows.
void InitDecFuncs(PQuelDecoderContext pCtx, uint32_t uiCpuFlag);

/// Defaults of a fresh context: copies the log context, detects the CPU features (through the hidden
/// mask), clears the running state, freezes the output, sets the frame-number and ref-idc feedback to -1
/// and the statistics' iAvgLumaQp to -1 and log interval to 1000.
void QuelDecoderDefaults(PQuelDecoderContext pCtx, TagLogContext* pLogCtx);

/// Copies the caller's parameters into pCtx->pParam, clamps the concealment method to 0..7 (warning),
/// forces 0 in parse-only mode, binds the concealment kernels and notes whether the stream may be
/// scalable. Returns 0, or 4 when either pointer (or pCtx->pParam) is null.
QuelCommon::QuelStatus DecoderConfigParam(PQuelDecoderContext pCtx, const SDecodingParam* kpParam);

/// Binds the concealment copy kernels for the configured method and clears the output freeze for the
/// methods that never freeze (2, 4, 6).
void QuelBindErrorConKernels(PQuelDecoderContext pCtx);

/// Runs the byte-stream decoder over one call's data. Returns the running state.
int32_t QuelDecodeFrameCore(PQuelDecoderContext pCtx, const uint8_t* kpSrc, int32_t iSrcLen, uint8_t** ppDst,
                            SBufferInfo* pDstInfo, SParserBsInfo* pDstBsInfo);

/// Checks one call's input size against the buffer limits (growing the raw buffer when needed).
/// Returns 0, or nonzero when the size cannot be accepted (the caller then resets the decoder).
QuelCommon::QuelStatus QuelCheckInputSize(PQuelDecoderContext pCtx, int32_t iSrcLen);

/// Statistics of a picture whose output was decided: frozen pictures are counted as such; an output
/// picture updates the running mean luma QP and the IDR counters.
void UpdateDecStat(PQuelDecoderContext pCtx, bool bOutput);

/// Zeroes the counters from fAverageFrameSpeedInMs to iCurrentActivePpsId except iAvgLumaQp, uiProfile and
/// uiLevel; the size and the log interval stay.
void ResetDecStatNums(SDecoderStatistics* pStats);

}  // namespace QuelDec

#endif
