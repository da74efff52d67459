// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_roundtrip.h: encode generated content with the public encoder, decode the stream with ffmpeg and
// with our decoder, and compare every picture with the encoder's reconstruction
#ifndef ZORVAN_TESTS_ENCODER_ORACLE_INTRA_ROUNDTRIP_H
#define ZORVAN_TESTS_ENCODER_ORACLE_INTRA_ROUNDTRIP_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/encoder/oracle/trace_headers.h"
#include "tests/support/test_support.h"
#include "tools/util/encoder_recon.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelTest {

/// Where the pictures of a round trip come from.
enum class Source {
  kTestsrc2,    ///< ffmpeg's testsrc2 pattern (moving shapes, text, colour bars)
  kMandelbrot,  ///< ffmpeg's mandelbrot zoom (fine detail)
  kCarphone,    ///< the shared carphone clip, scaled to the size
  kBbb,         ///< the shared 720p film excerpt, scaled to the size
  kNoise        ///< uniform random samples (the largest macroblocks)
};

inline const char* SourceName(Source e) {
  switch (e) {
    case Source::kTestsrc2:
      return "testsrc2";
    case Source::kMandelbrot:
      return "mandelbrot";
    case Source::kCarphone:
      return "carphone";
    case Source::kBbb:
      return "bbb";
    case Source::kNoise:
      return "noise";
  }
  return "?";
}

inline bool NeedsShared(Source e) {
  return e == Source::kCarphone || e == Source::kBbb;
}

inline size_t I420Size(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

/// iFrames pictures of iWidth x iHeight from the source as packed I420, made once per process.
/// False with the reason in *pWhy (ffmpeg missing or failing, shared media absent).
inline bool MakeContent(Source eSource, int iWidth, int iHeight, int iFrames, std::vector<uint8_t>* pRaw,
                        std::string* pWhy) {
  static std::map<std::string, std::vector<uint8_t>> sCache;
  const std::string kKey = std::string(SourceName(eSource)) + "/" + std::to_string(iWidth) + "x" +
                           std::to_string(iHeight) + "/" + std::to_string(iFrames);
  auto it = sCache.find(kKey);
  if (it != sCache.end()) {
    *pRaw = it->second;
    return true;
  }
  const size_t kFrame = I420Size(iWidth, iHeight);
  std::vector<uint8_t> raw;
  if (eSource == Source::kNoise) {
    raw.resize(kFrame * iFrames);
    uint32_t s = 0x2545F491u ^ static_cast<uint32_t>(iWidth * 7919 + iHeight);
    for (uint8_t& b : raw) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      b = static_cast<uint8_t>(s >> 24);
    }
  } else {
    std::string input;
    const std::string kSize = std::to_string(iWidth) + "x" + std::to_string(iHeight);
    switch (eSource) {
      case Source::kTestsrc2:
        input = "-f lavfi -i testsrc2=size=" + kSize + ":rate=25";
        break;
      case Source::kMandelbrot:
        input = "-f lavfi -i mandelbrot=size=" + kSize + ":rate=25";
        break;
      case Source::kCarphone:
      case Source::kBbb: {
        const std::string kShared = SharedDir();
        if (kShared.empty()) {
          *pWhy = "shared data folder absent";
          return false;
        }
        const std::string kClip =
            kShared + (eSource == Source::kCarphone ? "/media/carphone_qcif_120f.y4m" : "/media/bbb_720p_10f.y4m");
        input = "-i " + ShellQuote(kClip) + " -vf scale=" + std::to_string(iWidth) + ":" + std::to_string(iHeight);
        break;
      }
      case Source::kNoise:
        break;
    }
    if (!HaveTool("ffmpeg")) {
      *pWhy = "ffmpeg is not installed";
      return false;
    }
    std::string out;
    const int kRc = RunCommand("ffmpeg -nostdin -v error " + input + " -frames:v " + std::to_string(iFrames) +
                                   " -pix_fmt yuv420p -f rawvideo - 2>/dev/null",
                               &out);
    if (kRc != 0 || out.size() != kFrame * iFrames) {
      *pWhy = "ffmpeg could not make " + kKey;
      return false;
    }
    raw.assign(out.begin(), out.end());
  }
  sCache[kKey] = raw;
  *pRaw = std::move(raw);
  return true;
}

/// How a picture is cut into slices.
enum class Slicing { kSingle, kFixed4, kRows, kSize1200 };

inline const char* SlicingName(Slicing e) {
  switch (e) {
    case Slicing::kSingle:
      return "single";
    case Slicing::kFixed4:
      return "fixed4";
    case Slicing::kRows:
      return "rows";
    case Slicing::kSize1200:
      return "size1200";
  }
  return "?";
}

const unsigned int kSliceSizeLimit = 1200;

/// One encoding: all-intra at a fixed QP.
struct RoundTripCase {
  std::string strName;
  Source eSource;
  int iWidth;
  int iHeight;
  int iQp;
  Slicing eSlicing;
  int iDeblock;  ///< disable_deblocking_filter_idc: 0 on, 1 off, 2 not across slice edges
  int iFrames;
  bool bCabac = false;  ///< entropy_coding_mode_flag
};

inline void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.strName;
}

inline std::string CaseName(Source eSource, int w, int h, int qp, Slicing eSlicing, int iDeblock) {
  return std::string(SourceName(eSource)) + "_" + std::to_string(w) + "x" + std::to_string(h) + "_qp" +
         std::to_string(qp) + "_" + SlicingName(eSlicing) + "_db" + std::to_string(iDeblock);
}

/// Macroblock rows per slice for the raster-row mode: one row each, or as few rows as keep the
/// slice count within what a picture may have.
inline unsigned int RowsPerSlice(int iHeight) {
  const unsigned int kRows = static_cast<unsigned int>((iHeight + 15) / 16);
  return (kRows + MAX_SLICES_NUM_TMP - 1) / MAX_SLICES_NUM_TMP;
}

/// Parameters of one case.
inline void FillRoundTripParams(const RoundTripCase& c, SEncParamExt* p) {
  p->iUsageType = CAMERA_VIDEO_USAGE;
  p->iPicWidth = c.iWidth;
  p->iPicHeight = c.iHeight;
  p->iRCMode = RC_DISABLED_MODE;
  p->fMaxFrameRate = 25.0f;
  p->iSpatialLayerNum = 1;
  p->iTemporalLayerNum = 1;
  p->uiIntraPeriod = 1;
  p->iEntropyCodingModeFlag = c.bCabac ? 1 : 0;
  p->iMultipleThreadIdc = 1;
  p->bEnableFrameSkip = false;
  p->iLoopFilterDisableIdc = c.iDeblock;
  SSpatialLayerConfig& l = p->sSpatialLayers[0];
  l.iVideoWidth = c.iWidth;
  l.iVideoHeight = c.iHeight;
  l.fFrameRate = 25.0f;
  l.iDLayerQp = c.iQp;
  SSliceArgument& s = l.sSliceArgument;
  memset(&s, 0, sizeof(s));
  switch (c.eSlicing) {
    case Slicing::kSingle:
      s.uiSliceMode = SM_SINGLE_SLICE;
      s.uiSliceNum = 1;
      break;
    case Slicing::kFixed4:
      s.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
      s.uiSliceNum = 4;
      break;
    case Slicing::kRows: {
      s.uiSliceMode = SM_RASTER_SLICE;
      const unsigned int kPer = RowsPerSlice(c.iHeight);
      if (kPer > 1) {
        const unsigned int kMbW = static_cast<unsigned int>((c.iWidth + 15) / 16);
        const unsigned int kMbH = static_cast<unsigned int>((c.iHeight + 15) / 16);
        unsigned int n = 0;
        for (unsigned int r = 0; r < kMbH; r += kPer) s.uiSliceMbNum[n++] = std::min(kPer, kMbH - r) * kMbW;
        s.uiSliceNum = n;
      }
      break;
    }
    case Slicing::kSize1200:
      s.uiSliceMode = SM_SIZELIMITED_SLICE;
      s.uiSliceSizeConstraint = kSliceSizeLimit;
      break;
  }
}

/// What an encoding produced.
struct Encoded {
  std::vector<uint8_t> sStream;
  std::vector<std::vector<uint8_t>> sRecon;  ///< per picture, visible area, packed I420
  std::vector<int> sFrameTypes;
  int iInitCode = 0;
  int iFailedFrame = -1;  ///< index of the first picture whose EncodeFrame failed
  int iFailCode = 0;
};

struct EncoderDeleter {
  void operator()(ISVCEncoder* p) const {
    if (p) {
      p->Uninitialize();
      QuelDestroySVCEncoder(p);
    }
  }
};

/// Encodes the pictures of kRaw (iFrames of c's size) and keeps the stream and reconstructions; kTweak, when
/// given, changes the parameters after the case has filled them.
inline void EncodeCase(const RoundTripCase& c, const std::vector<uint8_t>& kRaw, Encoded* pOut,
                       const std::function<void(SEncParamExt*)>& kTweak = {}) {
  ISVCEncoder* pRawEnc = nullptr;
  ASSERT_EQ(QuelCreateSVCEncoder(&pRawEnc), 0);
  std::unique_ptr<ISVCEncoder, EncoderDeleter> enc(pRawEnc);
  int iLevel = LOG_LEVEL_ERROR;
  enc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
  SEncParamExt sParam;
  ASSERT_EQ(enc->GetDefaultParams(&sParam), 0);
  FillRoundTripParams(c, &sParam);
  if (kTweak) kTweak(&sParam);
  pOut->iInitCode = enc->InitializeExt(&sParam);
  if (pOut->iInitCode != 0) return;
  const size_t kFrame = I420Size(c.iWidth, c.iHeight);
  const size_t kLuma = static_cast<size_t>(c.iWidth) * c.iHeight;
  const size_t kChroma = (kFrame - kLuma) / 2;
  for (int f = 0; f < c.iFrames; ++f) {
    const uint8_t* kpPic = kRaw.data() + kFrame * f;
    SSourcePicture sPic;
    memset(&sPic, 0, sizeof(sPic));
    sPic.iColorFormat = videoFormatPlanarI420;
    sPic.iPicWidth = c.iWidth;
    sPic.iPicHeight = c.iHeight;
    sPic.iStride[0] = c.iWidth;
    sPic.iStride[1] = sPic.iStride[2] = (c.iWidth + 1) / 2;
    sPic.pData[0] = const_cast<uint8_t*>(kpPic);
    sPic.pData[1] = const_cast<uint8_t*>(kpPic + kLuma);
    sPic.pData[2] = const_cast<uint8_t*>(kpPic + kLuma + kChroma);
    sPic.uiTimeStamp = f * 40;
    SFrameBSInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    const int kRc = enc->EncodeFrame(&sPic, &sInfo);
    if (kRc != 0) {
      pOut->iFailedFrame = f;
      pOut->iFailCode = kRc;
      return;
    }
    for (int l = 0; l < sInfo.iLayerNum; ++l) {
      const SLayerBSInfo& kL = sInfo.sLayerBsInfo[l];
      size_t n = 0;
      for (int k = 0; k < kL.iNalCount; ++k) n += static_cast<size_t>(kL.pNalLengths[k]);
      pOut->sStream.insert(pOut->sStream.end(), kL.pBsBuf, kL.pBsBuf + n);
    }
    pOut->sFrameTypes.push_back(sInfo.eFrameType);
    std::vector<uint8_t> recon;
    ASSERT_TRUE(QuelTools::CopyReconstruction(enc.get(), c.iWidth, c.iHeight, &recon))
        << "no reconstruction of picture " << f;
    pOut->sRecon.push_back(std::move(recon));
  }
}

/// One slice NAL unit of a stream.
struct SliceUnit {
  int iNalType = 0;
  size_t uiBytes = 0;  ///< NAL unit without its start code
  unsigned int uiFirstMb = 0;
};

/// The RBSP bytes of a NAL unit's first iMax payload bytes (emulation prevention removed).
inline std::vector<uint8_t> RbspPrefix(const uint8_t* p, size_t n, size_t iMax) {
  std::vector<uint8_t> r;
  int iZeros = 0;
  for (size_t i = 0; i < n && r.size() < iMax; ++i) {
    if (iZeros >= 2 && p[i] == 3) {
      iZeros = 0;
      continue;
    }
    iZeros = p[i] == 0 ? iZeros + 1 : 0;
    r.push_back(p[i]);
  }
  return r;
}

/// Reads one ue(v) from the front of kBits at *pPos (in bits); false when it runs past the end.
inline bool ReadUe(const std::vector<uint8_t>& kBits, size_t* pPos, unsigned int* pValue) {
  auto bit = [&](size_t i) { return (kBits[i >> 3] >> (7 - (i & 7))) & 1; };
  int iZeros = 0;
  while (true) {
    if (*pPos >= kBits.size() * 8) return false;
    if (bit((*pPos)++)) break;
    if (++iZeros > 31) return false;
  }
  unsigned int v = 0;
  for (int i = 0; i < iZeros; ++i) {
    if (*pPos >= kBits.size() * 8) return false;
    v = (v << 1) | static_cast<unsigned int>(bit((*pPos)++));
  }
  *pValue = (1u << iZeros) - 1 + v;
  return true;
}

/// The slice NAL units (types 1 and 5) of an Annex B stream with their sizes and first macroblocks.
inline std::vector<SliceUnit> SliceUnits(const std::vector<uint8_t>& kStream) {
  std::vector<SliceUnit> units;
  std::vector<size_t> starts;  // first byte after each start code
  for (size_t i = 0; i + 2 < kStream.size(); ++i) {
    if (kStream[i] == 0 && kStream[i + 1] == 0 && kStream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : kStream.size();
    while (end > starts[k] && kStream[end - 1] == 0) --end;  // the zero byte of a four-byte start code
    const uint8_t* p = kStream.data() + starts[k];
    const size_t n = end - starts[k];
    if (n < 2) continue;
    const int kType = p[0] & 31;
    if (kType != 1 && kType != 5) continue;
    SliceUnit u;
    u.iNalType = kType;
    u.uiBytes = n;
    size_t pos = 0;
    const std::vector<uint8_t> kRbsp = RbspPrefix(p + 1, n - 1, 16);
    if (!ReadUe(kRbsp, &pos, &u.uiFirstMb)) u.uiFirstMb = ~0u;
    units.push_back(u);
  }
  return units;
}

/// Decodes a stream with ffmpeg's strictest error checks. Fails unless ffmpeg exits 0 with nothing
/// on standard error.
inline ::testing::AssertionResult FfmpegDecodesCleanly(const std::string& kStream, std::vector<uint8_t>* pRaw) {
  TempDir errDir;
  const std::string kErr = errDir.File("ffmpeg.txt");
  std::string out;
  const int kRc = RunCommand("ffmpeg -nostdin -v error -err_detect explode -xerror -i " + ShellQuote(kStream) +
                                 " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>" + ShellQuote(kErr),
                             &out);
  std::vector<uint8_t> err;
  ReadFile(kErr, &err);
  if (kRc != 0 || !err.empty())
    return ::testing::AssertionFailure() << "ffmpeg exit " << kRc << ": " << std::string(err.begin(), err.end());
  pRaw->assign(out.begin(), out.end());
  return ::testing::AssertionSuccess();
}

/// Compares decoded frames (concatenated packed I420) with the reconstructions.
inline ::testing::AssertionResult SameAsRecon(const char* kpWho, const std::vector<uint8_t>& kDecoded,
                                              const Encoded& kEnc, int w, int h) {
  const size_t kFrame = I420Size(w, h);
  if (kDecoded.size() != kFrame * kEnc.sRecon.size())
    return ::testing::AssertionFailure() << kpWho << " gave " << kDecoded.size() << " bytes, "
                                         << kFrame * kEnc.sRecon.size() << " expected (" << kEnc.sRecon.size()
                                         << " pictures)";
  for (size_t f = 0; f < kEnc.sRecon.size(); ++f) {
    if (memcmp(kDecoded.data() + kFrame * f, kEnc.sRecon[f].data(), kFrame) != 0) {
      size_t i = 0;
      while (kDecoded[kFrame * f + i] == kEnc.sRecon[f][i]) ++i;
      const size_t kLuma = static_cast<size_t>(w) * h;
      std::ostringstream where;
      if (i < kLuma)
        where << "luma x " << i % w << " y " << i / w;
      else
        where << "chroma byte " << i - kLuma;
      return ::testing::AssertionFailure()
             << kpWho << " differs from the reconstruction in picture " << f << " first at " << where.str()
             << " (decoded " << int(kDecoded[kFrame * f + i]) << ", recon " << int(kEnc.sRecon[f][i]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

/// The whole round trip of one case: encode, check the slicing, decode with ffmpeg and with our
/// decoder, compare every picture with the reconstruction.
inline void RunRoundTrip(const RoundTripCase& c) {
  if (NeedsShared(c.eSource)) ZORVAN_REQUIRE_SHARED();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(MakeContent(c.eSource, c.iWidth, c.iHeight, c.iFrames, &raw, &why)) << why;
  Encoded enc;
  EncodeCase(c, raw, &enc);
  ASSERT_EQ(enc.iInitCode, 0) << "InitializeExt refused the case";
  ASSERT_EQ(enc.iFailedFrame, -1) << "EncodeFrame returned " << enc.iFailCode << " for picture " << enc.iFailedFrame;
  ASSERT_EQ(enc.sRecon.size(), static_cast<size_t>(c.iFrames));
  for (int t : enc.sFrameTypes) EXPECT_EQ(t, videoFrameTypeIDR);

  // Slicing: the slices of each picture, counted from its first macroblock.
  const unsigned int kMbW = static_cast<unsigned int>((c.iWidth + 15) / 16);
  const unsigned int kMbs = kMbW * static_cast<unsigned int>((c.iHeight + 15) / 16);
  const std::vector<SliceUnit> kSlices = SliceUnits(enc.sStream);
  std::vector<std::vector<SliceUnit>> pictures;
  for (const SliceUnit& u : kSlices) {
    ASSERT_LT(u.uiFirstMb, kMbs) << "slice header unreadable or first_mb_in_slice out of range";
    if (u.uiFirstMb == 0) {
      pictures.emplace_back();
    } else {
      ASSERT_FALSE(pictures.empty()) << "the first slice does not start at macroblock 0";
      ASSERT_GT(u.uiFirstMb, pictures.back().back().uiFirstMb) << "slices out of order";
    }
    pictures.back().push_back(u);
  }
  ASSERT_EQ(pictures.size(), static_cast<size_t>(c.iFrames));
  for (const auto& kPic : pictures) {
    switch (c.eSlicing) {
      case Slicing::kSingle:
        EXPECT_EQ(kPic.size(), 1u);
        break;
      case Slicing::kFixed4:
        EXPECT_EQ(kPic.size(), kMbs < 49 ? 1u : 4u);
        break;
      case Slicing::kRows: {
        const unsigned int kPer = RowsPerSlice(c.iHeight);
        EXPECT_EQ(kPic.size(), (static_cast<unsigned int>((c.iHeight + 15) / 16) + kPer - 1) / kPer);
        for (size_t s = 0; s < kPic.size(); ++s) EXPECT_EQ(kPic[s].uiFirstMb, s * kPer * kMbW);
        break;
      }
      case Slicing::kSize1200:
        for (size_t s = 0; s < kPic.size(); ++s) {
          const unsigned int kEnd = s + 1 < kPic.size() ? kPic[s + 1].uiFirstMb : kMbs;
          // Only a slice of one macroblock may be larger than the limit.
          if (kEnd - kPic[s].uiFirstMb > 1) {
            EXPECT_LE(kPic[s].uiBytes, kSliceSizeLimit)
                << "slice " << s << " of " << kEnd - kPic[s].uiFirstMb << " macroblocks from " << kPic[s].uiFirstMb;
          }
        }
        break;
    }
  }

  TempDir dir;
  const std::string kPath = dir.File("stream.264");
  ASSERT_TRUE(WriteFile(kPath, enc.sStream.data(), enc.sStream.size()));

  // The slice headers as ffmpeg reads them: the loop-filter mode asked for, and the QP (noise may
  // make the encoder code a picture coarser when it does not fit).
  std::vector<TracedUnit> units;
  std::string traceLog;
  ASSERT_TRUE(TraceHeaders(kPath, &units, &traceLog)) << traceLog;
  long long iPicInitQp = -1;
  size_t uiSliceHeaders = 0;
  for (const TracedUnit& kUnit : units) {
    if (kUnit.sTitle == "Picture Parameter Set") iPicInitQp = 26 + kUnit.Get("pic_init_qp_minus26");
    if (kUnit.sTitle != "Slice Header") continue;
    ++uiSliceHeaders;
    EXPECT_EQ(kUnit.Get("disable_deblocking_filter_idc", 0), c.iDeblock) << "slice " << uiSliceHeaders;
    if (c.eSource != Source::kNoise) {
      EXPECT_EQ(iPicInitQp + kUnit.Get("slice_qp_delta"), c.iQp) << "slice " << uiSliceHeaders;
    }
  }
  EXPECT_EQ(uiSliceHeaders, kSlices.size());
  std::vector<uint8_t> ffmpegRaw;
  ASSERT_TRUE(FfmpegDecodesCleanly(kPath, &ffmpegRaw));
  EXPECT_TRUE(SameAsRecon("ffmpeg", ffmpegRaw, enc, c.iWidth, c.iHeight));

  std::vector<DecodedFrame> ours;
  int iStates = 0;
  ASSERT_TRUE(DecodeWithZorvan(kPath, &ours, &iStates));
  EXPECT_EQ(iStates, 0) << "decoder state bits";
  std::vector<uint8_t> oursRaw;
  for (const DecodedFrame& f : ours) {
    EXPECT_EQ(f.iWidth, c.iWidth);
    EXPECT_EQ(f.iHeight, c.iHeight);
    oursRaw.insert(oursRaw.end(), f.sData.begin(), f.sData.end());
  }
  EXPECT_TRUE(SameAsRecon("our decoder", oursRaw, enc, c.iWidth, c.iHeight));
}

}  // namespace QuelTest

#endif
