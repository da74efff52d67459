// Zorvan. Licensed under the BSD 2-Clause licence.
// vp_concurrency_test.cpp: one pre-processing object shared by threads gives the single-thread results
#include <stdint.h>
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/processing/vp_picture.h"
#include "zorvan/zorvan_vp.h"

using QuelTest::VpHandle;
using QuelTest::VpPicture;

namespace {

VpPicture Source(uint32_t uiSeed) {
  VpPicture s(640, 480);
  uint32_t v = uiSeed;
  for (int p = 0; p < 3; ++p)
    for (auto& x : s.vPlane[p]) {
      v = v * 1103515245u + 12345u;
      x = static_cast<uint8_t>(v >> 23);
    }
  return s;
}

// 640x480 -> 200x150 halves into the object's own intermediate buffers before the general
// kernels: without the object's lock two threads would overwrite each other's intermediate picture.
TEST(VpConcurrency, SharedObjectSerialisesDownsampling) {
  VpHandle vp;
  VpPicture s1 = Source(1), s2 = Source(2);
  VpPicture e1(200, 150), e2(200, 150);
  {
    SPixMap a = s1.Map(), b = e1.Map();
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
    SPixMap c = s2.Map(), d = e2.Map();
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &c, &d));
  }
  ASSERT_NE(e1.vPlane[0], e2.vPlane[0]);
  int iMismatch[2] = {0, 0};
  auto run = [&](int t) {
    VpPicture& s = t ? s2 : s1;
    const VpPicture& e = t ? e2 : e1;
    for (int i = 0; i < 30; ++i) {
      VpPicture d(200, 150, 0);
      SPixMap a = s.Map(), b = d.Map();
      if (vp->Process(METHOD_DOWNSAMPLE, &a, &b) != RET_SUCCESS) ++iMismatch[t];
      for (int p = 0; p < 3; ++p)
        if (d.vPlane[p] != e.vPlane[p]) ++iMismatch[t];
    }
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(0, iMismatch[0]);
  EXPECT_EQ(0, iMismatch[1]);
}

}  // namespace
