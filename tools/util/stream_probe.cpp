// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_probe.cpp: container kind, sequence-parameter-set format and scalable layers of an input's head
#include "tools/util/stream_probe.h"

#include <string.h>

#include <map>
#include <vector>

#include "tools/util/rbsp.h"

namespace QuelTools {

namespace {

// 7.3.2.1.1.1: a scaling list is read only to be skipped.
void SkipScalingList(RbspReader* r, int iSize) {
  int iLast = 8, iNext = 8;
  for (int j = 0; j < iSize && !r->Failed(); ++j) {
    if (iNext != 0) iNext = (iLast + r->Se() + 256) % 256;
    iLast = iNext == 0 ? iLast : iNext;
  }
}

// 7.3.2.1.1: seq_parameter_set_data up to the VUI timing. False when the bytes end before the format
// fields; a VUI cut short only leaves the timing unknown.
bool ParseSps(const std::vector<uint8_t>& kRbsp, StreamFormat* f) {
  RbspReader r(kRbsp);
  StreamFormat s = *f;
  s.iProfileIdc = static_cast<int>(r.Bits(8));
  r.Bits(16);  // constraint flags, level_idc
  r.Ue();      // seq_parameter_set_id
  const int p = s.iProfileIdc;
  s.iChromaFormatIdc = 1;
  s.iBitDepthLuma = s.iBitDepthChroma = 8;
  if (p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 || p == 128 ||
      p == 138 || p == 139 || p == 134 || p == 135) {
    s.iChromaFormatIdc = static_cast<int>(r.Ue());
    if (s.iChromaFormatIdc == 3) r.Flag();  // separate_colour_plane_flag
    s.iBitDepthLuma = 8 + static_cast<int>(r.Ue());
    s.iBitDepthChroma = 8 + static_cast<int>(r.Ue());
    r.Flag();  // qpprime_y_zero_transform_bypass_flag
    if (r.Flag()) {
      const int kLists = s.iChromaFormatIdc != 3 ? 8 : 12;
      for (int i = 0; i < kLists && !r.Failed(); ++i) {
        if (r.Flag()) SkipScalingList(&r, i < 6 ? 16 : 64);
      }
    }
  }
  r.Ue();  // log2_max_frame_num_minus4
  const uint32_t kPocType = r.Ue();
  if (kPocType == 0) {
    r.Ue();
  } else if (kPocType == 1) {
    r.Flag();
    r.Se();
    r.Se();
    const uint32_t kCycle = r.Ue();
    for (uint32_t i = 0; i < kCycle && i < 256 && !r.Failed(); ++i) r.Se();
  }
  r.Ue();    // max_num_ref_frames
  r.Flag();  // gaps_in_frame_num_value_allowed_flag
  r.Ue();    // pic_width_in_mbs_minus1
  r.Ue();    // pic_height_in_map_units_minus1
  s.bFrameMbsOnly = r.Flag();
  if (r.Failed()) return false;
  if (!s.bFrameMbsOnly) r.Flag();  // mb_adaptive_frame_field_flag
  r.Flag();                        // direct_8x8_inference_flag
  if (r.Flag()) {
    for (int i = 0; i < 4; ++i) r.Ue();  // frame cropping offsets
  }
  s.bTiming = false;
  if (r.Flag()) {  // vui_parameters_present_flag (E.1.1)
    if (r.Flag() && r.Bits(8) == 255) r.Bits(32);  // aspect_ratio_idc, Extended_SAR
    if (r.Flag()) r.Flag();                        // overscan
    if (r.Flag()) {                                // video_signal_type
      r.Bits(4);
      if (r.Flag()) r.Bits(24);  // colour description
    }
    if (r.Flag()) {  // chroma_loc_info
      r.Ue();
      r.Ue();
    }
    if (r.Flag()) {
      s.uiNumUnitsInTick = r.Bits(32);
      s.uiTimeScale = r.Bits(32);
      s.bTiming = !r.Failed();
    }
  }
  s.bHaveSps = true;
  *f = s;
  return true;
}

}  // namespace

InputKind DetectInputKind(const uint8_t* kpData, size_t iLen) {
  if (iLen == 0) return InputKind::kEmpty;
  if (iLen >= 8) {
    static const char* const kBoxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
    for (const char* kBox : kBoxes) {
      if (memcmp(kpData + 4, kBox, 4) == 0) return InputKind::kMp4;
    }
  }
  if (iLen >= 4 && kpData[0] == 0x1A && kpData[1] == 0x45 && kpData[2] == 0xDF && kpData[3] == 0xA3)
    return InputKind::kMatroska;
  if (iLen >= 9 && memcmp(kpData, "YUV4MPEG2", 9) == 0) return InputKind::kY4m;
  for (size_t i = 0; i + 2 < iLen; ++i) {
    if (kpData[i] == 0 && kpData[i + 1] == 0 && kpData[i + 2] == 1) return InputKind::kAnnexB;
  }
  return InputKind::kNoStartCode;
}

std::string InputKindProblem(InputKind eKind, const std::string& kPath, size_t iHeadBytes, const char* kpVerb) {
  const std::string kIn = kPath == "-" ? std::string("standard input") : "'" + kPath + "'";
  const std::string kConvert = " -c:v copy -bsf:v h264_mp4toannexb -f h264 OUT.264";
  switch (eKind) {
    case InputKind::kAnnexB:
      return "";
    case InputKind::kEmpty:
      return "the input " + kIn + " is empty: there is nothing to " + kpVerb;
    case InputKind::kMp4:
      return "the input " + kIn + " is an MP4/MOV file, not an H.264 Annex B byte stream; convert it with: ffmpeg -i " +
             (kPath == "-" ? std::string("IN.mp4") : kPath) + kConvert;
    case InputKind::kMatroska:
      return "the input " + kIn + " is a Matroska/WebM file, not an H.264 Annex B byte stream; convert it with: "
             "ffmpeg -i " + (kPath == "-" ? std::string("IN.mkv") : kPath) + kConvert;
    case InputKind::kY4m:
      return "the input " + kIn + " is raw YUV4MPEG2 video, not an H.264 stream";
    case InputKind::kNoStartCode:
      return "the input " + kIn + " is not an H.264 Annex B byte stream: no start code in its first " +
             std::to_string(iHeadBytes) + " bytes";
  }
  return "";
}

void ProbeStream(const uint8_t* kpData, size_t iLen, StreamFormat* pFormat) {
  StreamFormat f = *pFormat;
  bool bFirstSps = !f.bHaveSps;
  std::map<int, bool> sLayerInterLayer;  // DQId -> a unit of it predicts from a lower layer
  for (size_t i = 0; i + 3 < iLen; ++i) {
    if (!(kpData[i] == 0 && kpData[i + 1] == 0 && kpData[i + 2] == 1)) continue;
    const size_t kNal = i + 3;
    const int kType = kpData[kNal] & 31;
    if ((kType == 7 || kType == 15) && bFirstSps) {
      StreamFormat s = f;
      const std::vector<uint8_t> kRbsp = Unescape(kpData + kNal + 1, iLen - kNal - 1, 4096);
      if (ParseSps(kRbsp, &s)) {
        s.iTopDqId = f.iTopDqId;
        s.bTopUsesInterLayer = f.bTopUsesInterLayer;
        s.iTopIndependentDqId = f.iTopIndependentDqId;
        f = s;
        bFirstSps = false;
      }
    } else if (kType == 20 && kNal + 3 < iLen && (kpData[kNal + 1] & 0x80) != 0) {
      // G.7.3.1.1: svc_extension_flag, then no_inter_layer_pred_flag, dependency_id and quality_id.
      const uint8_t b = kpData[kNal + 2];
      const int kDqId = 16 * ((b >> 4) & 7) + (b & 15);
      const bool kInterLayer = (b & 0x80) == 0;
      bool& bUses = sLayerInterLayer[kDqId];
      bUses = bUses || kInterLayer;
    }
    i += 2;
  }
  for (const auto& kLayer : sLayerInterLayer) {
    if (kLayer.first > f.iTopDqId) f.iTopDqId = kLayer.first;
    if (!kLayer.second && kLayer.first > f.iTopIndependentDqId) f.iTopIndependentDqId = kLayer.first;
  }
  auto kTop = sLayerInterLayer.find(f.iTopDqId);
  if (kTop != sLayerInterLayer.end()) f.bTopUsesInterLayer = kTop->second;
  *pFormat = f;
}

bool FrameRate(const StreamFormat& kFormat, int* pNum, int* pDen) {
  if (!kFormat.bTiming || kFormat.uiNumUnitsInTick == 0 || kFormat.uiTimeScale == 0) return false;
  // E.2.1: a frame lasts two ticks (one per field).
  uint64_t uiNum = kFormat.uiTimeScale, uiDen = 2ull * kFormat.uiNumUnitsInTick;
  uint64_t a = uiNum, b = uiDen;
  while (b != 0) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  uiNum /= a;
  uiDen /= a;
  if (uiNum > 0x7FFFFFFF || uiDen > 0x7FFFFFFF) return false;
  *pNum = static_cast<int>(uiNum);
  *pDen = static_cast<int>(uiDen);
  return true;
}

std::string UnsupportedFormat(const StreamFormat& kFormat) {
  if (!kFormat.bHaveSps) return "";
  std::string what;
  auto fnAdd = [&](const std::string& kText) { what += (what.empty() ? "" : ", ") + kText; };
  if (kFormat.iChromaFormatIdc == 2) fnAdd("4:2:2 chroma");
  if (kFormat.iChromaFormatIdc == 3) fnAdd("4:4:4 chroma");
  if (kFormat.iBitDepthLuma > 8 || kFormat.iBitDepthChroma > 8)
    fnAdd(std::to_string(kFormat.iBitDepthLuma > kFormat.iBitDepthChroma ? kFormat.iBitDepthLuma
                                                                         : kFormat.iBitDepthChroma) +
          "-bit samples");
  if (!kFormat.bFrameMbsOnly) fnAdd("interlaced coding (fields or MBAFF)");
  if (what.empty()) return "";
  return "the stream uses " + what + "; this decoder supports 8-bit 4:2:0 (and monochrome) frame pictures only";
}

}  // namespace QuelTools
