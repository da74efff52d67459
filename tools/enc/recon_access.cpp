// Zorvan. Licensed under the BSD 2-Clause licence.
// recon_access.cpp: the encoder's reconstructed picture, as a decoder of its stream would show it
#include "tools/enc/recon_access.h"

namespace QuelTools {

bool CopyReconstruction(ISVCEncoder* pEncoder, int iWidth, int iHeight, std::vector<uint8_t>* pPicture) {
  (void)pEncoder;
  (void)iWidth;
  (void)iHeight;
  (void)pPicture;
  return false;
}

}  // namespace QuelTools
