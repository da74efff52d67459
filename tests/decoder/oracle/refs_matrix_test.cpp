// Zorvan. Licensed under the BSD 2-Clause licence.
// refs_matrix_test.cpp: x264 reference structures (B frames, pyramids, reference counts, direct modes,
// weighted prediction, open GOP) decode as ffmpeg decodes them; damaged reference structures never crash
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

struct RefsCase {
  std::string sName;
  std::string sOptions;
  int iFrames;
};

void PrintTo(const RefsCase& c, std::ostream* os) {
  *os << c.sName;
}

std::vector<RefsCase> MatrixCases() {
  std::vector<RefsCase> v;
  const int kiB[] = {0, 1, 3, 8, 16};
  const char* kpPyramid[] = {"none", "strict", "normal"};
  const int kiRef[] = {1, 4, 16};
  for (int iCabac = 0; iCabac < 2; ++iCabac) {
    const std::string kEntropy = iCabac ? "cabac" : "cavlc";
    for (int b : kiB)
      for (const char* p : kpPyramid) {
        if (b == 0 && strcmp(p, "none") != 0)
          continue;
        for (int r : kiRef) {
          RefsCase c;
          c.sName = kEntropy + "_b" + std::to_string(b) + "_" + p + "_ref" + std::to_string(r);
          c.sOptions = std::string(iCabac ? "" : "--no-cabac ") + "--bframes " + std::to_string(b) +
                       " --b-pyramid " + p + " --ref " + std::to_string(r) + " --b-adapt 0 --qp 28";
          c.iFrames = b + 6 < 12 ? 12 : b + 6;
          v.push_back(c);
        }
      }
    const std::string kNoCabac = iCabac ? "" : "--no-cabac ";
    v.push_back({kEntropy + "_direct_spatial", kNoCabac + "--bframes 3 --direct spatial --ref 3 --qp 26", 12});
    v.push_back({kEntropy + "_direct_temporal", kNoCabac + "--bframes 3 --direct temporal --ref 3 --qp 26", 12});
    v.push_back({kEntropy + "_direct_temporal_pyramid",
                 kNoCabac + "--bframes 5 --b-pyramid normal --b-adapt 0 --direct temporal --ref 4 --qp 26", 14});
    v.push_back({kEntropy + "_direct_temporal_no8x8inference",
                 kNoCabac + "--bframes 3 --direct temporal --no-8x8dct --partitions all --subme 7 --qp 24", 12});
    v.push_back({kEntropy + "_weightp1", kNoCabac + "--bframes 0 --weightp 1 --ref 3 --qp 26", 12});
    v.push_back({kEntropy + "_weightp2", kNoCabac + "--bframes 2 --weightp 2 --ref 3 --qp 26", 12});
    v.push_back({kEntropy + "_weightb", kNoCabac + "--bframes 3 --weightb --b-pyramid normal --qp 26", 12});
    v.push_back({kEntropy + "_open_gop", kNoCabac + "--bframes 3 --keyint 5 --open-gop --ref 4 --qp 26", 16});
  }
  return v;
}

class RefsMatrix : public ::testing::TestWithParam<RefsCase> {};

TEST_P(RefsMatrix, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const RefsCase& c = GetParam();
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, c.iFrames, Content::kMovingBoxes, 11));
  ASSERT_TRUE(X264Encode(kY4m, kOut, "--threads 1 " + c.sOptions)) << c.sOptions;
  EXPECT_TRUE(MatchesFfmpeg(kOut, 64, 48)) << c.sOptions;
}

INSTANTIATE_TEST_SUITE_P(X264, RefsMatrix, ::testing::ValuesIn(MatrixCases()),
                         [](const ::testing::TestParamInfo<RefsCase>& i) { return i.param.sName; });

// ---- damaged reference structures ----

// Byte ranges of the NAL units of an Annex B stream, each with its start code.
std::vector<std::pair<size_t, size_t>> SplitNal(const std::vector<uint8_t>& kData) {
  std::vector<size_t> vStarts;
  for (size_t i = 0; i + 2 < kData.size(); ++i) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      vStarts.push_back(i > 0 && kData[i - 1] == 0 && (vStarts.empty() || i - 1 > vStarts.back()) ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> vOut;
  for (size_t k = 0; k < vStarts.size(); ++k) {
    const size_t kiEnd = k + 1 < vStarts.size() ? vStarts[k + 1] : kData.size();
    vOut.push_back({vStarts[k], kiEnd - vStarts[k]});
  }
  return vOut;
}

// Bit-level access to an SPS payload (emulation prevention removed).
class BitCursor {
 public:
  explicit BitCursor(std::vector<uint8_t>* pData) : m_pData(pData) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++m_iPos)
      v = (v << 1) | (((*m_pData)[m_iPos >> 3] >> (7 - (m_iPos & 7))) & 1);
    return v;
  }
  uint32_t Ue() {
    int z = 0;
    while (Bits(1) == 0)
      ++z;
    return (1u << z) - 1 + Bits(z);
  }
  void SetBit() { (*m_pData)[m_iPos >> 3] |= static_cast<uint8_t>(0x80 >> (m_iPos & 7)); }
 private:
  std::vector<uint8_t>* m_pData;
  size_t m_iPos = 0;
};

// Sets gaps_in_frame_num_value_allowed_flag in every SPS of an x264 stream (no scaling
// lists, POC type 0 or 2). False when an SPS has another form.
bool AllowFrameNumGaps(std::vector<uint8_t>* pStream) {
  std::vector<uint8_t> sOut;
  const auto kUnits = SplitNal(*pStream);
  for (const auto& kU : kUnits) {
    std::vector<uint8_t> sNal(pStream->begin() + kU.first, pStream->begin() + kU.first + kU.second);
    size_t iHdr = 0;
    while (iHdr < sNal.size() && sNal[iHdr] == 0)
      ++iHdr;
    ++iHdr;  // the 0x01 of the start code
    if (iHdr < sNal.size() && (sNal[iHdr] & 31) == 7) {
      std::vector<uint8_t> sRbsp;
      for (size_t i = iHdr + 1, z = 0; i < sNal.size(); ++i) {
        if (z >= 2 && sNal[i] == 3) {
          z = 0;
          continue;
        }
        sRbsp.push_back(sNal[i]);
        z = sNal[i] == 0 ? z + 1 : 0;
      }
      BitCursor c(&sRbsp);
      const uint32_t kuiProfile = c.Bits(8);
      c.Bits(16);
      c.Ue();
      if (kuiProfile == 100 || kuiProfile == 110 || kuiProfile == 122 || kuiProfile == 244) {
        if (c.Ue() == 3)
          c.Bits(1);
        c.Ue();
        c.Ue();
        c.Bits(1);
        if (c.Bits(1))
          return false;
      }
      c.Ue();
      const uint32_t kuiPocType = c.Ue();
      if (kuiPocType == 0)
        c.Ue();
      else if (kuiPocType == 1)
        return false;
      c.Ue();
      c.SetBit();
      std::vector<uint8_t> sNew(sNal.begin(), sNal.begin() + iHdr + 1);
      for (size_t i = 0, z = 0; i < sRbsp.size(); ++i) {
        if (z >= 2 && sRbsp[i] <= 3) {
          sNew.push_back(3);
          z = 0;
        }
        sNew.push_back(sRbsp[i]);
        z = sRbsp[i] == 0 ? z + 1 : 0;
      }
      sNal.swap(sNew);
    }
    sOut.insert(sOut.end(), sNal.begin(), sNal.end());
  }
  pStream->swap(sOut);
  return true;
}

// Drops the slices of the given pictures (counted in decoding order, one slice each).
std::vector<uint8_t> DropPictures(const std::vector<uint8_t>& kStream, const std::vector<int>& kDrop) {
  std::vector<uint8_t> sOut;
  int iPic = 0;
  for (const auto& kU : SplitNal(kStream)) {
    size_t iHdr = kU.first;
    while (iHdr < kU.first + kU.second && kStream[iHdr] == 0)
      ++iHdr;
    ++iHdr;
    const int kiType = iHdr < kStream.size() ? kStream[iHdr] & 31 : 0;
    if (kiType == 1 || kiType == 5) {
      bool bDrop = false;
      for (int d : kDrop)
        bDrop = bDrop || d == iPic;
      ++iPic;
      if (bDrop)
        continue;
    }
    sOut.insert(sOut.end(), kStream.begin() + kU.first, kStream.begin() + kU.first + kU.second);
  }
  return sOut;
}

struct DamageCase {
  const char* kpName;
  const char* kpOptions;
  bool bGapsAllowed;
  std::vector<int> vDrop;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.kpName;
}

class RefsDamage : public ::testing::TestWithParam<DamageCase> {};

// Every concealment method decodes the damaged stream to the end without a crash (the
// sanitizer build checks the memory accesses); a missing reference is reported.
TEST_P(RefsDamage, DecodesWithoutCrashAndReportsLoss) {
  ZORVAN_REQUIRE_TOOL("x264");
  const DamageCase& c = GetParam();
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out.264"), kDamaged = sDir.File("damaged.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 16, Content::kMovingBoxes, 5));
  ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 --keyint 100 --qp 28 ") + c.kpOptions));
  std::vector<uint8_t> sStream;
  ASSERT_TRUE(ReadFile(kOut, &sStream));
  if (c.bGapsAllowed) {
    ASSERT_TRUE(AllowFrameNumGaps(&sStream));
  }
  const std::vector<uint8_t> kDamagedStream = DropPictures(sStream, c.vDrop);
  ASSERT_TRUE(WriteFile(kDamaged, kDamagedStream.data(), kDamagedStream.size()));
  for (int iEc = 0; iEc <= 7; ++iEc) {
    std::vector<DecodedFrame> sFrames;
    int iStates = 0;
    ASSERT_TRUE(DecodeWithZorvan(kDamaged, &sFrames, &iStates, iEc)) << "method " << iEc;
    EXPECT_NE(0, iStates & (DS_REF_LOST | DS_DATA_CONCEALED | DS_BITSTREAM_ERROR | DS_NO_PARAM_SETS))
        << "method " << iEc << " reported nothing";
    for (const DecodedFrame& f : sFrames) {
      EXPECT_EQ(64, f.iWidth);
      EXPECT_EQ(48, f.iHeight);
    }
  }
}

const DamageCase kDamageCases[] = {
    {"p_lost_idr", "--bframes 0 --ref 3", false, {0}},
    {"p_lost_reference", "--bframes 0 --ref 3", false, {2}},
    {"b_lost_idr", "--bframes 3 --b-pyramid normal --ref 4", false, {0}},
    {"b_lost_anchor", "--bframes 3 --b-pyramid normal --ref 4", false, {1}},
    {"b_lost_run", "--bframes 2 --ref 4", false, {3, 4, 5, 6}},
    {"gaps_allowed_lost_reference", "--bframes 0 --ref 4", true, {3}},
    {"gaps_allowed_long_gap", "--bframes 0 --ref 2", true, {2, 3, 4, 5, 6, 7, 8}},
    {"gaps_allowed_b_pyramid", "--bframes 3 --b-pyramid normal --ref 4", true, {1, 5}},
    {"gaps_allowed_temporal_direct", "--bframes 3 --direct temporal --ref 2", true, {4, 5, 6}},
};

INSTANTIATE_TEST_SUITE_P(X264, RefsDamage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.kpName); });

}  // namespace
