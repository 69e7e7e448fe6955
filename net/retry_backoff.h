#pragma once
// The pause after a failed attempt of one name: short at first, longer with every failure in
// a row, with jitter so that names that failed together do not come back together.

#include <chrono>

class CCheckClock;

class CRetryBackoff {
 public:
  static constexpr int kFirstPauseMs = 10;   // after the first failure in a row, milliseconds
  static constexpr int kMaxPauseMs = 30000;  // the cap, milliseconds

  // `clock` gives the jitter; it must outlive the back-off.
  explicit CRetryBackoff(CCheckClock& clock) : m_clock(clock) {}
  // Going on after `nFailures` failures in a row (a name that waited between its attempts).
  CRetryBackoff(CCheckClock& clock, int nFailures) : m_clock(clock), m_nFailures(nFailures) {}

  // The pause after one more failure: 10 ms doubled for each failure in a row before it, plus
  // up to half as much again of jitter; near the cap, between three quarters of it and the cap.
  std::chrono::milliseconds NextPause();
  // An answer came: the next failure pauses 10 ms again.
  void Reset() { m_nFailures = 0; }
  int Failures() const { return m_nFailures; }  // failures in a row so far

 private:
  CCheckClock& m_clock;
  int m_nFailures = 0;
};
