// Zorvan. Licensed under the BSD 2-Clause licence.
// qp_tables.cpp: the quantiser tables, derived at compile time from the forward multipliers, and the lambda table
#include "encoder/qp_tables.h"

#include "common/dequant.h"

namespace QuelEnc {

namespace {

// Forward multipliers M(q % 6, class) for the classes a, b, c.
constexpr int32_t kiM[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                               {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// Class of each of the 8 positions of a row: a c a c c b c b.
constexpr int32_t kiClass[8] = {0, 2, 0, 2, 2, 1, 2, 1};

template <typename T, int N>
struct TagRows {
  T v[N][8];
};

// round(M x 2^(1 - k)) in integers: M << (1 - k) for k <= 1, else (M + 2^(k - 2)) >> (k - 1).
constexpr TagRows<int16_t, 52> MakeMF() {
  TagRows<int16_t, 52> r{};
  for (int q = 0; q < 52; ++q) {
    const int k = q / 6;
    for (int i = 0; i < 8; ++i) {
      const int32_t m = kiM[q % 6][kiClass[i]];
      r.v[q][i] = static_cast<int16_t>(k <= 1 ? m << (1 - k) : (m + (1 << (k - 2))) >> (k - 1));
    }
  }
  return r;
}

// round(65536 / (6 M 2^(1 - k))) = round(2^(15 + k) / (6 M)) = floor((2^(16 + k) + 6 M) / (12 M)).
constexpr TagRows<int16_t, 58> MakeFF() {
  TagRows<int16_t, 58> r{};
  for (int q = 0; q < 58; ++q) {
    const int k = q / 6;
    for (int i = 0; i < 8; ++i) {
      const int64_t m = kiM[q % 6][kiClass[i]];
      r.v[q][i] = static_cast<int16_t>(((int64_t{1} << (16 + k)) + 6 * m) / (12 * m));
    }
  }
  return r;
}

constexpr TagRows<int16_t, 52> kMF = MakeMF();
constexpr TagRows<int16_t, 58> kFF = MakeFF();

}  // namespace

const int16_t (&g_kiQuantMF)[52][8] = kMF.v;
const int16_t (&g_kiQuantInterFF)[58][8] = kFF.v;
const uint16_t (&g_kuiDequantCoeff)[52][8] = QuelCommon::g_ksDequant4x4Flat.uiRow;

const int32_t g_kiQpCostTable[52] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,
                                     2,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  7,  7,  8,  9,  10, 12, 13,
                                     15, 17, 19, 21, 23, 26, 30, 33, 37, 42, 47, 53, 59, 66, 74, 83};

}  // namespace QuelEnc
