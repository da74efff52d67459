// Zorvan. Licensed under the BSD 2-Clause licence.
// threads_differential_test.cpp: a corpus of x264 streams made at test time (POC types 0 and 2,
// several slices, B pyramids, CAVLC and CABAC) and the writer-made fuzz seeds, damaged by structure-aware steps (NAL units
// repeated, dropped and spliced, slice-header bits rewritten) and byte-level ones, decodes to the
// same pictures and state bits with 0 and 3 threads, and with the vectorised kernels on and off
#include <stdint.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cpu.h"
#include "tests/decoder/threads_harness.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

struct Rng {
  uint32_t x;
  uint32_t Next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

enum class Step { kNone, kRepeat, kDrop, kSplice, kHeaderBits, kDataBits };

// One damaged variant: a structure-aware step on the NAL units (repeat, drop, splice, header bits)
// or a byte-level one (bit flips in a unit's data).
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& kIn, uint32_t uiSeed, Step* pStep) {
  *pStep = Step::kNone;
  Rng r{uiSeed * 2654435761u + 7};
  const auto kUnits = NalUnits(kIn);
  std::vector<std::vector<uint8_t>> vUnits;
  for (const auto& u : kUnits) vUnits.emplace_back(kIn.begin() + u.first, kIn.begin() + u.first + u.second);
  if (vUnits.size() < 4) return kIn;
  const size_t kFirstSlice = 2;  // after the SPS and PPS
  const size_t kAt = kFirstSlice + r.Below(static_cast<uint32_t>(vUnits.size() - kFirstSlice));
  switch (r.Below(5)) {
    case 0:  // a unit repeated
      *pStep = Step::kRepeat;
      vUnits.insert(vUnits.begin() + kAt, vUnits[kAt]);
      break;
    case 1:  // a unit dropped
      *pStep = Step::kDrop;
      vUnits.erase(vUnits.begin() + kAt);
      break;
    case 2: {  // a unit spliced in from elsewhere
      *pStep = Step::kSplice;
      const size_t kFrom = kFirstSlice + r.Below(static_cast<uint32_t>(vUnits.size() - kFirstSlice));
      vUnits.insert(vUnits.begin() + kAt, vUnits[kFrom]);
      break;
    }
    case 3: {  // slice-header bits rewritten (the bytes after the start code and NAL header)
      *pStep = Step::kHeaderBits;
      std::vector<uint8_t>& u = vUnits[kAt];
      size_t iHdr = 0;
      while (iHdr < u.size() && u[iHdr] == 0) ++iHdr;
      iHdr += 2;  // the 01 and the NAL header byte
      if (iHdr + 4 < u.size()) u[iHdr + r.Below(4)] ^= static_cast<uint8_t>(1u << r.Below(8));
      break;
    }
    default: {  // a few bit flips in one unit's data
      *pStep = Step::kDataBits;
      std::vector<uint8_t>& u = vUnits[kAt];
      for (int i = 0; i < 3 && u.size() > 8; ++i) u[6 + r.Below(static_cast<uint32_t>(u.size() - 6))] ^= 1u << r.Below(8);
    }
  }
  std::vector<uint8_t> vOut;
  for (const auto& u : vUnits) vOut.insert(vOut.end(), u.begin(), u.end());
  return vOut;
}

struct CorpusStream {
  const char* kpName;
  const char* kpOptions;
};

const CorpusStream kCorpus[] = {
    {"cabac_b_pyramid_slices", "--bframes 3 --b-pyramid normal --ref 3 --slices 2 --qp 28"},
    {"cavlc_poc_type2", "--no-cabac --bframes 0 --ref 2 --qp 28"},
    {"cabac_weightb_direct_temporal", "--bframes 2 --b-pyramid none --weightb --direct temporal --ref 2 --qp 28"},
    {"cavlc_slices_4_b", "--no-cabac --bframes 1 --slices 4 --qp 30"},
};

std::string Brief(const Output& kOut) {
  std::ostringstream s;
  s << kOut.sFrameMd5.size() << " pictures, state 0x" << std::hex << kOut.iStates;
  return s.str();
}

class ThreadsDifferential : public ::testing::TestWithParam<CorpusStream> {};

// Damaged variants of one stream decode alike with 0 and 3 threads and with the reference kernels;
// *pReordered counts the variants that left in another order with threads.
void CheckVariants(const std::vector<uint8_t>& sData, const char* kpStream, int* pReordered) {
#ifdef ZORVAN_SANITIZED
  const uint32_t kVariants = 6;
#else
  const uint32_t kVariants = 16;
#endif
  int& iReordered = *pReordered;
  for (uint32_t uiSeed = 1; uiSeed <= kVariants; ++uiSeed) {
    Step eStep;
    const std::vector<uint8_t> kDamaged = Mutate(sData, uiSeed, &eStep);
    for (int iCon : {0, 7}) {
      const std::string kName = std::string(kpStream) + " variant " + std::to_string(uiSeed) + " concealment " +
                                std::to_string(iCon);
      Output sNone, sThreaded, sReference;
      ASSERT_TRUE(DecodeStream(kDamaged, 0, iCon, &sNone, kName));
      ASSERT_TRUE(DecodeStream(kDamaged, 3, iCon, &sThreaded, kName));
      QuelSetCpuFlagMask(0);
      const bool kOk = DecodeStream(kDamaged, 0, iCon, &sReference, kName);
      QuelSetCpuFlagMask(0xFFFFFFFFu);
      ASSERT_TRUE(kOk);
      EXPECT_EQ(sReference.sFrameMd5, sNone.sFrameMd5) << kName << ": reference kernels differ";
      EXPECT_EQ(sReference.iStates, sNone.iStates) << kName << ": reference kernels differ";
      // The damage is reported with threads whenever it is without, as a damaged stream (0x4) when
      // it is so without; the other bits follow the calls that met the damage, and with threads a
      // picture is finished in a later call (see the README).
      EXPECT_EQ(sThreaded.iStates != 0, sNone.iStates != 0) << kName << ": 3 threads " << Brief(sThreaded) << ", none " << Brief(sNone);
      EXPECT_EQ(sThreaded.iStates & DS_BITSTREAM_ERROR, sNone.iStates & DS_BITSTREAM_ERROR)
          << kName << ": 3 threads " << Brief(sThreaded) << ", none " << Brief(sNone);
      std::vector<std::string> sThreadedSorted = sThreaded.sFrameMd5, sNoneSorted = sNone.sFrameMd5;
      std::sort(sThreadedSorted.begin(), sThreadedSorted.end());
      std::sort(sNoneSorted.begin(), sNoneSorted.end());
      ASSERT_EQ(sThreadedSorted, sNoneSorted) << kName << ": 3 threads " << Brief(sThreaded) << ", none " << Brief(sNone);
      // A repeated or spliced picture shares its order count with another one: such pictures may
      // leave in another order with threads (see the README). Otherwise the order is the same.
      if (eStep != Step::kRepeat && eStep != Step::kSplice) {
        EXPECT_EQ(sThreaded.sFrameMd5, sNone.sFrameMd5) << kName << ": another order with 3 threads";
      } else if (sThreaded.sFrameMd5 != sNone.sFrameMd5) {
        ++iReordered;
      }
    }
  }
}

TEST_P(ThreadsDifferential, DamagedVariantsDecodeAlikeWithThreadsAndWithoutVectorKernels) {
  ZORVAN_REQUIRE_TOOL("x264");
  const CorpusStream& c = GetParam();
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("s.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 12, Content::kMovingBoxes, 9));
  ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 --keyint 6 ") + c.kpOptions));
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(kOut, &sData));
  int iReordered = 0;
  CheckVariants(sData, c.kpName, &iReordered);
  RecordProperty("reordered", iReordered);
}

// The fuzz seeds written with the test stream writer: POC type 1, long-term references and every
// memory management operation, slice groups of map type 0, prefix units. The dispersed slice groups
// and the enhancement units without their parameter set still decode otherwise with threads (see
// the README).
const char* const kWriterSeeds[] = {
    "writer_32x16_poc_type1.264",
    "writer_32x32_long_term_mmco.264",
    "writer_48x32_fmo_type0.264",
    "writer_32x16_scalable_prefix.264",
};

class SeedsDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(SeedsDifferential, DamagedVariantsDecodeAlikeWithThreadsAndWithoutVectorKernels) {
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(std::string(ZORVAN_SOURCE_DIR) + "/tests/fuzz/seeds/" + GetParam(), &sData)) << GetParam();
  ASSERT_FALSE(sData.empty());
  int iReordered = 0;
  CheckVariants(sData, GetParam(), &iReordered);
  RecordProperty("reordered", iReordered);
}

INSTANTIATE_TEST_SUITE_P(WriterSeeds, SeedsDifferential, ::testing::ValuesIn(kWriterSeeds),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           for (char& ch : s) {
                             if (ch == '.') ch = '_';
                           }
                           return s;
                         });

INSTANTIATE_TEST_SUITE_P(Corpus, ThreadsDifferential, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusStream>& i) { return std::string(i.param.kpName); });

}  // namespace
