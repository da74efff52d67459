// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_dequant_test.cpp: the inline flat-list 4x4 dequantisation of the CABAC residual parser
// against LevelScale4x4 built from the H.264 standard's normAdjust4x4 values (8.5.9, 8.5.12.1),
// at every QP and position, with levels that reach the 16-bit clip; and the out-of-line
// QuelDequant4x4 of flat lists must agree with it
#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "decoder/cavlc_residual.h"
#include "tests/support/test_support.h"

namespace {

using namespace QuelDec;

// The v4x4 section of the normAdjust file: six rows "m v0 v1 v2".
bool ReadNormAdjust4x4(int32_t iV[6][3]) {
  std::ifstream in(QuelTest::SharedDir() + "/h264-tables/clause-8-5-9-normadjust-v.txt");
  std::string sLine;
  bool bIn = false;
  int32_t iRows = 0;
  while (std::getline(in, sLine) && iRows < 6) {
    if (sLine.empty() || sLine[0] == '#') continue;
    if (sLine == "v4x4") {
      bIn = true;
      continue;
    }
    if (!bIn) continue;
    std::istringstream ss(sLine);
    int32_t m = -1;
    ss >> m >> iV[iRows][0] >> iV[iRows][1] >> iV[iRows][2];
    if (!ss || m != iRows) return false;
    iRows++;
  }
  return iRows == 6;
}

TEST(CabacDequant4x4, FlatFactorsMatchTheStandardsNormAdjustAtEveryQpAndPosition) {
  ZORVAN_REQUIRE_SHARED();
  int32_t iV[6][3];
  ASSERT_TRUE(ReadNormAdjust4x4(iV));
  const int32_t kiLevels[] = {1, -1, 2, -7, 100, -300, 5000, -5000, 40000, -40000, 1 << 20, -(1 << 20), INT32_MAX,
                              INT32_MIN + 1};
  for (int32_t iQp = 0; iQp < 52; iQp++) {
    for (int32_t iPos = 0; iPos < 16; iPos++) {
      const int32_t i = iPos >> 2, j = iPos & 3;
      const int32_t iClass = (i % 2 == 0 && j % 2 == 0) ? 0 : ((i % 2 == 1 && j % 2 == 1) ? 1 : 2);
      const int64_t iScale = static_cast<int64_t>(16 * iV[iQp % 6][iClass]);
      for (int32_t iLevel : kiLevels) {
        // (c x LevelScale4x4 x 2^(qP/6)) >> 4 with the flat list (weightScale 16), clipped to 16 bits.
        int64_t iWant = (iLevel * iScale * (int64_t(1) << (iQp / 6))) >> 4;
        iWant = iWant < -32768 ? -32768 : (iWant > 32767 ? 32767 : iWant);
        const int32_t iInline = QuelDequant4x4Flat(g_ksDequant4x4Flat.uiRow[iQp], iPos, iLevel);
        const int32_t iCall = QuelDequant4x4(nullptr, ResLuma4x4Inter, static_cast<uint8_t>(iQp), iPos, iLevel);
        ASSERT_EQ(iInline, iWant) << "qp " << iQp << " pos " << iPos << " level " << iLevel;
        ASSERT_EQ(iCall, iWant) << "qp " << iQp << " pos " << iPos << " level " << iLevel;
      }
    }
  }
}

}  // namespace
