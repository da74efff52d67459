// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_api_test.cpp: the encoder object's calls, options in every state, reconfiguration and its failure paths
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/memory_align.h"
#include "encoder/quelEncoderExt.h"
#include "zorvan/zorvan_encoder.h"

using namespace QuelEnc;

namespace {

// Drives the encoder through its public calls and checks return codes, read-back values, log lines
// and the context behind the object. The fixture creates an encoder, routes its trace output
// through Sink into a Messages list and destroys it in TearDown; tests then initialise,
// reconfigure and search that list. Two tables feed parameterised tests, one row per option or
// refused parameter set. Some tests switch on forced allocation failure, which is shared by the
// process and must be switched off again before the encoder can be rebuilt. Others plant values
// straight into the context to see what a call leaves alone.
struct Messages {
  std::vector<std::pair<int, std::string>> v;
  // The level must match exactly while the text may sit anywhere in the message, so callers pass a
  // fragment and leave out parts that vary, such as a pointer value.
  bool Has(int iLevel, const std::string& text) const {
    for (const auto& m : v)
      if (m.first == iLevel && m.second.find(text) != std::string::npos) return true;
    return false;
  }
  // Ignores the level. It suits checks that a line is absent, where a match at any level should
  // fail the test.
  bool HasText(const std::string& text) const {
    for (const auto& m : v)
      if (m.second.find(text) != std::string::npos) return true;
    return false;
  }
  // Joins the captured messages, one per line with the numeric level in front, as failure output
  // for the assertions.
  std::string All() const {
    std::string s;
    for (const auto& m : v) s += std::to_string(m.first) + ": " + m.second + "\n";
    return s;
  }
};

// The context pointer must be the address of a living Messages, because it is cast without a
// check. The text is copied into a std::string, so the encoder may reuse its buffer after the
// call.
void Sink(void* pCtx, int iLevel, const char* kpMessage) {
  static_cast<Messages*>(pCtx)->v.emplace_back(iLevel, kpMessage);
}

// Starts from the encoder's own defaults and overrides one consistent 320x192 stream at 30 frames
// and 500000 bits per second. The picture fields and those of layer 0 carry the same numbers, so a
// test that changes the width or height has to change both. The check inside is EXPECT and not
// ASSERT because ASSERT needs a function returning void.
TagEncParamExt CameraParams(ISVCEncoder* pEnc) {
  TagEncParamExt p;
  EXPECT_EQ(pEnc->GetDefaultParams(&p), 0);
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

// An encoder made by the factory, with its messages captured.
class EncoderFixture : public ::testing::Test {
 protected:
  // Runs before each test and leaves the encoder created but not initialised, so that tests can
  // look at that state first.
  void SetUp() override {
    ASSERT_EQ(QuelCreateSVCEncoder(&m_pEnc), 0);
    ASSERT_NE(m_pEnc, nullptr);
    int iLevel = LOG_LEVEL_DETAIL;
    QuelTraceCallback pCallback = Sink;
    // The option takes the address of the value, and the value is itself a pointer, so the call
    // below passes a pointer to this pointer. The context goes in before the callback, because
    // Sink dereferences it on the first message it receives.
    void* pCtx = &m_msgs;
    ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CTX, &pCtx), 0);
    ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &pCallback), 0);
    ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel), 0);
  }
  // GoogleTest calls this even after a fatal failure in SetUp, so the pointer may still be null
  // here; the factory test covers destroying null. It also runs on encoders that a test left
  // initialised or without a context.
  void TearDown() override { QuelDestroySVCEncoder(m_pEnc); }
  // Returns the code and does not assert, so each test decides whether a failure is fatal.
  int Init() {
    TagEncParamExt p = CameraParams(m_pEnc);
    return m_pEnc->InitializeExt(&p);
  }
  // The cast holds because the factory's object is a CQuelH264SVCEncoder. Fetch the context again
  // after a reconfiguration: a rebuild replaces it, and the result is null before initialisation
  // and after a failed rebuild.
  TagQuelEncCtx* Ctx() { return static_cast<CQuelH264SVCEncoder*>(m_pEnc)->GetEncoderContext(); }

  ISVCEncoder* m_pEnc = nullptr;
  Messages m_msgs;
};

// Argument storage large enough for every option record.
union OptionArg {
  int32_t i;
  uint32_t u;
  float f;
  bool b;
  void* p;
  QuelTraceCallback pfn;
  SLayerBitrate br;
  SLayerProfile profile;
  SLayerLevel level;
  SLTRConfig ltr;
  SLTRRecoverRequest recover;
  SLTRMarkingFeedback mark;
  SDeliveryState delivery;
  SEncoderStats stats;
  TagEncParamBase base;
  TagEncParamExt ext;
  // Clears the storage of the largest member, so a fill function sets just the fields it cares
  // about and the rest read as zero. All members share one address, which lets the tests pass the
  // union itself as the argument of whichever option is under test.
  OptionArg() { memset(this, 0, sizeof(*this)); }
};

struct OptionCase {
  // Becomes the last part of the test name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* kpName;
  int iId;  // int: a caller may pass any number, also one outside the enumeration
  std::function<void(OptionArg&, ISVCEncoder*, Messages*)> fnFill;  // a valid argument for SetOption
  int iSetInitialised;                                              // SetOption result when initialised
  int iGetInitialised;                                              // GetOption result when initialised
  bool bWorksUninitialised;                                         // trace options: 0 before initialisation
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.kpName;
}

void FillInt(OptionArg& a, int32_t v) {
  a.i = v;
}

// One row per option. The two numbers after the fill function are the SetOption and GetOption
// results on an initialised encoder, and the flag marks options that can be set without
// initialisation. A row ending in 0, 1 is an option that can be written but not read back, such as
// rc_mode.
const OptionCase kOptionCases[] = {
    {"dataformat", ENCODER_OPTION_DATAFORMAT, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 23); }, 0, 0,
     false},
    {"idr_interval", ENCODER_OPTION_IDR_INTERVAL, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 60); }, 0, 0,
     false},
    {"param_base", ENCODER_OPTION_SVC_ENCODE_PARAM_BASE,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       a.base.iUsageType = CAMERA_VIDEO_USAGE;
       // Size and frame rate repeat those of CameraParams; the bit rate differs, so the option has
       // something to change.
       a.base.iPicWidth = 320;
       a.base.iPicHeight = 192;
       a.base.iTargetBitrate = 400000;
       a.base.iRCMode = RC_BITRATE_MODE;
       a.base.fMaxFrameRate = 30.0f;
     },
     0, 0, false},
    {"param_ext", ENCODER_OPTION_SVC_ENCODE_PARAM_EXT,
     [](OptionArg& a, ISVCEncoder* pEnc, Messages*) { a.ext = CameraParams(pEnc); }, 0, 0, false},
    {"frame_rate", ENCODER_OPTION_FRAME_RATE, [](OptionArg& a, ISVCEncoder*, Messages*) { a.f = 25.0f; }, 0, 0, false},
    {"bitrate", ENCODER_OPTION_BITRATE,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       a.br.iLayer = 0;
       a.br.iBitrate = 400000;
     },
     0, 0, false},
    {"max_bitrate", ENCODER_OPTION_MAX_BITRATE,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       a.br.iLayer = 0;
       // Has to stay above the 500000 target from CameraParams, since a ceiling below the layer's
       // target is refused with 1.
       a.br.iBitrate = 1000000;
     },
     0, 0, false},
    {"inter_spatial_pred", ENCODER_OPTION_INTER_SPATIAL_PRED,
     [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 1); }, 0, 0, false},
    {"rc_mode", ENCODER_OPTION_RC_MODE, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, RC_QUALITY_MODE); }, 0,
     1, false},
    {"rc_frame_skip", ENCODER_OPTION_RC_FRAME_SKIP, [](OptionArg& a, ISVCEncoder*, Messages*) { a.b = false; }, 0, 1,
     false},
    {"padding", ENCODER_PADDING_PADDING, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 1); }, 0, 1, false},
    {"profile", ENCODER_OPTION_PROFILE,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       a.profile.iLayer = 0;
       a.profile.uiProfileIdc = PRO_MAIN;
     },
     0, 1, false},
    {"level", ENCODER_OPTION_LEVEL,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       a.level.iLayer = 0;
       a.level.uiLevelIdc = LEVEL_3_1;
     },
     0, 1, false},
    {"number_ref", ENCODER_OPTION_NUMBER_REF, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 2); }, 0, 1,
     false},
    {"delivery_status", ENCODER_OPTION_DELIVERY_STATUS,
     [](OptionArg& a, ISVCEncoder*, Messages*) { a.delivery.bDeliveryFlag = false; }, 0, 1, false},
    {"ltr_recovery", ENCODER_OPTION_LTR_RECOVERY,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       a.recover.uiFeedbackType = 1;
       a.recover.iLastCorrectFrameNum = -1;
       a.recover.iCurrentFrameNum = -1;
     },
     0, 1, false},
    {"ltr_mark_confirm", ENCODER_OPTION_LTR_MARK_CONFIRM,
     [](OptionArg& a, ISVCEncoder*, Messages*) { a.mark.uiFeedbackType = 4; }, 0, 1, false},
    {"ltr_marking_period", ENCODER_LTR_MARKING_PERIOD, [](OptionArg& a, ISVCEncoder*, Messages*) { a.u = 15; }, 0, 1,
     false},
    {"ltr", ENCODER_OPTION_LTR,
     [](OptionArg& a, ISVCEncoder*, Messages*) {
       // Enabling long-term references on a running encoder needs more reference frames, so this
       // row also passes through a context rebuild.
       a.ltr.bEnableLongTermReference = true;
       a.ltr.iLTRRefNum = 2;
     },
     0, 1, false},
    {"complexity", ENCODER_OPTION_COMPLEXITY, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 2); }, 0, 0,
     false},
    {"ssei_flag", ENCODER_OPTION_SSEI_FLAG, [](OptionArg& a, ISVCEncoder*, Messages*) { a.b = true; }, 0, 1, false},
    {"prefix_nal", ENCODER_OPTION_PREFIX_NAL, [](OptionArg& a, ISVCEncoder*, Messages*) { a.b = true; }, 0, 1, false},
    {"paramset_id_mode", ENCODER_OPTION_PARAMSET_ID_MODE,
     [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, INCREASING_ID); }, 0, 1, false},
    {"work_path", ENCODER_OPTION_WORK_PATH, [](OptionArg& a, ISVCEncoder*, Messages*) { a.p = nullptr; }, 0, 1, false},
    {"recon_dump", ENCODER_OPTION_RECON_DUMP, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 1); }, 0, 1,
     false},
    {"log_level", ENCODER_OPTION_LOG_LEVEL, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, LOG_LEVEL_DETAIL); },
     0, 1, true},
    {"trace_callback", ENCODER_OPTION_TRACE_CALLBACK, [](OptionArg& a, ISVCEncoder*, Messages*) { a.pfn = Sink; }, 0, 1,
     true},
    {"trace_callback_ctx", ENCODER_OPTION_TRACE_CALLBACK_CTX,
     [](OptionArg& a, ISVCEncoder*, Messages* pMsgs) { a.p = pMsgs; }, 0, 1, true},
    {"get_statistics", ENCODER_OPTION_GET_STATISTICS, [](OptionArg&, ISVCEncoder*, Messages*) {}, 0, 0, false},
    {"statistics_log_interval", ENCODER_OPTION_STATISTICS_LOG_INTERVAL,
     [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 7000); }, 0, 0, false},
    {"is_lossless_link", ENCODER_OPTION_IS_LOSSLESS_LINK, [](OptionArg& a, ISVCEncoder*, Messages*) { a.b = true; }, 0,
     1, false},
    {"bits_vary_percentage", ENCODER_OPTION_BITS_VARY_PERCENTAGE,
     [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 20); }, 0, 1, false},
    {"unknown_option", 99, [](OptionArg& a, ISVCEncoder*, Messages*) { FillInt(a, 1); }, 1, 1, false},
};

// Each row gets its own encoder from the fixture, so an option set for one row cannot influence
// another.
class EncoderOptionStates : public EncoderFixture, public ::testing::WithParamInterface<OptionCase> {};

// Walks one option through three states: created, initialised and uninitialised. The codes show
// the order of the checks. A null argument gives 1 in each state, so it is tested before the
// state; an unknown id such as 99 gives 4 while uninitialised and 1 afterwards, so the state is
// tested before the id.
TEST_P(EncoderOptionStates, ReturnCodesInEveryState) {
  const OptionCase& c = GetParam();
  OptionArg a;
  // Created, not initialised.
  c.fnFill(a, m_pEnc, &m_msgs);
  EXPECT_EQ(m_pEnc->SetOption(static_cast<ENCODER_OPTION>(c.iId), &a), c.bWorksUninitialised ? 0 : 4) << "created";
  // Expects 4 for the trace options too: the flag in the table applies to SetOption, while reading
  // needs an initialised encoder.
  EXPECT_EQ(m_pEnc->GetOption(static_cast<ENCODER_OPTION>(c.iId), &a), 4) << "created";
  EXPECT_EQ(m_pEnc->SetOption(static_cast<ENCODER_OPTION>(c.iId), nullptr), 1) << "created, null";
  EXPECT_EQ(m_pEnc->GetOption(static_cast<ENCODER_OPTION>(c.iId), nullptr), 1) << "created, null";

  // Initialised.
  ASSERT_EQ(Init(), 0) << m_msgs.All();
  // A new, zeroed argument is filled for each state, because GetOption may have written into the
  // previous one.
  OptionArg b;
  c.fnFill(b, m_pEnc, &m_msgs);
  EXPECT_EQ(m_pEnc->SetOption(static_cast<ENCODER_OPTION>(c.iId), &b), c.iSetInitialised) << "initialised\n"
                                                                                          << m_msgs.All();
  OptionArg g;
  c.fnFill(g, m_pEnc, &m_msgs);  // GetOption reads the layer from bit-rate records
  EXPECT_EQ(m_pEnc->GetOption(static_cast<ENCODER_OPTION>(c.iId), &g), c.iGetInitialised) << "initialised";
  EXPECT_EQ(m_pEnc->SetOption(static_cast<ENCODER_OPTION>(c.iId), nullptr), 1) << "initialised, null";
  EXPECT_EQ(m_pEnc->GetOption(static_cast<ENCODER_OPTION>(c.iId), nullptr), 1) << "initialised, null";

  // After Uninitialize.
  ASSERT_EQ(m_pEnc->Uninitialize(), 0);
  OptionArg d;
  // For the param_ext row this calls GetDefaultParams on an uninitialised encoder, which has to
  // work in that state as well.
  c.fnFill(d, m_pEnc, &m_msgs);
  EXPECT_EQ(m_pEnc->SetOption(static_cast<ENCODER_OPTION>(c.iId), &d), c.bWorksUninitialised ? 0 : 4)
      << "uninitialised";
  EXPECT_EQ(m_pEnc->GetOption(static_cast<ENCODER_OPTION>(c.iId), &d), 4) << "uninitialised";
  EXPECT_EQ(m_pEnc->SetOption(static_cast<ENCODER_OPTION>(c.iId), nullptr), 1) << "uninitialised, null";
}

INSTANTIATE_TEST_SUITE_P(Encoder, EncoderOptionStates, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           // Gives readable test names ending in, for example, /bitrate in place
                           // of a row index.
                           return std::string(info.param.kpName);
                         });

// What GetOption answers after a SetOption.
TEST_F(EncoderFixture, OptionValuesReadBack) {
  // The steps below share one encoder and build on each other: the interval of 90 and the total of
  // 800000 set early are expected again in the parameter records further down. Moving or removing
  // a step changes later expectations.
  ASSERT_EQ(Init(), 0);
  int32_t i = 0x17;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_DATAFORMAT, &i), 0);
  // Zero is refused and must leave the format alone. As the variable now holds 0, the 0x17 read
  // back next can come from nowhere but the encoder.
  i = 0;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_DATAFORMAT, &i), 1);
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_DATAFORMAT, &i), 0);
  EXPECT_EQ(i, 0x17);
  EXPECT_TRUE(
      m_msgs.Has(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_DATAFORMAT, m_iCspInternal= 0x17"));

  // A negative interval is not an error: it is accepted and stored as 0.
  i = -5;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  EXPECT_EQ(i, 0);
  i = 90;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "ENCODER_OPTION_IDR_INTERVAL uiIntraPeriod updated to 90"));
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 0);
  EXPECT_EQ(i, 90);

  // Positive rates are clamped to the range 1 to 60, so 0.5 reads back as 1 and 75 as 60.
  float f = 0.5f;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_FRAME_RATE, &f), 0);
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_FRAME_RATE, &f), 0);
  EXPECT_FLOAT_EQ(f, 1.0f);
  f = 75.0f;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_FRAME_RATE, &f), 0);
  // Zero is refused where 0.5 was clamped. The 60 read back afterwards also proves that the
  // refused call changed nothing.
  f = 0.0f;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_FRAME_RATE, &f), 1);
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_FRAME_RATE, &f), 0);
  EXPECT_FLOAT_EQ(f, 60.0f);

  // The record is the layer followed by the bit rate. Layers 0 to 3 name single layers, 4 means
  // the whole stream, and 5 is out of range for both SetOption and GetOption.
  SLayerBitrate br{0, 300000};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_BITRATE, &br), 0);
  br = {4, 800000};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_BITRATE, &br), 0);
  br = {5, 800000};
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_BITRATE, &br), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_BITRATE,iLayer = 5"));
  br = {0, 0};
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_BITRATE, &br), 1);
  // GetOption takes the layer from the record and fills in the rate, so the layer must be set
  // before the call. The rate starts at 0 to prove it was written.
  br = {4, 0};
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_BITRATE, &br), 0);
  EXPECT_EQ(br.iBitrate, 800000);
  // Layer 0 was set to 300000 and the total then to 800000. With a single layer its share of the
  // new total is everything, so it reads 800000.
  br = {0, 0};
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_BITRATE, &br), 0);
  EXPECT_EQ(br.iBitrate, 800000) << "one layer takes the whole new total";
  br = {5, 0};
  EXPECT_EQ(m_pEnc->GetOption(ENCODER_OPTION_BITRATE, &br), 1);

  // Accepted because 2000000 lies above the current layer target of 800000; the 100000 tried next
  // lies below it.
  br = {0, 2000000};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_MAX_BITRATE, &br), 0);
  br = {0, 0};
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_MAX_BITRATE, &br), 0);
  EXPECT_EQ(br.iBitrate, 2000000);
  br = {0, 100000};  // below the layer's target: refused, nothing changes
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_MAX_BITRATE, &br), 1);
  br = {0, 0};
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_MAX_BITRATE, &br), 0);
  EXPECT_EQ(br.iBitrate, 2000000);

  i = 3;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_COMPLEXITY, &i), 0);
  i = 0;
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_COMPLEXITY, &i), 0);
  EXPECT_EQ(i, 3);
  i = 7000;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_STATISTICS_LOG_INTERVAL, &i), 0);
  i = 0;
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_STATISTICS_LOG_INTERVAL, &i), 0);
  EXPECT_EQ(i, 7000);

  TagEncParamBase base;
  memset(&base, 0, sizeof(base));
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, &base), 0);
  EXPECT_EQ(base.iPicWidth, 320);
  EXPECT_EQ(base.iPicHeight, 192);
  // Follows the whole-stream rate set above and not the 500000 used at initialisation.
  EXPECT_EQ(base.iTargetBitrate, 800000);
  EXPECT_EQ(base.iRCMode, RC_BITRATE_MODE);
  TagEncParamExt ext;
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  // These are the limits the encoder settled on, so a caller reading the record back may see
  // numbers it never passed in.
  EXPECT_EQ(ext.iMinQp, 12) << "values after validation";
  EXPECT_EQ(ext.iMaxQp, 42);
  EXPECT_EQ(ext.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
  EXPECT_EQ(ext.uiIntraPeriod, 90u);

  // Layer 1 is accepted although the stream has a single layer, because the range check covers the
  // four possible layers. The call returns 0 even when the profile is replaced: 100 is asked for
  // and the log reports 83 as the one in effect.
  SLayerProfile prof{1, PRO_HIGH};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_PROFILE, &prof), 0);
  EXPECT_TRUE(
      m_msgs.Has(LOG_LEVEL_INFO, "ENCODER_OPTION_PROFILE,layerId = 1,expected profile = 100,actual profile = 83"));
  prof = {4, PRO_HIGH};
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_PROFILE, &prof), 1);
  SLayerLevel lev{4, LEVEL_3_0};
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LEVEL, &lev), 1);
  // An unsuitable count is not reported through the return code. The call gives 0, and just the
  // log shows that 9 became -1.
  i = 9;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_NUMBER_REF, &i), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "ENCODER_OPTION_NUMBER_REF,expected refNum = 9,actual refnum = -1"));

  i = SPS_LIST_ID;  // listing strategies cannot be switched on while running
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_PARAMSET_ID_MODE, &i), 1);
  i = 5;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_PARAMSET_ID_MODE, &i), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "eSpsPpsIdStrategy(5) not in valid range, unchanged! existing=1"));
  i = CONSTANT_ID;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_PARAMSET_ID_MODE, &i), 0);
  i = INCREASING_ID;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_PARAMSET_ID_MODE, &i), 0);

  // Rate control has to be off before the next call. The frame-skip option then returns 0 but is
  // not applied, so the flag in the context stays true although false was passed.
  i = RC_DISABLED_MODE;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_RC_MODE, &i), 0);
  bool bSkip = false;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &bSkip), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "ENCODER_OPTION_RC_FRAME_SKIP, rc off, frame-skip setting(0) un-useful"));
  EXPECT_TRUE(Ctx()->pSvcParam->bEnableFrameSkip);

  SDeliveryState ds{};
  // A new context starts with this flag true, so reading false below proves that the option
  // reached the context.
  ds.bDeliveryFlag = false;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_DELIVERY_STATUS, &ds), 0);
  EXPECT_FALSE(Ctx()->bDeliveryFlag);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_DEBUG, "ENCODER_OPTION_DELIVERY_STATUS,bDeliveryFlag = 0"));
}

TEST_F(EncoderFixture, StatisticsOptionWritesThirteenFields) {
  ASSERT_EQ(Init(), 0);
  // Produces the one IDR request that the statistics must show.
  ASSERT_EQ(m_pEnc->ForceIntraFrame(true, 0), 0);
  SEncoderStats s;
  // The record is filled with a recognisable byte pattern, so a field that GetOption does not
  // write can be told from one it sets to zero.
  memset(&s, 0x7F, sizeof(s));
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_GET_STATISTICS, &s), 0);
  EXPECT_EQ(s.uIDRReqNum, 1u);
  EXPECT_EQ(s.uiInputFrameCount, 0u);
  EXPECT_EQ(s.uLTRSentNum, 0u);
  long long iUntouched;
  // The same pattern in a variable of its own gives the value that an unwritten field must still
  // hold.
  memset(&iUntouched, 0x7F, sizeof(iUntouched));
  EXPECT_EQ(s.iStatisticsTs, iUntouched);
  EXPECT_EQ(s.iLastStatisticsFrameCount, iUntouched);
}

TEST_F(EncoderFixture, ForceIntraFrame) {
  EXPECT_EQ(m_pEnc->ForceIntraFrame(true, 0), 1) << "not initialised";
  // Passing false succeeds even before initialisation, because there is nothing to do; passing
  // true in the same state gives 1.
  EXPECT_EQ(m_pEnc->ForceIntraFrame(false, 0), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::ForceIntraFrame(),nothing to do as bIDR set to false"));
  ASSERT_EQ(Init(), 0);
  // Clearing the flag and setting a nonzero frame index gives the next calls something visible to
  // change, or, with false, to leave alone.
  Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag = false;
  Ctx()->pSvcParam->sDLayers[0].iFrameIndex = 9;
  EXPECT_EQ(m_pEnc->ForceIntraFrame(false, 0), 0);
  EXPECT_FALSE(Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag);
  // A layer of -1 stands for the whole set of layers; with one spatial layer the log shows the
  // range 0-0. The request sets the IDR flag and restarts the frame index at 0.
  EXPECT_EQ(m_pEnc->ForceIntraFrame(true, -1), 0);
  EXPECT_TRUE(Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag);
  EXPECT_EQ(Ctx()->pSvcParam->sDLayers[0].iFrameIndex, 0);
  EXPECT_TRUE(Ctx()->bCheckWindowStatusRefreshFlag);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "ForceCodingIDR(iDid 0-0)at InputFrameCount=0"));
}

TEST_F(EncoderFixture, GetDefaultParamsWithNullReturnsError) {
  EXPECT_EQ(m_pEnc->GetDefaultParams(nullptr), 1);
  TagEncParamExt p;
  EXPECT_EQ(m_pEnc->GetDefaultParams(&p), 0);
  // Samples one default to show that the record was really filled and not merely accepted.
  EXPECT_EQ(p.iIdrBudgetPercent, 400);
}

TEST_F(EncoderFixture, InitializeArguments) {
  EXPECT_EQ(m_pEnc->Initialize(nullptr), 1);
  // The text stops at 0x because the way a null pointer is printed after it is not part of the
  // check.
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), invalid argv= 0x"));
  EXPECT_EQ(m_pEnc->InitializeExt(nullptr), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::InitializeExt(), invalid argv= 0x"));
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::InitEncoder(), zorvan codec version = "));

  TagEncParamExt p = CameraParams(m_pEnc);
  // An unknown usage type passes the null check and fails later, while the encoder is being built.
  // The offending parameters are logged for diagnosis, and no context may remain.
  p.iUsageType = 3;
  EXPECT_EQ(m_pEnc->InitializeExt(&p), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), QuelInitEncoderExt failed."));
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_DEBUG, "Problematic Input Base Param: iUsageType=3, Resolution=320x192"));
  EXPECT_EQ(Ctx(), nullptr);

  // The same object must accept good parameters after the refusals above. Initialising it a second
  // time also succeeds and is reported as a warning.
  p = CameraParams(m_pEnc);
  ASSERT_EQ(m_pEnc->InitializeExt(&p), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "sSpatialLayers[0]: .iVideoWidth= 320; .iVideoHeight= 192;"));
  ASSERT_EQ(m_pEnc->InitializeExt(&p), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_WARNING, "CQuelH264SVCEncoder::Initialize(), reinitialize, m_bInitialFlag= 1."));

  // Fields in order: usage type, width, height, target bit rate, rate control mode and maximum
  // frame rate. This is a third initialisation on a live encoder, now through the short record.
  TagEncParamBase b{CAMERA_VIDEO_USAGE, 320, 192, 300000, RC_QUALITY_MODE, 30.0f};
  ASSERT_EQ(m_pEnc->Initialize(&b), 0);
  EXPECT_EQ(Ctx()->pSvcParam->iNumRefFrame, 1);
}

TEST_F(EncoderFixture, CameraLtrReferenceCount) {
  // Three temporal layers give a GOP of 4: 2 long-term references plus 4 / 2.
  TagEncParamExt p = CameraParams(m_pEnc);
  // The GOP size doubles with each temporal layer above the first: three layers give 1, 2, 4.
  p.iTemporalLayerNum = 3;
  p.bEnableLongTermReference = true;
  // More than camera content is given; the count is brought down to 2 without failing the
  // initialisation.
  p.iLTRRefNum = 7;
  ASSERT_EQ(m_pEnc->InitializeExt(&p), 0) << m_msgs.All();
  EXPECT_EQ(Ctx()->pSvcParam->iLTRRefNum, 2);
  EXPECT_EQ(Ctx()->pSvcParam->iNumRefFrame, 4);
  EXPECT_EQ(Ctx()->pSvcParam->uiGopSize, 4u);
}

TEST_F(EncoderFixture, InitialisationFixesLayerFrameRate) {
  TagEncParamExt p = CameraParams(m_pEnc);
  // Differs from the maximum of 30 on purpose. Initialisation corrects it to 30 with a warning,
  // while the run-time option refuses the same record.
  p.sSpatialLayers[0].fFrameRate = 20.0f;
  ASSERT_EQ(m_pEnc->InitializeExt(&p), 0);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_WARNING, "AUTO CORRECT: Invalid settings in input frame rate(30.000000)"));
  EXPECT_FLOAT_EQ(Ctx()->pSvcParam->sSpatialLayers[0].fFrameRate, 30.0f);
  // The same request at run time fails in the temporal check and changes nothing.
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 1);
  EXPECT_TRUE(
      m_msgs.Has(LOG_LEVEL_ERROR,
                 "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, DetermineTemporalSettings "
                 "failed!"));
  EXPECT_FLOAT_EQ(Ctx()->pSvcParam->sSpatialLayers[0].fFrameRate, 30.0f);
  // The record still holds the bad frame rate, so the message about the layer count shows that
  // this is checked before the temporal settings.
  p.iSpatialLayerNum = 0;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, iSpatialLayerNum(0) failed!"));
}

// Start of the line logged when a parameter change needs a new sequence. Finding it means the
// context was rebuilt; its absence means the change was made in place.
const char kNewSequenceLine[] = "QuelEncoderParamAdjust(),bSimulcastAVC(";

TEST_F(EncoderFixture, TargetBitRateThroughBaseRecordIsInPlace) {
  TagEncParamBase b{CAMERA_VIDEO_USAGE, 320, 192, 300000, RC_QUALITY_MODE, 30.0f};
  ASSERT_EQ(m_pEnc->Initialize(&b), 0);
  // Cleared by hand so that an unwanted new IDR would show up as true after the option call.
  Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag = false;
  b.iTargetBitrate = 450000;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, &b), 0) << m_msgs.All();
  EXPECT_FALSE(m_msgs.HasText(kNewSequenceLine)) << m_msgs.All();
  EXPECT_FALSE(Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag) << "no new IDR";
  EXPECT_EQ(Ctx()->pSvcParam->iTargetBitrate, 450000);
  // The total and the rate of the single layer have to move together, although the base record has
  // no field for layers.
  EXPECT_EQ(Ctx()->pSvcParam->sSpatialLayers[0].iSpatialBitrate, 450000);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO,
                         "ENCODER_OPTION_SVC_ENCODE_PARAM_BASE iUsageType = 0,iPicWidth= 320;iPicHeight= "
                         "192;iTargetBitrate= 450000;fMaxFrameRate=  30.000000f;iRCMode= 0"));
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, LogStatisticsBeforeNewEncoding"));
}

TEST_F(EncoderFixture, NewPictureSizeStartsANewSequenceKeepingIds) {
  ASSERT_EQ(Init(), 0);
  // The planted numbers differ from those of a fresh context, whose statistics interval for
  // instance is 5000, so finding them after the rebuild proves they were carried over.
  Ctx()->pSvcParam->sDLayers[0].uiIdrPicId = 7;
  Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag = false;
  Ctx()->sEncoderStatistics[0].uiInputFrameCount = 12;
  int32_t iInterval = 4321;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_STATISTICS_LOG_INTERVAL, &iInterval), 0);
  TagEncParamExt p = CameraParams(m_pEnc);
  // Width and layer width change together; the difference from 320 is what forces the new
  // sequence.
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 352;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 0) << m_msgs.All();
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO,
                         "QuelEncoderParamAdjust(),bSimulcastAVC(0,0),iSpatialLayerNum(1,1),iPicWidth(320,352)"));
  EXPECT_EQ(Ctx()->pSvcParam->iPicWidth, 352);
  EXPECT_EQ(Ctx()->pSvcParam->sDLayers[0].uiIdrPicId, 7);
  // The new sequence has to begin with an IDR picture, so the flag cleared above must be set
  // again.
  EXPECT_TRUE(Ctx()->pSvcParam->sDLayers[0].bEncCurFrmAsIdrFlag);
  EXPECT_EQ(Ctx()->sEncoderStatistics[0].uiInputFrameCount, 12u);
  EXPECT_EQ(Ctx()->iStatisticsLogInterval, 4321);
}

TEST_F(EncoderFixture, LtrOptionRebuildsWithMoreReferences) {
  ASSERT_EQ(Init(), 0);
  // Enables long-term references and asks for two. Together with the one reference used so far
  // that makes 3, so the previous limit of 1 is raised and the context is rebuilt.
  SLTRConfig ltr{true, 2};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LTR, &ltr), 0) << m_msgs.All();
  EXPECT_TRUE(Ctx()->pSvcParam->bEnableLongTermReference);
  EXPECT_EQ(Ctx()->pSvcParam->iLTRRefNum, 2);
  EXPECT_EQ(Ctx()->pSvcParam->iNumRefFrame, 3);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_WARNING,
                         "Required number of reference increased to 3 and iMaxNumRefFrame is adjusted (from 1)"));
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption enable LTR = 1,ltrnum = 2"));
  EXPECT_TRUE(m_msgs.HasText(kNewSequenceLine));
}

TEST_F(EncoderFixture, UsageTypeCannotChangeWhileRunning) {
  ASSERT_EQ(Init(), 0);
  TagEncParamExt p = CameraParams(m_pEnc);
  p.iUsageType = SCREEN_CONTENT_USAGE;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "does not expect in-middle change of iUsgaeType from 0 to 1"));
  // The refused call must leave the running context as it was, including its usage type.
  EXPECT_EQ(Ctx()->pSvcParam->iUsageType, CAMERA_VIDEO_USAGE);
}

TEST_F(EncoderFixture, SizeLimitSurvivesRebuilds) {
  // Every rebuild validates again; the NAL header room must be taken off once.
  TagEncParamExt p = CameraParams(m_pEnc);
  // The slice size constraint comes from the NAL limit in this mode: 1200 becomes 1160 after
  // validation, 40 bytes less.
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
  p.uiMaxNalSize = 1200;
  ASSERT_EQ(m_pEnc->InitializeExt(&p), 0) << m_msgs.All();
  EXPECT_EQ(Ctx()->pSvcParam->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint, 1160u);
  for (int i = 0; i < 3; ++i) {
    // The widths run 352, 320, 352, so each pass differs from the current size and causes a
    // rebuild. If the 40 bytes came off again each time, the constraint would read 1120, 1080 and
    // 1040.
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = (i & 1) ? 320 : 352;
    ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 0) << m_msgs.All();
    EXPECT_EQ(Ctx()->pSvcParam->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint, 1160u) << i;
  }
}

TEST_F(EncoderFixture, WholeStreamBitRateOnZeroLayerRate) {
  // Rate control off accepts a zero layer rate; a new total must not divide by the zero sum.
  TagEncParamExt p = CameraParams(m_pEnc);
  p.iRCMode = RC_DISABLED_MODE;
  p.iTargetBitrate = 0;
  p.sSpatialLayers[0].iSpatialBitrate = 0;
  ASSERT_EQ(m_pEnc->InitializeExt(&p), 0) << m_msgs.All();
  // Layer 4 sets the whole stream. The old layer rates add up to 0, so no share can be computed
  // from them, and the single layer must still end up with the full 300000.
  SLayerBitrate br{4, 300000};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_BITRATE, &br), 0) << m_msgs.All();
  br = {0, 0};
  ASSERT_EQ(m_pEnc->GetOption(ENCODER_OPTION_BITRATE, &br), 0);
  EXPECT_EQ(br.iBitrate, 300000);
}

// EncodeFrame: argument and state checks, and the output record they leave.
SFrameBSInfo StaleOutput() {
  SFrameBSInfo s;
  memset(&s, 0, sizeof(s));
  // Each field that ExpectCleared looks at is given a nonzero or IDR value, so a call that returns
  // without touching the record fails the check.
  s.iLayerNum = 3;
  s.eFrameType = videoFrameTypeIDR;
  s.iFrameBytes = 999;
  s.sLayerBsInfo[0].iNalCount = 4;
  return s;
}

// Accepts either of the two frame types that stand for no coded picture, since callers reach it
// through different failure paths.
void ExpectCleared(const SFrameBSInfo& s) {
  EXPECT_EQ(s.iLayerNum, 0);
  EXPECT_EQ(s.iFrameBytes, 0);
  EXPECT_TRUE(s.eFrameType == videoFrameTypeInvalid || s.eFrameType == videoFrameTypeSkipped) << s.eFrameType;
  EXPECT_EQ(s.sLayerBsInfo[0].iNalCount, 0);
}

// Builds an I420 picture of flat luma 16 and chroma 128. The vectors own the samples and the
// picture record points into them, so a copied Picture would still point at the original's
// buffers, and the object must outlive the calls that use it.
struct Picture {
  std::vector<uint8_t> y, u, v;
  SSourcePicture pic;
  // Each chroma plane has half the width and half the height, hence a quarter of the samples; the
  // extra one keeps the vector from being empty for tiny sizes.
  Picture(int w, int h) : y(w * h, 16), u(w * h / 4 + 1, 128), v(w * h / 4 + 1, 128) {
    memset(&pic, 0, sizeof(pic));
    pic.iColorFormat = videoFormatPlanarI420;
    pic.iPicWidth = w;
    pic.iPicHeight = h;
    pic.iStride[0] = w;
    pic.iStride[1] = pic.iStride[2] = w / 2;
    pic.pData[0] = y.data();
    pic.pData[1] = u.data();
    pic.pData[2] = v.data();
    pic.uiTimeStamp = 40;
  }
};

TEST_F(EncoderFixture, EncodeFrameEarlyFailuresClearTheOutput) {
  Picture pic(320, 192);
  SFrameBSInfo out = StaleOutput();
  EXPECT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 1) << "not initialised";
  ExpectCleared(out);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::EncodeFrame(), cmInitParaError."));
  ASSERT_EQ(Init(), 0);
  // The record is made stale again before each failing call that receives one; otherwise the
  // clearing done by the previous call would hide a missing one.
  out = StaleOutput();
  EXPECT_EQ(m_pEnc->EncodeFrame(nullptr, &out), 1);
  ExpectCleared(out);
  EXPECT_EQ(m_pEnc->EncodeFrame(&pic.pic, nullptr), 1);
  out = StaleOutput();
  pic.pic.iColorFormat = 24;
  EXPECT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 1);
  ExpectCleared(out);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::EncodeFrame(), wrong iColorFormat 24"));
  // The format is put right again so that the next call gets as far as the size check, which has
  // its own return code, 5.
  pic.pic.iColorFormat = videoFormatPlanarI420;
  pic.pic.iPicWidth = 15;
  out = StaleOutput();
  // Kept for comparison, since a rejected picture must not cause the context to be rebuilt or
  // released.
  TagQuelEncCtx* pBefore = Ctx();
  EXPECT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 5);
  ExpectCleared(out);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, "Don't support width(15) or height(192) which is less than 16!"));
  EXPECT_EQ(Ctx(), pBefore) << "the context is untouched";
}

// First bytes of NAL unit k of an output layer: the start code and the NAL header byte.
int NalHeaderByte(const SLayerBSInfo& kLayer, int k) {
  const unsigned char* p = kLayer.pBsBuf;
  for (int i = 0; i < k; ++i) p += kLayer.pNalLengths[i];
  if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 1) return -1;
  return p[4];
}

TEST_F(EncoderFixture, EncodeFrameCodesAnIdrAccessUnitThenPPictures) {
  // The first picture is an IDR with its SPS and PPS; later pictures of an intra period of 0 are
  // coded as non-IDR I pictures (nal_unit_type 1, nal_ref_idc 3) until P pictures exist.
  ASSERT_EQ(Init(), 0);
  Picture pic(320, 192);
  SFrameBSInfo out = StaleOutput();
  ASSERT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 0) << m_msgs.All();
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  ASSERT_EQ(out.iLayerNum, 2);
  EXPECT_EQ(out.sLayerBsInfo[0].uiLayerKind, 0);
  ASSERT_EQ(out.sLayerBsInfo[0].iNalCount, 2);
  EXPECT_EQ(NalHeaderByte(out.sLayerBsInfo[0], 0), 0x67);
  EXPECT_EQ(NalHeaderByte(out.sLayerBsInfo[0], 1), 0x68);
  EXPECT_EQ(out.sLayerBsInfo[1].uiLayerKind, 1);
  EXPECT_EQ(out.sLayerBsInfo[1].eFrameType, videoFrameTypeIDR);
  EXPECT_EQ(out.sLayerBsInfo[1].iSubSeqId, 0);
  ASSERT_EQ(out.sLayerBsInfo[1].iNalCount, 1);
  EXPECT_EQ(NalHeaderByte(out.sLayerBsInfo[1], 0), 0x65);
  int iSum = 0;
  for (int l = 0; l < out.iLayerNum; ++l)
    for (int k = 0; k < out.sLayerBsInfo[l].iNalCount; ++k) iSum += out.sLayerBsInfo[l].pNalLengths[k];
  EXPECT_EQ(out.iFrameBytes, iSum);
  EXPECT_EQ(out.sLayerBsInfo[1].pBsBuf, out.sLayerBsInfo[0].pBsBuf + out.sLayerBsInfo[0].pNalLengths[0] +
                                            out.sLayerBsInfo[0].pNalLengths[1]);

  pic.pic.uiTimeStamp = 80;
  out = StaleOutput();
  ASSERT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 0) << m_msgs.All();
  EXPECT_EQ(out.eFrameType, videoFrameTypeInter);
  ASSERT_EQ(out.iLayerNum, 1);
  EXPECT_EQ(out.sLayerBsInfo[0].iSubSeqId, 3) << "a P picture of temporal id 0";
  EXPECT_EQ(NalHeaderByte(out.sLayerBsInfo[0], 0), 0x61);

  ASSERT_EQ(m_pEnc->ForceIntraFrame(true), 0);
  out = StaleOutput();
  ASSERT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR) << "ForceIntraFrame makes the next picture an IDR";
  EXPECT_EQ(out.iLayerNum, 2);
}

// Pictures the input copy cannot take are refused before anything is coded.
struct UnreadablePictureCase {
  const char* kpName;
  void (*pfnDamage)(SSourcePicture& pic);
};

class EncodeFrameRefusal : public EncoderFixture, public ::testing::WithParamInterface<UnreadablePictureCase> {};

TEST_P(EncodeFrameRefusal, NothingIsCodedAndTheEncoderStaysUsable) {
  ASSERT_EQ(Init(), 0);
  Picture pic(320, 192);
  SFrameBSInfo out = StaleOutput();
  SSourcePicture bad = pic.pic;
  GetParam().pfnDamage(bad);
  EXPECT_EQ(m_pEnc->EncodeFrame(&bad, &out), 1);
  ExpectCleared(out);
  EXPECT_TRUE(m_msgs.HasText("CQuelH264SVCEncoder::EncodeFrame(), the picture cannot be read")) << m_msgs.All();
  ASSERT_NE(Ctx(), nullptr);
  out = StaleOutput();
  ASSERT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 0) << m_msgs.All();
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR) << "the refused picture did not consume the first IDR";
}

const UnreadablePictureCase kUnreadablePictures[] = {
    {"null_luma", [](SSourcePicture& p) { p.pData[0] = nullptr; }},
    {"null_cb", [](SSourcePicture& p) { p.pData[1] = nullptr; }},
    {"null_cr", [](SSourcePicture& p) { p.pData[2] = nullptr; }},
    {"luma_stride_below_width", [](SSourcePicture& p) { p.iStride[0] = p.iPicWidth - 2; }},
    {"oversized", [](SSourcePicture& p) { p.iPicWidth = 4096; p.iPicHeight = 2306; }},
};

INSTANTIATE_TEST_SUITE_P(Encoder, EncodeFrameRefusal, ::testing::ValuesIn(kUnreadablePictures),
                         [](const ::testing::TestParamInfo<UnreadablePictureCase>& i) { return i.param.kpName; });

TEST_F(EncoderFixture, LargerPictureThanConfiguredIsScaledDown) {
  ASSERT_EQ(Init(), 0);
  Picture pic(352, 192);
  SFrameBSInfo out = StaleOutput();
  EXPECT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  EXPECT_GT(out.iFrameBytes, 0);
}

TEST_F(EncoderFixture, LostContextAfterFailedRebuild) {
  // A rebuild that runs out of memory leaves the object initialised without a
  // context (as after a fatal coding error): every call must cope.
  ASSERT_EQ(Init(), 0);
  TagEncParamExt p = CameraParams(m_pEnc);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 352;
  // Makes the first allocation from here on fail. It is armed after the parameters are ready, so
  // the failure falls into the rebuild, and the call with 0 switches it off again.
  QuelCommon::QuelSetAllocFailAfter(1);
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 1);
  QuelCommon::QuelSetAllocFailAfter(0);
  ASSERT_EQ(Ctx(), nullptr);
  // Being initialised and having a context are separate states, so code that checks the first must
  // still check the context pointer.
  EXPECT_TRUE(static_cast<CQuelH264SVCEncoder*>(m_pEnc)->IsInitialized());

  Picture pic(320, 192);
  SFrameBSInfo out = StaleOutput();
  // Result 3 tells this state from a never initialised encoder, for which EncodeFrame gives 1. The
  // option calls below give 4, the same as without initialisation.
  EXPECT_EQ(m_pEnc->EncodeFrame(&pic.pic, &out), 3) << "initialise again";
  ExpectCleared(out);
  int32_t i = 1;
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 4);
  EXPECT_EQ(m_pEnc->GetOption(ENCODER_OPTION_IDR_INTERVAL, &i), 4);
  EXPECT_EQ(m_pEnc->ForceIntraFrame(true, 0), 1);
  EXPECT_EQ(m_pEnc->EncodeParameterSets(&out), 4);
  EXPECT_EQ(m_pEnc->Uninitialize(), 0);
  // A second call in a row must also succeed, so cleanup code may call it without tracking the
  // state.
  EXPECT_EQ(m_pEnc->Uninitialize(), 0);
  // Shows the way back from a lost context: uninitialise, then initialise again on the same
  // object.
  ASSERT_EQ(Init(), 0);
  EXPECT_NE(Ctx(), nullptr);
}

TEST_F(EncoderFixture, LostContextThenDestroy) {
  ASSERT_EQ(Init(), 0);
  TagEncParamExt p = CameraParams(m_pEnc);
  // A new height forces the rebuild; with unchanged parameters there might be no allocation to
  // fail.
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = 208;
  QuelCommon::QuelSetAllocFailAfter(2);  // the parameter block of the new context
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 1);
  QuelCommon::QuelSetAllocFailAfter(0);
  EXPECT_EQ(Ctx(), nullptr);
  // TearDown destroys the object in this state.
}

TEST(EncoderFactory, NullArguments) {
  // The create call reports a null destination with 1, and the destroy call must simply return
  // when given null, which TearDown relies on if creation failed.
  EXPECT_EQ(QuelCreateSVCEncoder(nullptr), 1);
  QuelDestroySVCEncoder(nullptr);
}

// Works on the context functions directly, without the encoder object, because their allocator has
// to be inspected between the two steps of the release.
TEST(EncoderContext, AllocatorCountReturnsToZero) {
  quelCodecTrace trace;
  trace.SetTraceLevel(LOG_LEVEL_QUIET);
  TagQuelSvcCodingParam p;
  ISVCEncoder* pEnc = nullptr;
  ASSERT_EQ(QuelCreateSVCEncoder(&pEnc), 0);
  // The encoder is created just to obtain the default parameters, and is destroyed before the
  // context under test exists.
  TagEncParamExt e = CameraParams(pEnc);
  QuelDestroySVCEncoder(pEnc);
  ASSERT_EQ(p.ParamTranscode(e), 0);
  TagQuelEncCtx* pCtx = nullptr;
  ASSERT_EQ(QuelInitEncoderExt(&pCtx, &p, &trace.sLogCtx, nullptr), 0);
  ASSERT_NE(pCtx, nullptr);
  EXPECT_GT(pCtx->pMemAlign->QuelGetMemoryUsage(), 0u);
  EXPECT_EQ(pCtx->iStatisticsLogInterval, 5000);
  EXPECT_EQ(pCtx->iLastRcTimeStamp, -1);
  EXPECT_TRUE(pCtx->bDeliveryFlag);
  // Releases the memory held through the allocator but keeps the context and the allocator
  // themselves, so the usage can still be read as 0. The uninitialise call after it frees those
  // too and sets the pointer to null, so the order cannot be swapped.
  FreeMemorySvc(&pCtx);
  EXPECT_EQ(pCtx->pMemAlign->QuelGetMemoryUsage(), 0u);
  QuelUninitEncoderExt(&pCtx);
  EXPECT_EQ(pCtx, nullptr);
}

// Create, initialise, reconfigure in place and with new sequences, uninitialise, destroy: no
// leak (the sanitizer build checks the heap) and no remainder in the context's allocator.
TEST(EncoderLifecycle, ThousandCyclesLeaveNothing) {
  const unsigned int kuiParamBlock = sizeof(TagQuelSvcCodingParam);
  for (int iCycle = 0; iCycle < 1000; ++iCycle) {
    ISVCEncoder* pEnc = nullptr;
    ASSERT_EQ(QuelCreateSVCEncoder(&pEnc), 0);
    Messages msgs;
    int iLevel = LOG_LEVEL_WARNING;
    QuelTraceCallback pCallback = Sink;
    void* pCtx = &msgs;
    pEnc->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CTX, &pCtx);
    pEnc->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &pCallback);
    pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
    TagEncParamExt p = CameraParams(pEnc);
    p.iTemporalLayerNum = 1 + iCycle % 3;
    ASSERT_EQ(pEnc->InitializeExt(&p), 0) << iCycle;
    CQuelH264SVCEncoder* pObj = static_cast<CQuelH264SVCEncoder*>(pEnc);
    ASSERT_GT(pObj->GetEncoderContext()->pMemAlign->QuelGetMemoryUsage(), kuiParamBlock);

    SLayerBitrate br{0, 400000};
    ASSERT_EQ(pEnc->SetOption(ENCODER_OPTION_BITRATE, &br), 0);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = (iCycle & 1) ? 352 : 336;
    ASSERT_EQ(pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 0) << iCycle;
    SLTRConfig ltr{true, 2};
    ASSERT_EQ(pEnc->SetOption(ENCODER_OPTION_LTR, &ltr), 0) << iCycle;
    ASSERT_GT(pObj->GetEncoderContext()->pMemAlign->QuelGetMemoryUsage(), kuiParamBlock);
    if (iCycle % 100 == 0) {  // a lost context on some cycles
      p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 320;
      QuelCommon::QuelSetAllocFailAfter(1);
      EXPECT_EQ(pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 1);
      QuelCommon::QuelSetAllocFailAfter(0);
    }
    Picture pic(16, 16);
    SFrameBSInfo out;
    pEnc->EncodeFrame(&pic.pic, &out);
    ASSERT_EQ(pEnc->Uninitialize(), 0);
    QuelDestroySVCEncoder(pEnc);
    ASSERT_FALSE(msgs.HasText("FreeMemorySvc(), verify memory usage")) << msgs.All();
  }
}

}  // namespace

namespace {

// Statistics after coded pictures, fed as the frame driver will report them.
TEST_F(EncoderFixture, StatisticsFollowTheOutputRecords) {
  ASSERT_EQ(Init(), 0);
  int32_t iInterval = 1000;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_STATISTICS_LOG_INTERVAL, &iInterval), 0);
  CQuelH264SVCEncoder* pObj = static_cast<CQuelH264SVCEncoder*>(m_pEnc);
  // Declared outside the loop because the output records hold pointers to these arrays. The IDR
  // picture counts 10 + 20 = 30 bytes, each later coded picture 5.
  int32_t iIdrLengths[2] = {10, 20};
  int32_t iPLength[1] = {5};
  for (int i = 0; i < 70; ++i) {
    SFrameBSInfo out;
    memset(&out, 0, sizeof(out));
    // Pictures are 33 ms apart, so the last of the 70 stands at 69 x 33 = 2277 ms, the divisor
    // used for the average frame rate below.
    out.uiTimeStamp = i * 33;
    // Picks pictures 9, 19 and so on up to 69: seven skipped pictures without layers or bytes.
    if (i % 10 == 9) {
      out.eFrameType = videoFrameTypeSkipped;
    } else {
      out.iLayerNum = 1;
      out.eFrameType = i == 0 ? videoFrameTypeIDR : videoFrameTypeInter;
      SLayerBSInfo& l = out.sLayerBsInfo[0];
      l.uiLayerKind = 1;
      l.eFrameType = out.eFrameType;
      l.iNalCount = i == 0 ? 2 : 1;
      l.pNalLengths = i == 0 ? iIdrLengths : iPLength;
    }
    // The second argument is the coding time in milliseconds. It is the same for each picture, so
    // the average must come out as exactly 4.
    pObj->UpdateStatistics(&out, 4);
  }
  // Refers into the current context, so it must not be used after the resize further down; the
  // checks there fetch the context again.
  const SEncoderStats& s = Ctx()->sEncoderStatistics[0];
  EXPECT_EQ(s.uiInputFrameCount, 70u);
  EXPECT_EQ(s.uiSkippedFrameCount, 7u);
  EXPECT_EQ(s.uIDRSentNum, 1u);
  EXPECT_EQ(s.uiWidth, 320u);
  EXPECT_EQ(s.uiHeight, 192u);
  EXPECT_FLOAT_EQ(s.fAverageFrameSpeedInMs, 4.0f);
  EXPECT_NEAR(s.fAverageFrameRate, 70 * 1000.0 / 2277, 1e-3);
  // The log fired at the 61st frame (more than 2 x 30 frames, 1980 ms >= 1000 ms): 300 bytes in 1.98 s.
  EXPECT_NEAR(s.fLatestFrameRate, 61 / 1.98, 1e-3);
  // 300 bytes are 2400 bits, and 2400 / 1.98 = 1212.1, stored as the whole number 1212.
  EXPECT_EQ(s.uiBitRate, 1212u);
  // Up to picture 60 there are the IDR with 30 bytes and 54 coded pictures of 5, six having been
  // skipped: 30 + 270 = 300.
  EXPECT_EQ(s.iLastStatisticsBytes, 300);
  EXPECT_EQ(s.iLastStatisticsFrameCount, 61);
  // The byte count starts again after the log. Pictures 61 to 68 add 8 x 5 = 40, and picture 69 is
  // skipped.
  EXPECT_EQ(s.iTotalEncodedBytes, 40);
  EXPECT_EQ(Ctx()->iLastStatisticsLogTs, 1980);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_INFO, "EncoderStatistics: SpatialId = 0,320x192, SpeedInMs: 4.000000"));

  // A new picture size keeps the statistics and counts as a resolution change.
  TagEncParamExt p = CameraParams(m_pEnc);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = 352;
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 0);
  SFrameBSInfo out;
  memset(&out, 0, sizeof(out));
  // Continues the 33 ms spacing at 2310 ms, so the time line runs on across the rebuild.
  out.uiTimeStamp = 70 * 33;
  out.eFrameType = videoFrameTypeSkipped;
  pObj->UpdateStatistics(&out, 4);
  // Even a skipped picture makes the statistics notice the new size. The input count goes on from
  // 70 to 71, showing that the counters survived.
  EXPECT_EQ(Ctx()->sEncoderStatistics[0].uiResolutionChangeTimes, 1u);
  EXPECT_EQ(Ctx()->sEncoderStatistics[0].uiInputFrameCount, 71u);
  EXPECT_EQ(Ctx()->sEncoderStatistics[0].uiWidth, 352u);
}

}  // namespace

namespace {

// The checks InitializeInternal makes on translated parameters before building a context.
struct InitCase {
  const char* kpName;
  // Breaks one rule in parameters that are otherwise valid, so the refusal can be traced to that
  // rule.
  std::function<void(TagQuelSvcCodingParam&)> fnChange;
  const char* kpMessage;
};

void PrintTo(const InitCase& c, std::ostream* os) {
  *os << c.kpName;
}

class InitializeInternalChecks : public EncoderFixture, public ::testing::WithParamInterface<InitCase> {};

// The change is applied after ParamTranscode, so InitializeInternal sees exactly the value in the
// table. A refusal must leave no context and the object not initialised.
TEST_P(InitializeInternalChecks, RefusesWithTheMessage) {
  const InitCase& c = GetParam();
  TagEncParamExt e = CameraParams(m_pEnc);
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  c.fnChange(p);
  CQuelH264SVCEncoder* pObj = static_cast<CQuelH264SVCEncoder*>(m_pEnc);
  EXPECT_EQ(pObj->InitializeInternal(&p), 1);
  EXPECT_TRUE(m_msgs.Has(LOG_LEVEL_ERROR, c.kpMessage)) << m_msgs.All();
  EXPECT_EQ(Ctx(), nullptr);
  EXPECT_FALSE(pObj->IsInitialized());
}

// The two GOP rows separate two checks: 16 is outside 1 to 8, while 3 is inside that range but not
// a power of two and gets the longer message.
const InitCase kInitCases[] = {
    {"no_spatial_layer", [](TagQuelSvcCodingParam& p) { p.iSpatialLayerNum = 0; },
     "CQuelH264SVCEncoder::Initialize(), invalid iSpatialLayerNum= 0, valid at range of [1, 4]."},
    {"five_temporal_layers", [](TagQuelSvcCodingParam& p) { p.iTemporalLayerNum = 5; },
     "CQuelH264SVCEncoder::Initialize(), invalid iTemporalLayerNum= 5, valid at range of [1, 4]."},
    {"gop_16", [](TagQuelSvcCodingParam& p) { p.uiGopSize = 16; },
     "CQuelH264SVCEncoder::Initialize(), invalid uiGopSize= 16, valid at range of [1, 8]."},
    {"gop_3", [](TagQuelSvcCodingParam& p) { p.uiGopSize = 3; },
     "CQuelH264SVCEncoder::Initialize(), invalid uiGopSize= 3, valid at range of [1, 8] and yield to power of 2."},
    {"intra_period_below_gop",
     [](TagQuelSvcCodingParam& p) {
       // Period 2 is nonzero and shorter than the GOP of 4, so the first of the two period checks
       // fails.
       p.uiGopSize = 4;
       p.uiIntraPeriod = 2;
     },
     "CQuelH264SVCEncoder::Initialize(), invalid uiIntraPeriod= 2, valid in case it equals to 0 for unlimited intra "
     "period or exceeds specified uiGopSize= 4."},
    {"intra_period_not_multiple",
     [](TagQuelSvcCodingParam& p) {
       // Period 10 is long enough for the GOP of 4 but leaves a remainder of 2, so it passes the
       // first check and fails the second.
       p.uiGopSize = 4;
       p.uiIntraPeriod = 10;
     },
     "CQuelH264SVCEncoder::Initialize(), invalid uiIntraPeriod= 10, valid in case it equals to 0 for unlimited intra "
     "period or exceeds specified uiGopSize= 4 also multiple of it."},
};

INSTANTIATE_TEST_SUITE_P(Encoder, InitializeInternalChecks, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.kpName); });

TEST_F(EncoderFixture, InitializeInternalCompletesTheParameters) {
  TagEncParamExt e = CameraParams(m_pEnc);
  // Four temporal layers give a GOP of 8, from which the layer count is worked out again as
  // log2(8) + 1 = 4.
  e.iTemporalLayerNum = 4;
  // A marking period of 0 is replaced by 30 and not refused.
  e.iLtrMarkPeriod = 0;
  // Both filter offsets lie outside the allowed range of -6 to 6 and are clamped to its ends.
  e.iLoopFilterAlphaC0Offset = 9;
  e.iLoopFilterBetaOffset = -9;
  e.iUsageType = SCREEN_CONTENT_USAGE;
  e.bIsLosslessLink = true;
  e.bEnableLongTermReference = true;
  TagQuelSvcCodingParam p;
  ASSERT_EQ(p.ParamTranscode(e), 0);
  p.iTemporalLayerNum = 0;  // raised to 1, then set from the GOP size
  CQuelH264SVCEncoder* pObj = static_cast<CQuelH264SVCEncoder*>(m_pEnc);
  ASSERT_EQ(pObj->InitializeInternal(&p), 0) << m_msgs.All();
  // Reads the parameters held by the context, since those are the ones the encoder goes on to use.
  const TagQuelSvcCodingParam& r = *Ctx()->pSvcParam;
  EXPECT_EQ(r.iTemporalLayerNum, 4);
  EXPECT_EQ(r.iLtrMarkPeriod, 30u);
  EXPECT_EQ(r.iLoopFilterAlphaC0Offset, 6);
  EXPECT_EQ(r.iLoopFilterBetaOffset, -6);
  // Screen content gets four long-term references here, where camera content gets two.
  EXPECT_EQ(r.iLTRRefNum, 4);
  EXPECT_EQ(r.iNumRefFrame, 7);  // screen content: 4 LTR + log2(8)
}

}  // namespace
