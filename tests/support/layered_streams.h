// Zorvan. Licensed under the BSD 2-Clause licence.
// layered_streams.h: scalable and simulcast streams put together from plain ones for tests: a plain
// stream re-wrapped as a spatial layer without inter-layer prediction above a plain base layer, and two
// plain streams interleaved access unit by access unit
#ifndef ZORVAN_TESTS_SUPPORT_LAYERED_STREAMS_H
#define ZORVAN_TESTS_SUPPORT_LAYERED_STREAMS_H

#include <stdint.h>

#include <vector>

namespace QuelTest {

/// How the upper layer of a scalable stream is written.
struct ScalableLayerOptions {
  int iDependencyId = 1;
  /// slice_header_restriction_flag of the subset SPS; 0 adds store_ref_base_pic_flag to the headers of
  /// reference slices and scan_idx_start 0, scan_idx_end 15 to every header.
  bool bHeaderRestriction = true;
  /// Writes no_inter_layer_pred_flag 0 in the NAL unit headers (the slices then do not parse as such:
  /// only for refusals).
  bool bClaimInterLayerPred = false;
};

/// A scalable stream: kBase as the AVC base layer (a prefix unit before each slice) and kUpper as layer
/// iDependencyId: its sequence parameter sets as subset sets of profile 83 (86 for High), its slices as
/// type 20 units. Both must be single-slice streams with one picture per access unit, the same picture
/// count and different picture parameter set ids. Empty when a unit cannot be rewritten.
std::vector<uint8_t> MakeScalableStream(const std::vector<uint8_t>& kBase, const std::vector<uint8_t>& kUpper,
                                        const ScalableLayerOptions& kOptions = ScalableLayerOptions());

/// A simulcast stream: the access units of kLow and kHigh in turn (both single-slice, one picture per
/// access unit, different parameter set ids).
std::vector<uint8_t> MakeSimulcastStream(const std::vector<uint8_t>& kLow, const std::vector<uint8_t>& kHigh);

}  // namespace QuelTest

#endif
