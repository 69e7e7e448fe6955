// The pause after a failed attempt of one name: exponential, capped, with jitter.

#include "net/retry_backoff.h"

#include "net/check_clock.h"

std::chrono::milliseconds CRetryBackoff::NextPause() {
  // 10 ms * 2^(failures before this one), computed without overflow.
  long long nBase = kFirstPauseMs;
  for (int i = 0; i < m_nFailures && nBase < kMaxPauseMs; ++i) nBase *= 2;
  if (m_nFailures < 1000000) ++m_nFailures;
  const long long nJitter = static_cast<long long>(m_clock.Random() % (nBase / 2 + 1));
  long long nPause = nBase + nJitter;
  if (nPause > kMaxPauseMs) {
    const long long nQuarter = kMaxPauseMs / 4;
    nPause = kMaxPauseMs - nQuarter + static_cast<long long>(m_clock.Random() % (nQuarter + 1));
  }
  return std::chrono::milliseconds(nPause);
}
