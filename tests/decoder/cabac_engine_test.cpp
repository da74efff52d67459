// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_engine_test.cpp: CABAC context initialisation by hand-worked values, the standard's tables
// against the shared table files, and the arithmetic decoder against the encoder's CABAC coder
#include <stdint.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/dec_bit_reader.h"
#include "decoder/dec_cabac.h"
#include "tests/decoder/cabac_bin_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace QuelDec;

// ---------------------------------------------------------------------------------------------
// Context initialisation: (ctxIdx, model, QP) worked by hand from 9.3.1.1 with the (m, n) of the
// standard's Tables 9-12 to 9-24 written out here.
struct InitCase {
  const char* name;
  int32_t iCtxIdx;
  int32_t eSliceType;  // 2 = I
  int32_t iCabacInitIdc;
  int32_t iQp;
  int32_t iM, iN;          // the table's values for that model
  uint8_t uiState, uiMps;  // by hand
};

// ctx 0, QP 26: (20*26)>>4 = 32, -15 -> 17: state 46, MPS 0.
// ctx 11, idc 1, QP 30: (22*30)>>4 = 41, +25 -> 66: state 2, MPS 1.
// ctx 11, idc 2, QP 51: (29*51)>>4 = 92, +16 -> 108: state 44, MPS 1.
// ctx 6, QP 51: (-28*51)>>4 = floor(-89.25) = -90, +127 -> 37: state 26, MPS 0.
// ctx 6, QP 0: 127 clipped to 126: state 62, MPS 1.
// ctx 271, idc 2, QP 22: (-16*22)>>4 = -22, +73 -> 51: state 12, MPS 0.
// ctx 271, idc 1, QP 22: (3*22)>>4 = 4, +37 -> 41: state 22, MPS 0.
// ctx 271, I, QP 40: (-13*40)>>4 = -33 (-32.5 floored), +71 -> 38: state 25, MPS 0.
// ctx 60, idc 0, QP 12: m 0, n 41 -> 41: state 22, MPS 0.
// ctx 402, idc 2, QP 35: m -3, n 78: (-105)>>4 = -7 (-6.56 floored), -> 71: state 7, MPS 1.
// ctx 85 (coded_block_flag), I, QP 0: m -17, n 123 -> 123: state 59, MPS 1.
// ctx 85, I, QP 51: (-867)>>4 = -55 (-54.19 floored), +123 -> 68: state 4, MPS 1.
// ctx 24 (B skip), idc 1, QP 51: m 26, n 34: (26*51)>>4 = 82, +34 -> 116: state 52, MPS 1.
const InitCase kInitCases[] = {
    {"ctx0_qp26", 0, 2, 0, 26, 20, -15, 46, 0},
    {"skipP_idc1_qp30", 11, 0, 1, 30, 22, 25, 2, 1},
    {"skipP_idc2_qp51", 11, 1, 2, 51, 29, 16, 44, 1},
    {"negativeM_qp51", 6, 2, 0, 51, -28, 127, 26, 0},
    {"clip126_qp0", 6, 0, 2, 0, -28, 127, 62, 1},
    {"level_idc2_qp22", 271, 0, 2, 22, -16, 73, 12, 0},
    {"level_idc1_qp22", 271, 1, 1, 22, 3, 37, 22, 0},
    {"level_I_qp40", 271, 2, 0, 40, -13, 71, 25, 0},
    {"qpdelta_idc0_qp12", 60, 0, 0, 12, 0, 41, 22, 0},
    {"sig8x8_idc2_qp35", 402, 1, 2, 35, -3, 78, 7, 1},
    {"cbf_I_qp0", 85, 2, 0, 0, -17, 123, 59, 1},
    {"cbf_I_qp51", 85, 2, 1, 51, -17, 123, 4, 1},
    {"skipB_idc1_qp51", 24, 1, 1, 51, 26, 34, 52, 1},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const InitCase& kCase, std::ostream* pOs) {
  *pOs << kCase.name;
}

class CabacInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(CabacInit, StateFromFormula) {
  const InitCase& c = GetParam();
  const int32_t iModel = (c.eSliceType == 0 || c.eSliceType == 1) ? c.iCabacInitIdc + 1 : 0;
  EXPECT_EQ(g_kiCabacInitMN[c.iCtxIdx][iModel][0], c.iM);
  EXPECT_EQ(g_kiCabacInitMN[c.iCtxIdx][iModel][1], c.iN);
  SQuel_Cabac_Element sCtx[kiCabacCtxCount];
  QuelCabacContextInitArray(sCtx, c.eSliceType, c.iCabacInitIdc, c.iQp);
  EXPECT_EQ(sCtx[c.iCtxIdx].uiState, c.uiState);
  EXPECT_EQ(sCtx[c.iCtxIdx].uiMPS, c.uiMps);
  const SQuel_Cabac_Element sOne = QuelCabacInitElement(c.iM, c.iN, c.iQp);
  EXPECT_EQ(sOne.uiState, c.uiState);
  EXPECT_EQ(sOne.uiMPS, c.uiMps);
}

INSTANTIATE_TEST_SUITE_P(Hand, CabacInit, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

TEST(CabacInitModels, SliceTypeSelectsModelAndQpIsClipped) {
  SQuel_Cabac_Element sI[kiCabacCtxCount], sSi[kiCabacCtxCount], sP[kiCabacCtxCount], sQp[kiCabacCtxCount];
  QuelCabacContextInitArray(sI, 2, 2, 30);
  QuelCabacContextInitArray(sSi, 4, 0, 30);  // SI/SP-like values other than P and B use the I model
  QuelCabacContextInitArray(sP, 0, 0, 30);
  QuelCabacContextInitArray(sQp, 0, 0, 60);  // clipped to 51
  EXPECT_EQ(0, memcmp(sI, sSi, sizeof(sI)));
  // ctx 11 (mb_skip_flag P) has values only in the P/B models: 23, 33 for idc 0 at QP 30:
  // (23*30)>>4 = 43, +33 = 76 -> state 12, MPS 1.
  EXPECT_EQ(sP[11].uiState, 12);
  EXPECT_EQ(sP[11].uiMPS, 1);
  SQuel_Cabac_Element s51[kiCabacCtxCount];
  QuelCabacContextInitArray(s51, 0, 0, 51);
  EXPECT_EQ(0, memcmp(sQp, s51, sizeof(sQp)));
}

// ---------------------------------------------------------------------------------------------
// The compiled tables against the shared table files.
std::vector<std::vector<std::string>> ReadRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::vector<std::string> r;
    std::string w;
    while (is >> w) r.push_back(w);
    rows.push_back(r);
  }
  return rows;
}

TEST(CabacTables, MatchSharedTableFiles) {
  ZORVAN_REQUIRE_SHARED();
  const std::string d = QuelTest::SharedDir() + "/h264-tables/";
  auto mn = ReadRows(d + "table-9-12-to-9-24-cabac-init-mn.txt");
  ASSERT_EQ(mn.size(), 460u);
  for (int i = 0; i < 460; i++) {
    for (int k = 0; k < 4; k++) {
      const std::string& m = mn[i][1 + 2 * k];
      const std::string& n = mn[i][2 + 2 * k];
      const int iM = m == "na" ? 0 : std::stoi(m);
      const int iN = n == "na" ? 0 : std::stoi(n);
      EXPECT_EQ(g_kiCabacInitMN[i][k][0], iM) << "ctx " << i << " model " << k;
      EXPECT_EQ(g_kiCabacInitMN[i][k][1], iN) << "ctx " << i << " model " << k;
    }
  }
  auto lps = ReadRows(d + "table-9-44-cabac-rangetablps.txt");
  ASSERT_EQ(lps.size(), 64u);
  for (int i = 0; i < 64; i++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(g_kuiCabacRangeLps[i][k], std::stoi(lps[i][1 + k]));
  auto tr = ReadRows(d + "table-9-45-cabac-state-transition.txt");
  ASSERT_EQ(tr.size(), 64u);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(g_kuiStateTransTable[i][0], std::stoi(tr[i][1]));
    EXPECT_EQ(g_kuiStateTransTable[i][1], std::stoi(tr[i][2]));
  }
  auto m8 = ReadRows(d + "table-9-43-cabac-ctxidxinc-8x8.txt");
  ASSERT_EQ(m8.size(), 63u);
  for (int i = 0; i < 63; i++) {
    EXPECT_EQ(g_kuiSignificantCoeffFlagOffset8x8[i], std::stoi(m8[i][1])) << i;
    EXPECT_EQ(g_kuiLastCoeffFlagOffset8x8[i], std::stoi(m8[i][3])) << i;
  }
}

TEST(CabacTables, RenormShiftBringsRangeTo256) {
  for (int v = 1; v < 256; v++) {
    const int s = g_kuiRenormTable256[v];
    EXPECT_GE(v << s, 256) << v;
    EXPECT_LT(v << (s - 1), 256) << v;
  }
}

// ---------------------------------------------------------------------------------------------
// Random bins coded with the encoder's CABAC coder (tests/decoder/cabac_bin_writer.h) and decoded back.
enum BinKind { kDecision, kBypass, kTerminate0 };
struct Bin {
  BinKind eKind;
  int32_t iCtx;
  uint32_t uiVal;
};

std::vector<Bin> RandomBins(uint32_t uiSeed, int iCount, int iSkewPercent) {
  std::mt19937 rng(uiSeed);
  std::vector<Bin> v;
  for (int i = 0; i < iCount; i++) {
    Bin b;
    const uint32_t r = rng() % 100;
    b.eKind = r < 70 ? kDecision : (r < 97 ? kBypass : kTerminate0);
    b.iCtx = static_cast<int32_t>(rng() % 8);
    // Skewed contexts drive states towards 62 and the long LPS renormalisations.
    b.uiVal = (static_cast<int32_t>(rng() % 100) < iSkewPercent) ? (b.iCtx & 1) : (rng() & 1);
    if (b.eKind == kTerminate0) b.uiVal = 0;
    v.push_back(b);
  }
  return v;
}

std::vector<uint8_t> EncodeBins(const std::vector<Bin>& bins, const SQuel_Cabac_Element* kpInit) {
  QuelTest::CabacBinWriter enc;
  SQuel_Cabac_Element ctx[8];
  memcpy(ctx, kpInit, sizeof(ctx));
  for (const Bin& b : bins) {
    if (b.eKind == kDecision)
      enc.Decision(&ctx[b.iCtx], b.uiVal);
    else if (b.eKind == kBypass)
      enc.Bypass(b.uiVal);
    else
      enc.Terminate(0);
  }
  return enc.Finish();
}

struct RoundTripCase {
  const char* name;
  uint32_t uiSeed;
  int iCount;
  int iSkew;
};
const RoundTripCase kRoundTrips[] = {
    {"short_even", 1, 20, 50},       {"long_even", 2, 5000, 50}, {"long_skewed", 3, 5000, 98},
    {"very_skewed", 4, 20000, 100}, {"medium_mixed", 5, 800, 80},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const RoundTripCase& kCase, std::ostream* pOs) {
  *pOs << kCase.name;
}

class CabacRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CabacRoundTrip, DecoderReturnsEncodedBins) {
  const RoundTripCase& c = GetParam();
  SQuel_Cabac_Element init[8];
  for (int i = 0; i < 8; i++) init[i] = QuelCabacInitElement(i * 7 - 20, 40 + i * 9, 26);
  const std::vector<Bin> bins = RandomBins(c.uiSeed, c.iCount, c.iSkew);
  const std::vector<uint8_t> data = EncodeBins(bins, init);
  // Exact-size heap copy: any read beyond it is caught by the address sanitizer.
  std::vector<uint8_t> exact(data);
  SQuelCabacDecEngine eng;
  ASSERT_EQ(0, InitCabacDecEngine(&eng, exact.data(), exact.data() + exact.size()));
  SQuel_Cabac_Element ctx[8];
  memcpy(ctx, init, sizeof(ctx));
  for (size_t i = 0; i < bins.size(); i++) {
    uint32_t uiBin = 7;
    int32_t iRet;
    if (bins[i].eKind == kDecision)
      iRet = DecodeBinCabac(&eng, &ctx[bins[i].iCtx], &uiBin);
    else if (bins[i].eKind == kBypass)
      iRet = DecodeBypassCabac(&eng, &uiBin);
    else
      iRet = DecodeTerminateCabac(&eng, &uiBin);
    ASSERT_EQ(0, iRet) << "bin " << i;
    ASSERT_EQ(bins[i].uiVal, uiBin) << "bin " << i;
  }
  uint32_t uiEnd = 0;
  ASSERT_EQ(0, DecodeTerminateCabac(&eng, &uiEnd));
  EXPECT_EQ(1u, uiEnd);
  // After the final terminate bin the decoder has read exactly up to the stop bit.
  EXPECT_EQ(static_cast<int32_t>(exact.size()), CabacConsumedBytes(&eng));
}

INSTANTIATE_TEST_SUITE_P(Model, CabacRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.name); });

// Hand-made strings: the first 9 bits are codIOffset.
TEST(CabacEngineKnownAnswer, TerminateAndBypassOnHandMadeBits) {
  // 0xFE 0x00: codIOffset = 1 1111 1100b = 508 >= 510 - 2: terminate gives 1.
  const uint8_t kEnd[2] = {0xFE, 0x00};
  SQuelCabacDecEngine eng;
  uint32_t uiBin = 0;
  ASSERT_EQ(0, InitCabacDecEngine(&eng, kEnd, kEnd + 2));
  ASSERT_EQ(0, DecodeTerminateCabac(&eng, &uiBin));
  EXPECT_EQ(1u, uiBin);
  EXPECT_EQ(2, CabacConsumedBytes(&eng));  // 9 bits read: the position rounds up to byte 2
  // 0xFD 0x80: codIOffset = 507 < 508: terminate gives 0, range 508 needs no renormalisation.
  // Bypass: codIOffset = 2 x 507 + next bit (1) = 1015 >= 508 -> 1, offset 507; again with bit 0:
  // 1014 >= 508 -> 1, offset 506.
  const uint8_t kZero[3] = {0xFD, 0xC0, 0x00};
  ASSERT_EQ(0, InitCabacDecEngine(&eng, kZero, kZero + 3));
  ASSERT_EQ(0, DecodeTerminateCabac(&eng, &uiBin));
  EXPECT_EQ(0u, uiBin);
  ASSERT_EQ(0, DecodeBypassCabac(&eng, &uiBin));
  EXPECT_EQ(1u, uiBin);
  ASSERT_EQ(0, DecodeBypassCabac(&eng, &uiBin));
  EXPECT_EQ(1u, uiBin);
  // 0x00 0x00: codIOffset 0, bypass bins are 0 while the data lasts.
  const uint8_t kNil[2] = {0x00, 0x00};
  ASSERT_EQ(0, InitCabacDecEngine(&eng, kNil, kNil + 2));
  for (int i = 0; i < 7; i++) {
    ASSERT_EQ(0, DecodeBypassCabac(&eng, &uiBin)) << i;
    EXPECT_EQ(0u, uiBin);
  }
  // All 16 bits used; the eighth bypass bin needs a bit that is not there.
  EXPECT_EQ(ERR_CABAC_NO_BS_TO_READ, DecodeBypassCabac(&eng, &uiBin));
}

TEST(CabacEngineKnownAnswer, RefusesTooLittleData) {
  const uint8_t kOne[1] = {0x12};
  SQuelCabacDecEngine eng;
  EXPECT_EQ(ERR_CABAC_NO_DATA, InitCabacDecEngine(&eng, kOne, kOne + 1));
  EXPECT_EQ(ERR_CABAC_NO_DATA, InitCabacDecEngine(&eng, kOne, kOne));
  // Through the bit reader: the position is rounded up to a byte (cabac_alignment_one_bit).
  const uint8_t kTwo[3] = {0xFF, 0xFE, 0x00};
  TagBitStringAux bs;
  ASSERT_EQ(0, DecInitBits(&bs, kTwo, 24));
  uint32_t v;
  ASSERT_EQ(0, BsGetBits(&bs, 3, &v));
  ASSERT_EQ(0, InitCabacDecEngineFromBS(&eng, &bs));
  EXPECT_EQ(kTwo + 1, eng.pBuffStart);
  ASSERT_EQ(0, BsGetBits(&bs, 13, &v));
  EXPECT_EQ(ERR_CABAC_NO_DATA, InitCabacDecEngineFromBS(&eng, &bs));
}

// Truncating an arithmetic-coded string anywhere gives an error or wrong bins, never a read beyond
// the data (the copy is exactly sized) and never a hang.
TEST(CabacEngineKnownAnswer, TruncatedDataFailsCleanly) {
  SQuel_Cabac_Element init[8];
  for (int i = 0; i < 8; i++) init[i] = QuelCabacInitElement(0, 64, 26);
  const std::vector<Bin> bins = RandomBins(9, 600, 90);
  const std::vector<uint8_t> data = EncodeBins(bins, init);
  for (size_t iLen = 2; iLen < data.size(); iLen += 3) {
    std::vector<uint8_t> cut(data.begin(), data.begin() + iLen);
    SQuelCabacDecEngine eng;
    ASSERT_EQ(0, InitCabacDecEngine(&eng, cut.data(), cut.data() + cut.size()));
    SQuel_Cabac_Element ctx[8];
    memcpy(ctx, init, sizeof(ctx));
    int32_t iRet = 0;
    size_t i = 0;
    for (; i < bins.size() && !iRet; i++) {
      uint32_t uiBin;
      if (bins[i].eKind == kDecision)
        iRet = DecodeBinCabac(&eng, &ctx[bins[i].iCtx], &uiBin);
      else if (bins[i].eKind == kBypass)
        iRet = DecodeBypassCabac(&eng, &uiBin);
      else
        iRet = DecodeTerminateCabac(&eng, &uiBin);
    }
    EXPECT_EQ(ERR_CABAC_NO_BS_TO_READ, iRet) << "length " << iLen;
  }
}

// Exp-Golomb bypass suffix, levels and motion-vector differences through the encoder model.
TEST(CabacEngineKnownAnswer, ExpGolombLevelAndMvdBinarizations) {
  // UEG0 level values 1..40 and 300 (coeff_abs_level_minus1 after bin 0 = 1), and mvd values.
  const uint32_t kLevels[] = {1, 2, 13, 14, 15, 16, 29, 30, 40, 300, 65000};
  const int32_t kMvds[] = {0, 1, -1, 2, 8, -8, 9, -9, 10, 16, 17, 100, -2000, 8191};
  QuelTest::CabacBinWriter enc;
  SQuel_Cabac_Element ctxEnc[16], ctxDec[16];
  for (int i = 0; i < 16; i++) ctxEnc[i] = ctxDec[i] = QuelCabacInitElement(-5 + i, 60, 30);
  auto egk = [&](uint32_t v, int k) {  // 9.3.2.3 UEGk suffix
    while (true) {
      if (v >= (1u << k)) {
        enc.Bypass(1);
        v -= 1u << k;
        k++;
      } else {
        enc.Bypass(0);
        while (k--) enc.Bypass((v >> k) & 1);
        break;
      }
    }
  };
  for (uint32_t v : kLevels) {  // TU prefix bins 1..13 at context 0, cMax 14 counting bin 0
    const uint32_t uiPrefix = v < 14 ? v : 14;
    for (uint32_t b = 1; b < uiPrefix; b++) enc.Decision(&ctxEnc[0], 1);
    if (uiPrefix < 14)
      enc.Decision(&ctxEnc[0], 0);
    else
      egk(v - 14, 0);
  }
  const int kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  for (int32_t m : kMvds) {
    const uint32_t a = m < 0 ? -m : m;
    const uint32_t uiPrefix = a < 9 ? a : 9;
    for (uint32_t b = 0; b < uiPrefix; b++) enc.Decision(&ctxEnc[1 + kInc[b] + (b == 0 ? 1 : 0)], 1);
    if (uiPrefix < 9) enc.Decision(&ctxEnc[1 + kInc[uiPrefix] + (uiPrefix == 0 ? 1 : 0)], 0);
    if (a >= 9) egk(a - 9, 3);
    if (a) enc.Bypass(m < 0);
  }
  const std::vector<uint8_t> data = enc.Finish();
  SQuelCabacDecEngine eng;
  ASSERT_EQ(0, InitCabacDecEngine(&eng, data.data(), data.data() + data.size()));
  for (uint32_t v : kLevels) {
    uint32_t uiGot = 0;
    ASSERT_EQ(0, DecodeUEGLevelCabac(&eng, &ctxDec[0], &uiGot));
    EXPECT_EQ(v, uiGot);
  }
  for (int32_t m : kMvds) {
    int32_t iGot = 12345;
    // bin 0 with increment 1 (ctx 2), bins 1.. with increments 3..6 from ctx 1
    ASSERT_EQ(0, DecodeUEGMvCabac(&eng, &ctxDec[1], 1, &iGot));
    EXPECT_EQ(m, iGot);
  }
  uint32_t uiEnd = 0;
  ASSERT_EQ(0, DecodeTerminateCabac(&eng, &uiEnd));
  EXPECT_EQ(1u, uiEnd);
}

TEST(CabacEngineKnownAnswer, ExpGolombPrefixOf16Fails) {
  QuelTest::CabacBinWriter enc;
  for (int i = 0; i < 17; i++) enc.Bypass(1);
  for (int i = 0; i < 24; i++) enc.Bypass(0);
  const std::vector<uint8_t> data = enc.Finish();
  SQuelCabacDecEngine eng;
  ASSERT_EQ(0, InitCabacDecEngine(&eng, data.data(), data.data() + data.size()));
  uint32_t v = 0;
  EXPECT_EQ(ERR_CABAC_UNEXPECTED_VALUE, DecodeExpBypassCabac(&eng, 0, &v));
}

}  // namespace
