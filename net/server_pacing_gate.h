#pragma once
// The gate half of a server's pacing: where the next connection may go (its room), how long
// a new rate holds connections back (the drain after a cut), and letting one through. The
// rate it paces at is the rate finder's (net/server_pacing_finder.h); both live under the
// lock of their CServerPace, so neither locks.

#include <chrono>
#include <cstdint>
#include <deque>

#include "net/check_clock.h"

class CPaceGate {
 public:
  using TimePoint = CCheckClock::TimePoint;

  static constexpr double kFloorPerSecond = 0.2;  // connections per second
  static constexpr double kCeilingPerSecond = 100000.0;
  // How late after its room a connection let through keeps the place it was due: far within
  // the margin that a settled rate leaves under the registry's count of a second.
  static constexpr long long kDueCreditNs = 1000000;

  explicit CPaceGate(TimePoint made) : m_made(made), m_next(made) {}

  // The rate connections are let through at: the paced rate, bounded by the cap; the cap
  // alone when wide open; 0: no bound.
  double EffectiveRate() const;
  bool Paced() const { return m_bPaced; }
  double PacedRate() const { return m_dRate; }  // connections per second while paced
  void SetCap(double dPerSecond) { m_dCap = dPerSecond > 0 ? dPerSecond : 0; }

  // The earliest time, `now` or later, at which the next connection may be made.
  TimePoint NextRoom(TimePoint now) const;
  // Lets a connection through at `now` when there is room then; otherwise false, unchanged.
  // One come at most kDueCreditNs (and a quarter interval) after its room keeps the place it
  // was due: the next room is an interval after that place.
  bool TryPass(TimePoint now);
  // Gives the next connection asked for at `now` its place (now, or the paced time), counted
  // at once; `*pPaced`: whether it has to wait for it. The place is void once the epoch moves.
  TimePoint Place(TimePoint now, bool* pPaced);
  // The place `slot` given in `nEpoch`, come at `now`: still good (true), or given up (false,
  // no longer counted): the rate changed meanwhile, or the waiter woke too late.
  bool Keep(TimePoint slot, std::uint64_t nEpoch, TimePoint now);
  std::uint64_t Epoch() const { return m_nEpoch; }
  TimePoint Next() const { return m_next; }

  // Paced at `dRate` (clamped to the floor and ceiling) from now: places given at the old
  // rate and not yet taken are given anew, the first at the new rate from the last connection
  // made. Returns the rate set.
  double PaceAt(double dRate, TimePoint now);
  // The rate changes without a new spacing of the places (a rise, a burst's answers); with
  // `bNewPlaces` the places given and not yet taken are given anew at it.
  void SetRate(double dRate, bool bNewPlaces);
  // Paced at `dRate` from the gate's making on (a rate an earlier run found).
  void Seed(double dRate);
  // Back to `bPaced` at `dRate` as it was, the next connection at `now` (a cut undone).
  void Restore(bool bPaced, double dRate, TimePoint now);
  void Open() { m_bPaced = false; }
  // Held: no room until the hold ends (a used-up daily quota, for the rest of the run).
  void Hold(bool bHeld) { m_bHeld = bHeld; }
  bool Held() const { return m_bHeld; }
  // A registry counts every request of the last second, throttled ones too: the next
  // connection waits until that count has fallen under `dRate`.
  void DrainFor(double dRate, TimePoint now);
  // As DrainFor, for every connection made at `dRate` from then on, not only the next: a burst
  // above the rate leaves the gate when the burst's connections have left the registry's
  // second as fast as the new ones come.
  void DrainForEvery(double dRate, TimePoint now);
  // Forgets the connections made two seconds or more before `now`.
  void ForgetBefore(TimePoint now);
  // The connections of the last second, per second (or of as much of it as the gate has seen).
  double StartsPerSecond(TimePoint now) const;
  // The connections let through in the second before `start` (at most a second ago).
  double StartsInSecondBefore(TimePoint start) const;
  // A connection had to wait at the gate within `dSeconds` of `now`: the rate is being tried.
  bool HeldBackWithin(TimePoint now, double dSeconds) const;

 private:
  // Lets the next connection through at `slot` (now, or the paced time).
  void Admit(TimePoint slot, TimePoint now);
  void Withdraw(TimePoint slot);  // a place given up: its connection was not made

  const TimePoint m_made;
  bool m_bPaced = false;
  double m_dRate = 0;          // connections per second while paced
  double m_dCap = 0;           // connections per second; 0: none
  TimePoint m_next;            // the earliest start of the next connection while paced
  std::uint64_t m_nEpoch = 0;  // counts the changes of rate: places given before are void
  TimePoint m_lastWait;        // the last connection that had to wait at the gate
  bool m_bWaited = false;
  bool m_bHeld = false;
  std::deque<TimePoint> m_starts;  // connections of the last two seconds
};

// Events per second over the last second of `events`, or over as much of it as a gate made
// at `made` has seen: a gate made 50 ms ago that let 2 connections through has seen 40 a
// second, not 2.
double PerSecondSince(const std::deque<CCheckClock::TimePoint>& events, CCheckClock::TimePoint made,
                      CCheckClock::TimePoint now);
