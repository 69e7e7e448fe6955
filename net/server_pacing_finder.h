#pragma once
// The rate finder half of a server's pacing: the limit it learns from the outcomes of the
// attempts (net/server_pacing.h tells the rules), the trial that tells a limit from noise,
// and the probes above the settled rate. It sets the rate of the gate (CPaceGate) it is given;
// both live under the lock of their CServerPace, so neither locks.

#include <chrono>
#include <cstddef>
#include <deque>

#include "net/check_clock.h"
#include "net/server_pacing_gate.h"

// What one attempt brought.
enum class AttemptOutcome {
  kAnswered,   // a reply about the name (a verdict)
  kThrottled,  // a reply that answers nothing (a throttle or error text)
  kFailed,     // no verdict: not resolved, refused, no byte, timed out, a reply not understood
  kLimited,    // a throttle that the server says is its rate limit (HTTP 429): never noise
};

// The outcomes a finder judges by: those of the last second and the last kSteadyOutcomes
// since the last change of rate, and the answers of the last second whatever their start.
class COutcomeLog {
 public:
  using TimePoint = CCheckClock::TimePoint;

  void Record(bool bThrottled, TimePoint now, std::size_t nSteady);
  void Answer(TimePoint now) { m_answers.push_back(now); }
  void ForgetBefore(TimePoint now);
  void Clear();  // a change of rate: what came before was drawn at the old one
  int ThrottlesLastSecond() const { return ThrottlesIn(m_lastSecond); }
  std::size_t LastSecond() const { return m_lastSecond.size(); }
  int ThrottlesRecent() const { return ThrottlesIn(m_recent); }
  std::size_t Recent() const { return m_recent.size(); }
  const std::deque<TimePoint>& Answers() const { return m_answers; }
  TimePoint LastThrottle() const { return m_lastThrottle; }

 private:
  struct COutcome {
    TimePoint at;
    bool bThrottled;
  };
  static int ThrottlesIn(const std::deque<COutcome>& outcomes);

  std::deque<COutcome> m_lastSecond;  // outcomes since the change, of the last second
  std::deque<COutcome> m_recent;      // the last outcomes since the change
  std::deque<TimePoint> m_answers;    // answers of the last second
  TimePoint m_lastThrottle;           // the last throttle counted
};

// What the finder knew before a cut: what a trial that finds noise puts back.
struct CFinding {
  bool bPaced = false;
  double dRate = 0;
  double dHigh = 0;
  double dLow = 0;
  double dSettle = 0;
  bool bThrottlePaced = false;
};

// The cut that a cluster made, until enough outcomes at its rate confirm it or show that
// throttles keep their share whatever the rate (the server's noise).
class CCutTrial {
 public:
  enum class Verdict { kGoing, kHolds, kNoise };

  bool On() const { return m_bOn; }
  bool EndedByCliff() const { return m_bEndedByCliff; }
  double AtCut() const { return m_dAtCut; }
  const CFinding& Before() const { return m_before; }
  // The cut about to be made for a share `dShare` of throttles, drawn at `dAt` a second;
  // `before` is what the finder knew, kept when no trial is on yet.
  void PutOn(double dShare, double dAt, const CFinding& before);
  void Count(bool bThrottled);
  // Only a share clearly above the one that drew the cut cuts again while the trial is on.
  bool FarWorse() const;
  // The trial's verdict so far; kNoise also gives the share of throttles it found.
  Verdict Judge(double* pNoise);

 private:
  bool m_bOn = false;
  double m_dShareBefore = 0;     // the throttles' share that drew the cut
  double m_dAtCut = 0;           // the rate that drew it, per second
  bool m_bEndedByCliff = false;  // ended by nearly every request throttled: cut again
  CFinding m_before;
  int m_nOutcomes = 0;
  int m_nThrottles = 0;
};

// A burst from wide open that drew only throttles so far: its answers, as they come in
// before the first connection at the new rate, set the rate.
class CBurstWait {
 public:
  void Begin(int nAnswers, double dRate) {
    m_bOn = true;
    m_nAnswers = nAnswers;
    m_dRate = dRate;
  }
  void End() { m_bOn = false; }
  bool On() const { return m_bOn; }
  int TakeAnswer() { return ++m_nAnswers; }  // the answers of the burst so far
  int Answers() const { return m_nAnswers; }
  double Rate() const { return m_dRate; }  // the burst's connections a second

 private:
  bool m_bOn = false;
  int m_nAnswers = 0;
  double m_dRate = 0;
};

// The start against a server whose rate is unknown: paced at a conservative rate and doubled
// over every kStepAnswers answers while no throttle comes (each answer takes its share of the
// doubling), never above kRampAhead times the connections of the last second, so the first
// throttles come while the rate is still near the limit. After a throttle the rate holds until
// a cluster finds the limit, or kStepAnswers answers came without one: then it taught nothing.
// From there the finder's rules hold, and the rate climbs back to the settled one more slowly
// as it nears it. A lone throttle costs its small cut, as it does once paced; throttles that a
// trial finds to be noise leave the start going on.
class CStartRamp {
 public:
  static constexpr int kStepAnswers = 10;
  static constexpr double kRampAhead = 2.0;  // the rate over the last second's connections

  void Start() { m_bOn = true; }
  void End() { m_bOn = false; }
  bool On() const { return m_bOn; }
  // The rate to go on at after an answer of an attempt made at `dRate` while the gate held
  // connections back, `dLastSecond` connections a second having been let through in the last
  // second.
  double Raise(double dRate, double dLastSecond) const;
  void Answer();  // any answer of the start
  // A throttle of the start; of the first since the last was forgotten, `dAllowed` is the
  // connections let through in the second before it: what the server allowed.
  void Throttle(double dAllowed);
  bool Weighing() const { return m_bWeighing; }  // a throttle: the rate holds
  // The connections of the second before the throttle weighed; 0: none (the registry's
  // count is not the gate's), or no throttle weighed.
  double AtFirstThrottle() const { return m_dAllowed; }
  int Throttles() const { return m_nThrottles; }  // since the first
  int Answers() const { return m_nAnswers; }      // since the first throttle

 private:
  bool m_bOn = false;
  int m_nAnswers = 0;
  int m_nThrottles = 0;
  bool m_bWeighing = false;
  double m_dAllowed = 0;  // see Throttle
};

class CRateFinder {
 public:
  using TimePoint = CCheckClock::TimePoint;

  static constexpr double kSettleShare = 0.95;  // of the limit's upper bound
  // Of a limit that the start found: the registry's own count of the second before its first
  // throttle, not a rate that drew throttles. Its margin: the connections the registry counts
  // in a second may arrive 10 ms closer together than the gate let them through.
  static constexpr double kCountedShare = 0.99;
  static constexpr double kClusterCut = 0.7;   // the most a cluster's cut leaves
  static constexpr double kLoneCut = 0.97;     // a lone throttle's cut
  static constexpr double kFailureCut = 0.7;   // a row of failures' cut
  static constexpr double kRisenShare = 1.05;  // a rate this far above the limit, clean: it rose
  static constexpr double kProbePerMinute = 0.03;  // relative rise a minute while settled
  static constexpr double kClimbPerSecond = 0.1;   // share of the gap to the settled rate
  static constexpr int kClusterThrottles = 3;      // throttles within a second that may be a limit
  static constexpr double kClusterShare = 0.1;     // their share above twice the noise
  static constexpr int kSteadyOutcomes = 50;       // outcomes a steady share is taken over
  static constexpr double kSteadyShare = 0.03;     // its share above twice the noise
  static constexpr int kTrialOutcomes = 20;   // outcomes that confirm a cluster's cut, at least
  static constexpr double kCliffShare = 0.9;  // a share of throttles that only a limit sends
  static constexpr double kMaxNoise = 0.6;    // the most noise a server may send and be run at
  static constexpr int kTrialThrottles = 10;  // throttles noise would send in a trial
  static constexpr int kCutSpacingMs = 1000;  // at most one cut in this many milliseconds
  static constexpr int kFailuresInRow = 6;    // failures without an answer before a cut
  static constexpr int kReopenAfterMs = 30000;
  static constexpr int kProbeAfterMs =
      60000;                             // no probe above the settled rate this soon after a cut
  static constexpr int kCleanMs = 2000;  // a rate run this long without a throttle drew none

  explicit CRateFinder(TimePoint made) : m_made(made), m_changed(made), m_lastUpdate(made) {}

  // Takes in what an attempt let through at `start` brought, at `now`.
  void OnOutcome(CPaceGate& gate, AttemptOutcome nOutcome, TimePoint start, TimePoint now);
  void ForgetBefore(TimePoint now) { m_outcomes.ForgetBefore(now); }
  // A rate an earlier run found: a limit just above it is taken as learned.
  void Seed(double dPerSecond);
  // No rate known: the gate, paced at a conservative rate, is raised step by step (CStartRamp).
  void StartRamp() { m_ramp.Start(); }

  double Limit() const { return m_dHigh; }
  double Noise() const { return m_dNoise; }
  // Paced for throttles (not only for failures), and since when: the latest cut.
  bool PacedForThrottles(const CPaceGate& gate, TimePoint* pSince) const;

 private:
  CFinding Now(const CPaceGate& gate) const;
  void Record(bool bThrottled, TimePoint now);
  void Throttled(CPaceGate& gate, TimePoint start, TimePoint now);  // a throttle to record
  bool OnThrottle(CPaceGate& gate, TimePoint now);                  // true when the gate cut
  void OnLimit(CPaceGate& gate, TimePoint start, TimePoint now);
  // The server's own limit, once paced: the rate that drew it is above the rate it sustains.
  void CutForLimit(CPaceGate& gate, TimePoint start, TimePoint now);
  bool IsCluster() const;
  bool WellAbove(int nThrottles, std::size_t nOutcomes, double dMargin) const;
  bool IsLone() const;
  bool Judge(CPaceGate& gate, TimePoint now);  // the trial's verdict; true when it undid the cut
  void CutForCluster(CPaceGate& gate, TimePoint now, double dShare);
  double CutFromOpen(double dAt);  // the cut's rate after a burst from wide open
  void TakeAnswersOfTheBurst(CPaceGate& gate, TimePoint now);
  void CutBy(CPaceGate& gate, double dFactor, TimePoint now);
  void StartPaced(CPaceGate& gate, double dRate, TimePoint now);
  void Changed(const CPaceGate& gate, TimePoint now);
  void OnAnswer(CPaceGate& gate, TimePoint start, TimePoint now);
  void OnFailure(CPaceGate& gate, TimePoint start, TimePoint now);
  void Rise(CPaceGate& gate, TimePoint now);
  void Ramp(CPaceGate& gate, TimePoint now);  // a step of the start, when one is due
  bool Ramping() const { return m_ramp.On() && m_dHigh <= 0; }

  const TimePoint m_made;
  bool m_bThrottlePaced = false;  // paced for throttles (not only for failures)
  double m_dHigh = 0;   // the lowest rate that drew a cluster (the limit's upper bound); 0: none
  double m_dLow = 0;    // the highest rate that ran kCleanMs without a throttle; 0: none
  double m_dNoise = 0;  // share of throttles that the rate does not explain
  double m_dSettle = kSettleShare;  // the share of the upper bound the gate settles at
  bool m_bCut = false;
  TimePoint m_lastCut;
  TimePoint m_changed;     // the last change of rate: attempts before it tell nothing new
  TimePoint m_lastUpdate;  // the last rise of the rate
  int m_nFailStreak = 0;
  // The server's own limits (kLimited): the start of the attempt of the last one counted, and
  // the answers of attempts let through after it.
  bool m_bLimited = false;
  TimePoint m_limitedStart;
  int m_nAnsweredSinceLimit = 0;
  CBurstWait m_burst;
  CCutTrial m_trial;
  COutcomeLog m_outcomes;
  CStartRamp m_ramp;
};
