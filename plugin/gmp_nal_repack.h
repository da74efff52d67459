// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_nal_repack.h: NAL units between the host's length-prefixed form and start-code form, and the
// parameter sets of a decoder configuration record
#ifndef ZORVAN_PLUGIN_GMP_NAL_REPACK_H
#define ZORVAN_PLUGIN_GMP_NAL_REPACK_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "zorvan/zorvan_encoder.h"

/// p[0] x 256 + p[1].
uint16_t readU16BE(const uint8_t* kpData);
/// Appends 00 00 00 01 and then iLength bytes of kpData.
void copyWithStartCode(std::vector<uint8_t>& vBlock, const uint8_t* kpData, size_t iLength);

/// True when the data begin with the start code 00 00 00 01: the host's playback path sends Annex B
/// data labelled length-prefixed. (Read as a length, those bytes would rewrite to themselves.)
bool StartsWithStartCode(const uint8_t* kpData, size_t iSize);

/// Rewrites, in place, units that each sit behind a 32-bit host-order length counting the unit and
/// its own four bytes into units each behind 00 00 00 01. The walk stops at a length below 4 and at a
/// length that runs past the end; what follows is left as it is.
void LengthPrefixToStartCodes(uint8_t* pData, size_t iSize);

/// The plug-in's codec-specific block of InitDecode: byte 0 (packetization mode, not read), then an
/// ISO/IEC 14496-15 decoder configuration record. Appends every sequence and then every picture
/// parameter set, each behind a start code, reading nothing outside the iLength bytes; an entry that
/// runs past the end ends the walk.
void ParameterSetsFromConfig(const uint8_t* kpData, size_t iLength, std::vector<uint8_t>* pBlock);

/// Size of the host's length-prefixed form of an encoded access unit: every non-empty NAL unit of
/// every layer behind a 32-bit length that excludes the four length bytes. 0 when there is none.
size_t LengthPrefixedSize(const SFrameBSInfo& kInfo);
/// Writes that form into pOut (LengthPrefixedSize bytes), lengths in host byte order, units in
/// layer order. Each unit's own start code (three or four bytes) is replaced by the length.
void WriteLengthPrefixed(const SFrameBSInfo& kInfo, uint8_t* pOut);

#endif
