// Zorvan. Licensed under the BSD 2-Clause licence.
// idct_x86.h: prototypes of the vectorised kernels
#ifndef ZORVAN_DECODER_X86_IDCT_X86_H
#define ZORVAN_DECODER_X86_IDCT_X86_H

#include <stdint.h>

#endif
