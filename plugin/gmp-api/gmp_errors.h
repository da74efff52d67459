// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_errors.h: the media host's error values, as its binary interface defines them
#ifndef ZORVAN_PLUGIN_GMP_API_GMP_ERRORS_H
#define ZORVAN_PLUGIN_GMP_API_GMP_ERRORS_H

#include <stdint.h>

/// Result of every host and plug-in call that reports one; values are consecutive and fixed. Host
/// enumerations have a 32-bit underlying type: every value the host may send is a valid one.
typedef enum : int32_t {
  GMPNoErr = 0,
  GMPGenericErr = 1,
  GMPClosedErr = 2,
  GMPAllocErr = 3,
  GMPNotImplementedErr = 4,
  GMPRecordInUse = 5,
  GMPQuotaExceededErr = 6,
  GMPDecodeErr = 7,
  GMPEncodeErr = 8,
  GMPNoKeyErr = 9,
  GMPCryptoErr = 10,
  GMPEndOfEnumeration = 11,
  GMPInvalidArgErr = 12,
  GMPAbortedErr = 13,
  GMPRecordCorrupted = 14,
  GMPLastErr = 15  ///< placeholder, stays last
} GMPErr;

#define GMP_SUCCEEDED(x) ((x) == GMPNoErr)
#define GMP_FAILED(x) ((x) != GMPNoErr)

#endif
