#pragma once
// Time and chance for the WHOIS check's back-off and pacing: the system's, or a test's own.

#include <atomic>
#include <chrono>
#include <cstdint>

class CCheckClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~CCheckClock() = default;
  virtual TimePoint Now() = 0;
  // Sleeps until `until`, or less once `*pStop` (may be null) turns true. True when stopped.
  virtual bool SleepUntil(TimePoint until, const std::atomic<bool>* pStop) = 0;
  // A uniformly distributed 32-bit value (jitter). Any thread.
  virtual std::uint32_t Random() = 0;

  // The steady clock, real sleeps (looking at the stop flag every few milliseconds) and a
  // generator seeded once per process. Shared by every check.
  static CCheckClock& System();
};
