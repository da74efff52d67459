// Zorvan. Licensed under the BSD 2-Clause licence.
// decode_example.cpp: decodes an H.264 Annex B file through the public API into raw I420 frames
#include <stdio.h>

#include <vector>

#include <zorvan/zorvan_decoder.h>

// Appends the visible area of a returned picture to the output file.
static void WritePicture(const SBufferInfo& info, FILE* out) {
  const int w = info.sPlaneLayout.iWidth, h = info.sPlaneLayout.iHeight;
  for (int plane = 0; plane < 3; ++plane) {
    const int pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
    const int stride = info.sPlaneLayout.iStride[plane ? 1 : 0];
    for (int y = 0; y < ph; ++y) fwrite(info.pPlanes[plane] + y * stride, 1, pw, out);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s IN.264 OUT.yuv\n", argv[0]), 2;
  FILE* in = fopen(argv[1], "rb");
  FILE* out = fopen(argv[2], "wb");
  if (!in || !out) return fprintf(stderr, "cannot open the files\n"), 1;
  std::vector<unsigned char> stream;
  for (int c; (c = fgetc(in)) != EOF;) stream.push_back(static_cast<unsigned char>(c));
  fclose(in);

  ISVCDecoder* decoder = nullptr;
  SDecodingParam param = {};
  param.uiTargetDqLimit = 255;  // decode every layer
  if (QuelCreateDecoder(&decoder) != 0 || decoder->Initialize(&param) != 0) return 1;
  unsigned char* planes[3] = {};
  SBufferInfo info = {};
  int frames = 0, state = 0;
  // The whole stream in one call, then the end of the stream: every picture it completes stays
  // queued, and FlushFrame hands them out one by one while the buffered-frame count says some wait.
  state |= decoder->DecodeFrame2(stream.data(), static_cast<int>(stream.size()), planes, &info);
  if (info.iFrameReady) WritePicture(info, out), ++frames;
  state |= decoder->DecodeFrame2(nullptr, 0, planes, &info);
  if (info.iFrameReady) WritePicture(info, out), ++frames;
  for (int waiting = 0; decoder->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &waiting) == 0 && waiting > 0;) {
    state |= decoder->FlushFrame(planes, &info);
    if (!info.iFrameReady) break;
    WritePicture(info, out), ++frames;
  }
  QuelDestroyDecoder(decoder);
  fclose(out);
  fprintf(stderr, "%d frames, decoder state 0x%x\n", frames, static_cast<unsigned>(state));
  return state == 0 && frames > 0 ? 0 : 1;
}
