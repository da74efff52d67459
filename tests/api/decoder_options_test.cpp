// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_options_test.cpp: every decoder option in every state, the control calls and their return codes
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "decoder/quelDecoderExt.h"
#include "zorvan/zorvan_decoder.h"

namespace {

// Drives the decoder through its interface and checks return codes, values read back and log
// texts. DecoderInState creates a decoder, hooks up message capture, then takes it to the
// requested state; table-driven tests build one from the state in their row, make a call and
// compare the outcome with the row. The hooks go in before Initialize, so its messages are
// captured too. Thread-count and destruction-log tests use CQuelDecoder directly, because they
// need its CPU count override, context count or trace level.
enum class State { kCreated, kDecoding, kParseOnly, kUninitialized };

// A decoder object brought into one of the states, with its messages captured.
class DecoderInState {
 public:
  // Uses EXPECT throughout because gtest's fatal assertions cannot be used in a constructor; a
  // failed step is therefore reported but does not stop the test.
  explicit DecoderInState(State s, int iConceal = 0) {
    EXPECT_EQ(QuelCreateDecoder(&m_pDec), 0);
    // The option takes the address of a variable holding the function pointer, not the function
    // pointer itself, hence the local.
    QuelTraceCallback cb = &DecoderInState::Capture;
    // The decoder is given this object's address, so the object must stay where it was built. A
    // copy would leave messages going to the original and would destroy the same decoder twice.
    void* ctx = this;
    EXPECT_EQ(m_pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &cb), 0);
    EXPECT_EQ(m_pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK_CTX, &ctx), 0);
    // A new decoder passes on only errors, so the level is raised before Initialize for the
    // warnings and information texts that tests look for.
    int level = LOG_LEVEL_DETAIL;
    EXPECT_EQ(m_pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &level), 0);
    if (s == State::kCreated) return;
    SDecodingParam p = {};
    p.uiTargetDqLimit = 255;
    p.eErrorConMethod = iConceal;
    p.bParseOnly = s == State::kParseOnly;
    EXPECT_EQ(m_pDec->Initialize(&p), 0);
    // Initialising first matters: this state covers a context that existed and was removed,
    // whereas kCreated never had one.
    if (s == State::kUninitialized) {
      EXPECT_EQ(m_pDec->Uninitialize(), 0);
    }
  }
  // The destructor body runs before the members are destroyed, so messages logged during
  // destruction still find a live m_messages.
  ~DecoderInState() { QuelDestroyDecoder(m_pDec); }
  // Lets a test write dec->SetOption() for the decoder and dec.Logged() for the captured texts.
  ISVCDecoder* operator->() { return m_pDec; }
  ISVCDecoder* Get() { return m_pDec; }
  // Matches a substring in anything captured since construction, so prefixes added by the logger
  // do not matter, and neither do order or level.
  bool Logged(const std::string& kText) const {
    for (const std::string& m : m_messages)
      if (m.find(kText) != std::string::npos) return true;
    return false;
  }

 private:
  // Static because the callback is a plain function pointer; the context argument leads back to
  // the object. The text is stored as a std::string, so it does not depend on the caller's buffer
  // afterwards.
  static void Capture(void* pCtx, int, const char* kpMessage) {
    static_cast<DecoderInState*>(pCtx)->m_messages.push_back(kpMessage);
  }
  ISVCDecoder* m_pDec = nullptr;
  std::vector<std::string> m_messages;
};

// Lies outside the values the table expects, which run from -1 to 1000, so it cannot be mistaken
// for a real expectation.
const int kNoCheck = -999;

struct OptionCase {
  const char* name;
  State eState;
  bool bSet;  // SetOption, else GetOption
  // A plain int rather than the enum, so that ids which name no option, such as 99, can be tabled
  // too.
  int iOption;
  int iValue;  // value passed to SetOption
  int iExpectedReturn;
  int iExpectedValue;  // GetOption: value read; SetOption: value read back through GetOption; kNoCheck to skip
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(DecoderOption, ReturnsTheDocumentedCodeAndValue) {
  const OptionCase& c = GetParam();
  DecoderInState dec(c.eState);
  const DECODER_OPTION kId = static_cast<DECODER_OPTION>(c.iOption);
  if (c.bSet) {
    // Only an int is passed, whatever the option. Rows for options that carry a larger type, such
    // as the statistics record, must therefore expect a refusal; a successful GetOption would
    // write past v.
    int v = c.iValue;
    EXPECT_EQ(dec->SetOption(kId, &v), c.iExpectedReturn);
    if (c.iExpectedValue != kNoCheck) {
      // A value that no row expects, so a GetOption that returns 0 without writing its result is
      // caught.
      int back = -12345;
      // Reading back must succeed, so a row may give an expected value only if GetOption works for
      // that option in that state. This is also how clamping shows: setting option 8 to 9 reads
      // back 7.
      EXPECT_EQ(dec->GetOption(kId, &back), 0);
      EXPECT_EQ(back, c.iExpectedValue);
    }
  } else {
    int v = -12345;
    EXPECT_EQ(dec->GetOption(kId, &v), c.iExpectedReturn);
    if (c.iExpectedValue != kNoCheck) {
      EXPECT_EQ(v, c.iExpectedValue);
    }
  }
}

// The rows also pin the order of the checks. Without a context, GetOption answers 4 even for the
// unknown id 99, while SetOption answers 1 for get-only and unknown ids and 0x2000 for options
// that could be set once initialised.
const OptionCase kOptionCases[] = {
    // Before Initialize: only the trace options and the thread count work.
    {"created_get_stream_end", State::kCreated, false, 1, 0, 4, kNoCheck},
    {"created_get_error_con", State::kCreated, false, 8, 0, 4, kNoCheck},
    {"created_get_statistics", State::kCreated, false, 12, 0, 4, kNoCheck},
    {"created_get_profile", State::kCreated, false, 14, 0, 4, kNoCheck},
    {"created_get_buffered", State::kCreated, false, 18, 0, 4, kNoCheck},
    {"created_get_thread_count", State::kCreated, false, 19, 0, 0, 0},
    {"created_get_unknown", State::kCreated, false, 99, 0, 4, kNoCheck},
    {"created_set_stream_end", State::kCreated, true, 1, 1, 0x2000, kNoCheck},
    {"created_set_error_con", State::kCreated, true, 8, 1, 0x2000, kNoCheck},
    {"created_set_log_interval", State::kCreated, true, 16, 5, 0x2000, kNoCheck},
    {"created_set_log_level", State::kCreated, true, 9, 4, 0, kNoCheck},
    {"created_set_thread_count_0", State::kCreated, true, 19, 0, 0, 0},
    {"created_set_statistics", State::kCreated, true, 12, 0, 1, kNoCheck},
    {"created_set_sar", State::kCreated, true, 13, 0, 1, kNoCheck},
    {"created_set_vcl_feedback", State::kCreated, true, 2, 0, 1, kNoCheck},
    {"created_set_unknown", State::kCreated, true, 99, 0, 1, kNoCheck},
    // After Initialize, before any data.
    {"decoding_get_stream_end", State::kDecoding, false, 1, 0, 0, 0},
    {"decoding_get_temporal_id", State::kDecoding, false, 3, 0, 0, -1},
    {"decoding_get_frame_num", State::kDecoding, false, 4, 0, 0, -1},
    {"decoding_get_error_con", State::kDecoding, false, 8, 0, 0, 0},
    {"decoding_get_log_level", State::kDecoding, false, 9, 0, 1, kNoCheck},
    {"decoding_get_trace_callback", State::kDecoding, false, 10, 0, 1, kNoCheck},
    {"decoding_get_trace_ctx", State::kDecoding, false, 11, 0, 1, kNoCheck},
    {"decoding_get_sar_without_sps", State::kDecoding, false, 13, 0, 4, kNoCheck},
    {"decoding_get_profile_without_sps", State::kDecoding, false, 14, 0, 4, kNoCheck},
    {"decoding_get_level_without_sps", State::kDecoding, false, 15, 0, 4, kNoCheck},
    {"decoding_get_log_interval", State::kDecoding, false, 16, 0, 0, 1000},
    {"decoding_get_ref_pic_feedback", State::kDecoding, false, 17, 0, 0, -1},
    {"decoding_get_buffered", State::kDecoding, false, 18, 0, 0, 0},
    {"decoding_get_unknown", State::kDecoding, false, 0, 0, 1, kNoCheck},
    {"decoding_set_stream_end", State::kDecoding, true, 1, 7, 0, 1},
    {"decoding_set_error_con_9_clamps_to_7", State::kDecoding, true, 8, 9, 0, 7},
    {"decoding_set_error_con_minus2_clamps_to_0", State::kDecoding, true, 8, -2, 0, 0},
    {"decoding_set_error_con_3", State::kDecoding, true, 8, 3, 0, 3},
    {"decoding_set_log_interval_0", State::kDecoding, true, 16, 0, 0, 0},
    {"decoding_set_log_interval_25", State::kDecoding, true, 16, 25, 0, 25},
    {"decoding_set_vcl_feedback", State::kDecoding, true, 2, 0, 1, kNoCheck},
    {"decoding_set_temporal_id", State::kDecoding, true, 3, 0, 1, kNoCheck},
    {"decoding_set_frame_num", State::kDecoding, true, 4, 0, 1, kNoCheck},
    {"decoding_set_idr_pic_id", State::kDecoding, true, 5, 0, 1, kNoCheck},
    {"decoding_set_ltr_marking", State::kDecoding, true, 6, 0, 1, kNoCheck},
    {"decoding_set_ltr_frame", State::kDecoding, true, 7, 0, 1, kNoCheck},
    {"decoding_set_statistics", State::kDecoding, true, 12, 0, 1, kNoCheck},
    {"decoding_set_sar", State::kDecoding, true, 13, 0, 1, kNoCheck},
    {"decoding_set_profile", State::kDecoding, true, 14, 0, 1, kNoCheck},
    {"decoding_set_level", State::kDecoding, true, 15, 0, 1, kNoCheck},
    {"decoding_set_ref_pic", State::kDecoding, true, 17, 0, 1, kNoCheck},
    {"decoding_set_buffered", State::kDecoding, true, 18, 0, 1, kNoCheck},
    {"decoding_set_unknown", State::kDecoding, true, 20, 0, 1, kNoCheck},
    // Parse-only: concealment cannot be switched on.
    {"parse_only_set_error_con_1_refused", State::kParseOnly, true, 8, 1, 1, 0},
    {"parse_only_set_error_con_0", State::kParseOnly, true, 8, 0, 0, 0},
    {"parse_only_get_error_con", State::kParseOnly, false, 8, 0, 0, 0},
    {"parse_only_get_buffered", State::kParseOnly, false, 18, 0, 0, 0},
    // After Uninitialize the object is back to having no context.
    {"uninitialized_get_stream_end", State::kUninitialized, false, 1, 0, 4, kNoCheck},
    {"uninitialized_set_error_con", State::kUninitialized, true, 8, 1, 0x2000, kNoCheck},
    {"uninitialized_get_thread_count", State::kUninitialized, false, 19, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Api, DecoderOption, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Option ids outside the enumeration, as a C caller may pass them: refused with 1, the argument
// untouched, and the object still answers the real options afterwards.
struct ForeignIdCase {
  const char* name;
  int iId;
};

void PrintTo(const ForeignIdCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderOptionForeignId : public ::testing::TestWithParam<ForeignIdCase> {};

TEST_P(DecoderOptionForeignId, IsRefusedWithCode1) {
  DecoderInState dec(State::kDecoding);
  DECODER_OPTION eId;
  const int kId = GetParam().iId;
  memcpy(&eId, &kId, sizeof(eId));
  int v = 77;
  EXPECT_EQ(dec->SetOption(eId, &v), 1);
  EXPECT_EQ(dec->GetOption(eId, &v), 1);
  EXPECT_EQ(v, 77);
  int iInterval = -1;
  EXPECT_EQ(dec->GetOption(DECODER_OPTION_STATISTICS_LOG_INTERVAL, &iInterval), 0);
  EXPECT_EQ(iInterval, 1000);
}

const ForeignIdCase kForeignIdCases[] = {
    {"int_min", INT_MIN}, {"minus_1", -1}, {"zero", 0},           {"one_past_last", 20},
    {"bit_31_clear_high", 0x40000000}, {"bit_16", 0x10000}, {"int_max", INT_MAX},
};

INSTANTIATE_TEST_SUITE_P(Api, DecoderOptionForeignId, ::testing::ValuesIn(kForeignIdCases),
                         [](const ::testing::TestParamInfo<ForeignIdCase>& info) { return std::string(info.param.name); });

struct NullArgCase {
  const char* name;
  State eState;
  bool bSet;
  int iOption;
  int iExpectedReturn;
};

void PrintTo(const NullArgCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderOptionNullArgument : public ::testing::TestWithParam<NullArgCase> {};

TEST_P(DecoderOptionNullArgument, IsRefusedWithoutACrash) {
  const NullArgCase& c = GetParam();
  DecoderInState dec(c.eState);
  const DECODER_OPTION kId = static_cast<DECODER_OPTION>(c.iOption);
  // The argument check has to come before any use of the pointer, so reaching the comparison at
  // all is part of the test.
  EXPECT_EQ(c.bSet ? dec->SetOption(kId, nullptr) : dec->GetOption(kId, nullptr), c.iExpectedReturn);
  // Rows expecting 0 or 4 are not refusals of the null argument, so no message is demanded of
  // them.
  if (c.iExpectedReturn == 1) {
    // For a GetOption row with id 8 the text is "GetOption(): null argument for option 8."
    const std::string kText = std::string(c.bSet ? "SetOption" : "GetOption") + "(): null argument for option " +
                              std::to_string(c.iOption) + ".";
    EXPECT_TRUE(dec.Logged(kText)) << kText;
  }
}

std::vector<NullArgCase> NullArgCases() {
  std::vector<NullArgCase> v;
  // The cases keep raw pointers into these strings, and the tests run long after this function has
  // returned, so the strings need static storage.
  static std::vector<std::string> names;
  // Growing the vector could move short strings together with their characters and leave earlier
  // name pointers dangling. One call adds 19 names, so 64 is enough; raise it before adding more
  // than that.
  names.reserve(64);
  // Ids 13 to 15 answer 4 for a valid pointer while there is no SPS, so the 1 expected here shows
  // that the null check comes first.
  for (int id = 1; id <= 19; ++id) {
    names.push_back("get_" + std::to_string(id));
    v.push_back({names.back().c_str(), State::kDecoding, false, id, 1});
  }
  v.push_back({"set_stream_end", State::kDecoding, true, 1, 1});
  v.push_back({"set_error_con", State::kDecoding, true, 8, 1});
  v.push_back({"set_log_interval", State::kDecoding, true, 16, 1});
  v.push_back({"set_log_level", State::kDecoding, true, 9, 1});
  v.push_back({"set_trace_callback", State::kDecoding, true, 10, 1});
  v.push_back({"set_trace_ctx", State::kDecoding, true, 11, 1});
  // Setting the thread count with null is accepted and ignored, unlike reading it, which is
  // refused two lines of the table further on.
  v.push_back({"set_thread_count_does_nothing", State::kDecoding, true, 19, 0});
  v.push_back({"created_get_thread_count", State::kCreated, false, 19, 1});
  // The missing context is reported before the null argument: 4 here, not 1.
  v.push_back({"created_get_stream_end_needs_context_first", State::kCreated, false, 1, 4});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Api, DecoderOptionNullArgument, ::testing::ValuesIn(NullArgCases()),
                         [](const ::testing::TestParamInfo<NullArgCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DecoderOptionMessages, ConcealmentAndGetOnlyOptionsLogTheirTexts) {
  DecoderInState parse(State::kParseOnly);
  int one = 1;
  EXPECT_EQ(parse->SetOption(DECODER_OPTION_ERROR_CON_IDC, &one), 1);
  EXPECT_TRUE(parse.Logged("CQuelDecoder::SetOption for ERROR_CON_IDC = 1 not allowd for parse only!."));
  DecoderInState dec(State::kDecoding);
  int nine = 9;
  EXPECT_EQ(dec->SetOption(DECODER_OPTION_ERROR_CON_IDC, &nine), 0);
  // The logged number is the clamped 7, not the 9 that was passed in.
  EXPECT_TRUE(dec.Logged("CQuelDecoder::SetOption for ERROR_CON_IDC = 7."));
  // A real record is passed, so the refusal can come only from the option being get-only and not
  // from a null pointer.
  SDecoderStatistics st = {};
  EXPECT_EQ(dec->SetOption(DECODER_OPTION_GET_STATISTICS, &st), 1);
  EXPECT_TRUE(dec.Logged("Warning:CQuelDecoder::SetOption():DECODER_OPTION_GET_STATISTICS: this option is get-only!"));
  SarInfo sar = {};
  EXPECT_EQ(dec->SetOption(DECODER_OPTION_GET_SAR_INFO, &sar), 1);
  EXPECT_TRUE(dec.Logged("CQuelDecoder::SetOption():DECODER_OPTION_GET_SAR_INFO: this option is get-only!"));
}

TEST(DecoderOptionStatistics, BeforeAnyOutputTheRecordComesBackAsStored) {
  DecoderInState dec(State::kDecoding);
  SDecoderStatistics st;
  // The fill pattern differs from each value expected below, so a field the call leaves unwritten
  // fails its check.
  memset(&st, 0x55, sizeof(st));
  ASSERT_EQ(dec->GetOption(DECODER_OPTION_GET_STATISTICS, &st), 0);
  EXPECT_EQ(st.fAverageFrameSpeedInMs, 0.0f);
  EXPECT_EQ(st.fActualAverageFrameSpeedInMs, 0.0f);
  EXPECT_EQ(st.uiDecodedFrameCount, 0u);
  EXPECT_EQ(st.iAvgLumaQp, -1);
  // The same default that the option table reads through the log interval option.
  EXPECT_EQ(st.iStatisticsLogInterval, 1000);
}

struct InitConcealCase {
  const char* name;
  int iMethod;
  bool bParseOnly;
  int iExpected;
  // Whether the out-of-range message must appear; false also demands its absence.
  bool bWarns;
};

void PrintTo(const InitConcealCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderInitConceal : public ::testing::TestWithParam<InitConcealCase> {};

TEST_P(DecoderInitConceal, MethodIsClampedAndForcedOffInParseOnlyMode) {
  const InitConcealCase& c = GetParam();
  DecoderInState dec(State::kCreated);
  SDecodingParam p = {};
  p.uiTargetDqLimit = 255;
  p.eErrorConMethod = c.iMethod;
  p.bParseOnly = c.bParseOnly;
  ASSERT_EQ(dec->Initialize(&p), 0);
  int v = -1;
  ASSERT_EQ(dec->GetOption(DECODER_OPTION_ERROR_CON_IDC, &v), 0);
  // Initialize sends a method outside 0 to 7 to 7 on either side, so -1 becomes 7. SetOption
  // clamps to the nearer end instead, which turns -2 into 0.
  EXPECT_EQ(v, c.iExpected);
  const std::string kWarn =
      "eErrorConMethod (" + std::to_string(c.iMethod) + ") not in range: (0 - 7). Set as default value: (7).";
  // Comparing for equality also proves that valid methods do not warn, and that parse-only mode
  // turns method 5 into 0 without this text.
  EXPECT_EQ(dec.Logged(kWarn), c.bWarns);
}

const InitConcealCase kInitConcealCases[] = {
    {"off", 0, false, 0, false},
    {"slice_copy", 2, false, 2, false},
    {"seven", 7, false, 7, false},
    {"eight_becomes_7", 8, false, 7, true},
    {"negative_becomes_7", -1, false, 7, true},
    {"parse_only_forces_0", 5, true, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Api, DecoderInitConceal, ::testing::ValuesIn(kInitConcealCases),
                         [](const ::testing::TestParamInfo<InitConcealCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- factory functions and control calls ----

TEST(DecoderFactory, NullArgumentsAreRefusedAndCapabilityIsConstant) {
  EXPECT_EQ(QuelCreateDecoder(nullptr), 1);
  // There is nothing to compare; the check is that the call returns.
  QuelDestroyDecoder(nullptr);
  EXPECT_EQ(QuelGetDecoderCapability(nullptr), 1);
  SDecoderCapability cap;
  // Non-zero filling exposes fields that are not written, including the flag at the end, which
  // would otherwise be read as true.
  memset(&cap, 0x7F, sizeof(cap));
  ASSERT_EQ(QuelGetDecoderCapability(&cap), 0);
  EXPECT_EQ(cap.iProfile, 66);
  EXPECT_EQ(cap.iConstraintFlags, 0xE0);
  EXPECT_EQ(cap.iLevel, 32);
  EXPECT_EQ(cap.iMaxMbPerSec, 216000);
  EXPECT_EQ(cap.iMaxFrameMbs, 5120);
  EXPECT_EQ(cap.iMaxCpbSize, 20000);
  EXPECT_EQ(cap.iMaxDpbSize, 20480);
  EXPECT_EQ(cap.iMaxBitRate, 20000);
  EXPECT_FALSE(cap.bRedundantPicSupport);
}

TEST(DecoderControl, InitializeWithNullParameterReturns1AndLogs) {
  DecoderInState dec(State::kCreated);
  EXPECT_EQ(dec->Initialize(nullptr), 1);
  EXPECT_TRUE(dec.Logged("Error:CQuelDecoder::Initialize(), invalid input argument."));
  // Initialize may be called again: every context is rebuilt.
  SDecodingParam p = {};
  EXPECT_EQ(dec->Initialize(&p), 0);
  // A second Initialize without Uninitialize in between must succeed as well, and the buffer count
  // read below must still start at zero.
  EXPECT_EQ(dec->Initialize(&p), 0);
  int v = -1;
  EXPECT_EQ(dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &v), 0);
  EXPECT_EQ(v, 0);
}

struct CallCase {
  const char* name;
  State eState;
  int iCall;  // 0 DecodeFrame2, 1 DecodeFrameNoDelay, 2 DecodeParser, 3 DecodeFrame, 4 FlushFrame
  int iExpected;
  // Text that must have been logged, or null to leave the log unchecked.
  const char* kpMessage;
};

void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.name;
}

class DecoderCallInState : public ::testing::TestWithParam<CallCase> {};

TEST_P(DecoderCallInState, ReturnsTheStateBitAndLogs) {
  const CallCase& c = GetParam();
  DecoderInState dec(c.eState);
  static const unsigned char kData[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E};
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  SParserBsInfo parser = {};
  int stride[2] = {0, 0}, w = 0, h = 0;
  // No row expects -1, so a row whose iCall matches no case fails instead of passing unnoticed.
  int r = -1;
  switch (c.iCall) {
    case 0:
      r = dec->DecodeFrame2(kData, sizeof(kData), dst, &info);
      break;
    case 1:
      r = dec->DecodeFrameNoDelay(kData, sizeof(kData), dst, &info);
      break;
    case 2:
      r = dec->DecodeParser(kData, sizeof(kData), &parser);
      break;
    case 3:
      r = dec->DecodeFrame(kData, sizeof(kData), dst, stride, w, h);
      break;
    case 4:
      r = dec->FlushFrame(dst, &info);
      break;
  }
  EXPECT_EQ(r, c.iExpected);
  // Has force only for the calls that receive info; for DecodeParser and DecodeFrame it is still
  // the zeroed local.
  EXPECT_EQ(info.iFrameReady, 0);
  if (c.kpMessage) {
    EXPECT_TRUE(dec.Logged(c.kpMessage)) << c.kpMessage;
  }
}

// 0x2000 stands for a call without a context and 0x1000 for a call in the wrong mode.
// DecodeFrameNoDelay is expected to log the DecodeFrame2 text, and flushing without a context
// counts as success with no picture.
const CallCase kCallCases[] = {
    {"decode_frame2_before_initialize", State::kCreated, 0, 0x2000, "Call DecodeFrame2 without Initialize.\n"},
    {"no_delay_before_initialize", State::kCreated, 1, 0x2000, "Call DecodeFrame2 without Initialize.\n"},
    {"decode_frame_before_initialize", State::kCreated, 3, 0x2000, nullptr},
    {"parser_before_initialize", State::kCreated, 2, 0x2000, "Call DecodeParser without Initialize.\n"},
    {"decode_frame2_after_uninitialize", State::kUninitialized, 0, 0x2000, "Call DecodeFrame2 without Initialize.\n"},
    {"decode_frame2_in_parse_only", State::kParseOnly, 0, 0x1000,
     "bParseOnly should be false for this API calling! \n"},
    {"no_delay_in_parse_only", State::kParseOnly, 1, 0x1000, nullptr},
    {"parser_in_decoding_mode", State::kDecoding, 2, 0x1000, "bParseOnly should be true for this API calling! \n"},
    {"flush_before_initialize", State::kCreated, 4, 0, nullptr},
    {"flush_before_end_of_stream", State::kDecoding, 4, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Api, DecoderCallInState, ::testing::ValuesIn(kCallCases),
                         [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST(DecoderCalls, NullOutputArgumentsAreRefusedWithoutACrash) {
  DecoderInState dec(State::kDecoding);
  static const unsigned char kData[] = {0, 0, 0, 1, 0x09, 0xF0};
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  EXPECT_EQ(dec->DecodeFrame2(kData, sizeof(kData), nullptr, &info), 0x1000);
  EXPECT_EQ(dec->DecodeFrame2(kData, sizeof(kData), dst, nullptr), 0x1000);
  EXPECT_EQ(dec->DecodeFrameNoDelay(kData, sizeof(kData), nullptr, nullptr), 0x1000);
  EXPECT_EQ(dec->FlushFrame(nullptr, &info), 0x1000);
  int w = 0, h = 0;
  EXPECT_EQ(dec->DecodeFrame(kData, sizeof(kData), dst, nullptr, w, h), 0x1000);
  // DecodeParser answers 0x1000 in decoding mode whatever its arguments, so only a parse-only
  // decoder can show that the null output itself is refused.
  DecoderInState parse(State::kParseOnly);
  EXPECT_EQ(parse->DecodeParser(kData, sizeof(kData), nullptr), 0x1000);
}

TEST(DecoderCalls, DecodeFrameExDoesNothing) {
  DecoderInState dec(State::kDecoding);
  unsigned char src[4] = {1, 2, 3, 4};
  unsigned char dstBuf[4] = {9, 9, 9, 9};
  // Distinct non-zero values, so an output that is cleared or mixed up with another one shows up.
  int len = 77, w = 5, h = 6, fmt = 8;
  EXPECT_EQ(dec->DecodeFrameEx(src, 4, dstBuf, 4, len, w, h, fmt), 0);
  EXPECT_EQ(len, 77);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(fmt, 8);
  EXPECT_EQ(dstBuf[0], 9);
}

TEST(DecoderCalls, EndOfStreamWithoutDataSetsOption1AndFlushGivesNothing) {
  DecoderInState dec(State::kDecoding);
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  // Null data of length 0 announces the end of the stream; the option read next must have turned
  // from 0 to 1.
  EXPECT_EQ(dec->DecodeFrame2(nullptr, 0, dst, &info), 0);
  int ended = 0;
  EXPECT_EQ(dec->GetOption(DECODER_OPTION_STREAM_END, &ended), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(dec->FlushFrame(dst, &info), 0);
  EXPECT_EQ(info.iFrameReady, 0);
  int buffered = -1;
  EXPECT_EQ(dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &buffered), 0);
  EXPECT_EQ(buffered, 0);
}

TEST(DecoderCalls, InputAboveTheAccessUnitLimitResetsAndReports0x4000) {
  DecoderInState dec(State::kDecoding);
  // One byte more than the limit of 7077888, the smallest input that must be rejected.
  std::vector<unsigned char> big(7077888 + 1, 0);
  big[2] = 1;
  big[3] = 0x09;
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  EXPECT_EQ(dec->DecodeFrame2(big.data(), static_cast<int>(big.size()), dst, &info), 0x4000);
  EXPECT_EQ(info.iFrameReady, 0);
  EXPECT_TRUE(dec.Logged("Max AU size exceeded. Allowed size = 7077888, current size = 7077889"));
  // The decoder was rebuilt from its own parameters and goes on.
  int v = -1;
  // Without a context this query would return 4, so the 0 shows that one exists again after the
  // reset.
  EXPECT_EQ(dec->GetOption(DECODER_OPTION_ERROR_CON_IDC, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dec->DecodeFrame2(nullptr, 0, dst, &info), 0);
}

TEST(DecoderLog, ConstructionAndDestructionAreLoggedAtInfoLevel) {
  // The callback must be a plain function, so a static member does the work and the vector arrives
  // through the context pointer.
  struct Sink {
    static void Cb(void* p, int, const char* m) { static_cast<std::vector<std::string>*>(p)->push_back(m); }
  };
  // Declared outside the inner block so that it outlives the decoder, whose destructor still
  // writes to it.
  std::vector<std::string> msgs;
  {
    QuelDec::CQuelDecoder dec;
    EXPECT_EQ(dec.Trace()->iTraceLevel, 1);  // the decoder lowers its trace level to errors
    QuelTraceCallback cb = &Sink::Cb;
    void* ctx = &msgs;
    dec.SetOption(DECODER_OPTION_TRACE_CALLBACK, &cb);
    dec.SetOption(DECODER_OPTION_TRACE_CALLBACK_CTX, &ctx);
    // At the initial level of 1 the destructor's information message would be filtered out, so the
    // level is raised before the block ends.
    int level = LOG_LEVEL_INFO;
    dec.SetOption(DECODER_OPTION_LOG_LEVEL, &level);
  }
  bool found = false;
  // Searched only after the decoder has gone out of scope, since the text is logged during
  // destruction; other messages may surround it.
  for (const auto& m : msgs) found = found || m.find("Info:CQuelDecoder::~CQuelDecoder()") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace
