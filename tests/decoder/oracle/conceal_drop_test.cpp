// Zorvan. Licensed under the BSD 2-Clause licence.
// conceal_drop_test.cpp: x264 streams (CAVLC and CABAC, four slices per picture, B frames) with slices,
// whole frames and IDR pictures dropped by a seeded pattern, decoded with every concealment method:
// outputs, concealment flags, copies and statistics against what the drop pattern implies
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

using namespace QuelTest;

namespace {

const int kiWidth = 64, kiHeight = 64, kiMbCount = 16;

struct Nal {
  std::vector<uint8_t> sBytes;  ///< with its start code
  int iType = 0;
  int iRefIdc = 0;
  int iFirstMb = -1;  ///< slices only
};

// One access unit: its parameter sets / SEI and its slices, as the stream has them.
struct AccessUnit {
  std::vector<Nal> sNals;
  bool bIdr = false;
  bool bRef = false;
};

// first_mb_in_slice: the first ue(v) of the slice header (no emulation prevention this early).
int FirstMb(const uint8_t* p, size_t n) {
  uint64_t uiBits = 0;
  int iHave = 0;
  size_t i = 0;
  auto Bit = [&]() -> int {
    if (iHave == 0) {
      if (i >= n) return 0;
      uiBits = p[i++];
      iHave = 8;
    }
    return static_cast<int>((uiBits >> --iHave) & 1);
  };
  int iZeros = 0;
  while (Bit() == 0 && iZeros < 32) iZeros++;
  uint32_t v = 1;
  for (int k = 0; k < iZeros; k++) v = (v << 1) | static_cast<uint32_t>(Bit());
  return static_cast<int>(v - 1);
}

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> sStarts;
  for (size_t i = 0; i + 3 <= kData.size(); i++)
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) sStarts.push_back(i);
  std::vector<AccessUnit> sAus;
  std::vector<Nal> sPending;
  for (size_t k = 0; k < sStarts.size(); k++) {
    const size_t kBeg = sStarts[k], kEnd = k + 1 < sStarts.size() ? sStarts[k + 1] : kData.size();
    Nal sNal;
    sNal.sBytes.assign(kData.begin() + kBeg, kData.begin() + kEnd);
    while (sNal.sBytes.size() > 4 && sNal.sBytes.back() == 0) sNal.sBytes.pop_back();
    sNal.iType = kData[kBeg + 3] & 0x1F;
    sNal.iRefIdc = (kData[kBeg + 3] >> 5) & 3;
    if (sNal.iType == 1 || sNal.iType == 5) {
      sNal.iFirstMb = FirstMb(kData.data() + kBeg + 4, kEnd - kBeg - 4);
      if (sNal.iFirstMb == 0 || sAus.empty()) {
        sAus.emplace_back();
        sAus.back().sNals = sPending;
        sPending.clear();
        sAus.back().bIdr = sNal.iType == 5;
        sAus.back().bRef = sNal.iRefIdc != 0;
      }
      sAus.back().sNals.push_back(sNal);
    } else {
      sPending.push_back(sNal);
    }
  }
  return sAus;
}

enum class Drop { kSlices, kFrames, kMixed, kFirstIdr };

struct DropCase {
  const char* kpName;
  Drop eKind;
  int iPercent;
  uint32_t uiSeed;
};

// What is dropped from each access unit: nothing, some slices, or every slice (the parameter sets and
// SEI stay).
struct AuFate {
  bool bWhole = false;
  std::vector<bool> sSliceLost;
  int iLostMbs = 0;
};

std::vector<AuFate> MakePattern(const std::vector<AccessUnit>& kAus, const DropCase& c) {
  uint32_t uiState = c.uiSeed;
  auto Roll = [&]() {
    uiState = uiState * 1664525u + 1013904223u;
    return static_cast<int>((uiState >> 8) % 10000);
  };
  std::vector<AuFate> sFates(kAus.size());
  for (size_t k = 0; k < kAus.size(); k++) {
    AuFate& f = sFates[k];
    std::vector<int> sFirst;
    for (const Nal& n : kAus[k].sNals)
      if (n.iFirstMb >= 0) sFirst.push_back(n.iFirstMb);
    f.sSliceLost.assign(sFirst.size(), false);
    const bool kFrames = c.eKind == Drop::kFrames || c.eKind == Drop::kMixed, kSlices = c.eKind != Drop::kFrames;
    if ((kFrames && Roll() < c.iPercent * 100) || (c.eKind == Drop::kFirstIdr && k == 0)) {
      f.bWhole = true;
      continue;
    }
    for (size_t s = 0; s < sFirst.size() && kSlices; s++) {
      if (Roll() >= c.iPercent * 100) continue;
      f.sSliceLost[s] = true;
      f.iLostMbs += (s + 1 < sFirst.size() ? sFirst[s + 1] : kiMbCount) - sFirst[s];
    }
    if (f.iLostMbs == kiMbCount) f.bWhole = true;
  }
  return sFates;
}

struct Decoded {
  std::map<uint64_t, std::vector<uint8_t>> sByAu;  ///< output picture by access-unit index
  std::map<uint64_t, int> sWidthByAu;              ///< its width
  std::vector<int> sCallState;                     ///< result of the call that decoded each access unit
  int iOutputs = 0;
  int iDuplicateStamps = 0;
  int iBadSize = 0;
  SDecoderStatistics sStats;
};

void Take(const SBufferInfo& kInfo, Decoded* pOut) {
  if (kInfo.iFrameReady != 1) return;
  pOut->iOutputs++;
  pOut->sWidthByAu[kInfo.uiOutputTimeStamp] = kInfo.sPlaneLayout.iWidth;
  if (kInfo.sPlaneLayout.iWidth != kiWidth || kInfo.sPlaneLayout.iHeight != kiHeight) {
    pOut->iBadSize++;
    return;
  }
  std::vector<uint8_t> sPic;
  for (int p = 0; p < 3; p++) {
    const int w = p ? kiWidth / 2 : kiWidth, h = p ? kiHeight / 2 : kiHeight;
    const int s = kInfo.sPlaneLayout.iStride[p ? 1 : 0];
    for (int y = 0; y < h; y++) sPic.insert(sPic.end(), kInfo.pPlanes[p] + y * s, kInfo.pPlanes[p] + y * s + w);
  }
  if (pOut->sByAu.count(kInfo.uiOutputTimeStamp)) pOut->iDuplicateStamps++;
  pOut->sByAu[kInfo.uiOutputTimeStamp] = sPic;
}

// Feeds every access unit (minus what the pattern drops) with DecodeFrameNoDelay, stamped with its
// index, then ends the stream and drains the reorder list.
bool DecodeAus(const std::vector<AccessUnit>& kAus, const std::vector<AuFate>* kpFates, int iMethod, Decoded* pOut) {
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return false;
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  sParam.eErrorConMethod = iMethod;
  if (pDec->Initialize(&sParam) != 0) {
    QuelDestroyDecoder(pDec);
    return false;
  }
  pOut->sCallState.assign(kAus.size(), -1);
  for (size_t k = 0; k < kAus.size(); k++) {
    std::vector<uint8_t> sBytes;
    int iSlice = 0;
    for (const Nal& n : kAus[k].sNals) {
      const bool kSlice = n.iFirstMb >= 0;
      const bool kLost = kSlice && kpFates && ((*kpFates)[k].bWhole || (*kpFates)[k].sSliceLost[iSlice]);
      iSlice += kSlice ? 1 : 0;
      if (!kLost) sBytes.insert(sBytes.end(), n.sBytes.begin(), n.sBytes.end());
    }
    if (sBytes.empty()) continue;
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    sInfo.uiInputTimeStamp = k;
    pOut->sCallState[k] = pDec->DecodeFrameNoDelay(sBytes.data(), static_cast<int>(sBytes.size()), pDst, &sInfo);
    Take(sInfo, pOut);
  }
  int iEnd = 1;
  pDec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  for (int i = 0; i < 64; i++) {
    int iBuffered = 0;
    pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered);
    if (iBuffered == 0) break;
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    pDec->FlushFrame(pDst, &sInfo);
    Take(sInfo, pOut);
  }
  memset(&pOut->sStats, 0, sizeof(pOut->sStats));
  pDec->GetOption(DECODER_OPTION_GET_STATISTICS, &pOut->sStats);
  pDec->Uninitialize();
  QuelDestroyDecoder(pDec);
  return true;
}

// What the drop pattern implies for each access unit in decoding order (x264 with --ref 1, so every
// picture predicts from the newest reference pictures): damaged pictures, pictures predicted from
// damaged or missing references until the next intact IDR, and, for the methods that start frozen,
// the pictures before the first intact IDR.
struct Expectation {
  std::vector<bool> sReceived, sDamaged, sFrozen;
  std::vector<bool> sConcealed;  ///< damaged, or after damage to a reference since the last intact IDR
  std::vector<bool> sMustFlag;   ///< damaged, or a reference picture after such damage
  int iFrozenIdr = 0, iFrozenOther = 0, iOutputs = 0, iDamagedIdr = 0, iIntactIdr = 0;
  int iDamagedOut = 0, iConcealedOut = 0;
  bool bFirstIdrLost = false;
};

Expectation Expect(const std::vector<AccessUnit>& kAus, const std::vector<AuFate>& kFates, int iMethod) {
  Expectation e;
  const size_t n = kAus.size();
  e.sReceived.assign(n, false);
  e.sDamaged.assign(n, false);
  e.sConcealed.assign(n, false);
  e.sMustFlag.assign(n, false);
  e.sFrozen.assign(n, false);
  const bool kStartsFrozen = iMethod == 1 || iMethod == 3 || iMethod == 5 || iMethod == 7;
  e.bFirstIdrLost = !kAus.empty() && kFates[0].bWhole;
  // Without the first IDR picture the stream starts from a stand-in reference.
  bool bTainted = e.bFirstIdrLost, bUnfrozen = !kStartsFrozen;
  for (size_t k = 0; k < n; k++) {
    const bool kWhole = kFates[k].bWhole;
    const bool kDamaged = !kWhole && kFates[k].iLostMbs > 0;
    e.sReceived[k] = !kWhole;
    e.sDamaged[k] = kDamaged;
    if (kAus[k].bIdr && !kWhole && !kDamaged) {
      bTainted = false;
      bUnfrozen = true;
    }
    if (!kWhole) {
      e.sConcealed[k] = kDamaged || bTainted;
      e.sMustFlag[k] = kDamaged || (bTainted && kAus[k].bRef);
      e.sFrozen[k] = !bUnfrozen;
      if (e.sFrozen[k]) {
        (kAus[k].bIdr ? e.iFrozenIdr : e.iFrozenOther)++;
      } else {
        e.iOutputs++;
        if (kAus[k].bIdr) (kDamaged ? e.iDamagedIdr : e.iIntactIdr)++;
        e.iDamagedOut += kDamaged ? 1 : 0;
        e.iConcealedOut += e.sConcealed[k] ? 1 : 0;
      }
    }
    if (kAus[k].bRef && (kWhole || e.sConcealed[k])) bTainted = true;
  }
  return e;
}

struct StreamKind {
  const char* kpName;
  const char* kpOptions;
};

struct Params {
  StreamKind sStream;
  DropCase sDrop;
};
void PrintTo(const Params& p, std::ostream* os) {
  *os << p.sStream.kpName << "_" << p.sDrop.kpName;
}

class ConcealDrops : public ::testing::TestWithParam<Params> {
 protected:
  static std::map<std::string, std::vector<AccessUnit>>& Streams() {
    static std::map<std::string, std::vector<AccessUnit>> s;
    return s;
  }
  static std::map<std::string, Decoded>& Clean() {
    static std::map<std::string, Decoded> s;
    return s;
  }
  // Encodes the stream once per run and checks the undamaged decode against ffmpeg.
  bool Prepare(const StreamKind& kKind) {
    if (Streams().count(kKind.kpName)) return true;
    TempDir sDir;
    const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out.264");
    if (!WriteSyntheticY4m(kY4m, kiWidth, kiHeight, 30, Content::kMovingBoxes, 11)) return false;
    if (!X264Encode(kY4m, kOut, std::string("--threads 1 --slices 4 --ref 1 --scenecut 0 ") + kKind.kpOptions))
      return false;
    std::vector<uint8_t> sData, sRef;
    if (!ReadFile(kOut, &sData) || !FfmpegDecodeRaw(kOut, &sRef)) return false;
    std::vector<AccessUnit> sAus = SplitAccessUnits(sData);
    Decoded sClean;
    if (!DecodeAus(sAus, nullptr, 0, &sClean)) return false;
    // The clean decode in output (POC) order equals ffmpeg's.
    const size_t kFrame = kiWidth * kiHeight * 3 / 2;
    EXPECT_EQ(sRef.size(), kFrame * sAus.size());
    EXPECT_EQ(sClean.sByAu.size(), sAus.size());
    std::vector<std::vector<uint8_t>> sOurs;
    for (const auto& kv : sClean.sByAu) sOurs.push_back(kv.second);
    size_t iMatched = 0;
    for (size_t i = 0; i < sOurs.size(); i++) {
      // Output order: find each ffmpeg frame among ours.
      for (const auto& kPic : sOurs)
        if (i * kFrame + kFrame <= sRef.size() && memcmp(kPic.data(), sRef.data() + i * kFrame, kFrame) == 0) {
          iMatched++;
          break;
        }
    }
    EXPECT_EQ(iMatched, sAus.size()) << "undamaged decode differs from ffmpeg";
    Streams()[kKind.kpName] = sAus;
    Clean()[kKind.kpName] = sClean;
    return true;
  }
};

TEST_P(ConcealDrops, EveryMethodFollowsTheDropPattern) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const Params& p = GetParam();
  ASSERT_TRUE(Prepare(p.sStream));
  const std::vector<AccessUnit>& kAus = Streams()[p.sStream.kpName];
  const Decoded& kClean = Clean()[p.sStream.kpName];
  const std::vector<AuFate> kFates = MakePattern(kAus, p.sDrop);
  int iDroppedSlices = 0, iDroppedWhole = 0;
  for (const AuFate& f : kFates) {
    iDroppedWhole += f.bWhole ? 1 : 0;
    for (bool b : f.sSliceLost) iDroppedSlices += b ? 1 : 0;
  }
  ASSERT_GT(iDroppedSlices + iDroppedWhole, 0) << "the pattern drops nothing";

  for (int iMethod = 0; iMethod <= 7; iMethod++) {
    SCOPED_TRACE("method " + std::to_string(iMethod));
    Decoded sOut;
    ASSERT_TRUE(DecodeAus(kAus, &kFates, iMethod, &sOut));
    const Expectation e = Expect(kAus, kFates, iMethod);
    EXPECT_EQ(sOut.iBadSize, 0);
    EXPECT_EQ(sOut.iDuplicateStamps, 0);
    if (iMethod == 0) {
      // Never an incomplete picture: everything handed out is the undamaged picture.
      for (const auto& kv : sOut.sByAu) {
        ASSERT_LT(kv.first, kAus.size());
        EXPECT_FALSE(e.sConcealed[kv.first]) << "au " << kv.first << " was damaged or predicted from damage";
        EXPECT_TRUE(kv.second == kClean.sByAu.at(kv.first)) << "au " << kv.first;
      }
      continue;
    }
    // One picture per received access unit unless frozen.
    EXPECT_EQ(sOut.iOutputs, e.iOutputs);
    for (size_t k = 0; k < kAus.size(); k++) {
      if (!e.sReceived[k]) {
        EXPECT_EQ(sOut.sByAu.count(k), 0u) << "au " << k << " was never sent";
        continue;
      }
      if (e.sFrozen[k]) {
        EXPECT_EQ(sOut.sByAu.count(k), 0u) << "au " << k << " came out while frozen";
        continue;
      }
      ASSERT_EQ(sOut.sByAu.count(k), 1u) << "au " << k << " missing";
      // 0x20 marks exactly the concealed pictures: every damaged one and every reference predicted from
      // one; a non-reference B picture after the damage is flagged when it does predict from a concealed
      // picture, and then only.
      const bool kFlag = (sOut.sCallState[k] & DS_DATA_CONCEALED) != 0;
      if (e.sMustFlag[k]) {
        EXPECT_TRUE(kFlag) << "au " << k << " state 0x" << std::hex << sOut.sCallState[k];
      }
      if (!e.sConcealed[k]) {
        EXPECT_FALSE(kFlag) << "au " << k << " state 0x" << std::hex << sOut.sCallState[k];
      }
      if (!kFlag) {
        EXPECT_TRUE(sOut.sByAu.at(k) == kClean.sByAu.at(k)) << "au " << k << " unflagged but not exact";
      }
      // Method 3 (and 1 away from IDR pictures) repeats the previously decoded picture exactly.
      const bool kFrameCopy = iMethod == 3 || (iMethod == 1 && !kAus[k].bIdr);
      if (kFrameCopy && e.sDamaged[k]) {
        size_t j = k;
        while (j > 0 && !e.sReceived[j - 1]) j--;
        if (j > 0 && sOut.sByAu.count(j - 1)) {
          EXPECT_TRUE(sOut.sByAu.at(k) == sOut.sByAu.at(j - 1)) << "au " << k << " is not a copy of au " << j - 1;
        }
      }
      if (iMethod == 1 && kAus[k].bIdr && e.sDamaged[k]) {
        bool bGrey = true;
        for (uint8_t v : sOut.sByAu.at(k)) bGrey = bGrey && v == 128;
        EXPECT_TRUE(bGrey) << "damaged IDR au " << k << " is not grey";
      }
    }
    const SDecoderStatistics& s = sOut.sStats;
    EXPECT_EQ(s.uiDecodedFrameCount, static_cast<unsigned>(e.iOutputs));
    EXPECT_EQ(s.uiFreezingIDRNum, static_cast<unsigned>(e.iFrozenIdr));
    EXPECT_EQ(s.uiFreezingNonIDRNum, static_cast<unsigned>(e.iFrozenOther));
    EXPECT_EQ(s.uiEcIDRNum, static_cast<unsigned>(e.iDamagedIdr));
    EXPECT_EQ(s.uiIDRCorrectNum, static_cast<unsigned>(e.iIntactIdr));
    EXPECT_EQ(s.uiIDRLostNum, e.bFirstIdrLost ? 1u : 0u);
    // Every damaged picture counts; pictures tainted only through a missing reference count once
    // one of their macroblocks predicts from a concealed picture.
    EXPECT_GE(s.uiEcFrameNum, static_cast<unsigned>(e.iDamagedOut));
    EXPECT_LE(s.uiEcFrameNum, static_cast<unsigned>(e.iConcealedOut));
    EXPECT_LE(s.uiAvgEcRatio, 100u);
    EXPECT_LE(s.uiAvgEcPropRatio, s.uiAvgEcRatio);
    if (e.iDamagedOut > 0) {
      EXPECT_GT(s.uiAvgEcRatio, 0u);
    } else if (e.iConcealedOut == 0) {
      EXPECT_EQ(s.uiAvgEcRatio, 0u);
    }
  }
}

const StreamKind kStreams[] = {
    {"cavlc_b",
     "--profile main --no-cabac --bframes 2 --b-pyramid none --b-adapt 0 --keyint 10 --min-keyint 10 --qp 28"},
    {"cabac_b", "--profile high --bframes 2 --b-pyramid none --b-adapt 0 --keyint 10 --min-keyint 10 --qp 28"},
    {"cavlc_p", "--profile baseline --keyint 12 --min-keyint 12 --qp 26"},
};
const DropCase kDrops[] = {
    {"slices1", Drop::kSlices, 1, 3},
    {"slices5", Drop::kSlices, 5, 5},
    {"slices20", Drop::kSlices, 20, 7},
    {"frames5", Drop::kFrames, 5, 2},
    {"frames20", Drop::kFrames, 20, 13},
    {"mixed1", Drop::kMixed, 1, 21},
    {"mixed5", Drop::kMixed, 5, 17},
    {"mixed20", Drop::kMixed, 20, 19},
    // The stream starts without its IDR picture: decoding goes on from a stand-in reference.
    {"first_idr_lost", Drop::kFirstIdr, 5, 23},
};

std::vector<Params> AllParams() {
  std::vector<Params> v;
  for (const auto& s : kStreams)
    for (const auto& d : kDrops) v.push_back({s, d});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Streams, ConcealDrops, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Params>& i) {
                           return std::string(i.param.sStream.kpName) + "_" + i.param.sDrop.kpName;
                         });

// An all-IDR stream with lost slices: nothing propagates, so every statistic follows from the pattern
// (the running means by the statistics rule: over the concealed pictures handed out, in decoding order).
TEST(ConcealStatistics, AllIdrStreamWithLostSlices) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, kiWidth, kiHeight, 16, Content::kMovingBoxes, 5));
  ASSERT_TRUE(X264Encode(kY4m, kOut, "--threads 1 --slices 4 --keyint 1 --qp 30 --profile main"));
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(kOut, &sData));
  const std::vector<AccessUnit> kAus = SplitAccessUnits(sData);
  ASSERT_EQ(kAus.size(), 16u);
  const DropCase kDrop = {"slices25", Drop::kSlices, 25, 31};
  const std::vector<AuFate> kFates = MakePattern(kAus, kDrop);
  for (int iMethod = 1; iMethod <= 7; iMethod++) {
    SCOPED_TRACE("method " + std::to_string(iMethod));
    Decoded sOut;
    ASSERT_TRUE(DecodeAus(kAus, &kFates, iMethod, &sOut));
    const bool kStartsFrozen = iMethod == 1 || iMethod == 3 || iMethod == 5 || iMethod == 7;
    bool bUnfrozen = !kStartsFrozen;
    unsigned uiEc = 0, uiAvg = 0, uiFrozen = 0, uiCorrect = 0, uiOut = 0;
    for (size_t k = 0; k < kAus.size(); k++) {
      if (kFates[k].bWhole) continue;
      const bool kDamaged = kFates[k].iLostMbs > 0;
      if (!kDamaged) bUnfrozen = true;
      if (!bUnfrozen) {
        uiFrozen++;
        continue;
      }
      uiOut++;
      if (!kDamaged) {
        uiCorrect++;
        continue;
      }
      const unsigned kE = (iMethod == 1 || iMethod == 3) ? kiMbCount : static_cast<unsigned>(kFates[k].iLostMbs);
      uiAvg = uiEc * uiAvg + kE * 100 / kiMbCount;
      uiEc++;
      uiAvg /= uiEc;
    }
    ASSERT_GT(uiEc, 1u) << "the pattern damages too little";
    const SDecoderStatistics& s = sOut.sStats;
    EXPECT_EQ(s.uiDecodedFrameCount, uiOut);
    EXPECT_EQ(s.uiEcFrameNum, uiEc);
    EXPECT_EQ(s.uiEcIDRNum, uiEc);
    EXPECT_EQ(s.uiIDRCorrectNum, uiCorrect);
    EXPECT_EQ(s.uiAvgEcRatio, uiAvg);
    EXPECT_EQ(s.uiAvgEcPropRatio, 0u);
    EXPECT_EQ(s.uiFreezingIDRNum, uiFrozen);
    EXPECT_EQ(s.uiFreezingNonIDRNum, 0u);
    EXPECT_EQ(s.uiIDRLostNum, 0u);
    EXPECT_EQ(static_cast<unsigned>(sOut.iOutputs), uiOut);
  }
}

// A new picture size whose IDR picture lost a slice: methods 5 and 7 withhold the output until the next
// complete IDR picture (counted as frozen), methods 4 and 6 hand every picture out.
TEST(ConcealFreeze, SizeChangeWithDamagedIdr) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  std::vector<uint8_t> sStream;
  const int kSizes[2][2] = {{64, 64}, {96, 48}};
  for (int i = 0; i < 2; i++) {
    const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out" + std::to_string(i) + ".264");
    ASSERT_TRUE(WriteSyntheticY4m(kY4m, kSizes[i][0], kSizes[i][1], 10, Content::kMovingBoxes, 3 + i));
    ASSERT_TRUE(X264Encode(kY4m, kOut, "--threads 1 --slices 3 --ref 1 --bframes 0 --keyint 5 --min-keyint 5 --qp 28"));
    std::vector<uint8_t> sPart;
    ASSERT_TRUE(ReadFile(kOut, &sPart));
    sStream.insert(sStream.end(), sPart.begin(), sPart.end());
  }
  const std::vector<AccessUnit> kAus = SplitAccessUnits(sStream);
  ASSERT_EQ(kAus.size(), 20u);
  ASSERT_TRUE(kAus[10].bIdr && kAus[15].bIdr);
  std::vector<AuFate> sFates(kAus.size());
  for (size_t k = 0; k < kAus.size(); k++) {
    size_t iSlices = 0;
    for (const Nal& n : kAus[k].sNals) iSlices += n.iFirstMb >= 0 ? 1 : 0;
    sFates[k].sSliceLost.assign(iSlices, false);
  }
  ASSERT_GE(sFates[10].sSliceLost.size(), 2u);
  sFates[10].sSliceLost[1] = true;
  for (int iMethod = 4; iMethod <= 7; iMethod++) {
    SCOPED_TRACE("method " + std::to_string(iMethod));
    Decoded sOut;
    ASSERT_TRUE(DecodeAus(kAus, &sFates, iMethod, &sOut));
    const bool kFreezes = iMethod == 5 || iMethod == 7;
    for (size_t k = 0; k < kAus.size(); k++) {
      const bool kWithheld = kFreezes && k >= 10 && k < 15;
      ASSERT_EQ(sOut.sWidthByAu.count(k), kWithheld ? 0u : 1u) << "au " << k;
      if (!kWithheld) {
        EXPECT_EQ(sOut.sWidthByAu.at(k), k < 10 ? 64 : 96) << "au " << k;
      }
    }
    EXPECT_EQ(sOut.sStats.uiFreezingIDRNum, kFreezes ? 1u : 0u);
    EXPECT_EQ(sOut.sStats.uiFreezingNonIDRNum, kFreezes ? 4u : 0u);
    EXPECT_EQ(sOut.sStats.uiResolutionChangeTimes, 2u);
    EXPECT_TRUE(sOut.sCallState[10] & DS_DATA_CONCEALED);
  }
}

}  // namespace
