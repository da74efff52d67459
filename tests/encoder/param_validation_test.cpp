// Zorvan. Licensed under the BSD 2-Clause licence.
// param_validation_test.cpp: translation and validation of the encoding parameters: corrected values, messages, codes
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/quelCodecTrace.h"
#include "encoder/param_svc.h"

using namespace QuelEnc;

namespace {

// A trace object whose messages are kept for inspection.
class LogCapture {
 public:
  // The callback is installed in the constructor body, when m_messages already exists. The trace
  // object keeps this object's address as its context, so a LogCapture must stay where it was
  // built: a copy would still feed the messages to the first object. The detail level lets
  // informational messages through as well as warnings and errors.
  LogCapture() {
    m_trace.SetTraceLevel(LOG_LEVEL_DETAIL);
    m_trace.SetTraceCallback(&LogCapture::Sink);
    m_trace.SetTraceCallbackContext(this);
  }
  // Points into m_trace, so the pointer is good for as long as this LogCapture lives.
  TagLogContext* Ctx() { return &m_trace.sLogCtx; }
  // Matches by exact level and by substring: the same text logged at another level does not count.
  // An empty text matches the first message of that level, because find("") succeeds at position
  // 0.
  bool Has(int iLevel, const std::string& text) const {
    for (const auto& m : m_messages)
      if (m.first == iLevel && m.second.find(text) != std::string::npos) return true;
    return false;
  }
  // Joins the captured messages, one per line with the level number in front, to be streamed into
  // failed expectations so the report shows what the validation said.
  std::string All() const {
    std::string s;
    for (const auto& m : m_messages) s += std::to_string(m.first) + ": " + m.second + "\n";
    return s;
  }

 private:
  // Static because the trace takes a plain function pointer; the object comes back through pCtx.
  // The text is copied into a std::string, so the caller's buffer may be reused after the return,
  // but kpMessage must not be null.
  static void Sink(void* pCtx, int iLevel, const char* kpMessage) {
    static_cast<LogCapture*>(pCtx)->m_messages.emplace_back(iLevel, kpMessage);
  }
  quelCodecTrace m_trace;
  std::vector<std::pair<int, std::string>> m_messages;
};

// 320x192 camera video, bit-rate mode, 500 kbit/s, 30 frames per second: a record every check accepts.
TagEncParamExt BaseParams() {
  // FillDefault has to run first because it overwrites the whole record. Its default rates are 60
  // frames per second, so the stream rate and the layer rate are both set to 30. The layer bit
  // rate equals the total of 500000, and 320x192 is exactly 20 x 12 = 240 macroblocks, the figure
  // behind many slice counts in the table below.
  TagEncParamExt p;
  TagQuelSvcCodingParam::FillDefault(p);
  p.iUsageType = CAMERA_VIDEO_USAGE;
  p.iPicWidth = 320;
  p.iPicHeight = 192;
  p.iTargetBitrate = 500000;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = 30.0f;
  p.sSpatialLayers[0].iVideoWidth = 320;
  p.sSpatialLayers[0].iVideoHeight = 192;
  p.sSpatialLayers[0].fFrameRate = 30.0f;
  p.sSpatialLayers[0].iSpatialBitrate = 500000;
  return p;
}

// Turns the base record into two layers with doubled dimensions. The layer rates add up to 200000
// + 300000 = 500000, exactly the total of the base record, so the sum check passes. A test that
// changes a layer must do so after this call, or its value is overwritten or copied along.
void TwoLayers(TagEncParamExt& p) {
  p.iSpatialLayerNum = 2;
  p.sSpatialLayers[0].iVideoWidth = 160;
  p.sSpatialLayers[0].iVideoHeight = 96;
  p.sSpatialLayers[0].iSpatialBitrate = 200000;
  // The copy gives layer 1 the frame rate, slice and profile settings of layer 0. It has to come
  // before the three lines that give layer 1 its own size and bit rate.
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[1].iVideoWidth = 320;
  p.sSpatialLayers[1].iVideoHeight = 192;
  p.sSpatialLayers[1].iSpatialBitrate = 300000;
}

// Changes the picture and layer 0 together so that the two sizes agree. Upper layers are left
// alone, so this suits single-layer records.
void Size(TagEncParamExt& p, int w, int h) {
  p.iPicWidth = w;
  p.iPicHeight = h;
  p.sSpatialLayers[0].iVideoWidth = w;
  p.sSpatialLayers[0].iVideoHeight = h;
}

// Returns a reference into p, which must outlive its use. The index defaults to layer 0, the one
// that the slice cases below configure.
const SSliceArgument& Slices(const TagQuelSvcCodingParam& p, int i = 0) {
  return p.sSpatialLayers[i].sSliceArgument;
}

// One row of the validation table. There are two hooks because the translation itself rewrites
// values: an intra period of 30 with GOP size 8 becomes 32 there, so a bad period can reach the
// validation only when it is set after the translation.
struct ValidationCase {
  // Also the last part of the test name, so it must be unique in the table and made of letters,
  // digits and underscores, as GoogleTest demands.
  const char* kpName;
  std::function<void(TagEncParamExt&)> fnPublic;           // change of the public record
  std::function<void(TagQuelSvcCodingParam&)> fnInternal;  // change after translation (may be empty)
  // In this table 0 means accepted, possibly with corrected values; 2 means a refused setting; 16
  // means refused frame rates or bit rates.
  int32_t iExpectedCode;
  int iMessageLevel;  // 0: no message expected
  // A part of the message is enough, since it is searched as a substring. It is not looked at when
  // iMessageLevel is 0.
  const char* kpMessage;
  std::function<void(const TagQuelSvcCodingParam&)> fnCheck;  // corrected values (may be empty)
};

// GoogleTest finds this overload through the namespace of its argument and prints the case name
// instead of the raw bytes of the structure. It therefore has to stay in the same namespace as
// ValidationCase.
void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << c.kpName;
}

class ParamValidationCase : public ::testing::TestWithParam<ValidationCase> {};

// Runs one row: base record, public change, translation, internal change, validation, then the
// comparison of code, message and corrected values. The validation corrects sParam in place, which
// is why fnCheck gets the same object.
TEST_P(ParamValidationCase, GivesTheDocumentedResult) {
  const ValidationCase& c = GetParam();
  TagEncParamExt sPublic = BaseParams();
  if (c.fnPublic) c.fnPublic(sPublic);
  TagQuelSvcCodingParam sParam;
  // An assertion, not an expectation: the later steps have no meaning on a record whose
  // translation failed.
  ASSERT_EQ(sParam.ParamTranscode(sPublic), 0);
  if (c.fnInternal) c.fnInternal(sParam);
  LogCapture log;
  // A wrong code does not end the test, so the message and value checks still run and report their
  // own differences.
  EXPECT_EQ(ParamValidationExt(log.Ctx(), &sParam), c.iExpectedCode) << log.All();
  // Level 0 skips the message check. It does not require silence, so a row with level 0 still
  // passes when the validation logs something.
  if (c.iMessageLevel) {
    EXPECT_TRUE(log.Has(c.iMessageLevel, c.kpMessage)) << "expected: " << c.kpMessage << "\n" << log.All();
  }
  if (c.fnCheck) c.fnCheck(sParam);
}

// Short forms for the iMessageLevel column; the tests of single settings and run-time changes
// further down use them too.
const int E = LOG_LEVEL_ERROR;
const int W = LOG_LEVEL_WARNING;
const int I = LOG_LEVEL_INFO;

const ValidationCase kValidationCases[] = {
    {"accepted_base", nullptr, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
       EXPECT_FALSE(p.bEnableAdaptiveQuant);  // off unless the caller asks for it
       EXPECT_EQ(p.iNumRefFrame, 1);
       EXPECT_EQ(p.iMaxNumRefFrame, 1);
       EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 240000 * 1200);  // level 5.2 MaxBR when unset
     }},
    // Usage types.
    {"usage_type_2", [](TagEncParamExt& p) { p.iUsageType = 2; }, nullptr, 2, E,
     "ParamValidationExt(),Invalid usage type = 2", nullptr},
    {"usage_type_negative", [](TagEncParamExt& p) { p.iUsageType = -1; }, nullptr, 2, E,
     "ParamValidationExt(),Invalid usage type = -1", nullptr},
    {"screen_lossy_link_ltr_off", [](TagEncParamExt& p) { p.iUsageType = SCREEN_CONTENT_USAGE; },
     [](TagQuelSvcCodingParam& p) { p.bEnableLongTermReference = true; }, 0, W,
     "ParamValidationExt(), setting lossy link for LTR under screen, which is not supported yet! Auto disabled LTR!",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_FALSE(p.bEnableLongTermReference);
       EXPECT_EQ(p.iLTRRefNum, 0);
     }},
    {"screen_two_layers",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.iUsageType = SCREEN_CONTENT_USAGE;
     },
     nullptr, 2, E, "ParamValidation(),Invalid the number of Spatial layer(2)for screen content", nullptr},
    // The block-feature search stores 16-bit quarter-sample positions: wider or taller screen pictures would wrap.
    {"screen_wider_than_16383",
     [](TagEncParamExt& p) {
       p.iUsageType = SCREEN_CONTENT_USAGE;
       p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 16384;
       p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = 64;
     },
     nullptr, 2, E,
     "ParamValidation(), picture size 16384x64 is not supported for screen content (at most 16383 samples a side)",
     nullptr},
    {"screen_taller_than_16383",
     [](TagEncParamExt& p) {
       p.iUsageType = SCREEN_CONTENT_USAGE;
       p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 64;
       p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = 16400;
     },
     nullptr, 2, E,
     "ParamValidation(), picture size 64x16400 is not supported for screen content (at most 16383 samples a side)",
     nullptr},
    {"camera_keeps_adaptive_quantisation_when_asked",
     [](TagEncParamExt& p) { p.bEnableAdaptiveQuant = true; },
     nullptr, 0, 0, "", [](const TagQuelSvcCodingParam& p) { EXPECT_TRUE(p.bEnableAdaptiveQuant); }},
    {"screen_turns_off_background_and_on_scene_change",
     [](TagEncParamExt& p) {
       p.iUsageType = SCREEN_CONTENT_USAGE;
       p.bEnableSceneChangeDetect = false;
       p.bEnableAdaptiveQuant = true;
     },
     nullptr, 0, W,
     "ParamValidation(), screen change detection should be turned on, change bEnableSceneChangeDetect as true",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_TRUE(p.bEnableSceneChangeDetect);
       EXPECT_FALSE(p.bEnableBackgroundDetection);
       EXPECT_FALSE(p.bEnableAdaptiveQuant);
       EXPECT_EQ(p.iMinQp, 26);  // screen QP range
       EXPECT_EQ(p.iMaxQp, 35);
     }},
    // Layer counts and temporal structure.
    {"spatial_layers_5", nullptr, [](TagQuelSvcCodingParam& p) { p.iSpatialLayerNum = 5; }, 2, E,
     "ParamValidationExt(), monitor invalid pCodingParam->iSpatialLayerNum: 5!", nullptr},
    {"temporal_layers_0", nullptr, [](TagQuelSvcCodingParam& p) { p.iTemporalLayerNum = 0; }, 2, E,
     "ParamValidationExt(), monitor invalid pCodingParam->iTemporalLayerNum: 0!", nullptr},
    {"gop_16", nullptr, [](TagQuelSvcCodingParam& p) { p.uiGopSize = 16; }, 2, E,
     "ParamValidationExt(), monitor invalid pCodingParam->uiGopSize: 16!", nullptr},
    {"intra_period_below_gop", [](TagEncParamExt& p) { p.iTemporalLayerNum = 3; },
     [](TagQuelSvcCodingParam& p) { p.uiIntraPeriod = 2; }, 2, E,
     "ParamValidationExt(), uiIntraPeriod(2) should be not less than that of uiGopSize(4) or -1 specified!", nullptr},
    {"intra_period_not_multiple", [](TagEncParamExt& p) { p.iTemporalLayerNum = 3; },
     [](TagQuelSvcCodingParam& p) { p.uiIntraPeriod = 6; }, 2, E,
     "ParamValidationExt(), uiIntraPeriod(6) should be multiple of uiGopSize(4) or -1 specified!", nullptr},
    {"intra_period_rounded_up_by_translation",
     [](TagEncParamExt& p) {
       p.iTemporalLayerNum = 4;
       p.uiIntraPeriod = 30;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.uiGopSize, 8u);
       EXPECT_EQ(p.uiIntraPeriod, 32u);
     }},
    {"intra_period_minus_one_is_zero", [](TagEncParamExt& p) { p.uiIntraPeriod = 0xFFFFFFFFu; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.uiIntraPeriod, 0u); }},
    // Parameter-set strategies and prefix NAL units.
    {"listing_ids_with_svc_layers",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.eSpsPpsIdStrategy = SPS_LIST_ID;
     },
     nullptr, 0, W,
     "ParamValidationExt(), eSpsPpsIdStrategy setting (2) with multiple svc SpatialLayers (2) not supported! "
     "eSpsPpsIdStrategy adjusted to CONSTANT_ID",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.eSpsPpsIdStrategy, CONSTANT_ID); }},
    {"listing_ids_for_screen",
     [](TagEncParamExt& p) {
       p.iUsageType = SCREEN_CONTENT_USAGE;
       p.eSpsPpsIdStrategy = SPS_PPS_LIST_ID;
     },
     nullptr, 0, W,
     "ParamValidationExt(), eSpsPpsIdStrategy setting (6) with iUsageType (1) not supported! eSpsPpsIdStrategy "
     "adjusted to CONSTANT_ID",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.eSpsPpsIdStrategy, CONSTANT_ID); }},
    {"listing_ids_with_simulcast",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.bSimulcastAVC = true;
       p.eSpsPpsIdStrategy = SPS_LIST_PPS_INCREASING_ID;
       p.bPrefixNalAddingCtrl = true;
     },
     nullptr, 0, I,
     "ParamValidationExt(), eSpsPpsIdStrategy(3) under bSimulcastAVC(1) not supported yet, adjusted to INCREASING_ID",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.eSpsPpsIdStrategy, INCREASING_ID);
       EXPECT_FALSE(p.bPrefixNalAddingCtrl);
       EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, PRO_BASELINE);  // simulcast layers are single-layer streams
     }},
    {"invalid_strategy_ignored", [](TagEncParamExt& p) { p.eSpsPpsIdStrategy = 4; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.eSpsPpsIdStrategy, INCREASING_ID); }},
    // Sizes.
    {"multi_layer_without_size",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.sSpatialLayers[0].iVideoWidth = 0;
       p.sSpatialLayers[0].iVideoHeight = 0;
     },
     nullptr, 2, E,
     "ParamValidationExt(), width > 0, height > 0, width * height <= 9437184, invalid 0 x 0 in dependency layer "
     "settings!",
     nullptr},
    {"single_layer_without_size_takes_picture",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].iVideoWidth = 0;
       p.sSpatialLayers[0].iVideoHeight = 0;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.sSpatialLayers[0].iVideoWidth, 320);
       EXPECT_EQ(p.sSpatialLayers[0].iVideoHeight, 192);
     }},
    {"layer_area_too_large", [](TagEncParamExt& p) { Size(p, 4096, 4096); }, nullptr, 2, E,
     "invalid 4096 x 4096 in dependency layer settings!", nullptr},
    {"odd_size_rounded_to_macroblocks", [](TagEncParamExt& p) { Size(p, 318, 190); }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.sSpatialLayers[0].iVideoWidth, 320);
       EXPECT_EQ(p.sSpatialLayers[0].iVideoHeight, 192);
       EXPECT_EQ(p.sDLayers[0].iCodedWidth, 318);
       EXPECT_EQ(p.sDLayers[0].iCodedHeight, 190);
       EXPECT_EQ(p.sUsedPicRect.iWidth, 318);
     }},
    {"layer_wider_than_upper_layer",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.sSpatialLayers[0].iVideoWidth = 320;
       p.sSpatialLayers[1].iVideoWidth = 160;
     },
     nullptr, 2, E,
     "ParamValidation,Invalid resolution layer(0) resolution(320 x 96) should be less than the upper spatial layer "
     "resolution(160 x 192) ",
     nullptr},
    // Slice modes and their arguments.
    {"slice_mode_5", [](TagEncParamExt& p) { p.sSpatialLayers[0].sSliceArgument.uiSliceMode = 5; }, nullptr, 2, E,
     "ParamValidationExt(), invalid uiSliceMode (5) settings!", nullptr},
    {"max_nal_size_without_size_limited_slices", [](TagEncParamExt& p) { p.uiMaxNalSize = 1200; }, nullptr, 0, W,
     "ParamValidationExt(), current layer 0 uiSliceMode (0) settings may not fulfill MaxNalSize = 1200", nullptr},
    {"macroblock_picture_is_one_slice",
     [](TagEncParamExt& p) {
       Size(p, 16, 16);
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(Slices(p).uiSliceMode, SM_SINGLE_SLICE);
       EXPECT_EQ(Slices(p).uiSliceNum, 1u);
       EXPECT_EQ(Slices(p).uiSliceSizeConstraint, 0u);
     }},
    {"fixed_4_slices_qcif_rc_on",
     [](TagEncParamExt& p) {
       Size(p, 176, 144);
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(Slices(p).uiSliceMode, SM_FIXEDSLCNUM_SLICE);
       EXPECT_EQ(Slices(p).uiSliceNum, 4u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[0], 22u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[1], 22u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[2], 22u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[3], 33u);
     }},
    {"fixed_5_slices_qcif_rc_on_reduced",
     [](TagEncParamExt& p) {
       Size(p, 176, 144);
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 5;
     },
     nullptr, 0, W,
     "SliceArgumentValidationFixedSliceMode(), unsupported setting with Resolution and uiSliceNum combination under "
     "RC on! So uiSliceNum is changed to 4!",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(Slices(p).uiSliceNum, 4u); }},
    {"fixed_40_slices_rc_off_capped",
     [](TagEncParamExt& p) {
       Size(p, 640, 480);
       p.iRCMode = RC_DISABLED_MODE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 40;
     },
     nullptr, 0, W,
     "SliceArgumentValidationFixedSliceMode(), uiSliceNum exceed MAX_SLICES_NUM! So setting slice num eqaul to "
     "MAX_SLICES_NUM(35)!",
     [](const TagQuelSvcCodingParam& p) {
       // 1200 macroblocks: 34 slices of 1200 / 35 = 34, the last 1200 - 34 x 34 = 44.
       EXPECT_EQ(Slices(p).uiSliceNum, 35u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[0], 34u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[33], 34u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[34], 44u);
     }},
    {"fixed_one_slice_is_single",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 1;
     },
     nullptr, 0, I,
     "SliceArgumentValidationFixedSliceMode(), uiSliceNum(1) you set for SM_FIXEDSLCNUM_SLICE, now turn to "
     "SM_SINGLE_SLICE type!",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(Slices(p).uiSliceMode, SM_SINGLE_SLICE); }},
    {"fixed_slices_on_small_picture",
     [](TagEncParamExt& p) {
       Size(p, 96, 64);  // 24 macroblocks
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 2;
     },
     nullptr, 0, I,
     "SliceArgumentValidationFixedSliceMode(), uiSliceNum(2) you set for SM_FIXEDSLCNUM_SLICE, now turn to "
     "SM_SINGLE_SLICE type as CountMbNum less than MIN_NUM_MB_PER_SLICE!",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(Slices(p).uiSliceMode, SM_SINGLE_SLICE); }},
    {"raster_list_normalised",
     [](TagEncParamExt& p) {
       Size(p, 256, 144);  // 16 x 9 = 144 macroblocks
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[0] = 100;
       p.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[1] = 100;
     },
     nullptr, 0, E, "ParamValidationExt(), WARNING: GOM based RC do not support SM_RASTER_SLICE!",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(Slices(p).uiSliceMode, SM_RASTER_SLICE);
       EXPECT_EQ(Slices(p).uiSliceNum, 2u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[0], 100u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[1], 44u);
     }},
    {"raster_rows",
     [](TagEncParamExt& p) {
       p.iRCMode = RC_DISABLED_MODE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(Slices(p).uiSliceNum, 12u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[0], 20u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[11], 20u);
       EXPECT_EQ(Slices(p).uiSliceMbNum[12], 0u);
     }},
    {"raster_rows_too_many",
     [](TagEncParamExt& p) {
       Size(p, 320, 576);
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
     },
     nullptr, 2, E, "ParamValidationExt(), invalid uiSliceNum (36) settings more than MAX(35)!", nullptr},
    {"raster_one_entry_is_single",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[0] = 1000;
     },
     nullptr, 0, W, "ParamValidationExt(), pSlice setting for SM_RASTER_SLICE now turn to SM_SINGLE_SLICE!",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(Slices(p).uiSliceMode, SM_SINGLE_SLICE); }},
    {"raster_list_that_cannot_cover",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
       for (int i = 0; i < MAX_SLICES_NUM_TMP; ++i) p.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[i] = 1;
     },
     nullptr, 2, E, "ParamValidationExt(), invalid uiSliceMbNum (1) settings!", nullptr},
    {"size_limit_too_small",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 400;
     },
     nullptr, 2, E,
     "ParamValidationExt(), invalid iSliceSize (400) settings!should be larger than  MAX_MACROBLOCK_SIZE_IN_BYTE(400)",
     nullptr},
    {"max_nal_size_too_small",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       p.uiMaxNalSize = 410;
     },
     nullptr, 2, E,
     "ParamValidationExt(), invalid uiMaxNalSize (410) settings! should be larger than (NAL_HEADER_ADD_0X30BYTES + "
     "MAX_MACROBLOCK_SIZE_IN_BYTE)(420)",
     nullptr},
    {"size_limit_takes_max_nal_size",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       p.uiMaxNalSize = 1200;
     },
     nullptr, 0, W,
     "ParamValidationExt(), slice mode = SM_SIZELIMITED_SLICE, uiSliceSizeConstraint = 1500 ,uiMaxNalsize = 1200, "
     "will take uiMaxNalsize!",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(Slices(p).uiSliceSizeConstraint, 1160u); }},
    {"size_limit_keeps_nal_header_room",
     [](TagEncParamExt& p) { p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE; }, nullptr, 0, 0,
     "", [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(Slices(p).uiSliceSizeConstraint, 1480u); }},
    // Profiles and levels.
    {"cabac_with_baseline_profile",
     [](TagEncParamExt& p) {
       p.iEntropyCodingModeFlag = 1;
       p.sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
     },
     nullptr, 0, W, "layerId(0) Profile is baseline, Change CABAC to CAVLC",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.iEntropyCodingModeFlag, 0); }},
    {"cabac_default_profile_is_high", [](TagEncParamExt& p) { p.iEntropyCodingModeFlag = 1; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_HIGH);
       EXPECT_EQ(p.iEntropyCodingModeFlag, 1);
     }},
    {"base_layer_extended_profile", [](TagEncParamExt& p) { p.sSpatialLayers[0].uiProfileIdc = PRO_EXTENDED; }, nullptr,
     0, W, "layerId(0) doesn't support profile(88), change to UNSPECIFIC profile",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE); }},
    {"enhancement_layer_high_profile",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.sSpatialLayers[1].uiProfileIdc = PRO_HIGH;
     },
     nullptr, 0, W, "layerId(1) doesn't support profile(100), change to scalable baseline profile",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
       EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, PRO_SCALABLE_BASELINE);
     }},
    {"unknown_level_cleared", [](TagEncParamExt& p) { p.sSpatialLayers[0].uiLevelIdc = 33; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.sSpatialLayers[0].uiLevelIdc, 0); }},
    // Deblocking.
    {"loop_filter_idc_3", [](TagEncParamExt& p) { p.iLoopFilterDisableIdc = 3; }, nullptr, 2, E,
     "ParamValidation, Invalid iLoopFilterDisableIdc(3) or iLoopFilterAlphaC0Offset(0) or iLoopFilterBetaOffset(0)!",
     nullptr},
    {"loop_filter_beta_7", [](TagEncParamExt& p) { p.iLoopFilterBetaOffset = 7; }, nullptr, 2, E,
     "ParamValidation, Invalid iLoopFilterDisableIdc(0) or iLoopFilterAlphaC0Offset(0) or iLoopFilterBetaOffset(7)!",
     nullptr},
    // Frame rates.
    {"layer_rate_not_power_of_two_step", [](TagEncParamExt& p) { p.sSpatialLayers[0].fFrameRate = 20.0f; }, nullptr, 0,
     W,
     "AUTO CORRECT: Invalid settings in input frame rate(30.000000) and output frame rate(20.000000) of layer #0 "
     "config file",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_FLOAT_EQ(p.sDLayers[0].fOutputFrameRate, 30.0f);
       EXPECT_FLOAT_EQ(p.sSpatialLayers[0].fFrameRate, 30.0f);
     }},
    {"layer_rate_half_is_kept", [](TagEncParamExt& p) { p.sSpatialLayers[0].fFrameRate = 15.0f; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) { EXPECT_FLOAT_EQ(p.sDLayers[0].fOutputFrameRate, 15.0f); }},
    {"layer_rate_above_max_limited", [](TagEncParamExt& p) { p.sSpatialLayers[0].fFrameRate = 90.0f; }, nullptr, 0, 0,
     "", [](const TagQuelSvcCodingParam& p) { EXPECT_FLOAT_EQ(p.sSpatialLayers[0].fFrameRate, 30.0f); }},
    {"output_rate_above_input", nullptr, [](TagQuelSvcCodingParam& p) { p.sDLayers[0].fOutputFrameRate = 60.0f; }, 16,
     E, "Invalid settings in input frame rate(30.000000) or output frame rate(60.000000) of layer #0 config file..",
     nullptr},
    {"max_frame_rate_clamped",
     [](TagEncParamExt& p) {
       p.fMaxFrameRate = 75.0f;
       p.sSpatialLayers[0].fFrameRate = 75.0f;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_FLOAT_EQ(p.fMaxFrameRate, 60.0f);
       EXPECT_FLOAT_EQ(p.sDLayers[0].fInputFrameRate, 60.0f);
     }},
    // Bit rates.
    {"rc_mode_5", [](TagEncParamExt& p) { p.iRCMode = 5; }, nullptr, 2, E, "ParamValidation(),Invalid iRCMode = 5",
     nullptr},
    {"rc_skipcheck_mode_only_at_run_time", [](TagEncParamExt& p) { p.iRCMode = RC_BITRATE_SKIPCHECK_MODE; }, nullptr, 2,
     E, "ParamValidation(),Invalid iRCMode = 4", nullptr},
    {"total_bitrate_zero",
     [](TagEncParamExt& p) {
       p.iTargetBitrate = 0;
       p.sSpatialLayers[0].iSpatialBitrate = 0;
     },
     nullptr, 16, E, "Invalid bitrate settings in total configure, bitrate= 0", nullptr},
    {"rc_off_ignores_bitrates",
     [](TagEncParamExt& p) {
       p.iRCMode = RC_DISABLED_MODE;
       p.iTargetBitrate = 0;
       p.sSpatialLayers[0].iSpatialBitrate = 0;
     },
     nullptr, 0, 0, "", [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.iMinQp, 0); }},
    {"layer_bitrate_below_frame_rate", [](TagEncParamExt& p) { p.sSpatialLayers[0].iSpatialBitrate = 10; }, nullptr, 16,
     E, "Invalid bitrate settings in layer 0, bitrate= 10 at FrameRate(30.000000)", nullptr},
    {"layer_sum_above_total",
     [](TagEncParamExt& p) {
       TwoLayers(p);
       p.sSpatialLayers[0].iSpatialBitrate = 300000;
     },
     nullptr, 16, E,
     "Invalid settings in bitrate. the sum of each layer bitrate(600000) is larger than total bitrate setting(500000)",
     nullptr},
    {"layer_max_below_target", [](TagEncParamExt& p) { p.sSpatialLayers[0].iMaxSpatialBitrate = 400000; }, nullptr, 16,
     E, "MaxSpatialBitrate (400000) should be larger than SpatialBitrate (500000), considering it as error setting",
     nullptr},
    {"layer_max_equal_target", [](TagEncParamExt& p) { p.sSpatialLayers[0].iMaxSpatialBitrate = 500000; }, nullptr, 0,
     I,
     "Setting MaxSpatialBitrate (500000) the same at SpatialBitrate (500000) will make the actual bit rate lower than "
     "SpatialBitrate",
     nullptr},
    {"layer_max_from_level", [](TagEncParamExt& p) { p.sSpatialLayers[0].uiLevelIdc = LEVEL_3_0; }, nullptr, 0, I,
     "Current MaxSpatialBitrate is invalid (UNSPECIFIED_BIT_RATE or larger than LEVEL5_2) but level setting is valid, "
     "set iMaxSpatialBitrate to 12000000 from level (30)",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 12000000); }},
    {"level_raised_by_max_bitrate",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].uiLevelIdc = LEVEL_3_0;
       p.sSpatialLayers[0].iMaxSpatialBitrate = 13000000;
     },
     nullptr, 0, I, "LevelIdc is changed from (30) to (31) according to the iMaxSpatialBitrate(13000000)",
     [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.sSpatialLayers[0].uiLevelIdc, LEVEL_3_1); }},
    {"stream_max_below_target_raised", [](TagEncParamExt& p) { p.iMaxBitrate = 100000; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iMaxBitrate, 500000);
       EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 500000);
     }},
    {"frame_skip_off_warns", [](TagEncParamExt& p) { p.bEnableFrameSkip = false; }, nullptr, 0, W,
     "bEnableFrameSkip = 0,bitrate can't be controlled for RC_QUALITY_MODE,RC_BITRATE_MODE and RC_TIMESTAMP_MODE "
     "without enabling skip frame.",
     nullptr},
    // QP ranges.
    {"qp_max_zero_camera",
     [](TagEncParamExt& p) {
       p.iMaxQp = 0;
       p.iMinQp = 20;
     },
     nullptr, 0, I, "Change QP Range from(20,0) to (12,42)",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iMinQp, 12);
       EXPECT_EQ(p.iMaxQp, 42);
     }},
    {"qp_clamped",
     [](TagEncParamExt& p) {
       p.iMinQp = 5;
       p.iMaxQp = 60;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iMinQp, 12);
       EXPECT_EQ(p.iMaxQp, 51);
     }},
    {"qp_max_below_min",
     [](TagEncParamExt& p) {
       p.iMinQp = 40;
       p.iMaxQp = 30;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iMinQp, 40);
       EXPECT_EQ(p.iMaxQp, 40);
     }},
    // Reference counts and long-term references.
    {"ltr_count_reset_camera",
     [](TagEncParamExt& p) {
       p.bEnableLongTermReference = true;
       p.iLTRRefNum = 3;
     },
     nullptr, 0, W, "iLTRRefNum(3) does not equal to currently supported 2, will be reset",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iLTRRefNum, 2);
       EXPECT_EQ(p.iNumRefFrame, 3);  // 2 LTR + max(1, 1 / 2)
       EXPECT_EQ(p.iMaxNumRefFrame, 3);
     }},
    {"ltr_screen_lossless",
     [](TagEncParamExt& p) {
       p.iUsageType = SCREEN_CONTENT_USAGE;
       p.bIsLosslessLink = true;
       p.bEnableLongTermReference = true;
       p.iLTRRefNum = 4;
       p.iTemporalLayerNum = 4;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_TRUE(p.bEnableLongTermReference);
       EXPECT_EQ(p.iNumRefFrame, 7);  // 4 LTR + log2(8)
     }},
    {"ref_count_below_temporal_need",
     [](TagEncParamExt& p) {
       p.iTemporalLayerNum = 4;
       p.iNumRefFrame = 1;
     },
     nullptr, 0, W, "iNumRefFrame(1) setting does not support the temporal and LTR setting, will be reset to 4",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iNumRefFrame, 4);
       EXPECT_EQ(p.iMaxNumRefFrame, 4);
     }},
    {"ref_count_above_need_keeps_max", [](TagEncParamExt& p) { p.iNumRefFrame = 5; }, nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iNumRefFrame, 1);
       EXPECT_EQ(p.iMaxNumRefFrame, 5);
     }},
    {"ref_count_limited_for_camera",
     [](TagEncParamExt& p) {
       p.iTemporalLayerNum = 4;
       p.bEnableLongTermReference = true;
       p.iLTRRefNum = 2;
       p.iNumRefFrame = 16;
     },
     nullptr, 0, 0, "",
     [](const TagQuelSvcCodingParam& p) {
       EXPECT_EQ(p.iNumRefFrame, 6);  // 2 + 8 / 2 = 6, the camera limit
       EXPECT_EQ(p.iMaxNumRefFrame, 16);
     }},
    {"all_intra_needs_one_reference",
     [](TagEncParamExt& p) {
       p.uiIntraPeriod = 1;
       p.iNumRefFrame = 3;
     },
     nullptr, 0, 0, "", [](const TagQuelSvcCodingParam& p) { EXPECT_EQ(p.iNumRefFrame, 1); }},
};

INSTANTIATE_TEST_SUITE_P(Encoder, ParamValidationCase, ::testing::ValuesIn(kValidationCases),
                         [](const ::testing::TestParamInfo<ValidationCase>& info) {
                           // The case name completes the test name, as in
                           // Encoder/ParamValidationCase.GivesTheDocumentedResult/qp_clamped, so
                           // one row can be run alone with a filter.
                           return std::string(info.param.kpName);
                         });

// Translates the short public record without validating it, so the values checked are those the
// translation sets by itself. The frame rate of 0.25 is raised to the lower limit of 1. The size
// is rounded up to 22 x 16 = 352 and 13 x 16 = 208, while the coded width stays 350.
TEST(ParamTranscode, BasicRecordBecomesOneLayer) {
  TagEncParamBase b{};
  b.iUsageType = CAMERA_VIDEO_USAGE;
  b.iPicWidth = 350;
  b.iPicHeight = 200;
  b.iTargetBitrate = 300000;
  b.iRCMode = RC_QUALITY_MODE;
  b.fMaxFrameRate = 0.25f;
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamBaseTranscode(b), 0);
  EXPECT_FLOAT_EQ(p.fMaxFrameRate, 1.0f);
  EXPECT_EQ(p.sSpatialLayers[0].iVideoWidth, 352);
  EXPECT_EQ(p.sSpatialLayers[0].iVideoHeight, 208);
  EXPECT_EQ(p.sDLayers[0].iCodedWidth, 350);
  // The single layer receives the whole target bit rate.
  EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 300000);
  EXPECT_EQ(p.sSpatialLayers[0].iDLayerQp, 26);
  EXPECT_EQ(p.uiGopSize, 1u);
  EXPECT_EQ(p.iBitsVaryPercentage, 10);
  // Still automatic at this point. Only the validation settles the reference counts, as the
  // accepted base case shows.
  EXPECT_EQ(p.iMaxNumRefFrame, -1);
}

TEST(ParamTranscode, DefaultsOfThePublicRecord) {
  TagEncParamExt p;
  memset(&p, 0x5A, sizeof(p));
  TagQuelSvcCodingParam::FillDefault(p);
  EXPECT_FLOAT_EQ(p.fMaxFrameRate, 60.0f);
  EXPECT_EQ(p.iTemporalLayerNum, 1);
  EXPECT_EQ(p.iSpatialLayerNum, 1);
  EXPECT_EQ(p.iNumRefFrame, -1);
  EXPECT_EQ(p.eSpsPpsIdStrategy, INCREASING_ID);
  EXPECT_TRUE(p.bEnableFrameSkip);
  EXPECT_EQ(p.iMaxQp, 51);
  EXPECT_EQ(p.iMinQp, 0);
  EXPECT_EQ(p.iLtrMarkPeriod, 30u);
  EXPECT_EQ(p.iMultipleThreadIdc, 1);
  EXPECT_TRUE(p.bBalanceSliceLoad);
  EXPECT_TRUE(p.bEnableBackgroundDetection);
  EXPECT_FALSE(p.bEnableAdaptiveQuant);  // opt-in
  EXPECT_TRUE(p.bWriteCropWindow);
  EXPECT_TRUE(p.bEnableSceneChangeDetect);
  EXPECT_FALSE(p.bIsLosslessLink);
  EXPECT_TRUE(p.bLimitRcOvershoot);
  EXPECT_EQ(p.iIdrBudgetPercent, 400);
  for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    const SSpatialLayerConfig& l = p.sSpatialLayers[i];
    EXPECT_FLOAT_EQ(l.fFrameRate, 60.0f);
    EXPECT_EQ(l.iDLayerQp, 26);
    EXPECT_EQ(l.sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
    EXPECT_EQ(l.sSliceArgument.uiSliceSizeConstraint, 1500u);
    EXPECT_EQ(l.uiVuiVideoFormat, 5);
    EXPECT_EQ(l.uiVuiColourPrimaries, 2);
    EXPECT_EQ(l.uiVuiTransfer, 2);
    EXPECT_EQ(l.uiVuiMatrix, 2);
    EXPECT_EQ(l.uiProfileIdc, 0);
  }
}

TEST(ParamTranscode, EnhancementLayerDefaultProfile) {
  TagEncParamExt e = BaseParams();
  TwoLayers(e);
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
  EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, PRO_SCALABLE_BASELINE);
  // With simulcast, layer 1 is an independent stream and follows the base-layer rule: CABAC with
  // no profile given leads to High. A second target object is used so that nothing chosen for p
  // can carry over.
  e.bSimulcastAVC = true;
  e.iEntropyCodingModeFlag = 1;
  TagQuelSvcCodingParam q;
  ASSERT_EQ(q.ParamTranscode(e), 0);
  EXPECT_EQ(q.sSpatialLayers[1].uiProfileIdc, PRO_HIGH);
}

// The layer runs at 30 / 7.5 = 4, a quarter of the input rate, hence a shift of 2. Four temporal
// layers make a GOP of 8 with 3 stages; the layer keeps 3 - 2 = 1 of them, so its highest temporal
// id is 1.
TEST(TemporalSettings, QuarterRateLayerOfFourTemporalLayers) {
  TagEncParamExt e = BaseParams();
  e.iTemporalLayerNum = 4;
  e.sSpatialLayers[0].fFrameRate = 7.5f;
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  ASSERT_EQ(p.DetermineTemporalSettings(), 0);
  const TagDLayerParam& d = p.sDLayers[0];
  EXPECT_EQ(d.iTemporalRateShift, 2);
  EXPECT_EQ(d.iTopTemporalId, 1);
  EXPECT_EQ(d.iLayerGopStages, 1);
  // 255 marks a picture that this layer does not code. Within the GOP of 8 it codes index 0 with
  // id 0, index 4 with id 1, and index 8, which opens the next GOP, with id 0. Entries after the
  // GOP size remain 255.
  const uint8_t kExpected[17] = {0, 255, 255, 255, 1, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255};
  for (int k = 0; k < 17; ++k) EXPECT_EQ(d.uiTemporalIdByCodingIdx[k], kExpected[k]) << k;
  // The stream as a whole keeps its 3 stages; the reduction applies to the layer alone.
  EXPECT_EQ(p.iGopStages, 3);
}

TEST(TemporalSettings, FullRateLayer) {
  TagEncParamExt e = BaseParams();
  e.iTemporalLayerNum = 3;
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  ASSERT_EQ(p.DetermineTemporalSettings(), 0);
  // GOP size 4 at full rate, so no index is skipped: the ends 0 and 4 have id 0, the middle has id
  // 1 and the odd indices have the top id 2. Index 5 lies beyond the GOP and holds 255.
  const uint8_t kExpected[5] = {0, 2, 1, 2, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(p.sDLayers[0].uiTemporalIdByCodingIdx[k], kExpected[k]) << k;
  EXPECT_EQ(p.sDLayers[0].uiTemporalIdByCodingIdx[5], 255);
  EXPECT_EQ(p.sDLayers[0].iTopTemporalId, 2);
}

// DetermineTemporalSettings is called without the validation before it. The validation would
// replace a rate of 20 by 30 with a warning; this method corrects nothing and refuses.
TEST(TemporalSettings, RefusedRates) {
  TagEncParamExt e = BaseParams();
  e.sSpatialLayers[0].fFrameRate = 20.0f;  // 30 / 20 is not a power of two
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  EXPECT_EQ(p.DetermineTemporalSettings(), ENC_RESULT_INVALID_INPUT);
  // 30 / 15 = 2 needs a shift of 1, but one temporal layer has 0 stages to give up, so the layer
  // would end with a negative number of stages.
  e.sSpatialLayers[0].fFrameRate = 15.0f;  // one step down, but only one temporal layer
  TagQuelSvcCodingParam q;
  ASSERT_EQ(q.ParamTranscode(e), 0);
  EXPECT_EQ(q.DetermineTemporalSettings(), ENC_RESULT_INVALID_INPUT);
}

// For camera video 6 is the highest count accepted, and a value out of range switches back to
// automatic, -1, instead of being clamped.
TEST(SingleSettings, ReferenceNumberByOption) {
  LogCapture log;
  TagQuelSvcCodingParam p;
  CheckReferenceNumSetting(log.Ctx(), &p, 6);
  EXPECT_EQ(p.iNumRefFrame, 6);
  CheckReferenceNumSetting(log.Ctx(), &p, 7);
  EXPECT_EQ(p.iNumRefFrame, -1);
  EXPECT_TRUE(log.Has(W, "doesn't support the number of reference frame(7) change to auto select mode"));
  // The usage type decides the upper limit, so it has to be set before the check: 8 is accepted
  // for screen content, although 7 was refused for camera video. 0 is below the range and selects
  // automatic again.
  p.iUsageType = SCREEN_CONTENT_USAGE;
  CheckReferenceNumSetting(log.Ctx(), &p, 8);
  EXPECT_EQ(p.iNumRefFrame, 8);
  CheckReferenceNumSetting(log.Ctx(), &p, 0);
  EXPECT_EQ(p.iNumRefFrame, -1);
}

TEST(SingleSettings, LevelAndProfileByOption) {
  LogCapture log;
  TagQuelSvcCodingParam p;
  CheckLevelSetting(log.Ctx(), &p, 2, LEVEL_1_B);
  EXPECT_EQ(p.sSpatialLayers[2].uiLevelIdc, LEVEL_1_B);
  // 14 is not a level. The stored level 1b is cleared to 0 and not kept, so a failed request
  // leaves the layer unspecified.
  CheckLevelSetting(log.Ctx(), &p, 2, 14);
  EXPECT_EQ(p.sSpatialLayers[2].uiLevelIdc, 0);
  CheckProfileSetting(log.Ctx(), &p, 0, PRO_MAIN);
  EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_MAIN);
  CheckProfileSetting(log.Ctx(), &p, 1, PRO_SCALABLE_HIGH);
  EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, PRO_SCALABLE_HIGH);
  // The same profile was accepted for this layer a moment ago. Under simulcast the layer is an
  // independent stream, where a scalable profile makes no sense, so it is cleared with a warning.
  p.bSimulcastAVC = true;
  CheckProfileSetting(log.Ctx(), &p, 1, PRO_SCALABLE_HIGH);
  EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, 0);
  EXPECT_TRUE(log.Has(W, "layerId(1) doesn't support profile(86), change to UNSPECIFIC profile"));
}

// Run-time changes of rates.
TEST(RunTimeChanges, FrameRateScalesLayerRates) {
  TagEncParamExt e = BaseParams();
  e.iTemporalLayerNum = 2;
  e.sSpatialLayers[0].fFrameRate = 15.0f;
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  // Set directly after the translation, so the layer record still holds the old input rate of 30.
  // QuelEncoderApplyFrameRate needs that old value for the ratio: 15 x 60 / 30 = 30. It then
  // stores the new input rate, which the second change starts from.
  p.fMaxFrameRate = 60.0f;
  QuelEncoderApplyFrameRate(&p);
  EXPECT_FLOAT_EQ(p.sDLayers[0].fInputFrameRate, 60.0f);
  EXPECT_FLOAT_EQ(p.sDLayers[0].fOutputFrameRate, 30.0f);
  EXPECT_FLOAT_EQ(p.sSpatialLayers[0].fFrameRate, 30.0f);
  p.fMaxFrameRate = 10.0f;  // 10 x 30 / 60 = 5 is below 6: the layer takes the new maximum
  QuelEncoderApplyFrameRate(&p);
  EXPECT_FLOAT_EQ(p.sDLayers[0].fOutputFrameRate, 10.0f);
}

TEST(RunTimeChanges, WholeStreamBitRateKeepsShares) {
  LogCapture log;
  TagEncParamExt e = BaseParams();
  TwoLayers(e);
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  ASSERT_EQ(ParamValidationExt(log.Ctx(), &p), 0);
  // The new total is shared in the old proportion: 1000000 x 200000 / 500000 = 400000 for layer 0
  // and 600000 for layer 1. The argument 4, one past the last layer index, stands for the whole
  // stream.
  p.iTargetBitrate = 1000000;
  EXPECT_EQ(QuelEncoderApplyBitRate(log.Ctx(), &p, 4), 0);
  EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 400000);
  EXPECT_EQ(p.sSpatialLayers[1].iSpatialBitrate, 600000);
}

TEST(RunTimeChanges, WholeStreamBitRateWithZeroLayerRates) {
  // With no layer rates to take shares from, the new total is split evenly
  // (a division by the zero sum before).
  LogCapture log;
  TagEncParamExt e = BaseParams();
  TwoLayers(e);
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  p.sSpatialLayers[0].iSpatialBitrate = 0;
  p.sSpatialLayers[1].iSpatialBitrate = 0;
  // An odd total shows the rounding: 900001 / 2 = 450000 for both layers, so the remaining 1 bit/s
  // is dropped and the sum cannot exceed the total.
  p.iTargetBitrate = 900001;
  EXPECT_EQ(QuelEncoderApplyBitRate(log.Ctx(), &p, 4), 0);
  EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 450000);
  EXPECT_EQ(p.sSpatialLayers[1].iSpatialBitrate, 450000);
}

TEST(RunTimeChanges, SingleLayerBitRateChecked) {
  LogCapture log;
  TagEncParamExt e = BaseParams();
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  p.sSpatialLayers[0].iSpatialBitrate = 20;  // below 30 frames per second
  // The argument 0 names the layer itself, so no shares are worked out and the stored rate is
  // checked as it is.
  EXPECT_EQ(QuelEncoderApplyBitRate(log.Ctx(), &p, 0), ENC_RESULT_UNSUPPORTED);
  EXPECT_TRUE(log.Has(E, "Invalid bitrate settings in layer 0, bitrate= 20 at FrameRate(30.000000)"));
}

TEST(RunTimeChanges, BitVaryRangeLimitsMaxBitRate) {
  LogCapture log;
  TagEncParamExt e = BaseParams();
  e.sSpatialLayers[0].iMaxSpatialBitrate = 2000000;
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  // The maximum becomes the target plus 20 percent: 500000 x 120 / 100 = 600000. It takes effect
  // here because it is below the 2000000 set before.
  EXPECT_EQ(QuelEncoderApplyBitVaryRang(log.Ctx(), &p, 20), 0);
  EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 600000);
  EXPECT_TRUE(log.Has(I, "QuelEncoderApplyBitVaryRang:UpdateMaxBitrate layerId= 0,iMaxSpatialBitrate = 600000"));
}

// Which differences need a new sequence.
struct SequenceCase {
  const char* kpName;
  // Called without a test for an empty function, unlike the hooks of ValidationCase, so it must
  // not be null; the "nothing" case passes a lambda that does nothing.
  std::function<void(TagEncParamExt&)> fnChange;
  bool bNewSequence;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.kpName;
}

class NewSequenceDecision : public ::testing::TestWithParam<SequenceCase> {};

// Builds the old and the new settings from the same public record, so they differ by the change
// under test and by what follows from it. Both are validated before the comparison, which
// therefore sees corrected values and not raw requests.
TEST_P(NewSequenceDecision, ClassifiesTheChange) {
  const SequenceCase& c = GetParam();
  LogCapture log;
  TagEncParamExt e = BaseParams();
  TagQuelSvcCodingParam sOld;
  ASSERT_EQ(sOld.ParamTranscode(e), 0);
  ASSERT_EQ(ParamValidationExt(log.Ctx(), &sOld), 0);
  ASSERT_EQ(sOld.DetermineTemporalSettings(), 0);
  c.fnChange(e);
  TagQuelSvcCodingParam sNew;
  ASSERT_EQ(sNew.ParamTranscode(e), 0);
  // Refuses a layer rate that the temporal layers cannot express, so a case that lowers the rate
  // must also provide enough temporal layers.
  ASSERT_EQ(sNew.DetermineTemporalSettings(), 0);
  ASSERT_EQ(ParamValidationExt(log.Ctx(), &sNew), 0) << log.All();
  EXPECT_EQ(QuelNeedNewSequence(log.Ctx(), &sOld, &sNew), c.bNewSequence);
}

// The cases marked false can be applied within the running sequence. The case
// odd_width_same_macroblocks keeps the 20 x 12 macroblocks of the base record and still needs a
// new sequence, since the coded width changes from 320 to 318.
const SequenceCase kSequenceCases[] = {
    {"nothing", [](TagEncParamExt&) {}, false},
    {"target_bitrate",
     [](TagEncParamExt& p) {
       // Total and layer rate rise together: the layer alone would exceed the total and fail the
       // validation.
       p.iTargetBitrate = 800000;
       p.sSpatialLayers[0].iSpatialBitrate = 800000;
     },
     false},
    {"intra_period", [](TagEncParamExt& p) { p.uiIntraPeriod = 64; }, false},
    {"complexity", [](TagEncParamExt& p) { p.iComplexityMode = 2; }, false},
    {"qp_range",
     [](TagEncParamExt& p) {
       p.iMinQp = 20;
       p.iMaxQp = 30;
     },
     false},
    {"max_frame_rate_with_full_rate_layer",
     [](TagEncParamExt& p) {
       // With the layer raised as well, the ratio of input to layer rate stays 1 and the temporal
       // structure is unchanged, so no new sequence is needed.
       p.fMaxFrameRate = 60.0f;
       p.sSpatialLayers[0].fFrameRate = 60.0f;
     },
     false},
    {"picture_width", [](TagEncParamExt& p) { Size(p, 352, 192); }, true},
    {"odd_width_same_macroblocks", [](TagEncParamExt& p) { Size(p, 318, 192); }, true},
    {"ltr_on", [](TagEncParamExt& p) { p.bEnableLongTermReference = true; }, true},
    {"background_detection_off", [](TagEncParamExt& p) { p.bEnableBackgroundDetection = false; }, true},
    {"id_strategy", [](TagEncParamExt& p) { p.eSpsPpsIdStrategy = CONSTANT_ID; }, true},
    {"more_references", [](TagEncParamExt& p) { p.iNumRefFrame = 3; }, true},
    {"second_temporal_layer", [](TagEncParamExt& p) { p.iTemporalLayerNum = 2; }, true},
    {"layer_frame_rate",
     [](TagEncParamExt& p) {
       // Half rate needs a second temporal layer, otherwise DetermineTemporalSettings refuses the
       // record before the comparison.
       p.iTemporalLayerNum = 2;
       p.sSpatialLayers[0].fFrameRate = 15.0f;
     },
     true},
    {"profile", [](TagEncParamExt& p) { p.sSpatialLayers[0].uiProfileIdc = PRO_MAIN; }, true},
    {"higher_level", [](TagEncParamExt& p) { p.sSpatialLayers[0].uiLevelIdc = LEVEL_5_2; }, true},
    {"slice_mode",
     [](TagEncParamExt& p) {
       p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 2;
     },
     true},
    {"simulcast", [](TagEncParamExt& p) { p.bSimulcastAVC = true; }, true},
};

INSTANTIATE_TEST_SUITE_P(Encoder, NewSequenceDecision, ::testing::ValuesIn(kSequenceCases),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                           return std::string(info.param.kpName);
                         });

// Thread count and slice count.
TEST(ThreadSettings, ThreadsLimitedBySlicesAndFour) {
  LogCapture log;
  // The picture is 11 x 9 macroblocks. The thread count is the smallest of the request, the number
  // of slices and 4: 8 threads with 4 slices give 4, and 8 threads with one slice give 1. Raster
  // mode without a list makes 9 slices, one per row, and size-limited mode counts with the maximum
  // of 35, as its real number is known only after coding.
  struct {
    int iThreads;
    int iSliceMode;
    unsigned int uiSliceNum;
    int iLoopFilterIdc;
    int iExpectedThreads;
    int iExpectedSlices;
    // With several threads, 0 becomes 2, which in H.264 keeps the loop filter from crossing slice
    // edges, so slices do not wait for each other. A filter already switched off, 1, stays off,
    // and a single thread keeps 0.
    int iExpectedLoopFilterIdc;
  } const kCases[] = {
      {8, SM_SINGLE_SLICE, 1, 0, 1, 1, 0},      {3, SM_FIXEDSLCNUM_SLICE, 4, 0, 3, 4, 2},
      {8, SM_FIXEDSLCNUM_SLICE, 4, 0, 4, 4, 2}, {2, SM_SIZELIMITED_SLICE, 0, 1, 2, 35, 1},
      {2, SM_RASTER_SLICE, 0, 0, 2, 9, 2},
  };
  for (const auto& k : kCases) {
    TagEncParamExt e = BaseParams();
    Size(e, 176, 144);
    e.iMultipleThreadIdc = static_cast<unsigned short>(k.iThreads);
    e.iLoopFilterDisableIdc = k.iLoopFilterIdc;
    e.sSpatialLayers[0].sSliceArgument.uiSliceMode = k.iSliceMode;
    e.sSpatialLayers[0].sSliceArgument.uiSliceNum = k.uiSliceNum;
    TagQuelSvcCodingParam p;
    ASSERT_EQ(p.ParamTranscode(e), 0);
    // Has to come before GetMultipleThreadIdc, which works from the slice count: the validation is
    // what turns the raster request with count 0 into 9 slices.
    ASSERT_EQ(ParamValidationExt(log.Ctx(), &p), 0) << log.All();
    int16_t iSlices = 0;
    // Starts with a size from the accepted set, so the check below holds whether or not the
    // processor reports one. The real value depends on the machine, hence a list of sizes instead
    // of one number.
    int32_t iCacheLine = 16;
    uint32_t uiFlags = 0;
    ASSERT_EQ(GetMultipleThreadIdc(log.Ctx(), &p, iSlices, iCacheLine, uiFlags), 0);
    EXPECT_EQ(p.iMultipleThreadIdc, k.iExpectedThreads) << k.iThreads << " " << k.iSliceMode;
    EXPECT_EQ(iSlices, k.iExpectedSlices) << k.iThreads << " " << k.iSliceMode;
    EXPECT_EQ(p.iLoopFilterDisableIdc, k.iExpectedLoopFilterIdc) << k.iThreads << " " << k.iSliceMode;
    EXPECT_TRUE(iCacheLine == 16 || iCacheLine == 32 || iCacheLine == 64 || iCacheLine == 128);
  }
  // The log is shared by the five cases. The text after these prefixes differs between machines,
  // so just the fixed beginnings are compared.
  EXPECT_TRUE(log.Has(I, "QUEL CPU features/capacities (0x"));
  EXPECT_TRUE(log.Has(I, "NUMBER OF LOGIC PROCESSORS ON CHIP: "));
}

}  // namespace
