// Zorvan. Licensed under the BSD 2-Clause licence.
// bit_writer_test.cpp: the bit writer's exact output, cache-word boundaries and round trips through the decoder's
// reader
#include "common/bit_writer.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "decoder/dec_bit_reader.h"

using namespace QuelCommon;

namespace {

// A writer over a buffer with spare room; Bits() renders everything written so far.
class Writer {
 public:
  // The writer is told iBytes, but the buffer has 8 bytes more, and everything starts as 0xEE.
  // Tests can therefore see whether a byte past the output was touched.
  explicit Writer(size_t iBytes = 4096) : m_buf(iBytes + 8, 0xEE) {
    BsInitWriter(&m_bs, m_buf.data(), (int32_t)iBytes);
  }
  TagBitStringAux* bs() { return &m_bs; }
  std::vector<uint8_t>& buf() { return m_buf; }
  // The written bits as '0'/'1' text, pending cache bits included.
  std::string Bits() const {
    std::string s;
    // Completed bytes come first, most significant bit first, which is the order of the stream.
    for (const uint8_t* p = m_bs.pBufStart; p < m_bs.pBufCur; ++p)
      for (int b = 7; b >= 0; --b) s += ((*p >> b) & 1) ? '1' : '0';
    // iCacheLeft counts free positions, so the pending bits are the low 32 - iCacheLeft bits of
    // the cache word. After writing 101 it is 29, and bits 2 to 0 are rendered.
    const int iPending = 32 - m_bs.iCacheLeft;
    for (int b = iPending - 1; b >= 0; --b) s += ((m_bs.uiCacheWord >> b) & 1) ? '1' : '0';
    return s;
  }

 private:
  std::vector<uint8_t> m_buf;
  // Holds pointers into m_buf, so a copied Writer would keep writing to the original's buffer.
  TagBitStringAux m_bs;
};

struct CodeCase {
  const char* kpName;
  bool bSigned;
  // 64 bits wide because the cases include both 2^32 - 1 and -2^31, which no 32-bit type can hold
  // together.
  int64_t iValue;
  const char* kpBits;
};

// Test output names the case, not the bytes of the record.
void PrintTo(const CodeCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class ExpGolombCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ExpGolombCode, WritesTheCodeOfClause9_1) {
  const CodeCase& c = GetParam();
  Writer w;
  if (c.bSigned)
    BsWriteSE(w.bs(), static_cast<int32_t>(c.iValue));
  else
    BsWriteUE(w.bs(), static_cast<uint32_t>(c.iValue));
  EXPECT_EQ(w.Bits(), c.kpBits);
  // The position must include bits still in the cache: the one-bit code of ue0 has to count as 1
  // although no full word has been stored.
  EXPECT_EQ(BsWriterBitsPos(w.bs()), static_cast<int32_t>(std::string(c.kpBits).size()));
}

// Codes of the large-value path, written out by hand from clause 9.1:
// ue(65534): 65535 = sixteen ones after 15 zeros (31 bits, the largest one-step code).
// ue(65535): 65536 = 1 and sixteen zeros after 16 zeros (33 bits, beyond one cache word).
// ue(2^32 - 2): 31 zeros, then the 32 ones of 2^32 - 1.
// ue(2^32 - 1): 32 zeros, then 1 and 32 zeros.
// se(-2^31): ue(2^32): 32 zeros, then 1, 31 zeros, 1.
INSTANTIATE_TEST_SUITE_P(BitWriter, ExpGolombCode,
                         ::testing::Values(CodeCase{"ue0", false, 0, "1"}, CodeCase{"ue1", false, 1, "010"},
                                           CodeCase{"ue2", false, 2, "011"}, CodeCase{"ue3", false, 3, "00100"},
                                           CodeCase{"ue6", false, 6, "00111"}, CodeCase{"ue7", false, 7, "0001000"},
                                           CodeCase{"ue255", false, 255, "00000000100000000"},
                                           CodeCase{"ue256", false, 256, "00000000100000001"},
                                           CodeCase{"ue65534", false, 65534,
                                                    "000000000000000"
                                                    "1111111111111111"},
                                           CodeCase{"ue65535", false, 65535,
                                                    "0000000000000000"
                                                    "1"
                                                    "0000000000000000"},
                                           CodeCase{"ue_max_minus1", false, 0xFFFFFFFEll,
                                                    "0000000000000000000000000000000"
                                                    "11111111111111111111111111111111"},
                                           CodeCase{"ue_max", false, 0xFFFFFFFFll,
                                                    "00000000000000000000000000000000"
                                                    "1"
                                                    "00000000000000000000000000000000"},
                                           CodeCase{"se0", true, 0, "1"}, CodeCase{"se1", true, 1, "010"},
                                           CodeCase{"se_minus1", true, -1, "011"}, CodeCase{"se2", true, 2, "00100"},
                                           CodeCase{"se_minus2", true, -2, "00101"},
                                           CodeCase{"se_int_min", true, -2147483648ll,
                                                    "00000000000000000000000000000000"
                                                    "1"
                                                    "0000000000000000000000000000000"
                                                    "1"}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.kpName); });

TEST(BitWriter, FullCacheWordIsStoredAndLeavesAnEmptyCache) {
  Writer w;
  // The five bits 10101 followed by ones make the first byte 10101111, or 0xAF. The remaining 27
  // bits complete the word, so it must be stored at once.
  BsWriteBits(w.bs(), 5, 0x15);
  BsWriteBits(w.bs(), 27, 0x7FFFFFF);  // exactly the 27 free positions
  EXPECT_EQ(w.bs()->iCacheLeft, 32);
  EXPECT_EQ(w.bs()->uiCacheWord, 0u);
  EXPECT_EQ(w.bs()->pBufCur - w.bs()->pBufStart, 4);
  EXPECT_EQ(w.buf()[0], 0xAF);
  EXPECT_EQ(w.buf()[1], 0xFF);
  EXPECT_EQ(w.buf()[3], 0xFF);
}

TEST(BitWriter, ThirtyTwoBitsIntoAnEmptyCache) {
  // iCacheLeft 32 and n 32: the old cache must not be shifted by 32.
  Writer w;
  BsWriteBits(w.bs(), 32, 0x89ABCDEFu);
  BsWriteBits(w.bs(), 32, 0x01234567u);
  EXPECT_EQ(w.bs()->iCacheLeft, 32);
  // Words go out most significant byte first, whatever the byte order of the machine.
  const uint8_t kExpected[8] = {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w.buf()[i], kExpected[i]) << i;
}

TEST(BitWriter, ThirtyTwoBitsAcrossAPartlyFullCache) {
  Writer w;
  BsWriteBits(w.bs(), 3, 5);
  BsWriteBits(w.bs(), 32, 0xFFFFFFFFu);
  EXPECT_EQ(w.Bits(), "101" + std::string(32, '1'));
  // Of the 35 bits, 32 have been stored and 3 wait in the cache, which leaves 29 free.
  EXPECT_EQ(w.bs()->iCacheLeft, 29);
}

TEST(BitWriter, TrailingBitsOfAFreshWriterGiveOneByte) {
  Writer w;
  BsRbspTrailingBits(w.bs());
  EXPECT_EQ(w.bs()->pBufCur - w.bs()->pBufStart, 1);
  // With nothing written before it, the stop bit is followed by seven zero bits.
  EXPECT_EQ(w.buf()[0], 0x80);
  EXPECT_EQ(w.bs()->iCacheLeft, 32);
}

TEST(BitWriter, TrailingBitsAfterThreeBits) {
  Writer w;
  BsWriteBits(w.bs(), 3, 5);
  BsRbspTrailingBits(w.bs());
  EXPECT_EQ(w.bs()->pBufCur - w.bs()->pBufStart, 1);
  // The bits 101, the stop bit and four zeros make 10110000.
  EXPECT_EQ(w.buf()[0], 0xB0);
}

TEST(BitWriter, TrailingBitsThatFillTheWordExactly) {
  // 31 bits, then the stop bit fills the word: the store happens in the
  // append and nothing is pending (no shift of the word by 32).
  Writer w;
  BsWriteBits(w.bs(), 31, 0);
  BsRbspTrailingBits(w.bs());
  EXPECT_EQ(w.bs()->pBufCur - w.bs()->pBufStart, 4);
  EXPECT_EQ(w.buf()[3], 0x01);
  // Byte 4 still has the constructor's fill value only if the flush adds nothing after the full
  // word.
  EXPECT_EQ(w.buf()[4], 0xEE) << "nothing beyond the RBSP may be written";
}

// Covers every fill level of two cache words. The stop bit needs room even when the data ends on a
// byte boundary: 8 ones take two bytes, the second being 0x80.
TEST(BitWriter, TrailingBitsEndOnEveryByteBoundary) {
  for (int n = 0; n < 64; ++n) {
    Writer w;
    for (int i = 0; i < n; ++i) BsWriteOneBit(w.bs(), 1);
    BsRbspTrailingBits(w.bs());
    EXPECT_EQ(w.bs()->pBufCur - w.bs()->pBufStart, n / 8 + 1) << n;
    // The first term gives the n % 8 ones left in the last byte plus one more, and the second is
    // the stop bit. For n = 3 both parts together are 0xF0: three ones, the stop bit and four
    // zeros.
    EXPECT_EQ(w.buf()[n / 8], static_cast<uint8_t>(0xFF00u >> (n % 8 + 1)) | (0x80u >> (n % 8))) << n;
  }
}

// The code of v has 2 * floor(log2(v + 1)) + 1 bits. 254 becomes 255, an 8-bit number with 7 zeros
// in front, hence 15; 255 becomes 256 and needs 17.
TEST(BitWriter, GolombLengthTable) {
  EXPECT_EQ(g_kuiGolombUELength[0], 1u);
  EXPECT_EQ(g_kuiGolombUELength[1], 3u);
  EXPECT_EQ(g_kuiGolombUELength[2], 3u);
  EXPECT_EQ(g_kuiGolombUELength[3], 5u);
  EXPECT_EQ(g_kuiGolombUELength[6], 5u);
  EXPECT_EQ(g_kuiGolombUELength[7], 7u);
  EXPECT_EQ(g_kuiGolombUELength[254], 15u);
  EXPECT_EQ(g_kuiGolombUELength[255], 17u);
}

// A random mix of every element kind, read back by the decoder's reader.
TEST(BitWriter, RoundTripThroughTheDecoderReader) {
  enum Kind { kFixed, kOne, kUe, kSe };
  // n is used by kFixed alone and s by kSe alone; the other three kinds keep their value in u.
  struct Element {
    Kind eKind;
    int32_t n;
    uint32_t u;
    int32_t s;
  };
  // Fixed seeds make a failure repeatable, and the messages name the seed and the element.
  for (uint32_t uiSeed = 1; uiSeed <= 20; ++uiSeed) {
    std::mt19937 rng(uiSeed);
    std::vector<Element> elems;
    for (int i = 0; i < 3000; ++i) {
      Element e{};
      switch (rng() % 6) {
        case 0:
          e.eKind = kFixed;
          e.n = 1 + static_cast<int32_t>(rng() % 32);
          // A full-width value is taken unmasked, since shifting a 32-bit 1 by 32 is undefined.
          // Narrower values are masked so that they read back equal.
          e.u = e.n == 32 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & ((1u << e.n) - 1u);
          break;
        case 1:
          e.eKind = kOne;
          e.u = rng() & 1;
          break;
        case 2:
          e.eKind = kUe;
          // The random shift spreads the magnitudes, so short and long codes both occur; unshifted
          // draws would nearly all be long.
          e.u = static_cast<uint32_t>(rng()) >> (rng() % 32);
          if (e.u == 0xFFFFFFFFu) e.u--;  // 2^32 - 1 has 32 leading zeros: beyond what a reader accepts
          break;
        case 3:
          e.eKind = kUe;
          e.u = rng() % 300;
          break;
        case 4:
          e.eKind = kSe;
          e.s = static_cast<int32_t>(rng() % 2001) - 1000;
          break;
        default:
          e.eKind = kSe;
          // Shifting by at least 1 keeps the magnitude at or below 2^31 - 1, so negating it cannot
          // overflow. -2^31, whose code has 32 leading zeros, is never drawn.
          e.s = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (1 + rng() % 31)) * ((rng() & 1) ? 1 : -1);
          break;
      }
      elems.push_back(e);
    }
    // No element takes more than 63 bits, the length of ue(2^32 - 2), so 8 bytes for each of the
    // 3000 elements are enough.
    Writer w(3000 * 8 + 64);
    for (const Element& e : elems) {
      if (e.eKind == kFixed) BsWriteBits(w.bs(), e.n, e.u);
      if (e.eKind == kOne) BsWriteOneBit(w.bs(), e.u);
      if (e.eKind == kUe) BsWriteUE(w.bs(), e.u);
      if (e.eKind == kSe) BsWriteSE(w.bs(), e.s);
    }
    // Taken before the trailing bits, because it is later compared with the reader's position just
    // ahead of the stop bit.
    const int32_t iBits = BsWriterBitsPos(w.bs());
    BsRbspTrailingBits(w.bs());
    const int32_t iBytes = static_cast<int32_t>(w.bs()->pBufCur - w.bs()->pBufStart);
    // The stop bit always opens or completes a byte: 16 data bits give 3 bytes, and so do 17.
    ASSERT_EQ(iBytes, iBits / 8 + 1);

    TagBitStringAux r;
    ASSERT_EQ(QuelDec::DecInitBits(&r, w.buf().data(), iBytes * 8), 0);
    for (size_t i = 0; i < elems.size(); ++i) {
      const Element& e = elems[i];
      uint32_t u = 0;
      int32_t s = 0;
      if (e.eKind == kFixed) {
        ASSERT_EQ(QuelDec::BsGetBits(&r, e.n, &u), 0);
        ASSERT_EQ(u, e.u) << "seed " << uiSeed << " element " << i;
      } else if (e.eKind == kOne) {
        ASSERT_EQ(QuelDec::BsGetOneBit(&r, &u), 0);
        ASSERT_EQ(u, e.u) << "seed " << uiSeed << " element " << i;
      } else if (e.eKind == kUe) {
        ASSERT_EQ(QuelDec::BsGetUe(&r, &u), 0);
        ASSERT_EQ(u, e.u) << "seed " << uiSeed << " element " << i;
      } else {
        ASSERT_EQ(QuelDec::BsGetSe(&r, &s), 0);
        ASSERT_EQ(s, e.s) << "seed " << uiSeed << " element " << i;
      }
    }
    // Equal values alone would not show that the reader consumed the right length; its position
    // must match the writer's too.
    EXPECT_EQ(QuelDec::BsGetBitsPos(&r), iBits);
    uint32_t uiStop = 0;
    ASSERT_EQ(QuelDec::BsGetOneBit(&r, &uiStop), 0);
    EXPECT_EQ(uiStop, 1u);
  }
}

// Long runs: thousands of bits that cross the 32-bit cache word at every offset.
TEST(BitWriter, LongRunsAcrossTheCacheWord) {
  for (int iOffset = 0; iOffset < 32; ++iOffset) {
    Writer w;
    // Shifts all later words by iOffset bits. For offset 0 this is a zero-width write, which must
    // add nothing.
    BsWriteBits(w.bs(), iOffset, 0);
    // The XOR makes the words differ, so a lost or repeated word is noticed on reading.
    for (int i = 0; i < 100; ++i) BsWriteBits(w.bs(), 32, 0xA5A5A5A5u ^ static_cast<uint32_t>(i));
    // 40001 to 40100 are 16-bit numbers, so each code has 31 bits. Successive codes start one
    // position earlier in the cache word, and 100 of them pass through all 32 positions.
    for (int i = 0; i < 100; ++i) BsWriteUE(w.bs(), 40000u + static_cast<uint32_t>(i));
    const int32_t iBits = BsWriterBitsPos(w.bs());
    BsRbspTrailingBits(w.bs());
    TagBitStringAux r;
    ASSERT_EQ(QuelDec::DecInitBits(&r, w.buf().data(), (iBits / 8 + 1) * 8), 0);
    uint32_t u = 0;
    if (iOffset) {
      ASSERT_EQ(QuelDec::BsGetBits(&r, iOffset, &u), 0);
      EXPECT_EQ(u, 0u);
    }
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(QuelDec::BsGetBits(&r, 32, &u), 0);
      ASSERT_EQ(u, 0xA5A5A5A5u ^ static_cast<uint32_t>(i)) << iOffset << " " << i;
    }
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(QuelDec::BsGetUe(&r, &u), 0);
      ASSERT_EQ(u, 40000u + static_cast<uint32_t>(i)) << iOffset << " " << i;
    }
  }
}

}  // namespace
