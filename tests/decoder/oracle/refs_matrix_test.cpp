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

// Sequences of one size with 16, 4, 1 and 4 references: the pool shrinks (18 to 6 pictures)
// while pictures of the previous sequence still wait for output, then grows again; every
// picture comes out as ffmpeg decodes each sequence alone.
TEST(RefsPoolResize, SequencesWithOtherReferenceCountsKeepPendingPictures) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  TempDir sDir;
  const char* kpOptions[] = {"--bframes 4 --b-adapt 0 --ref 16", "--bframes 3 --b-pyramid normal --ref 4",
                             "--bframes 2 --ref 1", "--bframes 3 --b-pyramid normal --ref 4"};
  std::vector<uint8_t> sAll, sRefAll;
  for (int i = 0; i < 4; ++i) {
    const std::string kY4m = sDir.File("in" + std::to_string(i) + ".y4m");
    const std::string kOut = sDir.File("out" + std::to_string(i) + ".264");
    ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 10, Content::kMovingBoxes, 20 + i));
    ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 --qp 28 ") + kpOptions[i]));
    std::vector<uint8_t> sPart, sRef;
    ASSERT_TRUE(ReadFile(kOut, &sPart));
    ASSERT_TRUE(FfmpegDecodeRaw(kOut, &sRef));
    sAll.insert(sAll.end(), sPart.begin(), sPart.end());
    sRefAll.insert(sRefAll.end(), sRef.begin(), sRef.end());
  }
  const std::string kJoined = sDir.File("joined.264");
  ASSERT_TRUE(WriteFile(kJoined, sAll.data(), sAll.size()));
  std::vector<DecodedFrame> sFrames;
  int iStates = 0;
  ASSERT_TRUE(DecodeWithZorvan(kJoined, &sFrames, &iStates));
  EXPECT_EQ(0, iStates);
  const size_t kiFrameBytes = 64 * 48 * 3 / 2;
  ASSERT_EQ(sRefAll.size() / kiFrameBytes, sFrames.size());
  for (size_t i = 0; i < sFrames.size(); ++i)
    EXPECT_EQ(Md5Hex(sRefAll.data() + i * kiFrameBytes, kiFrameBytes),
              Md5Hex(sFrames[i].sData.data(), sFrames[i].sData.size()))
        << "frame " << i;
}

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

// ---- picture order count types 1 and 2 (streams rewritten from x264's type 0) ----

class BitWriter {
 public:
  void Put(uint32_t uiValue, int n) {
    for (int i = n - 1; i >= 0; --i)
      PutBit((uiValue >> i) & 1);
  }
  void PutBit(uint32_t b) {
    if ((m_iBits & 7) == 0)
      m_sData.push_back(0);
    if (b)
      m_sData.back() |= static_cast<uint8_t>(0x80 >> (m_iBits & 7));
    ++m_iBits;
  }
  void Ue(uint32_t v) {
    const uint64_t kiCode = static_cast<uint64_t>(v) + 1;
    int n = 0;
    while ((kiCode >> (n + 1)) != 0)
      ++n;
    Put(0, n);
    for (int i = n; i >= 0; --i)
      PutBit(static_cast<uint32_t>((kiCode >> i) & 1));
  }
  void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * static_cast<int64_t>(v) - 1) : static_cast<uint32_t>(-2 * static_cast<int64_t>(v))); }
  // Ends the payload with the stop bit and zero bits up to the byte boundary.
  std::vector<uint8_t> Finish() {
    PutBit(1);
    while (m_iBits & 7)
      PutBit(0);
    return m_sData;
  }
 private:
  std::vector<uint8_t> m_sData;
  int64_t m_iBits = 0;
};

std::vector<uint8_t> Unescape(const std::vector<uint8_t>& kNal, size_t iFrom) {
  std::vector<uint8_t> s;
  for (size_t i = iFrom, z = 0; i < kNal.size(); ++i) {
    if (z >= 2 && kNal[i] == 3) {
      z = 0;
      continue;
    }
    s.push_back(kNal[i]);
    z = kNal[i] == 0 ? z + 1 : 0;
  }
  return s;
}

void AppendEscaped(const std::vector<uint8_t>& kRbsp, std::vector<uint8_t>* pOut) {
  for (size_t i = 0, z = 0; i < kRbsp.size(); ++i) {
    if (z >= 2 && kRbsp[i] <= 3) {
      pOut->push_back(3);
      z = 0;
    }
    pOut->push_back(kRbsp[i]);
    z = kRbsp[i] == 0 ? z + 1 : 0;
  }
}

// Reads bits of an RBSP and copies them to a writer.
class BitCopier {
 public:
  BitCopier(const std::vector<uint8_t>& kData, BitWriter* pW) : m_kData(kData), m_pW(pW) {}
  uint32_t Bits(int n, bool bCopy = true) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++m_iPos)
      v = (v << 1) | ((m_kData[m_iPos >> 3] >> (7 - (m_iPos & 7))) & 1);
    if (bCopy)
      m_pW->Put(v, n);
    return v;
  }
  uint32_t Ue(bool bCopy = true) {
    int z = 0;
    while (Bits(1, false) == 0)
      ++z;
    const uint32_t v = (1u << z) - 1 + Bits(z, false);
    if (bCopy)
      m_pW->Ue(v);
    return v;
  }
  int32_t Se(bool bCopy = true) {
    const uint32_t v = Ue(false);
    const int32_t s = (v & 1) ? static_cast<int32_t>((v + 1) / 2) : -static_cast<int32_t>(v / 2);
    if (bCopy)
      m_pW->Se(s);
    return s;
  }
  // Copies everything up to (not including) the stop bit.
  void CopyRest() {
    int64_t iLast = static_cast<int64_t>(m_kData.size()) * 8 - 1;
    while (iLast >= 0 && ((m_kData[iLast >> 3] >> (7 - (iLast & 7))) & 1) == 0)
      --iLast;
    while (static_cast<int64_t>(m_iPos) < iLast)
      Bits(1);
  }
 private:
  const std::vector<uint8_t>& m_kData;
  BitWriter* m_pW;
  size_t m_iPos = 0;
};

// Rewrites an x264 CAVLC stream (POC type 0 or 2, no scaling lists, no bottom-field delta) to POC
// type 1 (delta_pic_order_always_zero_flag 1, the given offsets) or type 2: the SPS gets the new
// fields and every slice header loses pic_order_cnt_lsb.
bool RewritePocType(std::vector<uint8_t>* pStream, int iPocType, int32_t iNonRef, const std::vector<int32_t>& kCycle) {
  std::vector<uint8_t> sOut;
  int iLog2Fn = 0, iLog2Lsb = 0;
  for (const auto& kU : SplitNal(*pStream)) {
    std::vector<uint8_t> sNal(pStream->begin() + kU.first, pStream->begin() + kU.first + kU.second);
    size_t iHdr = 0;
    while (iHdr < sNal.size() && sNal[iHdr] == 0)
      ++iHdr;
    ++iHdr;
    const int kiType = iHdr < sNal.size() ? sNal[iHdr] & 31 : 0;
    if (kiType != 7 && kiType != 1 && kiType != 5) {
      sOut.insert(sOut.end(), sNal.begin(), sNal.end());
      continue;
    }
    const std::vector<uint8_t> kRbsp = Unescape(sNal, iHdr + 1);
    BitWriter w;
    BitCopier c(kRbsp, &w);
    if (kiType == 7) {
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
      iLog2Fn = static_cast<int>(c.Ue()) + 4;
      const uint32_t kuiSourceType = c.Ue(false);
      if (kuiSourceType == 0)
        iLog2Lsb = static_cast<int>(c.Ue(false)) + 4;
      else if (kuiSourceType == 2)
        iLog2Lsb = 0;  // x264 without B frames: nothing to remove from the slice headers
      else
        return false;
      w.Ue(static_cast<uint32_t>(iPocType));
      if (iPocType == 1) {
        w.PutBit(1);  // delta_pic_order_always_zero_flag
        w.Se(iNonRef);
        w.Se(0);  // offset_for_top_to_bottom_field
        w.Ue(static_cast<uint32_t>(kCycle.size()));
        for (int32_t v : kCycle)
          w.Se(v);
      }
    } else {
      if (iLog2Fn == 0)
        return false;
      c.Ue();  // first_mb_in_slice
      c.Ue();  // slice_type
      c.Ue();  // pic_parameter_set_id
      c.Bits(iLog2Fn);
      if (kiType == 5)
        c.Ue();  // idr_pic_id
      if (iLog2Lsb > 0)
        c.Bits(iLog2Lsb, false);
    }
    c.CopyRest();
    std::vector<uint8_t> sNew(sNal.begin(), sNal.begin() + iHdr + 1);
    AppendEscaped(w.Finish(), &sNew);
    sOut.insert(sOut.end(), sNew.begin(), sNew.end());
  }
  pStream->swap(sOut);
  return true;
}

struct PocCase {
  const char* kpName;
  const char* kpOptions;
  int iPocType;
  int32_t iNonRef;
  std::vector<int32_t> vCycle;
};

void PrintTo(const PocCase& c, std::ostream* os) {
  *os << c.kpName;
}

class RefsPocTypes : public ::testing::TestWithParam<PocCase> {};

TEST_P(RefsPocTypes, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const PocCase& c = GetParam();
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out.264"), kNew = sDir.File("poc.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 14, Content::kMovingBoxes, 3));
  ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 --no-cabac --qp 28 ") + c.kpOptions));
  std::vector<uint8_t> sStream;
  ASSERT_TRUE(ReadFile(kOut, &sStream));
  ASSERT_TRUE(RewritePocType(&sStream, c.iPocType, c.iNonRef, c.vCycle));
  ASSERT_TRUE(WriteFile(kNew, sStream.data(), sStream.size()));
  EXPECT_TRUE(MatchesFfmpeg(kNew, 64, 48));
}

// Type 1 with one B frame per P frame: P frames (frame_num k) count 2Kk, the non-reference B
// frame between them (frame_num k + 1, absFrameNum k) 2Kk - K. K beyond 16 bits makes an 8-bit
// copy of the offsets reorder wrongly.
// The implicit-weight case puts the B frame a quarter of the way (2Kk - 3K/2): both POC distances clip
// to 127 (8.4.2.3.1), so w0 = 0 and w1 = 64. The reference decoder plainly averages a B picture
// with one reference per list midway between them whatever the distances, which the clipping rule
// does not give, so a midway B frame cannot be checked against it.
const PocCase kPocTypeCases[] = {
    {"type1_small_offsets", "--bframes 1 --b-pyramid none --b-adapt 0 --ref 2", 1, -2, {4}},
    {"type1_full_width_offsets", "--bframes 1 --b-pyramid none --b-adapt 0 --ref 2 --no-weightb", 1, -100000, {200000}},
    {"type1_full_width_implicit_weights", "--bframes 1 --b-pyramid none --b-adapt 0 --ref 2", 1, -150000, {200000}},
    {"type1_cycle_of_three", "--bframes 0 --ref 3", 1, 0, {2, 70000, 5}},
    {"type2_p_only", "--bframes 0 --ref 4", 2, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(X264, RefsPocTypes, ::testing::ValuesIn(kPocTypeCases),
                         [](const ::testing::TestParamInfo<PocCase>& i) { return std::string(i.param.kpName); });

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
