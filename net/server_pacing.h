#pragma once
// The pacing gate of each WHOIS server: every check passes its server's gate before it
// connects. Wide open while the server answers; once it throttles, paced just under the rate
// it allows, found from its throttles.
//
// Rules, per server:
// - The start: a server whose rate no earlier run learned starts paced at its row's start rate
//   (5 a second where the row gives none; wide open for a server given in place of the
//   registry's), doubled over every 10 answers while no throttle comes (CStartRamp: each
//   answer its share, never above twice the connections of the last second), so the first
//   throttles come when the rate passes the limit: the connections of the second before the
//   first of them are the limit (the registry's own count), the gate settles at
//   kCountedShare of it, and waits until every connection at that rate finds the registry's
//   second under it. After a throttle the start holds its rate until a cluster finds the
//   limit or 10 answers came without one. A learned rate is the start.
// - Open: no wait; the worker limit alone bounds the connections at once.
// - A limit shows itself as throttle replies (replies that answer nothing, see
//   HoldsNoAnswerPhrase) that cluster: kClusterThrottles or more within a second, or a steady
//   share of the last kSteadyOutcomes outcomes, each well above the share of throttles that
//   the server sends whatever the rate (its noise, see below). A cluster at a rate R teaches
//   that R is too fast (the lowest such rate is the limit's upper bound); the gate cuts to
//   the answers that the last second brought, never above kClusterCut * R nor below the
//   highest rate that drew none, and waits until the last second's connections fall under
//   the new rate (a registry counts every request of the last second, throttled ones too).
// - The gate then settles at kSettleShare of the upper bound (kCountedShare of a limit the
//   start counted) and probes upward by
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
//   as a cliff. Once paced, alone as its hold (Retry-After) leaves it, the rate that drew it
//   is the limit's upper bound, and the answers since the one before over the time between
//   them are at most the rate the server sustains (a server that admits a burst empties its
//   bucket at each, so what it admitted between is what it refilled): the gate settles at
//   kCountedShare of the geometric mean of the two, at most kSettleShare of the bound.
// - Without a known limit, kReopenAfterMs without a cut, at the next answer: open again.
// - A cap (SetCap) bounds the rate in every state, wide open included.
// At most one cut a second, and none for an attempt that began before the last change.
// A paced gate lets connections through evenly spaced, 1 / rate seconds apart, in arrival
// order; time that passes with nobody at the gate is no credit for a later burst. What the
// user is told of a server is the state table's (net/server_state.h).

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/check_clock.h"
#include "net/server_pacing_finder.h"
#include "net/server_pacing_gate.h"
#include "net/server_state.h"
#include "platform/mutex.h"

// The gate's reading of what the state table is told.
AttemptOutcome OutcomeOfCause(AttemptCause nCause);

// One server's pacing: its gate (CPaceGate: room, drain, letting through) and its rate finder
// (CRateFinder: the limit learned and its probes), both under one lock.
class CServerPace {
 public:
  using TimePoint = CCheckClock::TimePoint;

  static constexpr double kSettleShare = CRateFinder::kSettleShare;
  static constexpr double kClusterCut = CRateFinder::kClusterCut;
  static constexpr double kLoneCut = CRateFinder::kLoneCut;
  static constexpr double kRisenShare = CRateFinder::kRisenShare;
  static constexpr int kReopenAfterMs = CRateFinder::kReopenAfterMs;
  static constexpr double kFloorPerSecond = CPaceGate::kFloorPerSecond;

  explicit CServerPace(TimePoint made) : m_gate(made), m_finder(made) {}

  // Waits until a new connection may be made, and tells when it was let through (`pStart`
  // may be null). False when `*pStop` turned true meanwhile.
  bool Pass(CCheckClock& clock, const std::atomic<bool>* pStop, TimePoint* pStart = nullptr)
      EXCLUDES(m_mutex);
  // Without waiting: the earliest time, `now` or later, at which the gate lets the next
  // connection through. A dispatcher asks this before it gives a name a worker, so a name
  // whose server has no room holds no worker while it waits.
  TimePoint NextRoom(TimePoint now) const EXCLUDES(m_mutex);
  // Without waiting: lets a connection through at `now` when the gate has room then (true,
  // counted as Pass counts it); otherwise false, and the gate is as it was.
  bool TryPass(TimePoint now) EXCLUDES(m_mutex);
  // Takes in what an attempt let through at `start` brought, at `now`.
  void OnOutcome(AttemptOutcome nOutcome, TimePoint start, TimePoint now) EXCLUDES(m_mutex);

  // Never more than `dPerSecond` connections a second (0: no cap).
  void SetCap(double dPerSecond) EXCLUDES(m_mutex);
  // Starts paced at `dPerSecond`, as if a limit just above it had been learned (a rate that
  // an earlier run found). Ignored when not positive.
  void Seed(double dPerSecond) EXCLUDES(m_mutex);
  // No rate known: starts paced at `dPerSecond` and raises the rate while no throttle comes,
  // doubling it over every CStartRamp::kStepAnswers answers, until a cluster of throttles
  // finds the limit. Ignored when not positive; a seed comes first.
  void StartAt(double dPerSecond) EXCLUDES(m_mutex);
  // The server said its daily quota for this client is used up: no connection is let through
  // until EndHold (a new run); Pass gives up at once, as at a stop.
  void HoldForTheRun() EXCLUDES(m_mutex);
  void EndHold() EXCLUDES(m_mutex);

  bool Paced() const EXCLUDES(m_mutex);
  // Connections per second while paced (the cap when only capped).
  double Rate() const EXCLUDES(m_mutex);
  // The learned limit's upper bound, per second; 0: none known.
  double Limit() const EXCLUDES(m_mutex);
  // The rate found, per second, whatever the cap; 0: wide open.
  double LearnedRate() const EXCLUDES(m_mutex);
  // Paced for its throttles (not only for failures or a cap), and since when: the time of the
  // gate's latest cut.
  bool PacedForThrottles(TimePoint* pSince) const EXCLUDES(m_mutex);
  // The share of throttles the server sends whatever the rate.
  double Noise() const EXCLUDES(m_mutex);

 private:
  void ForgetBefore(TimePoint now) REQUIRES(m_mutex);

  // CServerPacing's lock is taken before this one (it names it in its lock order).
  friend class CServerPacing;

  mutable lirabo::CMutex m_mutex;
  CPaceGate m_gate GUARDED_BY(m_mutex);
  CRateFinder m_finder GUARDED_BY(m_mutex);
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

  // The gate of `server`, made at its first use; it lives as long as this object. A gate made
  // now starts at the rate an earlier run learned (SeedRate), else at the rate StartRate gave,
  // else at `dStartPerSecond` (CServerPace::StartAt; 0: wide open). A WHOIS server located
  // (Locate) before its gate is made shares the gate of every server at its address and port,
  // made by the first of them with that one's start; a gate made before is its own for good.
  CServerPace& For(const ServiceId& server, CCheckClock& clock, double dStartPerSecond = 0)
      EXCLUDES(m_mutex);
  // Finds where connections to the WHOIS server `server` go (CResolveCache::ResolveEndpoint),
  // once: many registries' host names lead to one back end whose limit counts the requests of
  // a client address, so the hosts at one address and port pass one gate (and one rate found)
  // and never together exceed what it allows. Blocks while the host is looked up: for a thread
  // that may wait (the run's feed), before the server's gate is first used. An IPv6 literal,
  // and a host that does not resolve, keep a gate of their own.
  void Locate(const WhoisServer& server) EXCLUDES(m_mutex);
  // The rate `server`'s gate starts at while no rate is learned for it, in place of the one
  // For is given (0: wide open). Only for a gate not made yet.
  void StartRate(const ServiceId& server, double dPerSecond) EXCLUDES(m_mutex);
  // Caps: never more than `dPerSecond` connections a second to `server`, or (CapAll) to any
  // server without a cap of its own; 0: no cap. Holds for gates made before and after; a gate
  // that servers share takes the lowest of their caps.
  void Cap(const ServiceId& server, double dPerSecond) EXCLUDES(m_mutex);
  void CapAll(double dPerSecond) EXCLUDES(m_mutex);
  // A rate an earlier run learned for `server`: its gate starts paced at it (see Seed). Only
  // for a gate not made yet.
  void SeedRate(const ServiceId& server, double dPerSecond) EXCLUDES(m_mutex);
  // Every server whose gate learned a limit, with the rate it is paced at: each server of a
  // shared gate with that gate's rate.
  std::vector<std::pair<ServiceId, double>> LearnedRates() const EXCLUDES(m_mutex);
  // Of the servers paced for their throttles, the one whose gate changed last, with the rate
  // it is paced at (per second). False when none is.
  bool LatestPaced(ServiceId* pServer, double* pRate) const EXCLUDES(m_mutex);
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
  // A new run: CServerStates::BeginRun, and the gates held for a used-up daily quota let
  // connections through again.
  void BeginRun() EXCLUDES(m_mutex);
  void Answered() { m_states.Answered(); }  // see CServerStates::Answered

 private:
  // What one server is given: its pace (its own, or shared with the servers of its address)
  // and what its pace is made with.
  struct CGate {
    ServiceId m_server;
    CServerPace* m_pPace = nullptr;  // in m_paces; null until the gate's first use
    std::string m_strPace;           // its key in m_paces: the address's, else the server's
    bool m_bLocated = false;         // Locate has looked for its address
    double m_dCap = 0;               // per second; 0: the cap for all
    double m_dSeed = 0;              // per second; 0: none
    std::optional<double> m_start;   // per second, given by StartRate
  };
  CGate& GateOf(const ServiceId& server) REQUIRES(m_mutex);
  // The cap of the pace of `gate`: the lowest of its servers' own, else the cap for all.
  double CapOf(const CGate& gate) const REQUIRES(m_mutex);

  CServerStates m_states;
  // Taken before the lock of any gate's CServerPace, never while one is held.
  mutable lirabo::CMutex m_mutex ACQUIRED_BEFORE(CServerPace::m_mutex);
  std::map<std::string, CGate> m_gates GUARDED_BY(m_mutex);  // by ServiceId::Key
  // The paces themselves, by the key of an address and port ("@ADDRESS:PORT") or, for a
  // server not located at one, by its ServiceId::Key.
  std::map<std::string, std::unique_ptr<CServerPace>> m_paces GUARDED_BY(m_mutex);
  double m_dCapAll GUARDED_BY(m_mutex) = 0;
};
