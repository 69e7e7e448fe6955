#pragma once
// The pacing gate of one DNS server: at most a ceiling of queries a second (a token bucket
// that holds a hundredth of a second of them), cut when the server sheds load and raised again
// while it answers. TLD servers limit the rate of replies to one address (response rate
// limiting) by refusing, truncating or dropping: those are what cut the gate.
//
// Used on the one thread that drives the pre-check: no lock.

#include "net/check_clock.h"

class CDnsPace {
 public:
  using TimePoint = CCheckClock::TimePoint;

  static constexpr double kCutFactor = 0.7;
  static constexpr int kBadInRow = 3;         // refusals, truncations, time-outs before a cut
  static constexpr int kCutSpacingMs = 1000;  // at most one cut in this many milliseconds
  static constexpr double kFloorPerSecond = 10.0;
  // While below the ceiling every good reply adds this share of the ceiling divided by the
  // rate: about 5 % of the ceiling more for every second of good replies.
  static constexpr double kRaiseShare = 0.05;

  // `dCeilingPerSecond`: queries per second at most (never below kFloorPerSecond).
  CDnsPace(double dCeilingPerSecond, TimePoint now);

  // The earliest time the next query may go; a time at or before `now` means at once.
  TimePoint NextSlot(TimePoint now);
  // A query goes now: takes its place in the bucket. Call only once NextSlot(now) <= now.
  void Take(TimePoint now);
  // A reply that the server gave in full (any code but REFUSED).
  void OnGoodReply();
  // REFUSED, a truncated reply, or no reply in time.
  void OnShed(TimePoint now);

  double Rate() const { return m_dRate; }  // queries per second now

 private:
  void Refill(TimePoint now);

  const double m_dCeiling;  // queries per second
  double m_dRate;           // queries per second
  double m_dTokens;         // queries that may go at once
  TimePoint m_refilled;
  TimePoint m_lastCut;
  bool m_bCut = false;
  int m_nShedInRow = 0;
};
