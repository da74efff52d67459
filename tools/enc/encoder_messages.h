// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_messages.h: the encoder's log lines on standard error, each distinct line once
#ifndef ZORVAN_TOOLS_ENC_ENCODER_MESSAGES_H
#define ZORVAN_TOOLS_ENC_ENCODER_MESSAGES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QuelTools {

/// A trace sink for the encoder that prints each distinct message the first time it comes and
/// counts the repeats (a warning per picture would otherwise bury everything else).
class EncoderMessages {
 public:
  /// fnBeforePrint runs before a line is printed (to clear a progress line).
  explicit EncoderMessages(std::function<void()> fnBeforePrint) : m_fnBeforePrint(std::move(fnBeforePrint)) {}
  /// The callback to install with ENCODER_OPTION_TRACE_CALLBACK; its context is this object.
  static void Callback(void* pCtx, int iLevel, const char* kpMessage);
  /// Prints how often each repeated message came, in the order they first came.
  void ReportRepeats(const char* kpProgram) const;

 private:
  std::function<void()> m_fnBeforePrint;
  std::map<std::string, long long> m_sCounts;
  std::vector<std::string> m_sOrder;
};

}  // namespace QuelTools

#endif
