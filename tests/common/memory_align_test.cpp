// Zorvan. Licensed under the BSD 2-Clause licence.
// memory_align_test.cpp: alignment, usage accounting and the size-wrap refusal of the allocator
#include <stdint.h>

#include <gtest/gtest.h>

#include "common/memory_align.h"

using QuelCommon::CMemoryAlign;

namespace {

// Checks that the allocator returns aligned blocks, charges their overhead to a usage counter, and
// gives null when a size wraps or a failure is injected. CMemoryAlign keeps that counter, so its
// tests read usage after allocating and again after freeing; the free functions are tested without
// it. Each record pairs a requested alignment with the one expected in effect and feeds the
// parameterized test.
struct AlignCase {
  unsigned int uiRequested;
  unsigned int uiExpected;
};

// Test output names the case, not the bytes of the record.
void PrintTo(const AlignCase& kCase, std::ostream* pOs) {
  *pOs << "request" << kCase.uiRequested << "_align" << kCase.uiExpected;
}

class AllocatorAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AllocatorAlignment, BlocksAreAlignedAndCounted) {
  const AlignCase c = GetParam();
  CMemoryAlign m(c.uiRequested);
  EXPECT_EQ(m.QuelGetCacheLineSize(), c.uiExpected);
  for (unsigned int size : {1u, 7u, 100u, 4096u}) {
    void* p = m.QuelMalloc(size, "test");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.uiExpected, 0u);
    // The charge is size plus alignment plus 11, so 7 bytes at alignment 64 count as 82.
    EXPECT_EQ(m.QuelGetMemoryUsage(), size + c.uiExpected + 11);
    m.QuelFree(p, "test");
    EXPECT_EQ(m.QuelGetMemoryUsage(), 0u);
  }
}

// Requests of 0, 8 and 24 are expected to fall back to 16, while 16 and 64 are kept.
INSTANTIATE_TEST_SUITE_P(Alignments, AllocatorAlignment,
                         ::testing::Values(AlignCase{0, 16}, AlignCase{8, 16}, AlignCase{24, 16},
                                           AlignCase{16, 16}, AlignCase{64, 64}),
                         [](const ::testing::TestParamInfo<AlignCase>& kInfo) {
                           // This goes through PrintTo above and yields names such as
                           // request24_align16; gtest needs them unique and limited to letters,
                           // digits and underscores.
                           return ::testing::PrintToString(kInfo.param);
                         });

TEST(Allocator, HundredBytesAtSixteenCost127) {
  CMemoryAlign m(16);
  void* p = m.QuelMallocz(100, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m.QuelGetMemoryUsage(), 127u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0);
  m.QuelFree(p, "p");
  EXPECT_EQ(m.QuelGetMemoryUsage(), 0u);
  m.QuelFree(nullptr, "null");
  EXPECT_EQ(m.QuelGetMemoryUsage(), 0u);
}

TEST(Allocator, SizeThatWrapsIn32BitsIsRefused) {
  CMemoryAlign m(16);
  EXPECT_EQ(m.QuelMalloc(0xFFFFFFFFu, "huge"), nullptr);
  // With the 27 bytes of overhead the total is 2^32 + 6, which would wrap to a 6-byte request.
  EXPECT_EQ(m.QuelMalloc(0xFFFFFFFFu - 20, "huge"), nullptr);
  EXPECT_EQ(m.QuelGetMemoryUsage(), 0u);
  EXPECT_EQ(QuelCommon::QuelMalloc(0xFFFFFFF8u, "huge", 16), nullptr);
}

TEST(Allocator, InjectedFailureReturnsNull) {
  CMemoryAlign m(16);
  // The second allocation from here fails; the third succeeds, so the injected failure fires once.
  QuelCommon::QuelSetAllocFailAfter(2);
  void* a = m.QuelMalloc(10, "a");
  void* b = m.QuelMalloc(10, "b");
  void* c = m.QuelMalloc(10, "c");
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  m.QuelFree(a, "a");
  m.QuelFree(c, "c");
  EXPECT_EQ(m.QuelGetMemoryUsage(), 0u);
}

TEST(PlainAllocator, AlignmentAndClearing) {
  for (unsigned int align : {16u, 32u, 64u, 128u}) {
    void* p = QuelCommon::QuelMalloc(33, "x", align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    QuelCommon::QuelFree(p, "x");
  }
  uint8_t* z = static_cast<uint8_t*>(QuelCommon::QuelMallocz(64, "z"));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(z[i], 0);
  QuelCommon::QuelFree(z, "z");
  QuelCommon::QuelFree(nullptr, "null");
}

}  // namespace
