// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_x86.h: prototypes of the vectorised intra predictors
#ifndef ZORVAN_DECODER_X86_INTRA_PRED_X86_H
#define ZORVAN_DECODER_X86_INTRA_PRED_X86_H

#include <stdint.h>

#endif
