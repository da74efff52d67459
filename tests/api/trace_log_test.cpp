// Zorvan. Licensed under the BSD 2-Clause licence.
// trace_log_test.cpp: trace filtering by level, message prefixes, the 1023-character cut and the sinks
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/quelCodecTrace.h"
#include "tests/support/test_support.h"

namespace {

// Messages are sent through a trace object and checked at the receiving end, either in a capturing
// callback or in a file that stands in for standard error. Capture stores each level and text in
// the Captured object passed as context, and Prefix builds the text expected in front of each
// message. The context must outlive the logging calls, so each test keeps it as a local beside the
// trace object. The last test compares the two ways of asking for the library version.
struct Captured {
  std::vector<std::pair<int, std::string>> messages;
  void* lastCtx = nullptr;
};

// The text is copied into a string, so the checks do not depend on how long the logger's buffer
// lives.
void Capture(void* pCtx, int iLevel, const char* kpMessage) {
  Captured* c = static_cast<Captured*>(pCtx);
  c->messages.push_back({iLevel, kpMessage});
  c->lastCtx = pCtx;
}

// The format must match the logger's character for character, including the "0x" in front of %p.
// How %p prints a pointer differs between C libraries, but both sides go through the same one.
std::string Prefix(const char* kpWord, const void* kpObject) {
  char buf[128];
  snprintf(buf, sizeof(buf), "[Zorvan] this = 0x%p, %s", kpObject, kpWord);
  return buf;
}

struct FilterCase {
  const char* name;
  int iTraceLevel;    // level set on the trace object
  int iMessageLevel;  // level of the message
  bool bDelivered;
  const char* kpWord;  // prefix word expected when delivered
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FilterCase. Without it a failing case is printed as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

class TraceFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TraceFilter, DeliversByLevelWithThePrefixOfTheMessageLevel) {
  const FilterCase& c = GetParam();
  quelCodecTrace trace;
  Captured cap;
  int object = 0;
  trace.SetCodecInstance(&object);
  trace.SetTraceCallback(Capture);
  trace.SetTraceCallbackContext(&cap);
  trace.SetTraceLevel(c.iTraceLevel);
  QuelLog(&trace.sLogCtx, c.iMessageLevel, "value %d and %s", 42, "text");
  // Dropped cases carry a null prefix word, so they must return before Prefix is called.
  if (!c.bDelivered) {
    EXPECT_TRUE(cap.messages.empty());
    return;
  }
  ASSERT_EQ(cap.messages.size(), 1u);
  EXPECT_EQ(cap.messages[0].first, c.iMessageLevel);
  EXPECT_EQ(cap.messages[0].second, Prefix(c.kpWord, &object) + "value 42 and text");
  EXPECT_EQ(cap.lastCtx, &cap);
}

// A message passes when its level is not above the trace level. The rows with level 3 pin this as
// a comparison of numbers: at trace level 2 a bit test would give 3 & 2 = 2 and let the message
// through, but it must be dropped. Levels other than 1, 2, 4 and 8 get the word "Detail:".
const FilterCase kFilterCases[] = {
    {"debug_dropped_at_decoder_default_1", 1, 8, false, nullptr},
    {"debug_delivered_at_8", 8, 8, true, "Debug:"},
    {"error_delivered_at_1", 1, 1, true, "Error:"},
    {"warning_dropped_at_1", 1, 2, false, nullptr},
    {"warning_delivered_at_default_2", 2, 2, true, "Warning:"},
    {"info_delivered_at_4", 4, 4, true, "Info:"},
    {"info_dropped_at_2", 2, 4, false, nullptr},
    {"detail_delivered_at_16", 16, 16, true, "Detail:"},
    {"level_3_is_detail_and_passes_3", 3, 3, true, "Detail:"},
    {"level_3_dropped_at_2", 2, 3, false, nullptr},
    {"level_32_is_detail_and_passes_32", 32, 32, true, "Detail:"},
    {"level_32_dropped_at_16", 16, 32, false, nullptr},
    {"level_0_is_detail_and_passes_0", 0, 0, true, "Detail:"},
    {"quiet_drops_errors", 0, 1, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Trace, TraceFilter, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(TraceLevel, NegativeLevelIsIgnoredAndZeroSilences) {
  quelCodecTrace trace;
  Captured cap;
  trace.SetTraceCallback(Capture);
  trace.SetTraceCallbackContext(&cap);
  EXPECT_EQ(trace.iTraceLevel, 2);  // a new trace object starts at warning level
  trace.SetTraceLevel(4);
  // A negative level must leave the 4 set just before in place, so the info message below still
  // arrives.
  trace.SetTraceLevel(-1);
  EXPECT_EQ(trace.iTraceLevel, 4);
  QuelLog(&trace.sLogCtx, LOG_LEVEL_INFO, "kept");
  EXPECT_EQ(cap.messages.size(), 1u);
  trace.SetTraceLevel(0);
  QuelLog(&trace.sLogCtx, LOG_LEVEL_ERROR, "dropped");
  QuelLog(&trace.sLogCtx, LOG_LEVEL_WARNING, "dropped");
  EXPECT_EQ(cap.messages.size(), 1u);
}

TEST(TraceCut, LongMessageArrivesCutTo1023Characters) {
  quelCodecTrace trace;
  Captured cap;
  trace.SetTraceCallback(Capture);
  trace.SetTraceCallbackContext(&cap);
  const std::string kLong(2000, 'x');
  QuelLog(&trace.sLogCtx, LOG_LEVEL_ERROR, "%s", kLong.c_str());
  ASSERT_EQ(cap.messages.size(), 1u);
  const std::string& kGot = cap.messages[0].second;
  // The limit covers the prefix and the text together, so a longer prefix leaves less room for the
  // message.
  EXPECT_EQ(kGot.size(), 1023u);
  // No codec instance was set on this object, so the prefix shows a null pointer.
  const std::string kPrefix = Prefix("Error:", nullptr);
  EXPECT_EQ(kGot.substr(0, kPrefix.size()), kPrefix);
  EXPECT_EQ(kGot.substr(kPrefix.size()), std::string(1023 - kPrefix.size(), 'x'));
}

TEST(TraceCut, LongFormatIsCutWithinThePrefixBuffer) {
  quelCodecTrace trace;
  Captured cap;
  trace.SetTraceCallback(Capture);
  trace.SetTraceCallbackContext(&cap);
  const std::string kLongFormat(1500, 'y');
  // The same length is tried by two routes: first as a long argument to a short format, then as a
  // format that is itself too long. The second has no conversions, so its extra 0 argument is
  // ignored.
  QuelLog(&trace.sLogCtx, LOG_LEVEL_ERROR, "%s", kLongFormat.c_str());
  QuelLog(&trace.sLogCtx, LOG_LEVEL_ERROR, kLongFormat.c_str(), 0);
  ASSERT_EQ(cap.messages.size(), 2u);
  EXPECT_EQ(cap.messages[0].second.size(), 1023u);
  EXPECT_EQ(cap.messages[1].second.size(), 1023u);
}

TEST(TraceSink, NullCallbackDropsEverything) {
  quelCodecTrace trace;
  trace.SetTraceCallback(nullptr);
  trace.SetTraceLevel(16);
  QuelLog(&trace.sLogCtx, LOG_LEVEL_ERROR, "nothing happens %d", 1);
  EXPECT_EQ(trace.pTraceCallback, nullptr);
}

// The default sink writes exactly one line to standard error: the prefix with the object's address, then the text.
TEST(TraceSink, DefaultSinkWritesOneLineToStandardError) {
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("stderr.txt");
  // Text still buffered from earlier must reach the real standard error before the descriptor is
  // switched to the file.
  fflush(stderr);
  // The duplicate keeps the original target open, so it can be put back afterwards.
  const int kSaved = dup(STDERR_FILENO);
  ASSERT_GE(kSaved, 0);
  FILE* f = fopen(kPath.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), STDERR_FILENO);
  {
    quelCodecTrace trace;
    int object = 0;
    trace.SetCodecInstance(&object);
    QuelLog(&trace.sLogCtx, LOG_LEVEL_ERROR, "broken %s", "stream");
    QuelLog(&trace.sLogCtx, LOG_LEVEL_INFO, "not shown at level 2");
    // The flush has to come before the descriptor is restored, or the text could miss the file.
    // Restoring before the checks keeps their own output out of the file.
    fflush(stderr);
    dup2(kSaved, STDERR_FILENO);
    close(kSaved);
    fclose(f);
    std::vector<uint8_t> data;
    ASSERT_TRUE(QuelTest::ReadFile(kPath, &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), Prefix("Error:", &object) + "broken stream\n");
  }
}

TEST(CodecVersion, BothFormsGiveTheLibraryVersion) {
  const CodecVersion kV = QuelGetCodecVersion();
  EXPECT_EQ(kV.uiMajor, 2u);
  EXPECT_EQ(kV.uiMinor, 5u);
  EXPECT_EQ(kV.uiRevision, 0u);
  EXPECT_EQ(kV.uiBuild, 2411u);
  CodecVersion sEx = {};
  QuelGetCodecVersionEx(&sEx);
  EXPECT_EQ(memcmp(&kV, &sEx, sizeof(kV)), 0);
}

}  // namespace
