// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_recon.h: the encoder's reconstructed picture, as a decoder of its stream would show it
#ifndef ZORVAN_TOOLS_UTIL_ENCODER_RECON_H
#define ZORVAN_TOOLS_UTIL_ENCODER_RECON_H

#include <stdint.h>

#include <vector>

#include "zorvan/zorvan_encoder.h"

namespace QuelTools {

/// Copies the top-left iWidth x iHeight of the picture the encoder last reconstructed (after the
/// loop filter) into *pPicture as packed I420 planes. The encoder must be one made by
/// QuelCreateSVCEncoder in this program. False when there is no such picture.
bool CopyReconstruction(ISVCEncoder* pEncoder, int iWidth, int iHeight, std::vector<uint8_t>* pPicture);

/// The same for spatial layer iLayer (0 the lowest) of the last access unit. False when that layer coded no
/// picture in it.
bool CopyLayerReconstruction(ISVCEncoder* pEncoder, int iLayer, int iWidth, int iHeight,
                             std::vector<uint8_t>* pPicture);

}  // namespace QuelTools

#endif
