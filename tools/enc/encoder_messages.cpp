// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_messages.cpp: the encoder's log lines on standard error, each distinct line once
#include "tools/enc/encoder_messages.h"

#include <stdio.h>

namespace QuelTools {

void EncoderMessages::Callback(void* pCtx, int /*iLevel*/, const char* kpMessage) {
  EncoderMessages* pSelf = static_cast<EncoderMessages*>(pCtx);
  if (!pSelf || !kpMessage) return;
  const std::string kMessage = kpMessage;
  long long& iCount = pSelf->m_sCounts[kMessage];
  if (iCount++ > 0) return;
  pSelf->m_sOrder.push_back(kMessage);
  if (pSelf->m_fnBeforePrint) pSelf->m_fnBeforePrint();
  fprintf(stderr, "%s\n", kpMessage);
}

void EncoderMessages::ReportRepeats(const char* kpProgram) const {
  for (const std::string& kMessage : m_sOrder) {
    const long long kCount = m_sCounts.at(kMessage);
    if (kCount > 1)
      fprintf(stderr, "%s: the encoder logged this %lld times in all: %s\n", kpProgram, kCount, kMessage.c_str());
  }
}

}  // namespace QuelTools
