// Zorvan. Licensed under the BSD 2-Clause licence.
// plugin_streams.cpp: test streams in the forms a media host hands to the plug-in, and their
// reference decoding
#include "tests/plugin/plugin_streams.h"

#include "tests/support/test_support.h"

namespace QuelTest {

std::vector<std::vector<uint8_t>> SplitNalUnits(const std::vector<uint8_t>& kStream) {
  std::vector<std::vector<uint8_t>> vNals;
  const size_t kN = kStream.size();
  size_t i = 0, iStart = std::string::npos;
  while (i + 2 < kN) {
    if (kStream[i] == 0 && kStream[i + 1] == 0 && kStream[i + 2] == 1) {
      if (iStart != std::string::npos) {
        size_t iEnd = i;
        while (iEnd > iStart && kStream[iEnd - 1] == 0) --iEnd;  // the zero of a four-byte start code
        vNals.emplace_back(kStream.begin() + iStart, kStream.begin() + iEnd);
      }
      i += 3;
      iStart = i;
    } else {
      ++i;
    }
  }
  if (iStart != std::string::npos && iStart < kN) vNals.emplace_back(kStream.begin() + iStart, kStream.end());
  return vNals;
}

std::vector<std::vector<std::vector<uint8_t>>> GroupAccessUnits(const std::vector<std::vector<uint8_t>>& kNals) {
  std::vector<std::vector<std::vector<uint8_t>>> vAus;
  std::vector<std::vector<uint8_t>> vCur;
  bool bCurHasVcl = false;
  for (const auto& kNal : kNals) {
    if (kNal.empty()) continue;
    const int kType = kNal[0] & 0x1F;
    const bool kVcl = kType == 1 || kType == 5;
    const bool kFirstSlice = kVcl && kNal.size() > 1 && (kNal[1] & 0x80);  // first_mb_in_slice ue(v) = 0
    if (bCurHasVcl && (!kVcl || kFirstSlice)) {
      vAus.push_back(vCur);
      vCur.clear();
      bCurHasVcl = false;
    }
    vCur.push_back(kNal);
    bCurHasVcl = bCurHasVcl || kVcl;
  }
  if (!vCur.empty()) vAus.push_back(vCur);
  return vAus;
}

std::vector<uint8_t> CodecSpecificBlock(const std::vector<std::vector<uint8_t>>& kSps,
                                        const std::vector<std::vector<uint8_t>>& kPps) {
  std::vector<uint8_t> v = {0, 1};
  const std::vector<uint8_t>& kFirst = kSps.at(0);
  v.push_back(kFirst.size() > 1 ? kFirst[1] : 66);  // profile_idc
  v.push_back(kFirst.size() > 2 ? kFirst[2] : 0);   // constraint flags
  v.push_back(kFirst.size() > 3 ? kFirst[3] : 30);  // level_idc
  v.push_back(0xFF);                                // four-byte lengths
  v.push_back(static_cast<uint8_t>(0xE0 | kSps.size()));
  for (const auto& kS : kSps) {
    v.push_back(static_cast<uint8_t>(kS.size() >> 8));
    v.push_back(static_cast<uint8_t>(kS.size()));
    v.insert(v.end(), kS.begin(), kS.end());
  }
  v.push_back(static_cast<uint8_t>(kPps.size()));
  for (const auto& kP : kPps) {
    v.push_back(static_cast<uint8_t>(kP.size() >> 8));
    v.push_back(static_cast<uint8_t>(kP.size()));
    v.insert(v.end(), kP.begin(), kP.end());
  }
  return v;
}

std::vector<uint8_t> HostLengthPrefixed(const std::vector<std::vector<uint8_t>>& kUnits) {
  std::vector<uint8_t> v;
  for (const auto& kU : kUnits) {
    const uint32_t kLen = static_cast<uint32_t>(kU.size() + 4);
    for (int b = 0; b < 4; ++b) v.push_back(static_cast<uint8_t>(kLen >> (8 * b)));
    v.insert(v.end(), kU.begin(), kU.end());
  }
  return v;
}

std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& kUnits) {
  std::vector<uint8_t> v;
  for (const auto& kU : kUnits) {
    v.insert(v.end(), {0, 0, 0, 1});
    v.insert(v.end(), kU.begin(), kU.end());
  }
  return v;
}

std::vector<std::string> FrameMd5s(const std::vector<uint8_t>& kRaw, int iWidth, int iHeight) {
  const size_t kFrame =
      static_cast<size_t>(iWidth) * iHeight + 2 * static_cast<size_t>((iWidth + 1) / 2) * ((iHeight + 1) / 2);
  std::vector<std::string> v;
  for (size_t i = 0; i + kFrame <= kRaw.size(); i += kFrame) v.push_back(Md5Hex(kRaw.data() + i, kFrame));
  return v;
}

}  // namespace QuelTest
