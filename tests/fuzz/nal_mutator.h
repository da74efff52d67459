// Zorvan. Licensed under the BSD 2-Clause licence.
// nal_mutator.h: the structure-aware mutation step of the decoder fuzz targets: NAL units of an Annex B
// input repeated, dropped and spliced, header bits rewritten, beside libFuzzer's byte-level mutations
#ifndef ZORVAN_TESTS_FUZZ_NAL_MUTATOR_H
#define ZORVAN_TESTS_FUZZ_NAL_MUTATOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#if defined(ZORVAN_LIBFUZZER)
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace QuelFuzz {

// Byte ranges of the NAL units before iBody, each from its start code.
inline std::vector<std::pair<size_t, size_t>> NalRanges(const uint8_t* kpData, size_t iBody) {
  std::vector<size_t> vStarts;
  for (size_t i = 0; i + 2 < iBody; i++) {
    if (kpData[i] == 0 && kpData[i + 1] == 0 && kpData[i + 2] == 1) {
      vStarts.push_back(i);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> vOut;
  for (size_t k = 0; k < vStarts.size(); k++) {
    const size_t kEnd = k + 1 < vStarts.size() ? vStarts[k + 1] : iBody;
    vOut.push_back({vStarts[k], kEnd - vStarts[k]});
  }
  return vOut;
}

// One mutation of an input whose last iTail bytes are options (kept as they are, except by the
// byte-level step): half the time libFuzzer's own, else one NAL unit repeated, dropped, spliced in
// at another place, or a bit of its first header bytes (the slice header's fields) flipped.
inline size_t MutateNalUnits(uint8_t* pData, size_t iSize, size_t iMaxSize, unsigned int uiSeed, size_t iTail) {
  uint32_t x = uiSeed * 2654435761u + 1;
  auto Next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  if (iSize <= iTail + 4 || (Next() & 1) != 0) return LLVMFuzzerMutate(pData, iSize, iMaxSize);
  const size_t kBody = iSize - iTail;
  const auto kUnits = NalRanges(pData, kBody);
  if (kUnits.size() < 2) return LLVMFuzzerMutate(pData, iSize, iMaxSize);
  std::vector<uint8_t> vOut(pData, pData + kUnits[0].first);
  const size_t kPick = Next() % kUnits.size();
  const size_t kOther = Next() % kUnits.size();
  const uint32_t kKind = Next() % 4;
  for (size_t k = 0; k < kUnits.size(); k++) {
    const uint8_t* kpUnit = pData + kUnits[k].first;
    const size_t kLen = kUnits[k].second;
    if (k == kPick && kKind == 1) continue;  // dropped
    if (k == kPick && kKind == 2) {          // another unit spliced in before it
      vOut.insert(vOut.end(), pData + kUnits[kOther].first, pData + kUnits[kOther].first + kUnits[kOther].second);
    }
    const size_t kAt = vOut.size();
    vOut.insert(vOut.end(), kpUnit, kpUnit + kLen);
    if (k == kPick && kKind == 0) vOut.insert(vOut.end(), kpUnit, kpUnit + kLen);  // repeated
    if (k == kPick && kKind == 3 && kLen > 8) vOut[kAt + 4 + Next() % 4] ^= static_cast<uint8_t>(1u << (Next() % 8));
  }
  vOut.insert(vOut.end(), pData + kBody, pData + iSize);
  if (vOut.size() > iMaxSize) return LLVMFuzzerMutate(pData, iSize, iMaxSize);
  memcpy(pData, vOut.data(), vOut.size());
  return vOut.size();
}

}  // namespace QuelFuzz

#define ZORVAN_NAL_MUTATOR(iTail)                                                                        \
  extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed); \
  extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) { \
    return QuelFuzz::MutateNalUnits(data, size, max_size, seed, iTail);                                  \
  }
#else
#define ZORVAN_NAL_MUTATOR(iTail)
#endif

#endif
