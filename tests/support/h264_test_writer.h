// Zorvan. Licensed under the BSD 2-Clause licence.
// h264_test_writer.h: a small H.264 stream writer for tests: parameter sets with chosen fields, slice
// headers with list modification, weights and reference marking, and CAVLC slice data of I_PCM,
// P_Skip, P_L0_16x16 and B 16x16 macroblocks without motion-vector difference or residual
#ifndef ZORVAN_TESTS_SUPPORT_H264_TEST_WRITER_H
#define ZORVAN_TESTS_SUPPORT_H264_TEST_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace QuelTest {

/// Sequence parameter set fields (Main profile, 4:2:0, frames only, no cropping).
struct WriterSps {
  int iProfileIdc = 77;
  int iLevelIdc = 30;
  int iSpsId = 0;
  int iLog2MaxFrameNumMinus4 = 0;
  int iPocType = 0;
  int iLog2MaxPocLsbMinus4 = 4;
  // POC type 1 (8.2.1.2)
  bool bDeltaPicOrderAlwaysZero = false;
  int iOffsetForNonRefPic = 0;
  int iOffsetForTopToBottomField = 0;
  std::vector<int> vOffsetForRefFrame;
  int iMaxNumRefFrames = 4;
  bool bGapsAllowed = false;
  int iMbWidth = 2;
  int iMbHeight = 2;
  // VUI with only bitstream_restriction, when iNumReorderFrames >= 0.
  int iNumReorderFrames = 0;
  int iMaxDecFrameBuffering = 4;
};

/// Picture parameter set fields (CAVLC; one slice group, or several of map type 0 or 1).
struct WriterPps {
  int iPpsId = 0;
  int iSpsId = 0;
  int iNumSliceGroups = 1;
  int iSliceGroupMapType = 0;         // 0: interleaved runs, 1: dispersed
  std::vector<int> vRunLengthMinus1;  // map type 0: one per slice group
  int iNumRefIdxL0DefaultActive = 1;
  int iNumRefIdxL1DefaultActive = 1;
  bool bWeightedPred = false;
  int iWeightedBipredIdc = 0;
  int iPicInitQpMinus26 = 0;
  int iChromaQpIndexOffset = 0;
  bool bDeblockingControlPresent = true;
};

/// One modification_of_pic_nums_idc command (0: subtract, 1: add abs_diff_pic_num_minus1 + 1;
/// 2: long_term_pic_num).
struct WriterListMod {
  int iIdc = 0;
  int iValue = 0;
};

/// One memory_management_control_operation. iA: difference_of_pic_nums_minus1 (1, 3),
/// long_term_pic_num (2), max_long_term_frame_idx_plus1 (4), long_term_frame_idx (6);
/// iB: long_term_frame_idx (3).
struct WriterMmco {
  int iOp = 0;
  int iA = 0;
  int iB = 0;
};

/// Explicit weights of one reference index (7.3.3.2); absent flags leave the default weights.
struct WriterWeight {
  bool bLuma = false;
  int iLumaWeight = 0;
  int iLumaOffset = 0;
  bool bChroma = false;
  int iChromaWeight[2] = {0, 0};  // Cb, Cr
  int iChromaOffset[2] = {0, 0};
};

enum WriterSliceType { kWriterP = 0, kWriterB = 1, kWriterI = 2 };

/// Slice header fields; written in the order of 7.3.3 where the parameter sets call for them.
struct WriterSlice {
  int iFirstMb = 0;
  int iSliceType = kWriterI;
  bool bIdr = false;
  int iNalRefIdc = 1;
  int iFrameNum = 0;
  int iIdrPicId = 0;
  int iPocLsb = 0;
  int iDeltaPocCnt0 = 0;  // POC type 1 without delta_pic_order_always_zero_flag
  bool bDirectSpatial = true;
  bool bOverride = false;  // num_ref_idx_active_override_flag
  int iNumRefL0 = 1;       // active counts, written when bOverride
  int iNumRefL1 = 1;
  bool bModL0 = false;
  std::vector<WriterListMod> vModL0;
  bool bModL1 = false;
  std::vector<WriterListMod> vModL1;
  int iLumaLog2Wd = 0;
  int iChromaLog2Wd = 0;
  std::vector<WriterWeight> vWeightL0;  // one per active index (missing ones: no flags)
  std::vector<WriterWeight> vWeightL1;
  bool bNoOutputOfPriorPics = false;
  bool bLongTermReference = false;  // IDR
  bool bAdaptiveMarking = false;
  std::vector<WriterMmco> vMmco;
  int iQpDelta = 0;
  int iDeblockIdc = 1;
  int iSkipRunExtra = 0;  // added to the final mb_skip_run (to write damaged slices)
};

enum WriterMbKind { kMbPcm, kMbSkip, kMbP16x16, kMbB16x16 };
enum WriterPred { kPredL0 = 0, kPredL1 = 1, kPredBi = 2 };

/// One macroblock of slice data. I_PCM carries 384 samples (256 luma then 64 Cb, 64 Cr).
struct WriterMb {
  WriterMbKind eKind = kMbPcm;
  int iRefL0 = 0;
  int iRefL1 = 0;
  WriterPred ePred = kPredL0;
  std::vector<uint8_t> vPcm;
  int iMbTypeOverride = -1;  // >= 0: only this mb_type is written, and the slice data ends there
};

/// Appends NAL units to a byte stream (four-byte start codes, emulation prevention).
class H264TestWriter {
 public:
  void Sps(const WriterSps& kSps);
  void Pps(const WriterPps& kPps);
  /// One slice NAL unit (type 5 when bIdr, else 1). The slice type is written as given (0..2).
  void Slice(const WriterSlice& kSlice, const std::vector<WriterMb>& kMbs);
  /// A NAL unit from a finished RBSP (adds emulation prevention).
  void RawNal(uint8_t uiHeader, const std::vector<uint8_t>& kRbsp);

  const std::vector<uint8_t>& Bytes() const { return m_vOut; }
  /// Start offsets of the NAL units written so far (at their start codes).
  const std::vector<size_t>& NalStarts() const { return m_vNalStarts; }

 private:
  std::vector<uint8_t> m_vOut;
  std::vector<size_t> m_vNalStarts;
  WriterSps m_sSps;
  WriterPps m_sPps;
};

/// 384 I_PCM samples of one macroblock from a seed (values 1..255, so no sample is 0).
std::vector<uint8_t> PcmSamples(uint32_t uiSeed, int iMb);

/// A picture of iMbW x iMbH I_PCM macroblocks as planar I420 (what a decoder must output).
std::vector<uint8_t> PcmPicture(uint32_t uiSeed, int iMbW, int iMbH);

/// The I_PCM macroblocks whose output is PcmPicture(uiSeed, ...).
std::vector<WriterMb> PcmMbs(uint32_t uiSeed, int iMbW, int iMbH);

/// Drops whole NAL units (by index) from a stream.
std::vector<uint8_t> DropNals(const std::vector<uint8_t>& kData, const std::vector<size_t>& kStarts,
                              const std::vector<int>& kDrop);

}  // namespace QuelTest

#endif
