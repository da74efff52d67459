// Zorvan. Licensed under the BSD 2-Clause licence.
// nal_repack_test.cpp: length-prefixed to start-code rewriting, decoder configuration records and the
// length-prefixed form of encoded access units, against hand-made bytes
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "plugin/gmp_nal_repack.h"

namespace {

std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

struct WalkCase {
  const char* kpName;
  std::vector<uint8_t> vIn;
  std::vector<uint8_t> vOut;
};

std::string WalkName(const ::testing::TestParamInfo<WalkCase>& kInfo) {
  return kInfo.param.kpName;
}

const std::vector<uint8_t> kSc = {0, 0, 0, 1};

const WalkCase kWalks[] = {
    // Two units: a length of N + 4, then N bytes (the host's length counts its own four bytes).
    {"two_units", Cat({Le32(7), {0x67, 0xAA, 0xBB}, Le32(6), {0x68, 0xCC}}),
     Cat({kSc, {0x67, 0xAA, 0xBB}, kSc, {0x68, 0xCC}})},
    // The real-time path: the whole frame's size replaces the first start code.
    {"whole_frame_length", Cat({Le32(13), {0x65, 0x11}, kSc, {0x41, 0x22, 0x33}}),
     Cat({kSc, {0x65, 0x11}, kSc, {0x41, 0x22, 0x33}})},
    // A length below 4 would not move forward: the walk stops and leaves the rest.
    {"length_below_4", Cat({Le32(6), {0x67, 0xAA}, Le32(3), {0x68, 0xCC}}),
     Cat({kSc, {0x67, 0xAA}, Le32(3), {0x68, 0xCC}})},
    {"length_zero", Cat({Le32(0), {0x67, 0xAA}}), Cat({Le32(0), {0x67, 0xAA}})},
    {"negative_length", Cat({Le32(0xFFFFFFF0u), {0x67, 0xAA}}), Cat({Le32(0xFFFFFFF0u), {0x67, 0xAA}})},
    // A length past the end is not rewritten.
    {"length_past_end", Cat({Le32(6), {0x67, 0xAA}, Le32(100), {0x68, 0xCC}}),
     Cat({kSc, {0x67, 0xAA}, Le32(100), {0x68, 0xCC}})},
    {"huge_length", Cat({Le32(0x7FFFFFFF), {0x67}}), Cat({Le32(0x7FFFFFFF), {0x67}})},
    {"four_bytes_only", Le32(4), Le32(4)},
    {"empty", {}, {}},
};

class LengthWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(LengthWalk, RewritesInPlace) {
  std::vector<uint8_t> v = GetParam().vIn;
  // Inside a larger buffer: nothing past the frame's size may be read or written (ASan checks reads).
  std::vector<uint8_t> vBuf(v.size() + 8, 0xEE);
  if (!v.empty()) memcpy(vBuf.data(), v.data(), v.size());
  std::vector<uint8_t> vHeap(v);
  LengthPrefixToStartCodes(vHeap.empty() ? nullptr : vHeap.data(), vHeap.size());
  EXPECT_EQ(vHeap, GetParam().vOut);
  LengthPrefixToStartCodes(vBuf.data(), v.size());
  for (size_t i = v.size(); i < vBuf.size(); ++i) EXPECT_EQ(vBuf[i], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Repack, LengthWalk, ::testing::ValuesIn(kWalks), WalkName);

TEST(Repack, StartCodeDetection) {
  const uint8_t kFour[] = {0, 0, 0, 1, 0x67};
  const uint8_t kLength[] = {9, 0, 0, 0, 0x67};
  EXPECT_TRUE(StartsWithStartCode(kFour, 5));
  EXPECT_FALSE(StartsWithStartCode(kLength, 5));
  EXPECT_FALSE(StartsWithStartCode(kFour, 3));
}

struct ConfigCase {
  const char* kpName;
  std::vector<uint8_t> vConfig;
  std::vector<uint8_t> vBlock;
};

std::string ConfigName(const ::testing::TestParamInfo<ConfigCase>& kInfo) {
  return kInfo.param.kpName;
}

// Byte 0 (packetization mode), then version 1, profile, constraints, level, 0xFF, 0xE0 | SPS count.
const std::vector<uint8_t> kHead = {0, 1, 100, 0, 30, 0xFF};

const ConfigCase kConfigs[] = {
    {"one_sps_one_pps", Cat({kHead, {0xE1, 0, 3, 0x67, 1, 2, 1, 0, 2, 0x68, 9}}),
     Cat({kSc, {0x67, 1, 2}, kSc, {0x68, 9}})},
    {"two_sps_two_pps", Cat({kHead, {0xE2, 0, 1, 0x67, 0, 2, 0x67, 5, 2, 0, 1, 0x68, 0, 1, 0x68}}),
     Cat({kSc, {0x67}, kSc, {0x67, 5}, kSc, {0x68}, kSc, {0x68}})},
    // Six bytes feed nothing; seven with both counts 0 an empty block.
    {"six_bytes", {0, 1, 100, 0, 30, 0xFF}, {}},
    {"counts_zero", Cat({kHead, {0xE0, 0}}), {}},
    {"no_pps_count_byte", Cat({kHead, {0xE1, 0, 1, 0x67}}), Cat({kSc, {0x67}})},
    // Entries that run past the codec-specific length end the walk.
    {"sps_past_end", Cat({kHead, {0xE1, 0, 9, 0x67, 1}}), {}},
    {"sps_size_cut", Cat({kHead, {0xE1, 0}}), {}},
    {"pps_past_end", Cat({kHead, {0xE1, 0, 1, 0x67, 2, 0, 1, 0x68, 0, 5, 0x68}}), Cat({kSc, {0x67}, kSc, {0x68}})},
    {"pps_count_high", Cat({kHead, {0xE1, 0, 1, 0x67, 0xFF, 0, 1, 0x68}}), Cat({kSc, {0x67}, kSc, {0x68}})},
    {"sps_count_31", Cat({kHead, {0xFF, 0, 1, 0x67}}), Cat({kSc, {0x67}})},
};

class ConfigWalk : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigWalk, ParameterSetsBehindStartCodes) {
  // Exactly sized heap copy: a read past the end is an ASan failure.
  std::vector<uint8_t> vIn(GetParam().vConfig);
  std::vector<uint8_t> vBlock;
  ParameterSetsFromConfig(vIn.data(), vIn.size(), &vBlock);
  EXPECT_EQ(vBlock, GetParam().vBlock);
}

INSTANTIATE_TEST_SUITE_P(Repack, ConfigWalk, ::testing::ValuesIn(kConfigs), ConfigName);

TEST(Repack, EncodedUnitsBecomeLengthPrefixed) {
  // An IDR access unit of two NAL units of 20 and 30 bytes, start codes included.
  std::vector<uint8_t> vBs(50);
  for (size_t i = 0; i < vBs.size(); ++i) vBs[i] = static_cast<uint8_t>(0x80 + i);
  memcpy(&vBs[0], kSc.data(), 4);
  memcpy(&vBs[20], kSc.data(), 4);
  int iLengths[2] = {20, 30};
  SFrameBSInfo sInfo;
  memset(&sInfo, 0, sizeof(sInfo));
  sInfo.iLayerNum = 1;
  sInfo.eFrameType = videoFrameTypeIDR;
  sInfo.sLayerBsInfo[0].iNalCount = 2;
  sInfo.sLayerBsInfo[0].pNalLengths = iLengths;
  sInfo.sLayerBsInfo[0].pBsBuf = vBs.data();
  ASSERT_EQ(LengthPrefixedSize(sInfo), 50u);
  std::vector<uint8_t> vOut(50);
  WriteLengthPrefixed(sInfo, vOut.data());
  std::vector<uint8_t> vExpected = Cat({Le32(16), std::vector<uint8_t>(vBs.begin() + 4, vBs.begin() + 20), Le32(26),
                                        std::vector<uint8_t>(vBs.begin() + 24, vBs.end())});
  EXPECT_EQ(vOut, vExpected);
}

TEST(Repack, ThreeByteStartCodesAndEmptyUnits) {
  // Layer 0: a unit behind 00 00 01 and an empty unit (start code only); layer 1: one unit.
  std::vector<uint8_t> vL0 = {0, 0, 1, 0x67, 0x42, 0, 0, 0, 1};
  std::vector<uint8_t> vL1 = {0, 0, 0, 1, 0x65, 0x88, 0x99};
  int iLen0[2] = {5, 4};
  int iLen1[1] = {7};
  SFrameBSInfo sInfo;
  memset(&sInfo, 0, sizeof(sInfo));
  sInfo.iLayerNum = 2;
  sInfo.sLayerBsInfo[0] = SLayerBSInfo{0, 0, 0, 0, 0, 0, 2, iLen0, vL0.data()};
  sInfo.sLayerBsInfo[1] = SLayerBSInfo{0, 0, 0, 1, 1, 0, 1, iLen1, vL1.data()};
  ASSERT_EQ(LengthPrefixedSize(sInfo), 4u + 2 + 4 + 3);
  std::vector<uint8_t> vOut(13);
  WriteLengthPrefixed(sInfo, vOut.data());
  EXPECT_EQ(vOut, Cat({Le32(2), {0x67, 0x42}, Le32(3), {0x65, 0x88, 0x99}}));
}

}  // namespace
