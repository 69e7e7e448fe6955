#pragma once
// The pacing gate of each WHOIS server: every check passes its server's gate before it
// connects. Wide open (no pacing at all) while the server answers; slowed when it throttles
// or fails in a row; opened fully again after a while of answers.
//
// Rules, per server:
// - Open: no wait; the worker limit alone bounds the connections at once.
// - A throttle reply (a reply that answers nothing, see HoldsNoAnswerPhrase) paces the gate
//   at 0.7 of the answers of the last second (or, with none, of the connections of the last
//   second), never below kFloorPerSecond. One burst of throttle replies costs one cut, not one
//   per reply: at most one cut a second, and none for an attempt that began before the last
//   cut.
// - Failures (refused, closed without a reply, timed out, not resolved, a reply not
//   understood) cut the same way, but only once kFailuresInRow of them came with no answer
//   between: a server that drops some connections and answers the others keeps its pace.
// - Every answer while paced raises the rate by kIncreasePerSecond / rate (additive: about
//   kIncreasePerSecond connections per second more for every second of answers).
// - kReopenAfterMs without a cut, at the next answer: open again.
// A paced gate lets connections through evenly spaced, 1 / rate seconds apart, in arrival
// order. What the user is told of a server is the state table's (net/server_state.h).

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/check_clock.h"
#include "net/server_state.h"
#include "net/whois_check.h"

// What one attempt brought.
enum class AttemptOutcome {
  kAnswered,   // a reply about the name (a verdict)
  kThrottled,  // a reply that answers nothing (a throttle or error text)
  kFailed,     // no verdict: not resolved, refused, no byte, timed out, a reply not understood
};

// The gate's reading of what the state table is told.
AttemptOutcome OutcomeOfCause(AttemptCause nCause);

class CServerPace {
 public:
  static constexpr double kCutFactor = 0.7;
  static constexpr double kFloorPerSecond = 1.0;     // connections per second
  static constexpr double kIncreasePerSecond = 2.0;  // connections per second, per second
  static constexpr double kCeilingPerSecond = 100000.0;
  static constexpr int kCutSpacingMs = 1000;  // at most one cut in this many milliseconds
  static constexpr int kFailuresInRow = 6;    // failures without an answer before a cut
  static constexpr int kReopenAfterMs = 30000;

  explicit CServerPace(CCheckClock::TimePoint made) : m_made(made), m_next(made) {}

  // Waits until a new connection may be made, and tells when it was let through (`pStart`
  // may be null). False when `*pStop` turned true meanwhile.
  bool Pass(CCheckClock& clock, const std::atomic<bool>* pStop,
            CCheckClock::TimePoint* pStart = nullptr);
  // Without waiting: the earliest time, `now` or later, at which the gate lets the next
  // connection through. A dispatcher asks this before it gives a name a worker, so a name
  // whose server has no room holds no worker while it waits.
  CCheckClock::TimePoint NextRoom(CCheckClock::TimePoint now) const;
  // Without waiting: lets a connection through at `now` when the gate has room then (true,
  // counted as Pass counts it); otherwise false, and the gate is as it was.
  bool TryPass(CCheckClock::TimePoint now);
  // Takes in what an attempt let through at `start` brought, at `now`.
  void OnOutcome(AttemptOutcome nOutcome, CCheckClock::TimePoint start, CCheckClock::TimePoint now);

  bool Paced() const;
  double Rate() const;  // connections per second while paced

 private:
  using TimePoint = CCheckClock::TimePoint;
  void ForgetBefore(TimePoint now);  // needs m_mutex
  // Lets the next connection through at `slot` (now, or the paced time); needs m_mutex.
  void Admit(TimePoint slot);
  // Events per second over the last second (or as much of it as the gate has seen).
  double PerSecond(const std::deque<TimePoint>& events, TimePoint now) const;  // needs m_mutex
  void Cut(TimePoint start, TimePoint now, double dBase);                      // needs m_mutex

  // State below is protected by m_mutex.
  mutable std::mutex m_mutex;
  const TimePoint m_made;
  bool m_bPaced = false;
  double m_dRate = 0;  // connections per second while paced
  bool m_bCut = false;
  TimePoint m_lastCut;
  TimePoint m_next;  // the earliest start of the next connection while paced
  int m_nFailStreak = 0;
  std::deque<TimePoint> m_starts;   // connections of the last second
  std::deque<TimePoint> m_answers;  // answers of the last second
};

// The gates of every server that a set of checks talks to, and beside them the table of those
// servers' states: each engine has its own, kept across its runs; a check given none paces
// only its own attempts.
class CServerPacing {
 public:
  // `pListener` (may be null: nobody is told) hears of every change of a server's state; it
  // must outlive every check that uses this pacing.
  explicit CServerPacing(CServerStateListener* pListener = nullptr) : m_states(pListener) {}
  CServerPacing(const CServerPacing&) = delete;
  CServerPacing& operator=(const CServerPacing&) = delete;

  // The gate of `server`, made at its first use; it lives as long as this object.
  CServerPace& For(const WhoisServer& server, CCheckClock& clock);
  // Takes in what an attempt brought: the gate its outcome, the state table its cause.
  void Report(const WhoisServer& server, CServerPace& pace, AttemptCause nCause,
              CCheckClock::TimePoint start, CCheckClock& clock);
  const CServerStates& States() const { return m_states; }

 private:
  CServerStates m_states;
  std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<CServerPace>> m_paces;  // guarded by m_mutex
};
