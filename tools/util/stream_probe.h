// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_probe.h: what the head of an input says before decoding: container kind, the sequence
// parameter set's format (chroma, bit depth, interlacing, frame rate) and the scalable layers
#ifndef ZORVAN_TOOLS_UTIL_STREAM_PROBE_H
#define ZORVAN_TOOLS_UTIL_STREAM_PROBE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace QuelTools {

/// What kind of file the first bytes of an input belong to.
enum class InputKind {
  kAnnexB,       ///< starts with (or soon reaches) an H.264 start code
  kEmpty,        ///< no bytes at all
  kMp4,          ///< ISO base media file (MP4, MOV, 3GP): an ftyp, moov, mdat, free, wide or skip box
  kMatroska,     ///< Matroska or WebM (EBML signature)
  kY4m,          ///< YUV4MPEG2 raw video
  kNoStartCode,  ///< bytes without any H.264 start code
};

/// Looks at the first bytes of an input (the more, the surer the start-code search).
InputKind DetectInputKind(const uint8_t* kpData, size_t iLen);

/// Why an input of this kind is not read as an H.264 Annex B byte stream, with the command that
/// converts it where there is one; "" for an Annex B stream. kPath is the input as given ("-" is
/// standard input), iHeadBytes how many bytes were looked at, kpVerb what the tool does ("decode").
std::string InputKindProblem(InputKind eKind, const std::string& kPath, size_t iHeadBytes, const char* kpVerb);

/// The format the stream's sequence parameter sets and NAL unit headers describe.
struct StreamFormat {
  bool bHaveSps = false;       ///< a sequence parameter set was read
  int iProfileIdc = 0;
  int iChromaFormatIdc = 1;    ///< 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int iBitDepthLuma = 8;
  int iBitDepthChroma = 8;
  bool bFrameMbsOnly = true;   ///< false: fields or MBAFF (interlaced coding)
  bool bTiming = false;        ///< the VUI carries num_units_in_tick and time_scale
  uint32_t uiNumUnitsInTick = 0;
  uint32_t uiTimeScale = 0;
  int iTopDqId = 0;            ///< highest layer (16 x dependency_id + quality_id) of any NAL unit
  bool bTopUsesInterLayer = false;  ///< a unit of the top layer predicts from a lower layer
  int iTopIndependentDqId = 0;      ///< highest layer none of whose units predicts from a lower layer
};

/// Reads every sequence parameter set (types 7 and 15) and scalable NAL unit header (types 14 and 20)
/// found in the Annex B bytes into *pFormat. The first sequence parameter set fixes the format fields.
void ProbeStream(const uint8_t* kpData, size_t iLen, StreamFormat* pFormat);

/// Frame rate from the VUI timing (frames per second as num/den, reduced), or false when the stream
/// carries none that makes sense.
bool FrameRate(const StreamFormat& kFormat, int* pNum, int* pDen);

/// A sentence naming what of the format the decoder does not support (4:2:2, 4:4:4, high bit depth,
/// interlaced coding), or "" when it supports all of it.
std::string UnsupportedFormat(const StreamFormat& kFormat);

}  // namespace QuelTools

#endif
