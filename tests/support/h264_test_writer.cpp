// Zorvan. Licensed under the BSD 2-Clause licence.
// h264_test_writer.cpp: the test stream writer (parameter sets, slice headers, CAVLC slice data)
#include "tests/support/h264_test_writer.h"

#include "common/bit_stream.h"
#include "common/bit_writer.h"

namespace QuelTest {

namespace {

// One RBSP under construction over the library's bit writer.
class Rbsp {
 public:
  Rbsp() : m_vBuf(256 * 1024, 0) {
    QuelCommon::BsInitWriter(&m_sBs, m_vBuf.data(), static_cast<int32_t>(m_vBuf.size()));
  }
  void U(int32_t n, uint32_t v) { QuelCommon::BsWriteBits(&m_sBs, n, v); }
  void Ue(uint32_t v) { QuelCommon::BsWriteUE(&m_sBs, v); }
  void Se(int32_t v) { QuelCommon::BsWriteSE(&m_sBs, v); }
  void Align() {
    while (QuelCommon::BsWriterBitsPos(&m_sBs) & 7) U(1, 0);
  }
  // The length is taken after the trailing bits, when the data ends on a byte boundary; taken
  // earlier it could miss a partly filled byte. Call it once, as the last step.
  std::vector<uint8_t> Finish() {
    QuelCommon::BsRbspTrailingBits(&m_sBs);
    const size_t kLen = static_cast<size_t>(m_sBs.pBufCur - m_sBs.pBufStart);
    return std::vector<uint8_t>(m_vBuf.begin(), m_vBuf.begin() + static_cast<std::ptrdiff_t>(kLen));
  }

 private:
  std::vector<uint8_t> m_vBuf;
  // Holds raw pointers into m_vBuf, so the vector must not be resized, and a copied object would
  // go on writing into the buffer of the original.
  TagBitStringAux m_sBs;
};

// te(v) with range iMax (9.1): one inverted bit when the range is 1.
void WriteTe(Rbsp* pR, int iMax, int iValue) {
  // With range 1, index 0 becomes bit 1 and index 1 becomes bit 0. With range 3, index 2 becomes
  // 011. Range 0 has no code at all, so callers skip the call when only one reference is active.
  if (iMax == 1)
    pR->U(1, iValue ? 0 : 1);
  else
    pR->Ue(static_cast<uint32_t>(iValue));
}

// The commands are ignored when the flag is off. With the flag on and a single command {0, 0} the
// bits are 1, 1, 1, 00100.
void WriteListMod(Rbsp* pR, bool bFlag, const std::vector<WriterListMod>& kMods) {
  pR->U(1, bFlag ? 1 : 0);
  if (!bFlag) return;
  for (const WriterListMod& m : kMods) {
    pR->Ue(static_cast<uint32_t>(m.iIdc));
    pR->Ue(static_cast<uint32_t>(m.iValue));
  }
  // The value 3 ends the list; without it a decoder would take the next header field for another
  // command.
  pR->Ue(3);
}

// The syntax carries no count of its own, so iCount must equal the active reference count the
// decoder derives. Indices beyond kW get two zero flags, and entries of kW beyond iCount are not
// written.
void WriteWeights(Rbsp* pR, int iCount, const std::vector<WriterWeight>& kW) {
  for (int i = 0; i < iCount; i++) {
    const WriterWeight kNone;
    const WriterWeight& w = i < static_cast<int>(kW.size()) ? kW[static_cast<size_t>(i)] : kNone;
    pR->U(1, w.bLuma ? 1 : 0);
    if (w.bLuma) {
      pR->Se(w.iLumaWeight);
      pR->Se(w.iLumaOffset);
    }
    pR->U(1, w.bChroma ? 1 : 0);
    if (w.bChroma)
      for (int j = 0; j < 2; j++) {
        pR->Se(w.iChromaWeight[j]);
        pR->Se(w.iChromaOffset[j]);
      }
  }
}

}  // namespace

// The offset is noted before the start code goes in, so NalStarts can be used to cut the stream
// into whole units. The start code and header bypass the escaping, which covers only the payload.
void H264TestWriter::RawNal(uint8_t uiHeader, const std::vector<uint8_t>& kRbsp) {
  m_vNalStarts.push_back(m_vOut.size());
  m_vOut.insert(m_vOut.end(), {0, 0, 0, 1, uiHeader});
  int iZeros = 0;
  for (uint8_t b : kRbsp) {
    // After two zero bytes a byte of 0 to 3 would look like a start code or an escape, so a 3 goes
    // in first. The payload 00 00 01 becomes 00 00 03 01, and 00 00 00 00 becomes 00 00 03 00 00,
    // because the count restarts after the inserted byte.
    if (iZeros >= 2 && b <= 3) {
      m_vOut.push_back(3);
      iZeros = 0;
    }
    m_vOut.push_back(b);
    iZeros = b == 0 ? iZeros + 1 : 0;
  }
}

void H264TestWriter::Sps(const WriterSps& kSps) {
  // Slice takes its field widths and conditions from this copy. It holds the last set written,
  // whatever its id, so a stream with several sets must write each slice while the set it refers
  // to is the latest.
  m_sSps = kSps;
  Rbsp r;
  r.U(8, static_cast<uint32_t>(kSps.iProfileIdc));
  r.U(8, 0);
  r.U(8, static_cast<uint32_t>(kSps.iLevelIdc));
  // No chroma format or bit depth follows the id, so the profile must be one whose syntax omits
  // them, such as 66 or 77; profile 100 would expect them here.
  r.Ue(static_cast<uint32_t>(kSps.iSpsId));
  r.Ue(static_cast<uint32_t>(kSps.iLog2MaxFrameNumMinus4));
  r.Ue(static_cast<uint32_t>(kSps.iPocType));
  // Type 2 has no further fields, so neither branch writes anything for it.
  if (kSps.iPocType == 0) {
    r.Ue(static_cast<uint32_t>(kSps.iLog2MaxPocLsbMinus4));
  } else if (kSps.iPocType == 1) {
    r.U(1, kSps.bDeltaPicOrderAlwaysZero ? 1 : 0);
    r.Se(kSps.iOffsetForNonRefPic);
    r.Se(kSps.iOffsetForTopToBottomField);
    r.Ue(static_cast<uint32_t>(kSps.vOffsetForRefFrame.size()));
    for (int o : kSps.vOffsetForRefFrame) r.Se(o);
  }
  r.Ue(static_cast<uint32_t>(kSps.iMaxNumRefFrames));
  r.U(1, kSps.bGapsAllowed ? 1 : 0);
  r.Ue(static_cast<uint32_t>(kSps.iMbWidth - 1));
  r.Ue(static_cast<uint32_t>(kSps.iMbHeight - 1));
  r.U(1, 1);  // frame_mbs_only_flag
  r.U(1, 1);  // direct_8x8_inference_flag
  r.U(1, 0);  // frame_cropping_flag
  // Zero still writes the VUI and states that no frame is reordered; only a negative value leaves
  // it out.
  const bool kVui = kSps.iNumReorderFrames >= 0;
  r.U(1, kVui ? 1 : 0);
  if (kVui) {
    r.U(1, 0);  // aspect_ratio_info_present_flag
    r.U(1, 0);  // overscan_info_present_flag
    r.U(1, 0);  // video_signal_type_present_flag
    r.U(1, 0);  // chroma_loc_info_present_flag
    r.U(1, 0);  // timing_info_present_flag
    r.U(1, 0);  // nal_hrd_parameters_present_flag
    r.U(1, 0);  // vcl_hrd_parameters_present_flag
    r.U(1, 0);  // pic_struct_present_flag
    r.U(1, 1);  // bitstream_restriction_flag
    r.U(1, 1);  // motion_vectors_over_pic_boundaries_flag
    r.Ue(0);    // max_bytes_per_pic_denom
    r.Ue(0);    // max_bits_per_mb_denom
    r.Ue(16);   // log2_max_mv_length_horizontal
    r.Ue(16);   // log2_max_mv_length_vertical
    r.Ue(static_cast<uint32_t>(kSps.iNumReorderFrames));
    r.Ue(static_cast<uint32_t>(kSps.iMaxDecFrameBuffering));
  }
  RawNal(0x67, r.Finish());
}

void H264TestWriter::Pps(const WriterPps& kPps) {
  m_sPps = kPps;
  Rbsp r;
  r.Ue(static_cast<uint32_t>(kPps.iPpsId));
  r.Ue(static_cast<uint32_t>(kPps.iSpsId));
  r.U(1, 0);  // entropy_coding_mode_flag
  r.U(1, 0);  // bottom_field_pic_order_in_frame_present_flag
  r.Ue(static_cast<uint32_t>(kPps.iNumSliceGroups - 1));
  if (kPps.iNumSliceGroups > 1) {
    r.Ue(static_cast<uint32_t>(kPps.iSliceGroupMapType));
    if (kPps.iSliceGroupMapType == 0) {
      for (int i = 0; i < kPps.iNumSliceGroups; ++i) r.Ue(static_cast<uint32_t>(kPps.vRunLengthMinus1[i]));
    }
  }
  r.Ue(static_cast<uint32_t>(kPps.iNumRefIdxL0DefaultActive - 1));
  r.Ue(static_cast<uint32_t>(kPps.iNumRefIdxL1DefaultActive - 1));
  r.U(1, kPps.bWeightedPred ? 1 : 0);
  r.U(2, static_cast<uint32_t>(kPps.iWeightedBipredIdc));
  r.Se(kPps.iPicInitQpMinus26);
  r.Se(0);  // pic_init_qs_minus26
  r.Se(kPps.iChromaQpIndexOffset);
  r.U(1, kPps.bDeblockingControlPresent ? 1 : 0);
  r.U(1, 0);  // constrained_intra_pred_flag
  r.U(1, 0);  // redundant_pic_cnt_present_flag
  RawNal(0x68, r.Finish());
}

// Writes the header in syntax order, then the macroblocks, and wraps the result with RawNal. Sps
// and Pps must have been called first, since they decide which fields are present and how wide
// they are. Field values are not checked against each other, which lets a test write inconsistent
// slices.
void H264TestWriter::Slice(const WriterSlice& s, const std::vector<WriterMb>& kMbs) {
  const WriterSps& kSps = m_sSps;
  const WriterPps& kPps = m_sPps;
  Rbsp r;
  r.Ue(static_cast<uint32_t>(s.iFirstMb));
  r.Ue(static_cast<uint32_t>(s.iSliceType));
  r.Ue(static_cast<uint32_t>(kPps.iPpsId));
  // With the default of 0 the field has 4 bits, so the caller must wrap the frame number to 0..15.
  r.U(kSps.iLog2MaxFrameNumMinus4 + 4, static_cast<uint32_t>(s.iFrameNum));
  if (s.bIdr) r.Ue(static_cast<uint32_t>(s.iIdrPicId));
  if (kSps.iPocType == 0) r.U(kSps.iLog2MaxPocLsbMinus4 + 4, static_cast<uint32_t>(s.iPocLsb));
  if (kSps.iPocType == 1 && !kSps.bDeltaPicOrderAlwaysZero) r.Se(s.iDeltaPocCnt0);
  if (s.iSliceType == kWriterB) r.U(1, s.bDirectSpatial ? 1 : 0);
  // The active counts start from the PPS defaults and are replaced by an override. They later set
  // both the number of weight entries and the coding of reference indices.
  int iNumL0 = kPps.iNumRefIdxL0DefaultActive, iNumL1 = kPps.iNumRefIdxL1DefaultActive;
  if (s.iSliceType != kWriterI) {
    r.U(1, s.bOverride ? 1 : 0);
    if (s.bOverride) {
      iNumL0 = s.iNumRefL0;
      r.Ue(static_cast<uint32_t>(s.iNumRefL0 - 1));
      if (s.iSliceType == kWriterB) {
        iNumL1 = s.iNumRefL1;
        r.Ue(static_cast<uint32_t>(s.iNumRefL1 - 1));
      }
    }
    WriteListMod(&r, s.bModL0, s.vModL0);
    if (s.iSliceType == kWriterB) WriteListMod(&r, s.bModL1, s.vModL1);
  }
  // A bipred mode of 2 derives its weights implicitly, so only mode 1 puts a table into a B slice.
  if ((kPps.bWeightedPred && s.iSliceType == kWriterP) || (kPps.iWeightedBipredIdc == 1 && s.iSliceType == kWriterB)) {
    r.Ue(static_cast<uint32_t>(s.iLumaLog2Wd));
    r.Ue(static_cast<uint32_t>(s.iChromaLog2Wd));
    WriteWeights(&r, iNumL0, s.vWeightL0);
    if (s.iSliceType == kWriterB) WriteWeights(&r, iNumL1, s.vWeightL1);
  }
  if (s.iNalRefIdc != 0) {
    if (s.bIdr) {
      r.U(1, s.bNoOutputOfPriorPics ? 1 : 0);
      r.U(1, s.bLongTermReference ? 1 : 0);
    } else {
      r.U(1, s.bAdaptiveMarking ? 1 : 0);
      if (s.bAdaptiveMarking) {
        for (const WriterMmco& m : s.vMmco) {
          r.Ue(static_cast<uint32_t>(m.iOp));
          // Operation 5 takes no operand. Operation 3 takes two, with the picture number
          // difference ahead of the long-term index.
          if (m.iOp >= 1 && m.iOp <= 4) r.Ue(static_cast<uint32_t>(m.iA));
          if (m.iOp == 3) r.Ue(static_cast<uint32_t>(m.iB));
          if (m.iOp == 6) r.Ue(static_cast<uint32_t>(m.iA));
        }
        r.Ue(0);
      }
    }
  }
  r.Se(s.iQpDelta);
  if (kPps.bDeblockingControlPresent) {
    r.Ue(static_cast<uint32_t>(s.iDeblockIdc));
    if (s.iDeblockIdc != 1) {
      r.Se(0);
      r.Se(0);
    }
  }
  // slice_data() (7.3.4) in CAVLC
  uint32_t uiSkipRun = 0;
  // Skipped macroblocks write nothing themselves but are counted, and the count goes out before
  // the next coded one, even when it is 0. A coded macroblock followed by two skips gives run 0,
  // the macroblock, then run 2.
  for (const WriterMb& mb : kMbs) {
    if (s.iSliceType != kWriterI && mb.eKind == kMbSkip) {
      uiSkipRun++;
      continue;
    }
    if (s.iSliceType != kWriterI) {
      r.Ue(uiSkipRun);
      uiSkipRun = 0;
    }
    // The slice data stops right after this type, though a nonzero iSkipRunExtra is still appended
    // below.
    if (mb.iMbTypeOverride >= 0) {
      r.Ue(static_cast<uint32_t>(mb.iMbTypeOverride));
      uiSkipRun = 0;
      break;
    }
    if (mb.eKind == kMbPcm) {
      // I_PCM is type 25 among the intra types, which are numbered after the 5 P types and the 23
      // B types in those slices, giving 30 and 48.
      const uint32_t kPcmType = s.iSliceType == kWriterI ? 25 : (s.iSliceType == kWriterP ? 30 : 48);
      r.Ue(kPcmType);
      // PCM samples must begin on a byte boundary, counted from the start of the RBSP.
      r.Align();
      for (int i = 0; i < 384; i++)
        r.U(8, i < static_cast<int>(mb.vPcm.size()) ? mb.vPcm[static_cast<size_t>(i)] : 128);
      continue;
    }
    const bool kB = s.iSliceType == kWriterB;
    const bool kUseL0 = !kB || mb.ePred != kPredL1;
    const bool kUseL1 = kB && mb.ePred != kPredL0;
    r.Ue(kB ? static_cast<uint32_t>(1 + mb.ePred) : 0);  // B_L0/L1/Bi_16x16 or P_L0_16x16
    // An index is sent only when there is a choice. Both indices come before either vector
    // difference, so the two lists cannot be written one after the other.
    if (kUseL0 && iNumL0 > 1) WriteTe(&r, iNumL0 - 1, mb.iRefL0);
    if (kUseL1 && iNumL1 > 1) WriteTe(&r, iNumL1 - 1, mb.iRefL1);
    if (kUseL0) {
      // A zero difference means the vector equals its prediction from the neighbours, which need
      // not be zero.
      r.Se(0);
      r.Se(0);
    }
    if (kUseL1) {
      r.Se(0);
      r.Se(0);
    }
    r.Ue(0);  // coded_block_pattern 0 (inter code number 0)
  }
  uiSkipRun += static_cast<uint32_t>(s.iSkipRunExtra);
  // A run of 0 is left out, because nothing may follow the last coded macroblock except the
  // trailing bits.
  if (uiSkipRun) r.Ue(uiSkipRun);
  // An IDR slice with reference value 1 gets 0x25, a non-reference slice 0x01.
  const uint8_t kHeader = static_cast<uint8_t>((s.iNalRefIdc & 3) << 5 | (s.bIdr ? 5 : 1));
  RawNal(kHeader, r.Finish());
}

std::vector<uint8_t> PcmSamples(uint32_t uiSeed, int iMb) {
  std::vector<uint8_t> v(384);
  uint32_t x = uiSeed * 2654435761u + static_cast<uint32_t>(iMb) * 40503u + 12345u;
  for (int i = 0; i < 384; i++) {
    x = x * 1103515245u + 12345u;
    // The remainder is 0 to 254, so adding 1 gives 1 to 255. The result depends only on the seed
    // and macroblock index, which is what keeps PcmMbs and PcmPicture in agreement.
    v[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + (x >> 16) % 255);
  }
  return v;
}

std::vector<WriterMb> PcmMbs(uint32_t uiSeed, int iMbW, int iMbH) {
  std::vector<WriterMb> v(static_cast<size_t>(iMbW * iMbH));
  for (int i = 0; i < iMbW * iMbH; i++) {
    v[static_cast<size_t>(i)].eKind = kMbPcm;
    v[static_cast<size_t>(i)].vPcm = PcmSamples(uiSeed, i);
  }
  return v;
}

std::vector<uint8_t> PcmPicture(uint32_t uiSeed, int iMbW, int iMbH) {
  const int w = iMbW * 16, h = iMbH * 16;
  std::vector<uint8_t> v(static_cast<size_t>(w * h * 3 / 2));
  uint8_t* pY = v.data();
  uint8_t* pU = pY + w * h;
  uint8_t* pV = pU + w * h / 4;
  // With iMbW 2, macroblock 3 sits at mx 1, my 1, so its luma sample 17 lands in row 17, column
  // 17, and its Cb sample 9 in row 9, column 9 of a plane half as wide.
  for (int m = 0; m < iMbW * iMbH; m++) {
    const std::vector<uint8_t> s = PcmSamples(uiSeed, m);
    const int mx = m % iMbW, my = m / iMbW;
    for (int i = 0; i < 256; i++) pY[(my * 16 + i / 16) * w + mx * 16 + i % 16] = s[static_cast<size_t>(i)];
    for (int i = 0; i < 64; i++) {
      pU[(my * 8 + i / 8) * (w / 2) + mx * 8 + i % 8] = s[static_cast<size_t>(256 + i)];
      pV[(my * 8 + i / 8) * (w / 2) + mx * 8 + i % 8] = s[static_cast<size_t>(320 + i)];
    }
  }
  return v;
}

// Unit k runs from its start to the next start, or to the end of the data for the last one, so
// kStarts must be ascending and belong to kData. Indices in kDrop that match no unit have no
// effect. Offsets in kStarts no longer apply to the returned stream once a unit before them is
// dropped.
std::vector<uint8_t> DropNals(const std::vector<uint8_t>& kData, const std::vector<size_t>& kStarts,
                              const std::vector<int>& kDrop) {
  std::vector<uint8_t> v;
  for (size_t k = 0; k < kStarts.size(); k++) {
    bool bDrop = false;
    for (int d : kDrop) bDrop = bDrop || d == static_cast<int>(k);
    if (bDrop) continue;
    const size_t e = k + 1 < kStarts.size() ? kStarts[k + 1] : kData.size();
    v.insert(v.end(), kData.begin() + static_cast<std::ptrdiff_t>(kStarts[k]),
             kData.begin() + static_cast<std::ptrdiff_t>(e));
  }
  return v;
}

}  // namespace QuelTest
