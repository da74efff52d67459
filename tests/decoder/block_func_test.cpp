// Zorvan. Licensed under the BSD 2-Clause licence.
// block_func_test.cpp: known answers of the decoder's residual block functions
#include <stdint.h>

#include <gtest/gtest.h>

#include "decoder/block_func.h"

using namespace QuelDec;

namespace {

TEST(BlockFunc, NonZeroCountAndZeroing) {
  int8_t iCounts[24];
  for (int i = 0; i < 24; i++) iCounts[i] = static_cast<int8_t>((i % 3) * (i - 10));
  QuelNonZeroCount_c(iCounts);
  for (int i = 0; i < 24; i++) EXPECT_EQ(iCounts[i], ((i % 3) != 0 && i != 10) ? 1 : 0) << i;
  int16_t iBlock[20 * 18];
  for (int16_t& v : iBlock) v = 7;
  QuelBlockZero16x16_c(iBlock, 20);
  for (int y = 0; y < 18; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(iBlock[y * 20 + x], (x < 16 && y < 16) ? 0 : 7);
  for (int16_t& v : iBlock) v = 7;
  QuelBlockZero8x8_c(iBlock + 21, 20);
  for (int y = 0; y < 18; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(iBlock[y * 20 + x], (x >= 1 && x < 9 && y >= 1 && y < 9) ? 0 : 7);
}

}  // namespace
