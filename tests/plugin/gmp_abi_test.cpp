// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_abi_test.cpp: our declarations of the media host's interface against the host's binary layout
// (record sizes and offsets, enumeration values, virtual-method slots)
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "plugin/gmp-api/gmp_platform.h"
#include "plugin/gmp-api/gmp_video_decoder.h"
#include "plugin/gmp-api/gmp_video_encoder.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its slot.
template <class M>
long Slot(M pfnMember) {
  static_assert(sizeof(M) == 2 * sizeof(void*), "Itanium member-function pointer");
  uintptr_t uiPtr;
  memcpy(&uiPtr, &pfnMember, sizeof(uiPtr));
  if ((uiPtr & 1) == 0) return -1;  // not virtual
  return static_cast<long>((uiPtr - 1) / sizeof(void*));
}

struct SlotCase {
  const char* kpName;
  long iActual;
  long iExpected;
};

std::string SlotName(const ::testing::TestParamInfo<SlotCase>& kInfo) {
  return kInfo.param.kpName;
}

#define SLOT(cls, method, expected)                \
  SlotCase {                                       \
#cls "_" #method, Slot(&cls::method), expected \
  }
#define SLOT_T(cls, name, type, method, expected)                   \
  SlotCase {                                                        \
#cls "_" name, Slot(static_cast <type>(&cls::method)), expected \
  }

// Slots from the host's tables; a virtual destructor takes slots 0 and 1 where the table lists one.
const SlotCase kSlots[] = {
    SLOT(GMPTask, Destroy, 0),
    SLOT(GMPTask, Run, 3),
    SLOT(GMPThread, Post, 2),
    SLOT(GMPThread, Join, 3),
    SLOT(GMPMutex, Acquire, 2),
    SLOT(GMPMutex, Release, 3),
    SLOT(GMPMutex, Destroy, 4),
    SLOT(GMPVideoHost, CreateFrame, 0),
    SLOT(GMPVideoHost, CreatePlane, 1),
    SLOT(GMPVideoFrame, GetFrameFormat, 0),
    SLOT(GMPVideoFrame, Destroy, 1),
    SLOT(GMPVideoi420Frame, CreateEmptyFrame, 2),
    SLOT(GMPVideoi420Frame, CreateFrame, 3),
    SLOT(GMPVideoi420Frame, CopyFrame, 4),
    SLOT(GMPVideoi420Frame, SwapFrame, 5),
    SLOT_T(GMPVideoi420Frame, "Buffer", uint8_t* (GMPVideoi420Frame::*)(GMPPlaneType), Buffer, 6),
    SLOT_T(GMPVideoi420Frame, "BufferConst", const uint8_t* (GMPVideoi420Frame::*)(GMPPlaneType) const, Buffer, 7),
    SLOT(GMPVideoi420Frame, AllocatedSize, 8),
    SLOT(GMPVideoi420Frame, Stride, 9),
    SLOT(GMPVideoi420Frame, SetWidth, 10),
    SLOT(GMPVideoi420Frame, SetHeight, 11),
    SLOT(GMPVideoi420Frame, Width, 12),
    SLOT(GMPVideoi420Frame, Height, 13),
    SLOT(GMPVideoi420Frame, SetTimestamp, 14),
    SLOT(GMPVideoi420Frame, Timestamp, 15),
    SLOT(GMPVideoi420Frame, SetDuration, 16),
    SLOT(GMPVideoi420Frame, Duration, 17),
    SLOT(GMPVideoi420Frame, IsZeroSize, 18),
    SLOT(GMPVideoi420Frame, ResetSize, 19),
    SLOT(GMPVideoi420Frame, SetUpdatedTimestamp, 20),
    SLOT(GMPVideoi420Frame, UpdatedTimestamp, 21),
    SLOT(GMPVideoEncodedFrame, CreateEmptyFrame, 2),
    SLOT(GMPVideoEncodedFrame, CopyFrame, 3),
    SLOT(GMPVideoEncodedFrame, SetEncodedWidth, 4),
    SLOT(GMPVideoEncodedFrame, EncodedWidth, 5),
    SLOT(GMPVideoEncodedFrame, SetEncodedHeight, 6),
    SLOT(GMPVideoEncodedFrame, EncodedHeight, 7),
    SLOT(GMPVideoEncodedFrame, SetTimeStamp, 8),
    SLOT(GMPVideoEncodedFrame, TimeStamp, 9),
    SLOT(GMPVideoEncodedFrame, SetDuration, 10),
    SLOT(GMPVideoEncodedFrame, Duration, 11),
    SLOT(GMPVideoEncodedFrame, SetFrameType, 12),
    SLOT(GMPVideoEncodedFrame, FrameType, 13),
    SLOT(GMPVideoEncodedFrame, SetAllocatedSize, 14),
    SLOT(GMPVideoEncodedFrame, AllocatedSize, 15),
    SLOT(GMPVideoEncodedFrame, SetSize, 16),
    SLOT(GMPVideoEncodedFrame, Size, 17),
    SLOT(GMPVideoEncodedFrame, SetCompleteFrame, 18),
    SLOT(GMPVideoEncodedFrame, CompleteFrame, 19),
    SLOT_T(GMPVideoEncodedFrame, "BufferConst", const uint8_t* (GMPVideoEncodedFrame::*)() const, Buffer, 20),
    SLOT_T(GMPVideoEncodedFrame, "Buffer", uint8_t* (GMPVideoEncodedFrame::*)(), Buffer, 21),
    SLOT(GMPVideoEncodedFrame, BufferType, 22),
    SLOT(GMPVideoEncodedFrame, SetBufferType, 23),
    SLOT(GMPVideoDecoder, InitDecode, 2),
    SLOT(GMPVideoDecoder, Decode, 3),
    SLOT(GMPVideoDecoder, Reset, 4),
    SLOT(GMPVideoDecoder, Drain, 5),
    SLOT(GMPVideoDecoder, DecodingComplete, 6),
    SLOT(GMPVideoDecoderCallback, Decoded, 2),
    SLOT(GMPVideoDecoderCallback, ReceivedDecodedReferenceFrame, 3),
    SLOT(GMPVideoDecoderCallback, ReceivedDecodedFrame, 4),
    SLOT(GMPVideoDecoderCallback, InputDataExhausted, 5),
    SLOT(GMPVideoDecoderCallback, DrainComplete, 6),
    SLOT(GMPVideoDecoderCallback, ResetComplete, 7),
    SLOT(GMPVideoDecoderCallback, Error, 8),
    SLOT(GMPVideoEncoder, InitEncode, 2),
    SLOT(GMPVideoEncoder, Encode, 3),
    SLOT(GMPVideoEncoder, SetChannelParameters, 4),
    SLOT(GMPVideoEncoder, SetRates, 5),
    SLOT(GMPVideoEncoder, SetPeriodicKeyFrames, 6),
    SLOT(GMPVideoEncoder, EncodingComplete, 7),
    SLOT(GMPVideoEncoderCallback, Encoded, 2),
    SLOT(GMPVideoEncoderCallback, Error, 3),
};

class GmpSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(GmpSlots, MethodSitsInTheHostsSlot) {
  EXPECT_EQ(GetParam().iActual, GetParam().iExpected);
}

INSTANTIATE_TEST_SUITE_P(Abi, GmpSlots, ::testing::ValuesIn(kSlots), SlotName);

// Classes whose table lists no virtual destructor must not have one (it would shift every slot);
// those that list one must have it.
TEST(GmpAbi, VirtualDestructorsOnlyWhereTheHostHasThem) {
  EXPECT_FALSE(std::has_virtual_destructor<GMPVideoHost>::value);
  EXPECT_FALSE(std::has_virtual_destructor<GMPVideoFrame>::value);
  EXPECT_FALSE(std::has_virtual_destructor<GMPVideoi420Frame>::value);
  EXPECT_FALSE(std::has_virtual_destructor<GMPVideoEncodedFrame>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPTask>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPThread>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPMutex>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPVideoDecoder>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPVideoDecoderCallback>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPVideoEncoder>::value);
  EXPECT_TRUE(std::has_virtual_destructor<GMPVideoEncoderCallback>::value);
}

struct OffsetCase {
  const char* kpName;
  size_t iActual;
  size_t iExpected;
};

std::string OffsetName(const ::testing::TestParamInfo<OffsetCase>& kInfo) {
  return kInfo.param.kpName;
}

#define OFF(rec, field, expected)                   \
  OffsetCase {                                      \
#rec "_" #field, offsetof(rec, field), expected \
  }
#define SIZE(rec, expected)             \
  OffsetCase {                          \
#rec "_size", sizeof(rec), expected \
  }

// x86-64 offsets and sizes from the host's tables.
const OffsetCase kOffsets[] = {
    OFF(GMPPlatformAPI, version, 0),
    OFF(GMPPlatformAPI, createthread, 8),
    OFF(GMPPlatformAPI, runonmainthread, 16),
    OFF(GMPPlatformAPI, syncrunonmainthread, 24),
    OFF(GMPPlatformAPI, createmutex, 32),
    OFF(GMPPlatformAPI, createrecord, 40),
    OFF(GMPPlatformAPI, settimer, 48),
    OFF(GMPPlatformAPI, getcurrenttime, 56),
    SIZE(GMPPlatformAPI, 64),
    OFF(GMPVideoCodec, mGMPApiVersion, 0),
    OFF(GMPVideoCodec, mCodecType, 4),
    OFF(GMPVideoCodec, mPLName, 8),
    OFF(GMPVideoCodec, mPLType, 40),
    OFF(GMPVideoCodec, mWidth, 44),
    OFF(GMPVideoCodec, mHeight, 48),
    OFF(GMPVideoCodec, mStartBitrate, 52),
    OFF(GMPVideoCodec, mMaxBitrate, 56),
    OFF(GMPVideoCodec, mMinBitrate, 60),
    OFF(GMPVideoCodec, mMaxFramerate, 64),
    OFF(GMPVideoCodec, mFrameDroppingOn, 68),
    OFF(GMPVideoCodec, mKeyFrameInterval, 72),
    OFF(GMPVideoCodec, mQPMax, 76),
    OFF(GMPVideoCodec, mNumberOfSimulcastStreams, 80),
    OFF(GMPVideoCodec, mSimulcastStream, 84),
    OFF(GMPVideoCodec, mMode, 196),
    OFF(GMPVideoCodec, mUseThreadedDecode, 200),
    OFF(GMPVideoCodec, mLogLevel, 204),
    OFF(GMPVideoCodec, mLevel, 208),
    OFF(GMPVideoCodec, mProfile, 212),
    OFF(GMPVideoCodec, mRateControlMode, 216),
    OFF(GMPVideoCodec, mSliceMode, 220),
    OFF(GMPVideoCodec, mUseThreadedEncode, 224),
    SIZE(GMPVideoCodec, 228),
    SIZE(GMPSimulcastStream, 28),
    OFF(GMPCodecSpecificInfo, mCodecType, 0),
    OFF(GMPCodecSpecificInfo, mBufferType, 4),
    OFF(GMPCodecSpecificInfo, mCodecSpecific, 8),
    SIZE(GMPCodecSpecificInfo, 40),
    SIZE(GMPErr, 4),
    SIZE(GMPVideoFrameFormat, 4),
    SIZE(GMPBufferType, 4),
    SIZE(GMPVideoFrameType, 4),
    SIZE(GMPVideoCodecType, 4),
    SIZE(bool, 1),
};

class GmpLayout : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(GmpLayout, MatchesTheHostsLayout) {
  EXPECT_EQ(GetParam().iActual, GetParam().iExpected);
}

INSTANTIATE_TEST_SUITE_P(Abi, GmpLayout, ::testing::ValuesIn(kOffsets), OffsetName);

struct EnumCase {
  const char* kpName;
  long iActual;
  long iExpected;
};

std::string EnumName(const ::testing::TestParamInfo<EnumCase>& kInfo) {
  return kInfo.param.kpName;
}

#define EV(name, expected)                     \
  EnumCase {                                   \
#name, static_cast < long>(name), expected \
  }

const EnumCase kEnums[] = {
    EV(GMPNoErr, 0),
    EV(GMPGenericErr, 1),
    EV(GMPClosedErr, 2),
    EV(GMPAllocErr, 3),
    EV(GMPNotImplementedErr, 4),
    EV(GMPRecordInUse, 5),
    EV(GMPQuotaExceededErr, 6),
    EV(GMPDecodeErr, 7),
    EV(GMPEncodeErr, 8),
    EV(GMPNoKeyErr, 9),
    EV(GMPCryptoErr, 10),
    EV(GMPEndOfEnumeration, 11),
    EV(GMPInvalidArgErr, 12),
    EV(GMPAbortedErr, 13),
    EV(GMPRecordCorrupted, 14),
    EV(GMPLastErr, 15),
    EV(kGMPEncodedVideoFrame, 0),
    EV(kGMPI420VideoFrame, 1),
    EV(kGMPYPlane, 0),
    EV(kGMPUPlane, 1),
    EV(kGMPVPlane, 2),
    EV(kGMPNumOfPlanes, 3),
    EV(kGMPKeyFrame, 0),
    EV(kGMPDeltaFrame, 1),
    EV(kGMPGoldenFrame, 2),
    EV(kGMPAltRefFrame, 3),
    EV(kGMPSkipFrame, 4),
    EV(kGMPVideoFrameInvalid, 5),
    EV(GMP_BufferSingle, 0),
    EV(GMP_BufferLength8, 1),
    EV(GMP_BufferLength16, 2),
    EV(GMP_BufferLength24, 3),
    EV(GMP_BufferLength32, 4),
    EV(GMP_BufferInvalid, 5),
    EV(kGMPVideoCodecVP8, 0),
    EV(kGMPVideoCodecH264, 1),
    EV(kGMPVideoCodecVP9, 2),
    EV(kGMPVideoCodecInvalid, 3),
    EV(kGMPRealtimeVideo, 0),
    EV(kGMPScreensharing, 1),
    EV(kGMPStreamingVideo, 2),
    EV(kGMPNonRealtimeVideo, 3),
    EV(kGMPCodecModeInvalid, 4),
    EV(kGMPLogDefault, 0),
    EV(kGMPLogQuiet, 1),
    EV(kGMPLogError, 2),
    EV(kGMPLogWarning, 3),
    EV(kGMPLogInfo, 4),
    EV(kGMPLogDebug, 5),
    EV(kGMPLogDetail, 6),
    EV(kGMPLogInvalid, 7),
    EV(kGMPH264ProfileUnknown, 0),
    EV(kGMPH264ProfileBaseline, 1),
    EV(kGMPH264ProfileMain, 2),
    EV(kGMPH264ProfileExtended, 3),
    EV(kGMPH264ProfileHigh, 4),
    EV(kGMPH264ProfileHigh10, 5),
    EV(kGMPH264ProfileHigh422, 6),
    EV(kGMPH264ProfileHigh444, 7),
    EV(kGMPH264ProfileCavlc444, 8),
    EV(kGMPH264ProfileScalableBaseline, 9),
    EV(kGMPH264ProfileScalableHigh, 10),
    EV(kGMPH264LevelUnknown, 0),
    EV(kGMPH264Level1_0, 1),
    EV(kGMPH264Level1_B, 2),
    EV(kGMPH264Level1_1, 3),
    EV(kGMPH264Level1_2, 4),
    EV(kGMPH264Level1_3, 5),
    EV(kGMPH264Level2_0, 6),
    EV(kGMPH264Level2_1, 7),
    EV(kGMPH264Level2_2, 8),
    EV(kGMPH264Level3_0, 9),
    EV(kGMPH264Level3_1, 10),
    EV(kGMPH264Level3_2, 11),
    EV(kGMPH264Level4_0, 12),
    EV(kGMPH264Level4_1, 13),
    EV(kGMPH264Level4_2, 14),
    EV(kGMPH264Level5_0, 15),
    EV(kGMPH264Level5_1, 16),
    EV(kGMPH264Level5_2, 17),
    EV(kGMPRateControlUnknown, 0),
    EV(kGMPRateControlBitrate, 1),
    EV(kGMPRateControlQuality, 2),
    EV(kGMPRateControlBufferBased, 3),
    EV(kGMPRateControlTimestamp, 4),
    EV(kGMPRateControlBitratePostskip, 5),
    EV(kGMPRateControlOff, 6),
    EV(kGMPSliceUnknown, 0),
    EV(kGMPSliceSingle, 1),
    EV(kGMPSliceFixedSlcNum, 2),
    EV(kGMPSliceRaster, 3),
    EV(kGMPSliceSizeLimited, 4),
    EV(kGMPVersion32, 1),
    EV(kGMPVersion33, 33),
    EV(kGMPVersion34, 34),
    EV(kGMPVersion35, 35),
    EV(kGMPVersion36, 36),
};

class GmpEnums : public ::testing::TestWithParam<EnumCase> {};

TEST_P(GmpEnums, ValueIsTheHosts) {
  EXPECT_EQ(GetParam().iActual, GetParam().iExpected);
}

INSTANTIATE_TEST_SUITE_P(Abi, GmpEnums, ::testing::ValuesIn(kEnums), EnumName);

}  // namespace
