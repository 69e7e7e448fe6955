#pragma once
// The pacing gate of each WHOIS server: every check passes its server's gate before it
// connects. Wide open while the server answers; once it throttles, paced just under the rate
// it allows, found from its throttles.
//
// Rules, per server:
// - Open: no wait; the worker limit alone bounds the connections at once.
// - A limit shows itself as throttle replies (replies that answer nothing, see
//   HoldsNoAnswerPhrase) that cluster: kClusterThrottles or more within a second, or a steady
//   share of the last kSteadyOutcomes outcomes, each well above the share of throttles that
//   the server sends whatever the rate (its noise, see below). A cluster at a rate R teaches
//   that R is too fast (the lowest such rate is the limit's upper bound); the gate cuts to
//   the answers that the last second brought, never above kClusterCut * R nor below the
//   highest rate that drew none, and waits until the last second's connections fall under
//   the new rate (a registry counts every request of the last second, throttled ones too).
// - The gate then settles at kSettleShare of the upper bound and probes upward by
//   kProbePerMinute of its rate a minute, so a limit that rises is found again; one that it
//   passes without a throttle is forgotten, and kReopenAfterMs later the gate opens again.
// - A lone throttle (no other among the last kSteadyOutcomes outcomes) costs kLoneCut of the
//   rate and teaches nothing.
// - Noise: after a cluster's cut the gate watches kTrialOutcomes outcomes of connections made
//   at the new rate. When throttles keep their share (at least half of it), the rate was not
//   the cause: the cut is undone and that share is the server's noise from then on, so random
//   errors do not drive the gate down.
// - Failures (refused, closed without a reply, timed out, not resolved, a reply not
//   understood) cut by kFailureCut,
//   once kFailuresInRow of them came with no answer between: a server that drops some
//   connections and answers the others keeps its pace. They teach no limit.
// - A throttle that the server says is its rate limit (kLimited: an RDAP 429) is never
//   noise: from wide open one is enough to take the answers of the last second as the limit,
//   as a cliff; once paced it is a throttle like the others.
// - Without a known limit, kReopenAfterMs without a cut, at the next answer: open again.
// - A cap (SetCap) bounds the rate in every state, wide open included.
// At most one cut a second, and none for an attempt that began before the last change.
// A paced gate lets connections through evenly spaced, 1 / rate seconds apart, in arrival
// order; time that passes with nobody at the gate is no credit for a later burst. What the
// user is told of a server is the state table's (net/server_state.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/check_clock.h"
#include "net/server_state.h"

// What one attempt brought.
enum class AttemptOutcome {
  kAnswered,   // a reply about the name (a verdict)
  kThrottled,  // a reply that answers nothing (a throttle or error text)
  kFailed,     // no verdict: not resolved, refused, no byte, timed out, a reply not understood
  kLimited,    // a throttle that the server says is its rate limit (HTTP 429): never noise
};

// The gate's reading of what the state table is told.
AttemptOutcome OutcomeOfCause(AttemptCause nCause);

class CServerPace {
 public:
  using TimePoint = CCheckClock::TimePoint;

  static constexpr double kSettleShare = 0.95;  // of the limit's upper bound
  static constexpr double kClusterCut = 0.7;    // the most a cluster's cut leaves
  static constexpr double kLoneCut = 0.97;      // a lone throttle's cut
  static constexpr double kFailureCut = 0.7;    // a row of failures' cut
  static constexpr double kRisenShare = 1.05;   // a rate this far above the limit, clean: it rose
  static constexpr double kProbePerMinute = 0.03;  // relative rise a minute while settled
  static constexpr double kClimbPerSecond = 0.1;   // share of the gap to the settled rate
  static constexpr double kFloorPerSecond = 0.2;   // connections per second
  static constexpr double kCeilingPerSecond = 100000.0;
  static constexpr int kClusterThrottles = 3;   // throttles within a second that may be a limit
  static constexpr double kClusterShare = 0.1;  // their share above twice the noise
  static constexpr int kSteadyOutcomes = 50;    // outcomes a steady share is taken over
  static constexpr double kSteadyShare = 0.03;  // its share above twice the noise
  static constexpr int kTrialOutcomes = 20;     // outcomes that confirm a cluster's cut, at least
  static constexpr double kCliffShare = 0.9;    // a share of throttles that only a limit sends
  static constexpr double kMaxNoise = 0.6;      // the most noise a server may send and be run at
  static constexpr int kTrialThrottles = 10;    // throttles noise would send in a trial
  static constexpr int kCutSpacingMs = 1000;    // at most one cut in this many milliseconds
  static constexpr int kFailuresInRow = 6;      // failures without an answer before a cut
  static constexpr int kReopenAfterMs = 30000;
  static constexpr int kProbeAfterMs =
      60000;                             // no probe above the settled rate this soon after a cut
  static constexpr int kCleanMs = 2000;  // a rate run this long without a throttle drew none

  explicit CServerPace(TimePoint made)
      : m_made(made), m_next(made), m_changed(made), m_lastUpdate(made) {}

  // Waits until a new connection may be made, and tells when it was let through (`pStart`
  // may be null). False when `*pStop` turned true meanwhile.
  bool Pass(CCheckClock& clock, const std::atomic<bool>* pStop, TimePoint* pStart = nullptr);
  // Without waiting: the earliest time, `now` or later, at which the gate lets the next
  // connection through. A dispatcher asks this before it gives a name a worker, so a name
  // whose server has no room holds no worker while it waits.
  TimePoint NextRoom(TimePoint now) const;
  // Without waiting: lets a connection through at `now` when the gate has room then (true,
  // counted as Pass counts it); otherwise false, and the gate is as it was.
  bool TryPass(TimePoint now);
  // Takes in what an attempt let through at `start` brought, at `now`.
  void OnOutcome(AttemptOutcome nOutcome, TimePoint start, TimePoint now);

  // Never more than `dPerSecond` connections a second (0: no cap).
  void SetCap(double dPerSecond);
  // Starts paced at `dPerSecond`, as if a limit just above it had been learned (a rate that
  // an earlier run found). Ignored when not positive.
  void Seed(double dPerSecond);

  bool Paced() const;
  double Rate() const;         // connections per second while paced (the cap when only capped)
  double Limit() const;        // the learned limit's upper bound, per second; 0: none known
  double LearnedRate() const;  // the rate found, per second, whatever the cap; 0: wide open
  // Paced for its throttles (not only for failures or a cap), and since when: the time of the
  // gate's latest cut.
  bool PacedForThrottles(TimePoint* pSince) const;
  double Noise() const;  // the share of throttles the server sends whatever the rate

 private:
  struct COutcome {
    TimePoint at;
    bool bThrottled;
  };
  // The cut that a cluster made, until kTrialOutcomes outcomes at its rate confirm it.
  struct CTrial {
    bool bOn = false;
    double dShareBefore = 0;     // the throttles' share that drew the cut
    double dAtCut = 0;           // the rate that drew it, per second
    bool bEndedByCliff = false;  // ended by nearly every request throttled: cut again
    bool bPacedBefore = false;
    double dRateBefore = 0;
    double dHighBefore = 0;
    double dLowBefore = 0;
    bool bThrottlePacedBefore = false;
    int nOutcomes = 0;
    int nThrottles = 0;
  };

  // All below need m_mutex.
  void ForgetBefore(TimePoint now);
  // Lets the next connection through at `slot` (now, or the paced time).
  void Admit(TimePoint slot, TimePoint now);
  void Withdraw(TimePoint slot);  // a place given up: its connection was not made
  double EffectiveRate() const;
  void Record(bool bThrottled, TimePoint now);
  bool OnThrottle(TimePoint now);  // true when the gate cut
  void OnLimit(TimePoint now);
  bool IsCluster() const;
  bool WellAbove(int nThrottles, std::size_t nOutcomes, double dMargin) const;
  bool IsLone() const;
  bool Judge(TimePoint now);  // the trial's verdict; true when it undid the cut
  void CutForCluster(TimePoint now, double dShare);
  void PutOnTrial(double dShare, double dAt);  // the cut about to be made, drawn at dAt
  void BeginTrial();
  void TakeAnswersOfTheBurst(TimePoint now);
  void CutBy(double dFactor, TimePoint now);
  void StartPaced(double dRate, TimePoint now);
  void Changed(TimePoint now);
  void DrainFor(double dRate, TimePoint now);
  void OnAnswer(TimePoint start, TimePoint now);
  void OnFailure(TimePoint start, TimePoint now);
  // Events per second over the last second (or as much of it as the gate has seen).
  double PerSecond(const std::deque<TimePoint>& events, TimePoint now) const;
  void Rise(TimePoint now);
  int ThrottlesIn(const std::deque<COutcome>& outcomes) const;

  // State below is protected by m_mutex.
  mutable std::mutex m_mutex;
  const TimePoint m_made;
  bool m_bPaced = false;
  bool m_bThrottlePaced = false;  // paced for throttles (not only for failures)
  // A burst from wide open drew only throttles so far: its answers, as they come in before
  // m_changed, set the rate.
  bool m_bAwaitAnswers = false;
  int m_nBurstAnswers = 0;  // the answers of the burst so far
  double m_dBurstRate = 0;  // the burst's connections a second
  double m_dRate = 0;       // connections per second while paced
  double m_dCap = 0;        // connections per second; 0: none
  double m_dHigh = 0;   // the lowest rate that drew a cluster (the limit's upper bound); 0: none
  double m_dLow = 0;    // the highest rate that ran kCleanMs without a throttle; 0: none
  double m_dNoise = 0;  // share of throttles that the rate does not explain
  bool m_bCut = false;
  TimePoint m_lastCut;
  TimePoint m_next;            // the earliest start of the next connection while paced
  std::uint64_t m_nEpoch = 0;  // counts the changes of rate: places given before are void
  TimePoint m_changed;         // the last change of rate: attempts before it tell nothing new
  TimePoint m_lastUpdate;      // the last rise of the rate
  TimePoint m_lastWait;        // the last connection that had to wait at the gate
  TimePoint m_lastThrottle;    // the last throttle counted
  bool m_bWaited = false;
  int m_nFailStreak = 0;
  CTrial m_trial;
  std::deque<TimePoint> m_starts;     // connections of the last second
  std::deque<COutcome> m_lastSecond;  // outcomes since m_changed, of the last second
  std::deque<COutcome> m_recent;      // the last kSteadyOutcomes outcomes since m_changed
  std::deque<TimePoint> m_answers;    // answers of the last second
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
  CServerPace& For(const ServiceId& server, CCheckClock& clock);
  // Caps: never more than `dPerSecond` connections a second to `server`, or (CapAll) to any
  // server without a cap of its own; 0: no cap. Holds for gates made before and after.
  void Cap(const ServiceId& server, double dPerSecond);
  void CapAll(double dPerSecond);
  // A rate an earlier run learned for `server`: its gate starts paced at it (see Seed). Only
  // for a gate not made yet.
  void SeedRate(const ServiceId& server, double dPerSecond);
  // Every server whose gate learned a limit, with the rate it is paced at.
  std::vector<std::pair<ServiceId, double>> LearnedRates() const;
  // Of the servers paced for their throttles, the one whose gate changed last, with the rate
  // it is paced at (per second). False when none is.
  bool LatestPaced(ServiceId* pServer, double* pRate) const;
  // Takes in what an attempt brought: the gate its outcome, the state table its cause.
  void Report(const ServiceId& server, CServerPace& pace, AttemptCause nCause,
              CCheckClock::TimePoint start, CCheckClock& clock);
  // A throttle that the server says is its rate limit (an RDAP 429): the gate takes it as
  // kLimited, the state table as a throttle.
  void ReportLimit(const ServiceId& server, CServerPace& pace, CCheckClock::TimePoint start,
                   CCheckClock& clock);
  const CServerStates& States() const { return m_states; }
  // Puts `server` into `nState` as a whole (CServerStates::Enter), telling the listener.
  void Enter(const ServiceId& server, ServerState nState) { m_states.Enter(server, nState); }
  void BeginRun() { m_states.BeginRun(); }  // see CServerStates::BeginRun

 private:
  struct CGate {
    ServiceId m_server;
    std::unique_ptr<CServerPace> m_pPace;  // null until the gate's first use
    double m_dCap = 0;                     // per second; 0: the cap for all
    double m_dSeed = 0;                    // per second; 0: none
  };
  CGate& GateOf(const ServiceId& server);  // needs m_mutex
  double CapOf(const CGate& gate) const;   // needs m_mutex

  CServerStates m_states;
  mutable std::mutex m_mutex;
  std::map<std::string, CGate> m_gates;  // by ServiceId::Key; guarded by m_mutex
  double m_dCapAll = 0;                  // guarded by m_mutex
};
