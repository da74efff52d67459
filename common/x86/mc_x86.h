// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_x86.h: prototypes of the vectorised kernels
#ifndef ZORVAN_COMMON_X86_MC_X86_H
#define ZORVAN_COMMON_X86_MC_X86_H

#include <stdint.h>

#endif
