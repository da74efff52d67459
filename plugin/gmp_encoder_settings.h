// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_encoder_settings.h: the host's codec settings translated into trace levels and encoder parameters
#ifndef ZORVAN_PLUGIN_GMP_ENCODER_SETTINGS_H
#define ZORVAN_PLUGIN_GMP_ENCODER_SETTINGS_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_video_codec.h"
#include "zorvan/zorvan_encoder.h"

/// Trace level for a host log level (2, warning, for 0 and unknown values).
int GMPLogLevelToTraceLevel(int iHostLogLevel);
/// profile_idc for a host GMPProfile; 0 (not set) for unknown values.
int GMPProfileToQuelProfile(int iHostProfile);
/// level_idc for a host GMPLevel (9 for level 1b); 0 (not set) for unknown values.
int GMPLevelToQuelLevel(int iHostLevel);
/// SliceModeEnum for a host GMPSliceMode; single slice for unknown values.
int GMPSliceToQuelSliceMode(int iHostSliceMode);

/// Fills the fields of pParam (already holding the encoder's defaults) that the host's settings decide,
/// by API version: usage, picture and layer-0 size (layer 0 limited to 36864 macroblocks, at least
/// 16 x 16), rate-control mode and bit rates, frame rate, profile, level, slicing, threads and the NAL
/// size limit. A non-zero uiMaxPayloadSize means size-limited slices of at most that many bytes at
/// every version, since the host then drops every larger NAL unit.
void TranslateEncoderSettings(const GMPVideoCodec& kSettings, int32_t iNumberOfCores, uint32_t uiMaxPayloadSize,
                              SEncParamExt* pParam);

#endif
