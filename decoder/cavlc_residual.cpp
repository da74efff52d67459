// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_residual.cpp: CAVLC residual block decoding (H.264 9.2) with dequantisation at placement
#include "decoder/cavlc_residual.h"

#include <string.h>

#include <mutex>

#include "decoder/dec_bit_reader.h"
#include "decoder/mb_cache.h"

// The block decoder is inlined into each of its entries (one call per run of blocks).
#define ZORVAN_CAVLC_INLINE __attribute__((always_inline)) inline

namespace QuelDec {

namespace {

// One code word and its symbol. BuildLookup turns the text into bits and aligns it in a 16-bit
// window, so a code may be 1 to 16 characters long, and the codes of one list must be prefix-free.
struct TagVlcCode {
  const char* kpCode;  // bit string, first bit first
  // In the coeff_token lists this packs TotalCoeff x 4 + TrailingOnes, so 23 means five
  // coefficients with three trailing ones. In the other lists it is the plain total_zeros or
  // run_before.
  uint8_t uiValue;
};

// Generated from the H.264 tables 9-5, 9-7, 9-8, 9-9(a) and 9-10: code word, value.
const TagVlcCode g_ksCoeffTokenCodes0[] = {
    {"1", 0},
    {"000101", 4},
    {"01", 5},
    {"00000111", 8},
    {"000100", 9},
    {"001", 10},
    {"000000111", 12},
    {"00000110", 13},
    {"0000101", 14},
    {"00011", 15},
    {"0000000111", 16},
    {"000000110", 17},
    {"00000101", 18},
    {"000011", 19},
    {"00000000111", 20},
    {"0000000110", 21},
    {"000000101", 22},
    {"0000100", 23},
    {"0000000001111", 24},
    {"00000000110", 25},
    {"0000000101", 26},
    {"00000100", 27},
    {"0000000001011", 28},
    {"0000000001110", 29},
    {"00000000101", 30},
    {"000000100", 31},
    {"0000000001000", 32},
    {"0000000001010", 33},
    {"0000000001101", 34},
    {"0000000100", 35},
    {"00000000001111", 36},
    {"00000000001110", 37},
    {"0000000001001", 38},
    {"00000000100", 39},
    {"00000000001011", 40},
    {"00000000001010", 41},
    {"00000000001101", 42},
    {"0000000001100", 43},
    {"000000000001111", 44},
    {"000000000001110", 45},
    {"00000000001001", 46},
    {"00000000001100", 47},
    {"000000000001011", 48},
    {"000000000001010", 49},
    {"000000000001101", 50},
    {"00000000001000", 51},
    {"0000000000001111", 52},
    {"000000000000001", 53},
    {"000000000001001", 54},
    {"000000000001100", 55},
    {"0000000000001011", 56},
    {"0000000000001110", 57},
    {"0000000000001101", 58},
    {"000000000001000", 59},
    {"0000000000000111", 60},
    {"0000000000001010", 61},
    {"0000000000001001", 62},
    {"0000000000001100", 63},
    {"0000000000000100", 64},
    {"0000000000000110", 65},
    {"0000000000000101", 66},
    {"0000000000001000", 67},
};
// Chosen for nC 2 and 3 through g_kuiNcClassMap.
const TagVlcCode g_ksCoeffTokenCodes1[] = {
    {"11", 0},
    {"001011", 4},
    {"10", 5},
    {"000111", 8},
    {"00111", 9},
    {"011", 10},
    {"0000111", 12},
    {"001010", 13},
    {"001001", 14},
    {"0101", 15},
    {"00000111", 16},
    {"000110", 17},
    {"000101", 18},
    {"0100", 19},
    {"00000100", 20},
    {"0000110", 21},
    {"0000101", 22},
    {"00110", 23},
    {"000000111", 24},
    {"00000110", 25},
    {"00000101", 26},
    {"001000", 27},
    {"00000001111", 28},
    {"000000110", 29},
    {"000000101", 30},
    {"000100", 31},
    {"00000001011", 32},
    {"00000001110", 33},
    {"00000001101", 34},
    {"0000100", 35},
    {"000000001111", 36},
    {"00000001010", 37},
    {"00000001001", 38},
    {"000000100", 39},
    {"000000001011", 40},
    {"000000001110", 41},
    {"000000001101", 42},
    {"00000001100", 43},
    {"000000001000", 44},
    {"000000001010", 45},
    {"000000001001", 46},
    {"00000001000", 47},
    {"0000000001111", 48},
    {"0000000001110", 49},
    {"0000000001101", 50},
    {"000000001100", 51},
    {"0000000001011", 52},
    {"0000000001010", 53},
    {"0000000001001", 54},
    {"0000000001100", 55},
    {"0000000000111", 56},
    {"00000000001011", 57},
    {"0000000000110", 58},
    {"0000000001000", 59},
    {"00000000001001", 60},
    {"00000000001000", 61},
    {"00000000001010", 62},
    {"0000000000001", 63},
    {"00000000000111", 64},
    {"00000000000110", 65},
    {"00000000000101", 66},
    {"00000000000100", 67},
};
// Chosen for nC 4 to 7. Its long codes start with eight different first bytes, so it takes the
// most level-2 tables of the lists here.
const TagVlcCode g_ksCoeffTokenCodes2[] = {
    {"1111", 0},
    {"001111", 4},
    {"1110", 5},
    {"001011", 8},
    {"01111", 9},
    {"1101", 10},
    {"001000", 12},
    {"01100", 13},
    {"01110", 14},
    {"1100", 15},
    {"0001111", 16},
    {"01010", 17},
    {"01011", 18},
    {"1011", 19},
    {"0001011", 20},
    {"01000", 21},
    {"01001", 22},
    {"1010", 23},
    {"0001001", 24},
    {"001110", 25},
    {"001101", 26},
    {"1001", 27},
    {"0001000", 28},
    {"001010", 29},
    {"001001", 30},
    {"1000", 31},
    {"00001111", 32},
    {"0001110", 33},
    {"0001101", 34},
    {"01101", 35},
    {"00001011", 36},
    {"00001110", 37},
    {"0001010", 38},
    {"001100", 39},
    {"000001111", 40},
    {"00001010", 41},
    {"00001101", 42},
    {"0001100", 43},
    {"000001011", 44},
    {"000001110", 45},
    {"00001001", 46},
    {"00001100", 47},
    {"000001000", 48},
    {"000001010", 49},
    {"000001101", 50},
    {"00001000", 51},
    {"0000001101", 52},
    {"000000111", 53},
    {"000001001", 54},
    {"000001100", 55},
    {"0000001001", 56},
    {"0000001100", 57},
    {"0000001011", 58},
    {"0000001010", 59},
    {"0000000101", 60},
    {"0000001000", 61},
    {"0000000111", 62},
    {"0000000110", 63},
    {"0000000001", 64},
    {"0000000100", 65},
    {"0000000011", 66},
    {"0000000010", 67},
};
// Chosen for nC 8 and up, where each code has 6 bits: (TotalCoeff - 1) x 4 + TrailingOnes, so
// 000100 is two coefficients without trailing ones. The empty block takes 000011, which would
// otherwise be one coefficient with three trailing ones. The patterns 000010 and 000111 are
// absent, and ReadVlc reports them as invalid.
const TagVlcCode g_ksCoeffTokenCodes3[] = {
    {"000011", 0},
    {"000000", 4},
    {"000001", 5},
    {"000100", 8},
    {"000101", 9},
    {"000110", 10},
    {"001000", 12},
    {"001001", 13},
    {"001010", 14},
    {"001011", 15},
    {"001100", 16},
    {"001101", 17},
    {"001110", 18},
    {"001111", 19},
    {"010000", 20},
    {"010001", 21},
    {"010010", 22},
    {"010011", 23},
    {"010100", 24},
    {"010101", 25},
    {"010110", 26},
    {"010111", 27},
    {"011000", 28},
    {"011001", 29},
    {"011010", 30},
    {"011011", 31},
    {"011100", 32},
    {"011101", 33},
    {"011110", 34},
    {"011111", 35},
    {"100000", 36},
    {"100001", 37},
    {"100010", 38},
    {"100011", 39},
    {"100100", 40},
    {"100101", 41},
    {"100110", 42},
    {"100111", 43},
    {"101000", 44},
    {"101001", 45},
    {"101010", 46},
    {"101011", 47},
    {"101100", 48},
    {"101101", 49},
    {"101110", 50},
    {"101111", 51},
    {"110000", 52},
    {"110001", 53},
    {"110010", 54},
    {"110011", 55},
    {"110100", 56},
    {"110101", 57},
    {"110110", 58},
    {"110111", 59},
    {"111000", 60},
    {"111001", 61},
    {"111010", 62},
    {"111011", 63},
    {"111100", 64},
    {"111101", 65},
    {"111110", 66},
    {"111111", 67},
};
// The coeff_token list of chroma DC blocks, which hold at most four coefficients: the largest
// value, 19, is four coefficients with three trailing ones. No neighbour counts are needed to
// select it.
const TagVlcCode g_ksCoeffTokenCodes4[] = {
    {"01", 0},
    {"000111", 4},
    {"1", 5},
    {"000100", 8},
    {"000110", 9},
    {"001", 10},
    {"000011", 12},
    {"0000011", 13},
    {"0000010", 14},
    {"000101", 15},
    {"000010", 16},
    {"00000011", 17},
    {"00000010", 18},
    {"0000000", 19},
};
// total_zeros lists for blocks of up to 16 coefficients; the number in the name is TotalCoeff.
// List n has 17 - n entries, because n coefficients leave room for at most 16 - n zeros.
const TagVlcCode g_ksTotalZerosCodes1[] = {
    {"1", 0},
    {"011", 1},
    {"010", 2},
    {"0011", 3},
    {"0010", 4},
    {"00011", 5},
    {"00010", 6},
    {"000011", 7},
    {"000010", 8},
    {"0000011", 9},
    {"0000010", 10},
    {"00000011", 11},
    {"00000010", 12},
    {"000000011", 13},
    {"000000010", 14},
    {"000000001", 15},
};
const TagVlcCode g_ksTotalZerosCodes2[] = {
    {"111", 0},
    {"110", 1},
    {"101", 2},
    {"100", 3},
    {"011", 4},
    {"0101", 5},
    {"0100", 6},
    {"0011", 7},
    {"0010", 8},
    {"00011", 9},
    {"00010", 10},
    {"000011", 11},
    {"000010", 12},
    {"000001", 13},
    {"000000", 14},
};
const TagVlcCode g_ksTotalZerosCodes3[] = {
    {"0101", 0},
    {"111", 1},
    {"110", 2},
    {"101", 3},
    {"0100", 4},
    {"0011", 5},
    {"100", 6},
    {"011", 7},
    {"0010", 8},
    {"00011", 9},
    {"00010", 10},
    {"000001", 11},
    {"00001", 12},
    {"000000", 13},
};
const TagVlcCode g_ksTotalZerosCodes4[] = {
    {"00011", 0},
    {"111", 1},
    {"0101", 2},
    {"0100", 3},
    {"110", 4},
    {"101", 5},
    {"100", 6},
    {"0011", 7},
    {"011", 8},
    {"0010", 9},
    {"00010", 10},
    {"00001", 11},
    {"00000", 12},
};
const TagVlcCode g_ksTotalZerosCodes5[] = {
    {"0101", 0},
    {"0100", 1},
    {"0011", 2},
    {"111", 3},
    {"110", 4},
    {"101", 5},
    {"100", 6},
    {"011", 7},
    {"0010", 8},
    {"00001", 9},
    {"0001", 10},
    {"00000", 11},
};
const TagVlcCode g_ksTotalZerosCodes6[] = {
    {"000001", 0},
    {"00001", 1},
    {"111", 2},
    {"110", 3},
    {"101", 4},
    {"100", 5},
    {"011", 6},
    {"010", 7},
    {"0001", 8},
    {"001", 9},
    {"000000", 10},
};
const TagVlcCode g_ksTotalZerosCodes7[] = {
    {"000001", 0},
    {"00001", 1},
    {"101", 2},
    {"100", 3},
    {"011", 4},
    {"11", 5},
    {"010", 6},
    {"0001", 7},
    {"001", 8},
    {"000000", 9},
};
const TagVlcCode g_ksTotalZerosCodes8[] = {
    {"000001", 0},
    {"0001", 1},
    {"00001", 2},
    {"011", 3},
    {"11", 4},
    {"10", 5},
    {"010", 6},
    {"001", 7},
    {"000000", 8},
};
const TagVlcCode g_ksTotalZerosCodes9[] = {
    {"000001", 0},
    {"000000", 1},
    {"0001", 2},
    {"11", 3},
    {"10", 4},
    {"001", 5},
    {"01", 6},
    {"00001", 7},
};
const TagVlcCode g_ksTotalZerosCodes10[] = {
    {"00001", 0},
    {"00000", 1},
    {"001", 2},
    {"11", 3},
    {"10", 4},
    {"01", 5},
    {"0001", 6},
};
const TagVlcCode g_ksTotalZerosCodes11[] = {
    {"0000", 0},
    {"0001", 1},
    {"001", 2},
    {"010", 3},
    {"1", 4},
    {"011", 5},
};
const TagVlcCode g_ksTotalZerosCodes12[] = {
    {"0000", 0},
    {"0001", 1},
    {"01", 2},
    {"1", 3},
    {"001", 4},
};
const TagVlcCode g_ksTotalZerosCodes13[] = {
    {"000", 0},
    {"001", 1},
    {"1", 2},
    {"01", 3},
};
const TagVlcCode g_ksTotalZerosCodes14[] = {
    {"00", 0},
    {"01", 1},
    {"1", 2},
};
const TagVlcCode g_ksTotalZerosCodes15[] = {
    {"0", 0},
    {"1", 1},
};
// total_zeros for chroma DC, again numbered by TotalCoeff. With four positions in the block, list
// n has 5 - n entries.
const TagVlcCode g_ksTotalZerosChromaDcCodes1[] = {
    {"1", 0},
    {"01", 1},
    {"001", 2},
    {"000", 3},
};
const TagVlcCode g_ksTotalZerosChromaDcCodes2[] = {
    {"1", 0},
    {"01", 1},
    {"00", 2},
};
const TagVlcCode g_ksTotalZerosChromaDcCodes3[] = {
    {"1", 0},
    {"0", 1},
};
// run_before lists, numbered by the zeros still to be placed. Lists 1 to 6 cannot yield a run
// longer than their number.
const TagVlcCode g_ksRunBeforeCodes1[] = {
    {"1", 0},
    {"0", 1},
};
const TagVlcCode g_ksRunBeforeCodes2[] = {
    {"1", 0},
    {"01", 1},
    {"00", 2},
};
const TagVlcCode g_ksRunBeforeCodes3[] = {
    {"11", 0},
    {"10", 1},
    {"01", 2},
    {"00", 3},
};
const TagVlcCode g_ksRunBeforeCodes4[] = {
    {"11", 0},
    {"10", 1},
    {"01", 2},
    {"001", 3},
    {"000", 4},
};
const TagVlcCode g_ksRunBeforeCodes5[] = {
    {"11", 0},
    {"10", 1},
    {"011", 2},
    {"010", 3},
    {"001", 4},
    {"000", 5},
};
const TagVlcCode g_ksRunBeforeCodes6[] = {
    {"11", 0},
    {"000", 1},
    {"001", 2},
    {"011", 3},
    {"010", 4},
    {"101", 5},
    {"100", 6},
};
// Serves seven or more zeros left, so it can return a run larger than what remains; the decoder
// checks for that after reading. Runs end at 14, the most zeros possible once a block has two
// coefficients.
const TagVlcCode g_ksRunBeforeCodes7[] = {
    {"111", 0},
    {"110", 1},
    {"101", 2},
    {"100", 3},
    {"011", 4},
    {"010", 5},
    {"001", 6},
    {"0001", 7},
    {"00001", 8},
    {"000001", 9},
    {"0000001", 10},
    {"00000001", 11},
    {"000000001", 12},
    {"0000000001", 13},
    {"00000000001", 14},
};


// Maps nC 0..16 to a coeff_token list: 0-1, 2-3, 4-7 and 8 or more. The index must be clamped to
// 16 first.
const uint8_t g_kuiNcClassMap[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// Level-2 pool of the lookups: every first byte that starts a code longer than 8 bits gets one
// 256-entry table indexed by the next 8 bits; slot 0 is all invalid (a level-1 entry of length 0
// and value 0 is a code that does not exist).
enum { kiLevel2Pool = 64 };

// Backing memory for the lookups and for the table of pointers into them. The pointers in sTable
// refer to the arrays of this same object, so a copied storage would still point at the old one.
struct TagVlcStorage {
  // One slot per code list: four coeff_token, one chroma DC coeff_token, fifteen total_zeros,
  // three chroma DC total_zeros and seven run_before. A new list needs its own slot in this sum.
  TagVlcEntry sLevel1[4 + 1 + 15 + 3 + 7][256];
  TagVlcEntry sLevel2[kiLevel2Pool][256];
  // Next free level-2 table, shared by all lists. The present lists bring it to 20, counting the
  // reserved slot 0. It must stay within kiLevel2Pool, and a table number must also fit the 8-bit
  // uiValue of a level-1 entry.
  int32_t iLevel2Used;
  TagVlcTable sTable;
};

// Builds the two-level lookup of one prefix-free code list into the next level-1 slot.
void BuildLookup(TagVlcStorage* pSt, int32_t iSlot, const TagVlcCode* kpCodes, int32_t iCount, TagVlcLookup* pOut) {
  // Clearing the slot makes each first byte point to level-2 table 0, so bytes that no code claims
  // decode as invalid.
  TagVlcEntry* pL1 = pSt->sLevel1[iSlot];
  memset(pL1, 0, sizeof(pSt->sLevel1[iSlot]));
  int32_t iSub[256];
  // Level-2 table already assigned to each first byte of this list, or -1. Codes with the same
  // first byte must land in the same table.
  for (int32_t i = 0; i < 256; i++) iSub[i] = -1;
  for (int32_t i = 0; i < iCount; i++) {
    const char* kpCode = kpCodes[i].kpCode;
    const int32_t iLen = static_cast<int32_t>(strlen(kpCode));
    uint32_t uiBits = 0;
    for (int32_t k = 0; k < iLen; k++) uiBits = (uiBits << 1) | static_cast<uint32_t>(kpCode[k] == '1');
    // Example: 000101 has 6 bits and the value 5, so uiPeek is 5 << 10 = 0x1400 and iFill is 1024,
    // the number of 16-bit windows that begin with this code.
    const uint32_t uiPeek = uiBits << (16 - iLen);  // code aligned at the top of a 16-bit window
    const int32_t iFill = 1 << (16 - iLen);
    if (iLen <= 8) {
      // A short code fills each level-1 entry whose index starts with it. For 000101 that is 0x14
      // to 0x17, so the two bits after the code do not affect the lookup.
      for (int32_t k = 0; k < (iFill >> 8); k++) {
        pL1[(uiPeek >> 8) + k].uiValue = kpCodes[i].uiValue;
        pL1[(uiPeek >> 8) + k].uiLen = static_cast<uint8_t>(iLen);
      }
    } else {
      const int32_t iFirst = static_cast<int32_t>(uiPeek >> 8);
      // The first long code with this first byte claims a table and links it from level 1. Length
      // 0 marks the entry as a link, and uiValue then holds the table number. Because the list is
      // prefix-free, no short code can own the same entry.
      if (iSub[iFirst] < 0) {
        iSub[iFirst] = pSt->iLevel2Used++;
        memset(pSt->sLevel2[iSub[iFirst]], 0, sizeof(pSt->sLevel2[0]));
        pL1[iFirst].uiValue = static_cast<uint8_t>(iSub[iFirst]);
        pL1[iFirst].uiLen = 0;
      }
      TagVlcEntry* pL2 = pSt->sLevel2[iSub[iFirst]];
      // Example: 000000111 gives uiPeek 0x0380, so first byte 3 and entries 0x80 to 0xff of its
      // table. The stored length is the full 9 bits, since ReadVlc skips the whole code in one
      // step.
      for (int32_t k = 0; k < iFill; k++) {
        pL2[(uiPeek & 0xff) + k].uiValue = kpCodes[i].uiValue;
        pL2[(uiPeek & 0xff) + k].uiLen = static_cast<uint8_t>(iLen);
      }
    }
  }
  pOut->pLevel1 = pL1;
  // Each lookup gets the base of the whole pool, because table numbers count from the pool's start
  // and not from the list's first table.
  pOut->pLevel2 = pSt->sLevel2[0];
}

// Element count of a real array; applied to a pointer it would give a wrong number.
#define ZORVAN_COUNT(a) static_cast<int32_t>(sizeof(a) / sizeof((a)[0]))

// Fills the static storage in a fixed order of slots and returns it. It rewrites shared memory
// without a lock of its own, so it has to be reached through QuelGetCavlcTables, whose static
// initialiser runs it once.
TagVlcStorage* BuildCavlcTables() {
  static TagVlcStorage s_sStorage;
  TagVlcStorage* pSt = &s_sStorage;
  memset(pSt->sLevel2[0], 0, sizeof(pSt->sLevel2[0]));  // slot 0: every code invalid
  // Table 0 is reserved as the invalid one, so allocation starts at 1.
  pSt->iLevel2Used = 1;
  TagVlcTable* pT = &pSt->sTable;
  int32_t iSlot = 0;
  const TagVlcCode* kpCt[4] = {g_ksCoeffTokenCodes0, g_ksCoeffTokenCodes1, g_ksCoeffTokenCodes2,
                               g_ksCoeffTokenCodes3};
  const int32_t kiCt[4] = {ZORVAN_COUNT(g_ksCoeffTokenCodes0), ZORVAN_COUNT(g_ksCoeffTokenCodes1),
                           ZORVAN_COUNT(g_ksCoeffTokenCodes2), ZORVAN_COUNT(g_ksCoeffTokenCodes3)};
  for (int32_t i = 0; i < 4; i++) BuildLookup(pSt, iSlot++, kpCt[i], kiCt[i], &pT->sCoeffToken[i]);
  BuildLookup(pSt, iSlot++, g_ksCoeffTokenCodes4, ZORVAN_COUNT(g_ksCoeffTokenCodes4), &pT->sCoeffTokenChromaDc);
  // Indexed directly by TotalCoeff. Entry 0 is empty because an empty block returns before
  // total_zeros is read.
  const TagVlcCode* kpTz[16] = {nullptr,
                                g_ksTotalZerosCodes1,  g_ksTotalZerosCodes2,  g_ksTotalZerosCodes3,
                                g_ksTotalZerosCodes4,  g_ksTotalZerosCodes5,  g_ksTotalZerosCodes6,
                                g_ksTotalZerosCodes7,  g_ksTotalZerosCodes8,  g_ksTotalZerosCodes9,
                                g_ksTotalZerosCodes10, g_ksTotalZerosCodes11, g_ksTotalZerosCodes12,
                                g_ksTotalZerosCodes13, g_ksTotalZerosCodes14, g_ksTotalZerosCodes15};
  const int32_t kiTz[16] = {0,
                            ZORVAN_COUNT(g_ksTotalZerosCodes1),  ZORVAN_COUNT(g_ksTotalZerosCodes2),
                            ZORVAN_COUNT(g_ksTotalZerosCodes3),  ZORVAN_COUNT(g_ksTotalZerosCodes4),
                            ZORVAN_COUNT(g_ksTotalZerosCodes5),  ZORVAN_COUNT(g_ksTotalZerosCodes6),
                            ZORVAN_COUNT(g_ksTotalZerosCodes7),  ZORVAN_COUNT(g_ksTotalZerosCodes8),
                            ZORVAN_COUNT(g_ksTotalZerosCodes9),  ZORVAN_COUNT(g_ksTotalZerosCodes10),
                            ZORVAN_COUNT(g_ksTotalZerosCodes11), ZORVAN_COUNT(g_ksTotalZerosCodes12),
                            ZORVAN_COUNT(g_ksTotalZerosCodes13), ZORVAN_COUNT(g_ksTotalZerosCodes14),
                            ZORVAN_COUNT(g_ksTotalZerosCodes15)};
  pT->sTotalZeros[0] = TagVlcLookup{nullptr, nullptr};
  for (int32_t i = 1; i < 16; i++) BuildLookup(pSt, iSlot++, kpTz[i], kiTz[i], &pT->sTotalZeros[i]);
  const TagVlcCode* kpTzc[4] = {nullptr, g_ksTotalZerosChromaDcCodes1, g_ksTotalZerosChromaDcCodes2,
                                g_ksTotalZerosChromaDcCodes3};
  const int32_t kiTzc[4] = {0, ZORVAN_COUNT(g_ksTotalZerosChromaDcCodes1), ZORVAN_COUNT(g_ksTotalZerosChromaDcCodes2),
                            ZORVAN_COUNT(g_ksTotalZerosChromaDcCodes3)};
  pT->sTotalZerosChromaDc[0] = TagVlcLookup{nullptr, nullptr};
  for (int32_t i = 1; i < 4; i++) BuildLookup(pSt, iSlot++, kpTzc[i], kiTzc[i], &pT->sTotalZerosChromaDc[i]);
  const TagVlcCode* kpRb[8] = {nullptr,           g_ksRunBeforeCodes1, g_ksRunBeforeCodes2, g_ksRunBeforeCodes3,
                               g_ksRunBeforeCodes4, g_ksRunBeforeCodes5, g_ksRunBeforeCodes6, g_ksRunBeforeCodes7};
  const int32_t kiRb[8] = {0,
                           ZORVAN_COUNT(g_ksRunBeforeCodes1), ZORVAN_COUNT(g_ksRunBeforeCodes2),
                           ZORVAN_COUNT(g_ksRunBeforeCodes3), ZORVAN_COUNT(g_ksRunBeforeCodes4),
                           ZORVAN_COUNT(g_ksRunBeforeCodes5), ZORVAN_COUNT(g_ksRunBeforeCodes6),
                           ZORVAN_COUNT(g_ksRunBeforeCodes7)};
  // With no zeros left the decoder skips run_before, so this entry is not looked up.
  pT->sRunBefore[0] = TagVlcLookup{nullptr, nullptr};
  for (int32_t i = 1; i < 8; i++) BuildLookup(pSt, iSlot++, kpRb[i], kiRb[i], &pT->sRunBefore[i]);
  return pSt;
}

// 64 bits from byte iByte, first bit most significant, zeros past the end of the data.
inline uint64_t LoadBe64(const TagCavlcBits* kpB, int32_t iByte) {
  // The direct load needs eight whole bytes inside the buffer. memcpy copes with unaligned
  // positions, and the byte swap puts the first stream byte on top on a little-endian machine.
  if (iByte >= 0 && iByte + 8 <= kpB->iBufLen) {
    uint64_t w;
    memcpy(&w, kpB->pBuf + iByte, 8);
    return __builtin_bswap64(w);
  }
  // Near the end the word is assembled byte by byte, with zeros for bytes outside the data.
  // Reading ahead therefore never touches memory past the buffer; whether real bits were used up
  // is checked later against iBits.
  uint64_t v = 0;
  for (int32_t i = 0; i < 8; i++) {
    const int32_t k = iByte + i;
    v = (v << 8) | ((k >= 0 && k < kpB->iBufLen) ? kpB->pBuf[k] : 0u);
  }
  return v;
}

// Reloads the window at iPos: 57 to 64 valid bits.
inline void Refill(TagCavlcBits* pB) {
  // Loads from the byte holding iPos and shifts out the bits already consumed. At position 13 it
  // loads from byte 1, shifts by 5 and leaves 59 valid bits.
  pB->uiWin = LoadBe64(pB, pB->iPos >> 3) << (pB->iPos & 7);
  pB->iValid = 64 - (pB->iPos & 7);
}

// A refill gives at least 57 bits, so after this call up to 32 bits can be peeked and skipped
// without another check.
inline void Ensure32(TagCavlcBits* pB) {
  if (pB->iValid < 32) Refill(pB);
}

// The next 32 bits (after Ensure32).
inline uint32_t Peek32(const TagCavlcBits* kpB) {
  return static_cast<uint32_t>(kpB->uiWin >> 32);
}

// Consumes n bits (0..32, no more than the valid ones).
inline void Skip(TagCavlcBits* pB, int32_t n) {
  // The window, its valid count and the absolute position must move together, since Refill
  // rebuilds the window from iPos alone.
  pB->uiWin <<= n;
  pB->iValid -= n;
  pB->iPos += n;
}

// n must not be 0: the shift by 32 - n would then be as wide as the type, which is undefined.
// Callers test for an empty field first. The largest request is 25 bits, the suffix of
// level_prefix 28.
inline uint32_t ReadBits(TagCavlcBits* pB, int32_t n) {  // n 1..25
  Ensure32(pB);
  const uint32_t v = Peek32(pB) >> (32 - n);
  Skip(pB, n);
  return v;
}

// One VLC symbol; -1 for a code that is not in the table.
inline int32_t ReadVlc(TagCavlcBits* pB, const TagVlcLookup& kLookup) {
  Ensure32(pB);
  // Sixteen bits cover the longest code, so a single peek serves both levels.
  const uint32_t uiPeek = static_cast<uint32_t>(pB->uiWin >> 48);
  TagVlcEntry sE = kLookup.pLevel1[uiPeek >> 8];
  // Length 0 means level 1 holds no finished symbol and uiValue names a level-2 table. For an
  // unused first byte this is table 0, whose entries also have length 0, so it ends in -1 without
  // a separate test.
  if (sE.uiLen == 0) {
    sE = kLookup.pLevel2[sE.uiValue * 256 + (uiPeek & 0xff)];
    if (sE.uiLen == 0) return -1;
  }
  Skip(pB, sE.uiLen);
  return sE.uiValue;
}

// Saturates instead of wrapping. The 64-bit argument lets callers pass products of a level and a
// scaling factor before they are narrowed.
inline int16_t ClipInt16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Chroma DC blocks differ in several ways: they have their own coeff_token and total_zeros tables,
// they leave the count cache alone, and their coefficients go to the first position of four
// blocks.
inline bool IsChromaDcKind(int32_t iKind) {
  return iKind == ResCbDcIntra || iKind == ResCrDcIntra || iKind == ResCbDcInter || iKind == ResCrDcInter;
}

// Decodes coeff_token .. run_before of one block. On success iLevel[0..n) and iCoeffPos[0..n)
// hold the levels and their positions (0-based, counting zeros) in decoding order (the highest
// frequency first) and the window has moved past the block.
ZORVAN_CAVLC_INLINE int32_t DecodeCavlcCoefficients(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pBits,
                                                    int32_t iIndex, int32_t iMaxNumCoeff, int32_t iResProperty,
                                                    int32_t* pLevel, int32_t* pCoeffPos, int32_t* pTotalCoeff) {
  // A local copy of the window stays in registers (the byte stores below could alias it).
  TagCavlcBits sBits = *pBits;
  // The caller's window is written back only when the block succeeds, so after an error *pBits
  // still stands at the start of the block. The count cache may have been changed by then.
  TagCavlcBits* const pC = &sBits;
  const bool bChromaDc = IsChromaDcKind(iResProperty);
  int32_t iToken;
  if (bChromaDc) {
    iToken = ReadVlc(pC, kpVlc->sCoeffTokenChromaDc);
  } else {
    // The cache is laid out eight entries per row, so -1 is the block to the left and -8 the one
    // above. With both available nC is their rounded mean: 3 and 6 give (3 + 6 + 1) >> 1 = 5,
    // which selects list 2. With one available its count is used as it is, and with none nC is 0.
    const int32_t iCachePos = g_kuiCache48CountScan4Idx[iIndex];
    const int32_t iLeft = pNzcCache[iCachePos - 1];
    const int32_t iTop = pNzcCache[iCachePos - 8];
    int32_t iNc;
    if (iLeft != kiNzcUnavailable && iTop != kiNzcUnavailable)
      iNc = (iLeft + iTop + 1) >> 1;
    else if (iLeft != kiNzcUnavailable)
      iNc = iLeft;
    else if (iTop != kiNzcUnavailable)
      iNc = iTop;
    else
      iNc = 0;
    // Keeps the index inside the 17 entries of g_kuiNcClassMap whatever the cache holds.
    if (iNc > 16) iNc = 16;
    iToken = ReadVlc(pC, kpVlc->sCoeffToken[g_kuiNcClassMap[iNc]]);
  }
  if (iToken < 0) return ERR_CAVLC_COEFF_TOKEN;
  // Undoes the packing of the coeff_token lists: 23 gives TotalCoeff 5 and TrailingOnes 3.
  const int32_t iTotalCoeff = iToken >> 2;
  const int32_t iTrailingOnes = iToken & 3;
  if (iTrailingOnes > 3 || iTotalCoeff > 16 || iTrailingOnes > iTotalCoeff) return ERR_CAVLC_COEFF_TOKEN;
  // Stores the count where the following blocks will read it as their left or top neighbour, and
  // does so for empty blocks too, since 0 is a valid count. Both kinds of DC block are left out
  // because their coefficients do not count towards the 4x4 block at this index.
  if (!bChromaDc && iResProperty != ResI16LumaDc)
    pNzcCache[g_kuiCache48CountScan4Idx[iIndex]] = static_cast<uint8_t>(iTotalCoeff);
  *pTotalCoeff = iTotalCoeff;
  // An empty block consists of its coeff_token alone, whose bits still have to be committed to the
  // caller's window.
  if (iTotalCoeff == 0) {
    *pBits = sBits;
    return 0;
  }
  // The token lists go up to 16 coefficients whatever the block size, so a block limited to 15 can
  // receive a count that does not fit.
  if (iTotalCoeff > iMaxNumCoeff) return ERR_CAVLC_TOTAL_ZEROS;

  // Levels (9.2.2), in decoding order: highest frequency first; the trailing ones' signs first.
  int32_t iLevelVal[16];
  int32_t i = 0;
  if (iTrailingOnes) {
    // The sign bits are read in one go with the first coefficient's sign on top. A set bit gives
    // -1 and a clear one +1.
    const uint32_t uiSigns = ReadBits(pC, iTrailingOnes);
    for (; i < iTrailingOnes; i++)
      iLevelVal[i] = 1 - 2 * static_cast<int32_t>((uiSigns >> (iTrailingOnes - 1 - i)) & 1);
  }
  // Blocks with more than ten coefficients and fewer than three trailing ones start with a one-bit
  // suffix, as larger levels are expected there.
  int32_t iSuffixLength = (iTotalCoeff > 10 && iTrailingOnes < 3) ? 1 : 0;
  for (; i < iTotalCoeff; i++) {
    Ensure32(pC);
    const uint32_t uiWin = Peek32(pC);
    // The count of leading zeros is undefined for 0, and 32 zero bits exceed any prefix accepted
    // below. Zeros supplied past the end of the data also end up here.
    if (uiWin == 0) return ERR_CAVLC_LEVEL_PREFIX;
    const int32_t iPrefix = __builtin_clz(uiWin);
    int32_t iLevelCode;
    // The common case, decoded from the window already loaded. Prefix 14 belongs here only when a
    // suffix length is set; with length 0 it is an escape with four suffix bits. The suffix is
    // extracted with two shifts so that length 0 yields 0 without a shift by 64.
    if (iPrefix < 14 || (iPrefix == 14 && iSuffixLength > 0)) {
      // level_prefix, its stop bit and suffixLength bits: at most 21 bits of the window.
      const uint32_t uiSuffix = static_cast<uint32_t>(((pC->uiWin << (iPrefix + 1)) >> 1) >> (63 - iSuffixLength));
      iLevelCode = (iPrefix << iSuffixLength) + static_cast<int32_t>(uiSuffix);
      Skip(pC, iPrefix + 1 + iSuffixLength);
    } else {
      // 8-bit coefficients never need a prefix beyond 16 + 13 (the escape adds prefix - 3 suffix bits).
      if (iPrefix > 28) return ERR_CAVLC_LEVEL_PREFIX;
      Skip(pC, iPrefix + 1);
      // Escape levels. The prefix contributes at most 15 to the base, and larger prefixes are
      // accounted for by the longer suffix and the offset added below.
      iLevelCode = (iPrefix < 15 ? iPrefix : 15) << iSuffixLength;
      int32_t iSuffixSize = iSuffixLength;
      if (iPrefix == 14 && iSuffixLength == 0) iSuffixSize = 4;
      // Prefix 15 carries 12 suffix bits, and each further prefix step adds one more.
      if (iPrefix >= 15) iSuffixSize = iPrefix - 3;
      if (iSuffixSize > 0) iLevelCode += static_cast<int32_t>(ReadBits(pC, iSuffixSize));
      // Keeps the codes contiguous at suffix length 0: prefix 14 covers 14 to 29, so prefix 15
      // must start at 15 + 15 = 30.
      if (iPrefix >= 15 && iSuffixLength == 0) iLevelCode += 15;
      // Continues the range where the previous prefix ended. At suffix length 0, prefix 15 reaches
      // 30 + 4095 = 4125, and prefix 16 adds 8192 - 4096 and starts at 15 + 15 + 4096 = 4126.
      if (iPrefix >= 16) iLevelCode += (1 << (iPrefix - 3)) - 4096;
    }
    // With fewer than three trailing ones, the next level cannot be +1 or -1, or it would have
    // been coded as a trailing one. The two codes for those values are skipped, so code 0 becomes
    // 2 and means level 2.
    if (i == iTrailingOnes && iTrailingOnes < 3) iLevelCode += 2;
    // Even codes are positive and odd ones negative: 0, 1, 2, 3 give 1, -1, 2, -2.
    const int32_t iLevel = (iLevelCode & 1) ? -((iLevelCode + 1) >> 1) : ((iLevelCode + 2) >> 1);
    iLevelVal[i] = iLevel;
    // The raise to 1 must come before the threshold test, which shifts by iSuffixLength - 1. A
    // first level of 4 thus goes from length 0 to 1 and then, as 4 > 3, straight to 2.
    if (iSuffixLength == 0) iSuffixLength = 1;
    const int32_t iAbs = iLevel < 0 ? -iLevel : iLevel;
    // The thresholds are 3, 6, 12, 24 and 48 for lengths 1 to 5. The length grows by at most one
    // here per level and stops at 6.
    if (iAbs > (3 << (iSuffixLength - 1)) && iSuffixLength < 6) iSuffixLength++;
  }

  // total_zeros (9.2.3).
  int32_t iTotalZeros = 0;
  // A block whose positions are all filled has no zeros, and the stream then carries no
  // total_zeros.
  if (iTotalCoeff < iMaxNumCoeff) {
    if (bChromaDc) {
      // Keeps the index inside the chroma DC table, which has lists for one to three coefficients
      // only.
      if (iTotalCoeff > 3) return ERR_CAVLC_TOTAL_ZEROS;
      iTotalZeros = ReadVlc(pC, kpVlc->sTotalZerosChromaDc[iTotalCoeff]);
    } else {
      iTotalZeros = ReadVlc(pC, kpVlc->sTotalZeros[iTotalCoeff]);
    }
    if (iTotalZeros < 0) return ERR_CAVLC_TOTAL_ZEROS;
  }
  // Blocks limited to 15 coefficients share the total_zeros lists made for 16. One coefficient
  // with 15 zeros is a valid code there but would put the coefficient at position 15, outside such
  // a block.
  if (iTotalCoeff + iTotalZeros > iMaxNumCoeff) return ERR_CAVLC_TOTAL_ZEROS;

  // run_before (9.2.4): the first coefficient in decoding order sits at TotalCoeff + total_zeros
  // - 1, each next one run_before + 1 below the previous; no zeros left means no run_before.
  int32_t iZerosLeft = iTotalZeros;
  int32_t iPos = iTotalCoeff + iTotalZeros - 1;
  // Example: three coefficients and two zeros start at position 4. A run of 1 moves to position 2
  // with one zero left, and another run of 1 moves to position 0. The loop stops before the last
  // coefficient, which has no run_before of its own.
  for (i = 0; i < iTotalCoeff - 1; i++) {
    pLevel[i] = iLevelVal[i];
    pCoeffPos[i] = iPos;
    if (iZerosLeft <= 0) {
      iPos--;
      continue;
    }
    // Seven or more zeros left share one list.
    const int32_t iRunBefore = ReadVlc(pC, kpVlc->sRunBefore[iZerosLeft < 7 ? iZerosLeft : 7]);
    // A run longer than the zeros left would push the later positions below 0, and callers use
    // those positions as indexes into a scan.
    if (iRunBefore < 0 || iRunBefore > iZerosLeft) return ERR_CAVLC_RUN_BEFORE;
    iZerosLeft -= iRunBefore;
    iPos -= iRunBefore + 1;
  }
  // The last coefficient takes all the zeros that remain, so iPos equals iZerosLeft here. This
  // also covers a block with a single coefficient, for which the loop does not run.
  pLevel[i] = iLevelVal[i];
  pCoeffPos[i] = iPos;
  *pBits = sBits;
  return 0;
}

}  // namespace


// Maps the scan index of a luma DC level to the 4x4 block, in decoding order, that owns it. Scan
// index 2 is the matrix entry in row 1, column 0, which is block 2; scan index 3 is row 2, column
// 0, which is block 8.
const uint8_t g_kuiLumaDcScan[16] = {0, 1, 2, 8, 3, 4, 5, 6, 9, 10, 11, 12, 7, 13, 14, 15};

const TagVlcTable* QuelGetCavlcTables() {
  // The language guarantees that a local static is initialised once even when several threads
  // arrive together. After that the tables are only read, so all decoders can share them.
  static TagVlcStorage* s_pStorage = BuildCavlcTables();
  return &s_pStorage->sTable;
}

// Starts a window at the bit reader's current position. The reader itself does not move while the
// window is in use; QuelCavlcBitsClose carries the new position back.
void QuelCavlcBitsOpen(TagCavlcBits* pB, const TagBitStringAux* kpBs) {
  pB->pBuf = kpBs->pBufStart;
  pB->iBufLen = static_cast<int32_t>(kpBs->pBufEnd - kpBs->pBufStart);
  pB->iBits = kpBs->iBits;
  pB->iPos = BsGetBitsPos(kpBs);
  Refill(pB);
}

int32_t QuelCavlcBitsClose(const TagCavlcBits* kpB, TagBitStringAux* pBs) {
  // Because the window supplies zeros past the end, an overrun shows only in the position. It is
  // rejected before the reader is moved.
  if (kpB->iPos > kpB->iBits) return ERR_READER_OVERRUN;
  return BsSeekBits(pBs, kpB->iPos);
}

namespace {

// One 4x4-style block on the window, inlined into the single-block and the block-run entries.
ZORVAN_CAVLC_INLINE int32_t ResidualBlock(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB,
                                          int32_t iIndex, int32_t iMaxNumCoeff, const uint8_t* kpScan,
                                          int32_t iResProperty, int16_t* pTCoeff, uint8_t uiQp,
                                          const TagDequantTables* kpDeq) {
  int32_t iLevel[16], iPos[16], iTotalCoeff = 0;
  const int32_t iRet =
      DecodeCavlcCoefficients(kpVlc, pNzcCache, pB, iIndex, iMaxNumCoeff, iResProperty, iLevel, iPos, &iTotalCoeff);
  if (iRet) return iRet;
  // A block that ran past the data is an error here (the end-of-slice check would come too late).
  if (pB->iPos > pB->iBits) return ERR_READER_OVERRUN;
  if (iTotalCoeff == 0) return 0;
  if (IsChromaDcKind(iResProperty)) {
    // pTCoeff is the chroma plane's first block; DC k at coefficient 0 of block k.
    for (int32_t n = 0; n < iTotalCoeff; n++) pTCoeff[16 * kpScan[iPos[n]]] = ClipInt16(iLevel[n]);
    QuelChromaDcIdct(pTCoeff);
    QuelChromaDcDequant(pTCoeff, kpDeq, iResProperty, uiQp);
    return 0;
  }
  if (iResProperty == ResI16LumaDc) {
    // pTCoeff is the macroblock's 256 luma coefficients.
    for (int32_t n = 0; n < iTotalCoeff; n++) pTCoeff[16 * g_kuiLumaDcScan[iPos[n]]] = ClipInt16(iLevel[n]);
    QuelLumaDcDequantIdct(pTCoeff, uiQp, kpDeq);
    return 0;
  }
  if (kpDeq && kpDeq->bScalingActive) {
    const uint32_t* kpRow = kpDeq->uiScaled4x4[g_kiResKindList[iResProperty]][uiQp];
    for (int32_t n = 0; n < iTotalCoeff; n++) {
      const int32_t iTarget = kpScan[iPos[n]];
      pTCoeff[iTarget] = ClipInt16((static_cast<int64_t>(iLevel[n]) * kpRow[iTarget] + 8) >> 4);
    }
  } else {
    const uint16_t* kpRow = g_ksDequant4x4Flat.uiRow[uiQp];
    for (int32_t n = 0; n < iTotalCoeff; n++) {
      const int32_t iTarget = kpScan[iPos[n]];
      pTCoeff[iTarget] = ClipInt16(static_cast<int64_t>(iLevel[n]) * kpRow[iTarget & 7]);
    }
  }
  return 0;
}

}  // namespace

int32_t QuelResidualBlockCavlcBits(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB, int32_t iIndex,
                                   int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty, int16_t* pTCoeff,
                                   uint8_t uiQp, const TagDequantTables* kpDeq) {
  return ResidualBlock(kpVlc, pNzcCache, pB, iIndex, iMaxNumCoeff, kpScan, iResProperty, pTCoeff, uiQp, kpDeq);
}

// Decodes iCount blocks whose coefficients lie 16 apart, all with the same scan, kind and QP. The
// order matters, since each block stores its count in the cache and later ones use it to choose
// their coeff_token list. The first error ends the run, and blocks already decoded keep their
// coefficients.
int32_t QuelResidualBlocksCavlcBits(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB, int32_t iFirstIndex,
                                    int32_t iCount, int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty,
                                    int16_t* pTCoeff, uint8_t uiQp, const TagDequantTables* kpDeq) {
  for (int32_t k = 0; k < iCount; k++) {
    const int32_t iRet = ResidualBlock(kpVlc, pNzcCache, pB, iFirstIndex + k, iMaxNumCoeff, kpScan, iResProperty,
                                       pTCoeff + 16 * k, uiQp, kpDeq);
    if (iRet) return iRet;
  }
  return 0;
}

// Decodes one of the four interleaved parts that make up a CAVLC-coded 8x8 block. Four calls with
// iPart 0 to 3 fill the whole block; each stores scaled coefficients and does no inverse
// transform.
int32_t QuelResidualBlockCavlc8x8Bits(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB, int32_t iIndex,
                                      int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty,
                                      int16_t* pTCoeff, int32_t iPart, uint8_t uiQp, const TagDequantTables* kpDeq) {
  int32_t iLevel[16], iPos[16], iTotalCoeff = 0;
  const int32_t iRet =
      DecodeCavlcCoefficients(kpVlc, pNzcCache, pB, iIndex, iMaxNumCoeff, iResProperty, iLevel, iPos, &iTotalCoeff);
  if (iRet) return iRet;
  if (pB->iPos > pB->iBits) return ERR_READER_OVERRUN;
  for (int32_t n = 0; n < iTotalCoeff; n++) {
    // Coefficient k of a part is entry 4k + iPart of the 8x8 scan. Position 2 of part 1 is entry
    // 9, which is raster position 24 in the zigzag scan.
    const int32_t iTarget = kpScan[4 * iPos[n] + iPart];
    pTCoeff[iTarget] = QuelDequant8x8(kpDeq, iResProperty, uiQp, iTarget, iLevel[n]);
  }
  return 0;
}

// Decodes a single block directly from the bit reader by opening a window, decoding and closing
// it. If anything fails before the close, the reader stays at the start of the block. For several
// blocks in a row, keeping one window open avoids reloading it each time.
int32_t QuelResidualBlockCavlc(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagBitStringAux* pBs, int32_t iIndex,
                               int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty, int16_t* pTCoeff,
                               uint8_t uiQp, const TagDequantTables* kpDeq) {
  TagCavlcBits sBits;
  QuelCavlcBitsOpen(&sBits, pBs);
  const int32_t iRet = QuelResidualBlockCavlcBits(kpVlc, pNzcCache, &sBits, iIndex, iMaxNumCoeff, kpScan, iResProperty,
                                                  pTCoeff, uiQp, kpDeq);
  if (iRet) return iRet;
  return QuelCavlcBitsClose(&sBits, pBs);
}

// The 8x8 counterpart, with the same open, decode and close order; pBs advances only after the
// part has decoded within the data.
int32_t QuelResidualBlockCavlc8x8(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagBitStringAux* pBs, int32_t iIndex,
                                  int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty, int16_t* pTCoeff,
                                  int32_t iPart, uint8_t uiQp, const TagDequantTables* kpDeq) {
  TagCavlcBits sBits;
  QuelCavlcBitsOpen(&sBits, pBs);
  const int32_t iRet = QuelResidualBlockCavlc8x8Bits(kpVlc, pNzcCache, &sBits, iIndex, iMaxNumCoeff, kpScan,
                                                     iResProperty, pTCoeff, iPart, uiQp, kpDeq);
  if (iRet) return iRet;
  return QuelCavlcBitsClose(&sBits, pBs);
}

}  // namespace QuelDec
