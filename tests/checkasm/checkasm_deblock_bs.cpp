// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_deblock_bs.cpp: inter boundary strengths of a macroblock against the reference on motion aimed at each rule
#include <stdio.h>
#include <string.h>

#include "common/deblocking_common.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

// How a macroblock's motion is drawn.
enum EMotion {
  kOneList,     // list 0 only, pictures 1..2, vectors close to each other
  kBiSwapped,   // both lists, pictures swapped between lists from block to block
  kBiSame,      // both lists on one picture, vectors crossing
  kMixedLists,  // each block list 0, list 1 or both
  kList1Only,   // list 1 only (list 0 unused everywhere)
  kExtremeMv,   // vectors at the ends of the 16-bit range (differences overflow 16 bits)
  kUniform,     // every block the same picture and vector (only coefficients matter)
  kRandomIds,   // any identity 0..255 and any vector
  kMotionCount
};

// One macroblock's arrays, each with guard bytes behind it so that an over-read shows up under
// the address sanitizer only when it leaves the arrays together.
struct TagMbArrays {
  uint8_t uiNzc[16];
  int16_t iMv[2][16][2];
  uint8_t uiRef[2][16];
  TagDeblockBsMb sView;
  void Bind(bool bT8x8) {
    sView.pNzc = uiNzc;
    for (int l = 0; l < 2; l++) {
      sView.pMv[l] = &iMv[l][0][0];
      sView.pRefPic[l] = uiRef[l];
    }
    sView.iTransform8x8 = bT8x8 ? 1 : 0;
  }
};

int16_t Near(int16_t iBase, int iSpread) {
  const int v = iBase + RandRange(-iSpread, iSpread);
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

void MakeMb(TagMbArrays* pMb, EMotion eMotion, bool bList1Used, int iCodedPercent) {
  const int16_t iBaseX = static_cast<int16_t>(RandRange(-64, 64)), iBaseY = static_cast<int16_t>(RandRange(-64, 64));
  const uint8_t uiPic = static_cast<uint8_t>(RandRange(1, 2));
  for (int b = 0; b < 16; b++) {
    pMb->uiNzc[b] = static_cast<uint8_t>(RandRange(0, 99) < iCodedPercent ? RandRange(1, 16) : 0);
    uint8_t r0 = 0, r1 = 0;
    switch (eMotion) {
      case kOneList:
        r0 = static_cast<uint8_t>(Rand() % 4 == 0 ? RandRange(1, 2) : uiPic);
        break;
      case kBiSwapped: {
        const bool bSwap = Rand() & 1;
        r0 = bSwap ? 2 : 1;
        r1 = bSwap ? 1 : 2;
        break;
      }
      case kBiSame:
        r0 = r1 = 3;
        break;
      case kMixedLists: {
        const int k = RandRange(0, 2);
        r0 = k != 1 ? static_cast<uint8_t>(RandRange(1, 2)) : 0;
        r1 = k != 0 ? static_cast<uint8_t>(RandRange(1, 2)) : 0;
        break;
      }
      case kList1Only:
        r1 = static_cast<uint8_t>(Rand() % 4 == 0 ? RandRange(1, 2) : uiPic);
        break;
      case kExtremeMv:
        r0 = 1;
        r1 = static_cast<uint8_t>(Rand() & 1);
        break;
      case kUniform:
        r0 = uiPic;
        r1 = bList1Used ? 2 : 0;
        break;
      default:
        r0 = static_cast<uint8_t>(Rand() % 3 == 0 ? 0 : Rand());
        r1 = static_cast<uint8_t>(Rand() % 3 == 0 ? 0 : Rand());
        break;
    }
    if (!bList1Used) r1 = 0;
    pMb->uiRef[0][b] = r0;
    pMb->uiRef[1][b] = r1;
    for (int l = 0; l < 2; l++) {
      int16_t* mv = pMb->iMv[l][b];
      if (eMotion == kUniform) {
        mv[0] = iBaseX;
        mv[1] = iBaseY;
      } else if (eMotion == kExtremeMv) {
        const int k = RandRange(0, 3);
        mv[0] = k == 0 ? -32768 : (k == 1 ? 32767 : Near(k == 2 ? -32765 : 32764, 3));
        mv[1] = static_cast<int16_t>(Rand() & 1 ? -32768 : 32767);
      } else if (eMotion == kRandomIds) {
        mv[0] = static_cast<int16_t>(Rand());
        mv[1] = static_cast<int16_t>(Rand());
      } else {
        // Around the threshold of four quarter samples; an unused list keeps some vector too.
        mv[0] = Near(iBaseX, 5);
        mv[1] = Near(iBaseY, 5);
      }
    }
  }
}

void CheckBsInter(PDeblockBsInterFunc pfnNew) {
  PDeblockBsInterFunc pfnRef = CheckFunc(pfnNew, "DeblockBsInter");
  if (!pfnRef) return;
  TagMbArrays sMb[3];
  for (int iIter = 0; iIter < 20000 && !Failed(); iIter++) {
    const bool bList1 = iIter % 3 != 0;
    const int iCoded = (iIter % 4 == 0) ? 0 : (iIter % 4 == 1 ? 10 : 40);
    for (int m = 0; m < 3; m++) {
      const EMotion e = static_cast<EMotion>((iIter / 3 + (Rand() % 4 == 0 ? m : 0)) % kMotionCount);
      // With list 1 in the picture, sometimes only one of the three macroblocks uses it.
      MakeMb(&sMb[m], e, bList1 && Rand() % 4 != 0, iCoded);
      sMb[m].Bind(Rand() % 3 == 0);
    }
    const TagDeblockBsMb* kpLeft = (iIter % 5 == 1) ? nullptr : &sMb[1].sView;
    const TagDeblockBsMb* kpTop = (iIter % 7 == 2) ? nullptr : &sMb[2].sView;
    uint8_t uiRef[64], uiNew[64];
    memset(uiRef, kSentinel, sizeof(uiRef));
    memset(uiNew, kSentinel, sizeof(uiNew));
    pfnRef(&sMb[0].sView, kpLeft, kpTop, reinterpret_cast<uint8_t(*)[4][4]>(uiRef + 16));
    pfnNew(&sMb[0].sView, kpLeft, kpTop, reinterpret_cast<uint8_t(*)[4][4]>(uiNew + 16));
    for (int i = 0; i < 64; i++) {
      const bool bInside = i >= 16 && i < 48;
      if (!bInside && (uiRef[i] != kSentinel || uiNew[i] != kSentinel)) {
        Fail("iteration %d: byte %d outside the strengths written", iIter, i - 16);
        break;
      }
      if (bInside && uiRef[i] != uiNew[i]) {
        const int k = i - 16;
        Fail("iteration %d: direction %d edge %d segment %d: %d, reference %d (left %s, top %s)", iIter, k / 16,
             (k / 4) % 4, k % 4, uiNew[i], uiRef[i], kpLeft ? "yes" : "null", kpTop ? "yes" : "null");
        break;
      }
    }
  }
  if (Benching()) {
    MakeMb(&sMb[0], kMixedLists, true, 10);
    MakeMb(&sMb[1], kBiSwapped, true, 10);
    MakeMb(&sMb[2], kOneList, true, 10);
    for (int m = 0; m < 3; m++) sMb[m].Bind(false);
    uint8_t uiBs[2][4][4];
    BenchResult(TimeCalls([&] { pfnRef(&sMb[0].sView, &sMb[1].sView, &sMb[2].sView, uiBs); }, 20000),
                TimeCalls([&] { pfnNew(&sMb[0].sView, &sMb[1].sView, &sMb[2].sView, uiBs); }, 20000));
  }
  Report("%s", "");
}

void CheckDeblockBs(uint32_t uiCpuFlag) {
  TagDeblockingFunc f;
  DeblockingInit(&f, uiCpuFlag);
  CheckBsInter(f.pfnBsInter);
}

}  // namespace

CHECKASM_FAMILY("deblock_bs", CheckDeblockBs);
