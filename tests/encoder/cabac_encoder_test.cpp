// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_encoder_test.cpp: the encoder's CABAC coder byte for byte against a model of the standard's encoding
// process (9.3.4.2 to 9.3.4.5), carries through runs of 0xFF, the room check, the stash undoing a macroblock
// with its carry, and motion-vector differences read back by the decoder's parser
#include "encoder/cabac_encoder.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "common/cabac_tables.h"
#include "decoder/dec_cabac.h"
#include "encoder/set_mb_syn_cabac.h"
#include "encoder/svc_encode_slice.h"

namespace {

using QuelCommon::g_kuiCabacRangeLps;
using QuelCommon::g_kuiStateTransTable;
using QuelCommon::SQuel_Cabac_Element;
using namespace QuelEnc;

// An encoder model written from 9.3.4.2 (InitEncoder, EncodeDecision, RenormE, PutBit,
// EncodeBypass, EncodeTerminate, EncodeFlush).
class CabacEncoderModel {
 public:
  CabacEncoderModel() { Init(); }
  void Init() {
    m_uiLow = 0;
    m_uiRange = 510;
    m_bFirstBit = true;
    m_iOutstanding = 0;
  }
  void Decision(SQuel_Cabac_Element* pCtx, uint32_t uiBin) {
    const uint32_t q = (m_uiRange >> 6) & 3;
    const uint32_t uiLps = g_kuiCabacRangeLps[pCtx->uiState][q];
    m_uiRange -= uiLps;
    if (uiBin != pCtx->uiMPS) {
      m_uiLow += m_uiRange;
      m_uiRange = uiLps;
      if (pCtx->uiState == 0) pCtx->uiMPS = 1 - pCtx->uiMPS;
      pCtx->uiState = g_kuiStateTransTable[pCtx->uiState][0];
    } else {
      pCtx->uiState = g_kuiStateTransTable[pCtx->uiState][1];
    }
    Renorm();
  }
  void Bypass(uint32_t uiBin) {
    m_uiLow <<= 1;
    if (uiBin) m_uiLow += m_uiRange;
    if (m_uiLow >= 1024) {
      PutBit(1);
      m_uiLow -= 1024;
    } else if (m_uiLow < 512) {
      PutBit(0);
    } else {
      m_uiLow -= 512;
      m_iOutstanding++;
    }
  }
  void Terminate(uint32_t uiBin) {
    m_uiRange -= 2;
    if (uiBin) {
      m_uiLow += m_uiRange;
      Flush();
    } else {
      Renorm();
    }
  }
  // Pads to a byte boundary with zero bits (alignment, or the bits after the stop bit).
  void AlignZero() {
    while (m_vBits.size() % 8) m_vBits.push_back(0);
  }
  void RawByte(uint8_t b) {
    for (int i = 7; i >= 0; i--) m_vBits.push_back((b >> i) & 1);
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out((m_vBits.size() + 7) / 8, 0);
    for (size_t i = 0; i < m_vBits.size(); i++)
      if (m_vBits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
  }
  size_t BitCount() const { return m_vBits.size(); }

 private:
  void Renorm() {
    while (m_uiRange < 256) {
      if (m_uiLow < 256) {
        PutBit(0);
      } else if (m_uiLow >= 512) {
        m_uiLow -= 512;
        PutBit(1);
      } else {
        m_uiLow -= 256;
        m_iOutstanding++;
      }
      m_uiRange <<= 1;
      m_uiLow <<= 1;
    }
  }
  void PutBit(uint32_t b) {
    if (m_bFirstBit)
      m_bFirstBit = false;
    else
      m_vBits.push_back(static_cast<uint8_t>(b));
    while (m_iOutstanding > 0) {
      m_vBits.push_back(static_cast<uint8_t>(1 - b));
      m_iOutstanding--;
    }
  }
  void Flush() {
    m_uiRange = 2;
    Renorm();
    PutBit((m_uiLow >> 9) & 1);
    m_vBits.push_back((m_uiLow >> 8) & 1);
    m_vBits.push_back(1);  // ((low >> 7) & 3) | 1: the second bit is always 1
  }
  uint32_t m_uiLow, m_uiRange;
  bool m_bFirstBit;
  int32_t m_iOutstanding;
  std::vector<uint8_t> m_vBits;
};

enum BinKind { kDecision, kBypass, kTerminate0 };
struct Bin {
  BinKind eKind;
  int32_t iCtx;
  uint32_t uiVal;
};

std::vector<Bin> RandomBins(uint32_t uiSeed, int iCount, int iSkewPercent, int iBypassPercent) {
  std::mt19937 rng(uiSeed);
  std::vector<Bin> v;
  for (int i = 0; i < iCount; i++) {
    Bin b;
    const int r = static_cast<int>(rng() % 100);
    b.eKind = r < iBypassPercent ? kBypass : (r < iBypassPercent + 3 ? kTerminate0 : kDecision);
    b.iCtx = static_cast<int32_t>(rng() % 8);
    b.uiVal = (static_cast<int32_t>(rng() % 100) < iSkewPercent) ? (b.iCtx & 1) : (rng() & 1);
    if (b.eKind == kTerminate0) b.uiVal = 0;
    v.push_back(b);
  }
  return v;
}

// The initial states of the eight contexts the random bins use.
void InitContexts(SQuel_Cabac_Element* pCtx) {
  for (int i = 0; i < 8; i++) pCtx[i] = QuelCommon::QuelCabacInitElement(i * 7 - 20, 40 + i * 9, 26);
}

std::vector<uint8_t> ModelBytes(const std::vector<Bin>& kBins) {
  CabacEncoderModel enc;
  SQuel_Cabac_Element ctx[8];
  InitContexts(ctx);
  for (const Bin& b : kBins) {
    if (b.eKind == kDecision)
      enc.Decision(&ctx[b.iCtx], b.uiVal);
    else if (b.eKind == kBypass)
      enc.Bypass(b.uiVal);
    else
      enc.Terminate(0);
  }
  enc.Terminate(1);
  enc.AlignZero();
  return enc.Bytes();
}

void CodeBins(TagCabacCtx* pCabac, const std::vector<Bin>& kBins, size_t uiFrom, size_t uiTo) {
  for (size_t i = uiFrom; i < uiTo; ++i) {
    const Bin& b = kBins[i];
    if (b.eKind == kDecision)
      QuelCabacEncodeDecision(pCabac, b.iCtx, b.uiVal);
    else if (b.eKind == kBypass)
      QuelCabacEncodeBypass(pCabac, b.uiVal);
    else
      QuelCabacEncodeTerminate(pCabac, 0);
  }
}

void StartCoder(TagCabacCtx* pCabac, uint8_t* pBuf, size_t uiSize) {
  QuelCabacEncodeInit(pCabac, pBuf, pBuf + uiSize);
  SQuel_Cabac_Element ctx[8];
  InitContexts(ctx);
  for (int i = 0; i < 8; i++) pCabac->uiCtxState[i] = static_cast<uint8_t>((ctx[i].uiState << 1) | ctx[i].uiMPS);
}

std::vector<uint8_t> CoderBytes(const std::vector<Bin>& kBins) {
  std::vector<uint8_t> buf(kBins.size() + 64);
  TagCabacCtx sCabac;
  StartCoder(&sCabac, buf.data(), buf.size());
  CodeBins(&sCabac, kBins, 0, kBins.size());
  QuelCabacEncodeFlush(&sCabac);
  EXPECT_FALSE(sCabac.bOverflow);
  return std::vector<uint8_t>(buf.data(), QuelCabacEncodeGetPtr(&sCabac));
}

struct ModelCase {
  const char* name;
  uint32_t uiSeed;
  int iCount;
  int iSkew;    // percent of decision bins that are their context's usual value
  int iBypass;  // percent of bypass bins
};
const ModelCase kModelCases[] = {
    {"one_bin", 1, 1, 50, 0},         {"short_even", 2, 20, 50, 20}, {"long_even", 3, 20000, 50, 25},
    {"long_skewed", 4, 20000, 98, 5}, {"all_mps", 5, 50000, 100, 0}, {"bypass_heavy", 6, 20000, 60, 80},
    {"mixed", 7, 3000, 85, 30},
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.name;
}

class CabacCoderModel : public ::testing::TestWithParam<ModelCase> {};

// Long runs of most probable symbols pile up deferred shifts (several 48-bit steps at once), bypass-heavy data
// makes carries; the bytes must be the model's.
TEST_P(CabacCoderModel, SameBytesAsTheStandardsEncodingProcess) {
  const ModelCase& c = GetParam();
  const std::vector<Bin> kBins = RandomBins(c.uiSeed, c.iCount, c.iSkew, c.iBypass);
  EXPECT_EQ(CoderBytes(kBins), ModelBytes(kBins));
}

INSTANTIATE_TEST_SUITE_P(Encoder, CabacCoderModel, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

// A carry out of the register after written bytes 0x12 0xFF 0xFF turns them into 0x13 0x00 0x00; after 0xFF 0xFF
// at the start of the slice data it stops there (the byte before is not the coder's).
TEST(CabacCoderCarry, RunOfFFBytesWrapsAndTheByteBeforeIsIncremented) {
  uint8_t buf[16];
  memset(buf, 0xAA, sizeof(buf));
  TagCabacCtx s;
  QuelCabacEncodeInit(&s, buf + 1, buf + sizeof(buf));
  buf[1] = 0x12;
  buf[2] = 0xFF;
  buf[3] = 0xFF;
  s.pBufCur = buf + 4;
  // 20 valid bits with the carry bit above them; 50 pending shifts need one 48-bit write.
  s.iLowBits = 20;
  s.uiLowReg = (uint64_t(1) << 20) | 0x5;
  s.iPendingShift = 50;
  QuelCabacEncodeApplyShift(&s);
  EXPECT_EQ(buf[1], 0x13);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0x00);
  EXPECT_EQ(s.pBufCur, buf + 10);
  // The six bytes written: bits 62..15 of 0x5 << 43 (20 + 43 = 63 bits), that is 0x5 << 28 in 48 bits.
  const uint8_t kSix[6] = {0x00, 0x00, 0x50, 0x00, 0x00, 0x00};
  EXPECT_EQ(memcmp(buf + 4, kSix, 6), 0);
  EXPECT_EQ(s.iLowBits, 15 + 7);
  EXPECT_EQ(buf[0], 0xAA);

  TagCabacCtx t;
  memset(buf, 0xAA, sizeof(buf));
  QuelCabacEncodeInit(&t, buf + 1, buf + sizeof(buf));
  buf[1] = buf[2] = 0xFF;
  t.pBufCur = buf + 3;
  t.iLowBits = 62;
  t.uiLowReg = uint64_t(1) << 62;
  t.iPendingShift = 2;  // one shift fills the register, the write resolves the carry
  QuelCabacEncodeApplyShift(&t);
  EXPECT_EQ(buf[0], 0xAA) << "a carry never reaches before the slice data";
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_EQ(buf[2], 0x00);
}

// Data that does not fit: the coder stops writing at the end of its buffer and says so.
TEST(CabacCoderRoom, NothingIsWrittenPastTheEndAndTheOverflowIsReported) {
  const std::vector<Bin> kBins = RandomBins(11, 4000, 50, 50);
  const size_t kFull = CoderBytes(kBins).size();
  ASSERT_GT(kFull, 400u);
  for (size_t uiSize : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(7), size_t(100), kFull - 1}) {
    std::vector<uint8_t> buf(uiSize + 64, 0xA5);
    TagCabacCtx s;
    StartCoder(&s, buf.data() + 32, uiSize);
    CodeBins(&s, kBins, 0, kBins.size());
    QuelCabacEncodeFlush(&s);
    EXPECT_TRUE(s.bOverflow) << uiSize;
    EXPECT_LE(QuelCabacEncodeGetPtr(&s), buf.data() + 32 + uiSize) << uiSize;
    for (size_t i = 0; i < 32; ++i) ASSERT_EQ(buf[i], 0xA5) << uiSize << " before, byte " << i;
    for (size_t i = 32 + uiSize; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << uiSize << " after, byte " << i;
  }
}

// A macroblock coded, undone by the stash and coded differently leaves exactly the bytes of coding the second
// form only, also when the undone part carried into bytes written before it.
TEST(CabacCoderStash, PopUndoesTheMacroblockAndItsCarry) {
  int iCarriesUndone = 0;
  // About one trial in 200 carries back: the trials go on until ten have.
  for (uint32_t uiSeed = 1; uiSeed <= 20000 && iCarriesUndone < 10; ++uiSeed) {
    const std::vector<Bin> kBefore = RandomBins(uiSeed, 200, 50, 70);
    const std::vector<Bin> kUndone = RandomBins(uiSeed + 1000, 60, 50, 90);
    const std::vector<Bin> kAfter = RandomBins(uiSeed + 2000, 100, 70, 30);
    std::vector<uint8_t> ref(2048), got(2048);
    TagCabacCtx r;
    StartCoder(&r, ref.data(), ref.size());
    CodeBins(&r, kBefore, 0, kBefore.size());
    CodeBins(&r, kAfter, 0, kAfter.size());
    QuelCabacEncodeFlush(&r);

    TagSlice* pSlice = new TagSlice();
    StartCoder(&pSlice->sCabacCtx, got.data(), got.size());
    CodeBins(&pSlice->sCabacCtx, kBefore, 0, kBefore.size());
    TagDynamicSlicingStack sDss;
    memset(&sDss, 0, sizeof(sDss));
    StashMBStatusCabac(&sDss, pSlice, 7);
    const std::vector<uint8_t> kWritten(got.data(), pSlice->sCabacCtx.pBufCur);
    CodeBins(&pSlice->sCabacCtx, kUndone, 0, kUndone.size());
    if (memcmp(kWritten.data(), got.data(), kWritten.size()) != 0) ++iCarriesUndone;
    EXPECT_EQ(StashPopMBStatusCabac(&sDss, pSlice), 7);
    CodeBins(&pSlice->sCabacCtx, kAfter, 0, kAfter.size());
    QuelCabacEncodeFlush(&pSlice->sCabacCtx);
    ASSERT_EQ(std::vector<uint8_t>(got.data(), pSlice->sCabacCtx.pBufCur), std::vector<uint8_t>(ref.data(), r.pBufCur))
        << "seed " << uiSeed;
    delete pSlice;
  }
  EXPECT_GT(iCarriesUndone, 0) << "no undone macroblock carried into earlier bytes: the case is not exercised";
}

// mvd components written with the neighbour sums of the three bin-0 contexts read back by the decoder's parser:
// values below 9 take the truncated unary prefix only, 9 and more nine ones and an order-3 Exp-Golomb suffix.
TEST(CabacMvd, DecoderReadsTheWrittenDifferences) {
  const int32_t kMvds[] = {0, 1, -1, 2, 8, -8, 9, -9, 10, 16, 17, 100, -2000, 8191, -8192};
  const int32_t kSums[] = {0, 2, 3, 32, 33, 200};
  std::vector<uint8_t> buf(4096);
  TagCabacCtx s;
  QuelCabacEncodeInit(&s, buf.data(), buf.data() + buf.size());
  QuelCabacContextInit(&s, P_SLICE, 0, 28);
  for (int32_t iSum : kSums)
    for (int32_t m : kMvds) QuelCabacMbMvdLx(&s, m, 40 + 7 * (iSum & 1), iSum);
  QuelCabacEncodeFlush(&s);
  ASSERT_FALSE(s.bOverflow);
  QuelDec::SQuel_Cabac_Element ctx[QuelDec::kiCabacCtxCount];
  QuelDec::QuelCabacContextInitArray(ctx, 0, 0, 28);
  QuelDec::SQuelCabacDecEngine eng;
  ASSERT_EQ(0, QuelDec::InitCabacDecEngine(&eng, buf.data(), s.pBufCur));
  for (int32_t iSum : kSums)
    for (int32_t m : kMvds) {
      const int32_t iInc = iSum < 3 ? 0 : (iSum > 32 ? 2 : 1);
      int32_t iGot = 12345;
      ASSERT_EQ(0, QuelDec::DecodeUEGMvCabac(&eng, &ctx[40 + 7 * (iSum & 1)], iInc, &iGot));
      EXPECT_EQ(iGot, m) << "sum " << iSum;
    }
  uint32_t uiEnd = 0;
  ASSERT_EQ(0, QuelDec::DecodeTerminateCabac(&eng, &uiEnd));
  EXPECT_EQ(uiEnd, 1u);
}

}  // namespace
