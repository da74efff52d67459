// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_rewrite.h: one layer of a scalable or simulcast stream rewritten as a plain H.264 stream: subset
// sequence parameter sets as plain ones, scalable slices as plain slices, everything else left out
#ifndef ZORVAN_TOOLS_EXTRACT_LAYER_REWRITE_H
#define ZORVAN_TOOLS_EXTRACT_LAYER_REWRITE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/extract/layer_scan.h"
#include "tools/extract/layer_syntax.h"

namespace QuelTools {

/// The profile a plain stream of the layer declares: 66 (constrained when *pbConstrained) for Baseline
/// tools only, 77 for Main tools, else 100.
int PlainProfile(const LayerSummary& kLayer, const SpsInfo& kSps, bool* pbConstrained);

/// The RBSP of a plain sequence parameter set (7.3.2.1.1) with the seq_parameter_set_data of a subset
/// set (its scalable extension left out), declaring iProfile. Level 1b is written as each profile
/// writes it.
std::vector<uint8_t> PlainSpsRbsp(const std::vector<uint8_t>& kSubsetRbsp, const SpsInfo& kSps, int iProfile,
                                  bool bConstrained);

/// The RBSP of a plain slice (type 1 or 5) made from a type 20 slice without inter-layer prediction:
/// the header without its scalable fields (store_ref_base_pic_flag, its marking, scan_idx_start and
/// scan_idx_end), the slice data bits copied (realigned for CABAC). The slice must have bFull set
/// and a deblocking mode of at most 2.
std::vector<uint8_t> PlainSliceRbsp(const std::vector<uint8_t>& kRbsp, const SliceInfo& kSlice, bool bCabac);

/// Start code, NAL header byte and escaped RBSP, appended to *pOut.
void AppendNal(int iRefIdc, int iType, const std::vector<uint8_t>& kRbsp, std::vector<uint8_t>* pOut);

/// Writes layer kLayer of the stream as a plain stream into *pOut. False with the reason for a
/// damaged unit.
bool ExtractLayer(const std::vector<NalUnit>& kUnits, const StreamLayers& kLayers, const LayerSummary& kLayer,
                  std::vector<uint8_t>* pOut, std::string* pError);

}  // namespace QuelTools

#endif
