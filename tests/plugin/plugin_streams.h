// Zorvan. Licensed under the BSD 2-Clause licence.
// plugin_streams.h: test streams in the forms a media host hands to the plug-in (access units in
// length-prefixed form with a decoder configuration record, or Annex B), and their reference decoding
#ifndef ZORVAN_TESTS_PLUGIN_PLUGIN_STREAMS_H
#define ZORVAN_TESTS_PLUGIN_PLUGIN_STREAMS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace QuelTest {

/// NAL units of an Annex B stream, each without its start code.
std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& kStream);

/// Access units: NAL units grouped per picture (a slice with first_mb_in_slice 0 opens one; non-VCL
/// units go with the next picture).
std::vector<std::vector<std::vector<uint8_t>>> GroupAccessUnits(const std::vector<std::vector<uint8_t>>& kNals);

/// The plug-in's codec-specific block: a packetization-mode byte, then an ISO/IEC 14496-15 decoder
/// configuration record with the given parameter sets.
std::vector<uint8_t> CodecSpecificBlock(const std::vector<std::vector<uint8_t>>& kSps,
                                        const std::vector<std::vector<uint8_t>>& kPps);

/// Units each behind a 32-bit little-endian length that counts the unit and its own four bytes.
std::vector<uint8_t> HostLengthPrefixed(const std::vector<std::vector<uint8_t>>& kUnits);
/// Units each behind 00 00 00 01.
std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& kUnits);

/// MD5 of each frame of planar I420 raw video (iWidth x iHeight, chroma rounded up).
std::vector<std::string> FrameMd5s(const std::vector<uint8_t>& kRaw, int iWidth, int iHeight);

}  // namespace QuelTest

#endif
