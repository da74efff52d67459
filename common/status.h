// Zorvan. Licensed under the BSD 2-Clause licence.
// status.h: the library's internal result type (success or a named error code) and its return-if-error helper
#ifndef ZORVAN_COMMON_STATUS_H
#define ZORVAN_COMMON_STATUS_H

#include <stdint.h>

namespace QuelCommon {

/// Result of an internal step: 0 is success, anything else a named error code of the module that
/// returns it (the bit reader's ERR_READER_* codes, the decoder's level x 65536 + detail numbers, ...).
/// It is marked [[nodiscard]], so a caller that drops a result is warned. It converts to and from the
/// plain code, so it stands wherever a code stood; the public return codes and decoder state bits are
/// made from it only at the library's interface.
class [[nodiscard]] QuelStatus {
 public:
  constexpr QuelStatus(int32_t iCode = 0) : m_iCode(iCode) {}  // NOLINT: a code is a status
  constexpr bool Ok() const { return m_iCode == 0; }
  constexpr int32_t Code() const { return m_iCode; }
  constexpr operator int32_t() const { return m_iCode; }  // NOLINT: compared and stored as a code

 private:
  int32_t m_iCode;
};

}  // namespace QuelCommon

/// Evaluates expr once and returns its status from the enclosing function when it is an error.
#define QUEL_RETURN_IF_ERROR(expr)                          \
  do {                                                      \
    const ::QuelCommon::QuelStatus kQuelStatus_ = (expr);   \
    if (!kQuelStatus_.Ok()) return kQuelStatus_.Code();     \
  } while (0)

#endif
