// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_context_test.cpp: building an encoder context when any one allocation fails: a failure code, nothing left
// in the allocator, and a later build that works
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/memory_align.h"
#include "common/quelCodecTrace.h"
#include "encoder/encoder_context.h"
#include "encoder/encoder_ext.h"

using namespace QuelEnc;

namespace {

struct SliceModeCase {
  const char* kpName;
  int iMode;
  int iSliceNum;
};

class ContextAllocationFailure : public ::testing::TestWithParam<SliceModeCase> {};

// Every allocation of the construction is made to fail in turn; each attempt must report 1 and leave the
// process's allocation count where it was.
TEST_P(ContextAllocationFailure, EachFailedAllocationIsReportedAndReleased) {
  quelCodecTrace trace;
  trace.SetTraceLevel(LOG_LEVEL_QUIET);
  TagEncParamExt e;
  TagQuelSvcCodingParam::FillDefault(e);
  e.iPicWidth = e.sSpatialLayers[0].iVideoWidth = 176;
  e.iPicHeight = e.sSpatialLayers[0].iVideoHeight = 144;
  e.iRCMode = RC_DISABLED_MODE;
  e.sSpatialLayers[0].sSliceArgument.uiSliceMode = GetParam().iMode;
  e.sSpatialLayers[0].sSliceArgument.uiSliceNum = GetParam().iSliceNum;
  e.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 1200;
  const uint64_t kuiBefore = QuelCommon::QuelGetGlobalMemoryUsage();
  int iFailures = 0;
  for (int n = 1; n < 2000; ++n) {
    TagQuelSvcCodingParam p;
    ASSERT_EQ(p.ParamTranscode(e), 0);
    TagQuelEncCtx* pCtx = nullptr;
    QuelCommon::QuelSetAllocFailAfter(n);
    const int32_t iRet = QuelInitEncoderExt(&pCtx, &p, &trace.sLogCtx, nullptr);
    QuelCommon::QuelSetAllocFailAfter(0);
    if (iRet == 0) {
      ASSERT_NE(pCtx, nullptr);
      QuelUninitEncoderExt(&pCtx);
      break;
    }
    ++iFailures;
    EXPECT_EQ(iRet, ENC_RESULT_NO_MEMORY) << "allocation " << n;
    EXPECT_EQ(pCtx, nullptr) << "allocation " << n;
    ASSERT_EQ(QuelCommon::QuelGetGlobalMemoryUsage(), kuiBefore) << "allocation " << n << " left memory behind";
  }
  EXPECT_GT(iFailures, 20) << "the sweep reached the working build too early to have covered the construction";
  EXPECT_EQ(QuelCommon::QuelGetGlobalMemoryUsage(), kuiBefore);
}

const SliceModeCase kSliceModes[] = {
    {"single", SM_SINGLE_SLICE, 1},
    {"fixed_4", SM_FIXEDSLCNUM_SLICE, 4},
    {"size_limited", SM_SIZELIMITED_SLICE, 0},
};

INSTANTIATE_TEST_SUITE_P(Encoder, ContextAllocationFailure, ::testing::ValuesIn(kSliceModes),
                         [](const ::testing::TestParamInfo<SliceModeCase>& i) { return i.param.kpName; });

}  // namespace
