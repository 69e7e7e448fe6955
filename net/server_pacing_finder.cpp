// The rate finder of a server's pacing: the limit found from where its throttles cluster,
// told from the server's noise by a trial, and probed again from time to time.

#include "net/server_pacing_finder.h"

#include <algorithm>
#include <cmath>

namespace {

using std::chrono::milliseconds;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

void COutcomeLog::Record(bool bThrottled, TimePoint now, std::size_t nSteady) {
  m_lastSecond.push_back({now, bThrottled});
  m_recent.push_back({now, bThrottled});
  if (m_recent.size() > nSteady) m_recent.pop_front();
  if (bThrottled) m_lastThrottle = now;
}

void COutcomeLog::ForgetBefore(TimePoint now) {
  const TimePoint since = now - std::chrono::seconds(1);
  while (!m_answers.empty() && m_answers.front() <= since) m_answers.pop_front();
  while (!m_lastSecond.empty() && m_lastSecond.front().at <= since) m_lastSecond.pop_front();
}

void COutcomeLog::Clear() {
  m_lastSecond.clear();
  m_recent.clear();
}

int COutcomeLog::ThrottlesIn(const std::deque<COutcome>& outcomes) {
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                        [](const COutcome& o) { return o.bThrottled; }));
}

void CCutTrial::PutOn(double dShare, double dAt, const CFinding& before) {
  m_bEndedByCliff = false;
  // A share that only a limit sends needs no trial, and ends one that is on.
  if (dShare >= CRateFinder::kCliffShare) {
    m_bOn = false;
  } else if (!m_bOn) {
    m_bOn = true;
    m_before = before;
  }
  m_dShareBefore = dShare;
  m_dAtCut = dAt;
  m_nOutcomes = 0;
  m_nThrottles = 0;
}

void CCutTrial::Count(bool bThrottled) {
  if (!m_bOn) return;
  ++m_nOutcomes;
  if (bThrottled) ++m_nThrottles;
}

bool CCutTrial::FarWorse() const {
  return m_nThrottles > 2 * m_dShareBefore * m_nOutcomes + CRateFinder::kClusterThrottles;
}

CCutTrial::Verdict CCutTrial::Judge(double* pNoise) {
  // Judged over enough outcomes that noise of the share before would have sent
  // kTrialThrottles. A cluster shows at a share above the noise's (that is what drew it), so
  // a third of that share kept means noise: the cut is undone. Far fewer confirm the cut.
  const double dOutcomes = m_nOutcomes;
  const double dThrottles = m_nThrottles;
  const double dExpected = m_dShareBefore * dOutcomes;  // were it noise
  const double dNeeded =
      std::max<double>(CRateFinder::kTrialOutcomes, CRateFinder::kTrialThrottles / m_dShareBefore);
  const bool bLate = dOutcomes >= 4 * dNeeded;
  if (dThrottles >=
          std::max<double>(CRateFinder::kClusterThrottles, 0.5 * CRateFinder::kTrialThrottles) &&
      dThrottles >= (bLate ? 0.2 : 0.3) * dExpected &&
      dThrottles < CRateFinder::kMaxNoise * dOutcomes) {
    m_bOn = false;
    *pNoise = dThrottles / dOutcomes;
    return Verdict::kNoise;
  }
  const bool bCliff =
      dThrottles >= 0.5 * CRateFinder::kTrialThrottles && dThrottles >= 0.75 * dOutcomes;
  if ((dOutcomes >= dNeeded && dThrottles <= 0.15 * dExpected) || bLate || bCliff) {
    m_bOn = false;  // the cut holds
    m_bEndedByCliff = bCliff;
    return Verdict::kHolds;
  }
  return Verdict::kGoing;
}

double CStartRamp::Raise(double dRate, double dLastSecond) const {
  if (m_bWeighing) return dRate;  // a throttle is being weighed
  // The registry's second shows a rate only once it has run a second: the rate goes no
  // further ahead of what it saw than kRampAhead.
  return std::min(dRate * std::exp2(1.0 / kStepAnswers), std::max(dRate, kRampAhead * dLastSecond));
}

void CStartRamp::Answer() {
  if (m_bWeighing && ++m_nAnswers >= kStepAnswers) {
    m_bWeighing = false;  // no cluster came of it
    m_dAllowed = 0;
    m_nThrottles = 0;
  }
}

void CStartRamp::Throttle(double dAllowed) {
  ++m_nThrottles;
  if (m_bWeighing) return;
  m_bWeighing = true;
  m_dAllowed = dAllowed;
  m_nThrottles = 1;
  m_nAnswers = 0;
}

CFinding CRateFinder::Now(const CPaceGate& gate) const {
  return CFinding{gate.Paced(), gate.PacedRate(), m_dHigh, m_dLow, m_dSettle, m_bThrottlePaced};
}

void CRateFinder::Record(bool bThrottled, TimePoint now) {
  m_outcomes.Record(bThrottled, now, static_cast<std::size_t>(kSteadyOutcomes));
  m_trial.Count(bThrottled);
}

bool CRateFinder::WellAbove(int nThrottles, std::size_t nOutcomes, double dMargin) const {
  // More than three standard deviations above what noise and the margin would send.
  const double dShare = std::min(1.0, m_dNoise + dMargin);
  const double dOutcomes = static_cast<double>(nOutcomes);
  const double dSpread = std::sqrt(dOutcomes * dShare * (1 - dShare));
  return nThrottles >= kClusterThrottles && nThrottles > dOutcomes * dShare + 3 * dSpread;
}

bool CRateFinder::IsCluster() const {
  // Several within a second, or a steady share: either well above what the noise explains.
  // At the start, the outcomes since its first throttle: the rate held from it.
  const int nRamp = m_ramp.Throttles();
  return WellAbove(m_outcomes.ThrottlesLastSecond(), m_outcomes.LastSecond(), kClusterShare) ||
         WellAbove(m_outcomes.ThrottlesRecent(), m_outcomes.Recent(), kSteadyShare) ||
         (Ramping() && m_ramp.Weighing() &&
          WellAbove(nRamp, static_cast<std::size_t>(nRamp + m_ramp.Answers()), kClusterShare));
}

bool CRateFinder::IsLone() const {
  // Alone among the recent outcomes, from a server whose noise would not send one that often.
  return m_outcomes.ThrottlesRecent() <= 1 && m_dNoise * kSteadyOutcomes < 1.0;
}

void CRateFinder::StartPaced(CPaceGate& gate, double dRate, TimePoint now) {
  gate.PaceAt(dRate, now);
  m_bCut = true;
  m_lastCut = now;
  m_lastUpdate = now;
}

void CRateFinder::Changed(const CPaceGate& gate, TimePoint now) {
  // An attempt that began at the change or before it was made at the old rate.
  m_changed = std::max(now + std::chrono::nanoseconds(1), gate.Next());
  m_lastUpdate = m_changed;
  m_outcomes.Clear();
}

void CRateFinder::CutBy(CPaceGate& gate, double dFactor, TimePoint now) {
  // From the rate the gate lets through, or wide open from the connections of the last second.
  const double dBase = gate.Paced() ? gate.EffectiveRate() : gate.StartsPerSecond(now);
  StartPaced(gate, dFactor * dBase, now);
}

double CRateFinder::CutFromOpen(double dAt) {
  // Nearly all throttled after a burst from wide open: a limit, and the last second's
  // answers are what it allowed (however little of that second the gate has seen).
  // Throttles come back sooner than answers: with none of those in yet, the gate waits a
  // whole second, and the answers of the burst that come in meanwhile set the rate.
  // The answers still to come of the burst count too: no connection is made until then.
  const double dAnswers = static_cast<double>(m_outcomes.Answers().size());
  m_burst.Begin(static_cast<int>(m_outcomes.Answers().size()), dAt);
  if (dAnswers > 0) m_dHigh = std::min(m_dHigh, std::max(dAnswers, m_dLow));
  // Till then the rate is a stand-in: every place waits for the second to pass.
  return dAnswers <= 0 ? kClusterCut * dAt : kSettleShare * m_dHigh;
}

void CRateFinder::CutForCluster(CPaceGate& gate, TimePoint now, double dShare) {
  // A cut on trial leaves the registry's count of the last second as the rate before it: what
  // shows during the trial, or when it ends, was drawn at that rate.
  const bool bRamp = Ramping();
  const double dNow = gate.Paced() ? gate.EffectiveRate() : gate.StartsPerSecond(now);
  double dAt = dNow;
  bool bFromOpen = !gate.Paced();
  if (m_trial.On() || m_trial.EndedByCliff()) {
    dAt = std::max(dAt, m_trial.AtCut());
    bFromOpen = !m_trial.Before().bPaced;
  }
  m_trial.PutOn(dShare, dAt, Now(gate));
  m_dHigh = m_dHigh > 0 ? std::min(m_dHigh, dAt) : dAt;
  if (m_dLow >= dAt) m_dLow = 0;  // the limit fell under a rate that once drew none
  const bool bCliff = dShare >= kCliffShare;
  // The cut goes from the rate of now (below the one that drew the trial's cut).
  double dRate = kClusterCut * std::min(dAt, dNow);
  m_dSettle = kSettleShare;  // a rate that drew throttles is a loose bound
  if (bRamp) {
    // The limit lies under this rate: the connections let through in the second before the
    // start's first throttle are what the server allowed, the registry's own count.
    const double dAllowed = m_ramp.AtFirstThrottle();
    if (dAllowed > 0) {
      m_dHigh = std::min(m_dHigh, std::max(dAllowed, m_dLow));
      m_dSettle = kCountedShare;
    }
    dRate = m_dSettle * m_dHigh;
    if (bCliff) m_ramp.End();
  } else if (bCliff && bFromOpen) {
    dRate = CutFromOpen(dAt);
  } else if (!bCliff) {
    // Fewer throttled: perhaps noise, cut gently from the answers the last second brought.
    dRate = std::min(dRate, kSettleShare * PerSecondSince(m_outcomes.Answers(), m_made, now));
  }
  dRate = std::min(std::max(dRate, m_dLow), m_dSettle * m_dHigh);
  StartPaced(gate, dRate, now);
  m_bThrottlePaced = true;
  // The registry still counts the requests it throttled: at a cliff the gate waits for them
  // to pass before the first connection at the new rate.
  if (bRamp) {
    gate.DrainForEvery(gate.PacedRate(), now);
  } else if (bCliff) {
    gate.DrainFor(m_burst.On() && m_burst.Answers() == 0 ? 0 : gate.PacedRate(), now);
  }
  Changed(gate, now);
}

void CRateFinder::TakeAnswersOfTheBurst(CPaceGate& gate, TimePoint now) {
  // During the wait after a burst from wide open: what the registry answered of it.
  if (now >= m_changed) {
    m_burst.End();
    return;
  }
  // Every answer before the first connection at the new rate is one of the burst's.
  const double dAnswers = m_burst.TakeAnswer();
  m_dHigh = std::clamp(std::max(dAnswers, m_dLow), CPaceGate::kFloorPerSecond,
                       std::max(CPaceGate::kFloorPerSecond, m_burst.Rate()));
  // The places given at the stand-in are given anew at this rate.
  gate.SetRate(std::max(CPaceGate::kFloorPerSecond, kSettleShare * m_dHigh), true);
}

bool CRateFinder::Judge(CPaceGate& gate, TimePoint now) {
  double dNoise = 0;
  const CCutTrial::Verdict nVerdict = m_trial.Judge(&dNoise);
  if (nVerdict == CCutTrial::Verdict::kHolds) m_ramp.End();  // the limit is found
  if (nVerdict != CCutTrial::Verdict::kNoise) return false;
  // The throttles kept their share at the lower rate: not the rate's, the server's noise.
  const CFinding& before = m_trial.Before();
  m_dNoise = dNoise;
  m_dHigh = before.dHigh;
  m_dLow = before.dLow;
  m_dSettle = before.dSettle;
  m_bThrottlePaced = before.bThrottlePaced;
  gate.Restore(before.bPaced, before.dRate, now);
  Changed(gate, now);
  return true;
}

bool CRateFinder::OnThrottle(CPaceGate& gate, TimePoint now) {
  if (m_trial.On() && Judge(gate, now)) return false;
  // While a cut is on trial, only a share clearly above the one that drew it cuts again (the
  // limit lies lower still); the trial tells noise.
  const bool bWorse = !m_trial.On() || m_trial.FarWorse();
  if (bWorse && IsCluster()) {
    const double dFast = static_cast<double>(m_outcomes.ThrottlesLastSecond()) /
                         static_cast<double>(std::max<std::size_t>(1, m_outcomes.LastSecond()));
    const double dSteady = static_cast<double>(m_outcomes.ThrottlesRecent()) /
                           static_cast<double>(std::max<std::size_t>(1, m_outcomes.Recent()));
    CutForCluster(gate, now, std::max(dFast, dSteady));
    return true;
  }
  // Wide open there is no rate to cut a little: a lone throttle leaves it open.
  if (gate.Paced() && !m_trial.On() && IsLone() &&
      (!m_bCut || now - m_lastCut >= milliseconds(kCutSpacingMs))) {
    CutBy(gate, kLoneCut, now);
    m_bThrottlePaced = true;
    return true;
  }
  return false;
}

void CRateFinder::OnLimit(CPaceGate& gate, TimePoint start, TimePoint now) {
  // The server's own word, so no cluster is needed to tell it from noise: from wide open
  // the answers of the last second (and the rest of the burst's) are what it allowed.
  if (!gate.Paced() || Ramping()) {
    CutForCluster(gate, now, 1.0);
  } else if (!m_bCut || now - m_lastCut >= milliseconds(kCutSpacingMs)) {
    CutForLimit(gate, start, now);
  }
  m_bLimited = true;
  m_limitedStart = start;
  m_nAnsweredSinceLimit = 0;
}

void CRateFinder::CutForLimit(CPaceGate& gate, TimePoint start, TimePoint now) {
  // A server that admits a burst (a bucket of tokens refilled at its rate) lets a rate above
  // the one it sustains through until the burst is spent, and its hold (Retry-After) lets no
  // cluster form: each limit is taken alone. The rate that drew it is above the sustained
  // rate, so it bounds the limit. Between two limits the bucket went from empty to empty:
  // what it admitted over the time between them is at most what it refilled, so that count
  // over that time is at most the sustained rate. The rate goes to kCountedShare of the
  // geometric mean of the two bounds, never above kSettleShare of the upper one, and settles
  // there: each further limit narrows the bounds.
  const double dAt = gate.EffectiveRate();
  m_dHigh = m_dHigh > 0 ? std::min(m_dHigh, dAt) : dAt;
  if (m_dLow >= dAt) m_dLow = 0;  // the limit fell under a rate that once drew none
  double dRate = kSettleShare * m_dHigh;
  const double dBetween = Seconds(start - m_limitedStart);
  if (m_bLimited && dBetween > 0) {
    const double dSustained = std::min(m_nAnsweredSinceLimit / dBetween, m_dHigh);
    if (dSustained > 0) dRate = std::min(dRate, kCountedShare * std::sqrt(dSustained * m_dHigh));
  }
  dRate = std::max(dRate, CPaceGate::kFloorPerSecond);
  m_dSettle = std::min(kSettleShare, dRate / m_dHigh);
  StartPaced(gate, dRate, now);
  m_bThrottlePaced = true;
  Changed(gate, now);
}

void CRateFinder::Rise(CPaceGate& gate, TimePoint now) {
  const double dSeconds = Seconds(now - m_lastUpdate);
  if (dSeconds <= 0) return;
  m_lastUpdate = now;
  // Only while the gate holds connections back: a rate nobody asked for proves nothing.
  const double dBusyWithin = std::max(1.0, 2.0 / gate.EffectiveRate());  // seconds
  if (!gate.HeldBackWithin(now, dBusyWithin) || m_trial.On()) return;
  const double dPaced = gate.PacedRate();
  const TimePoint quietSince = std::max(m_changed, m_outcomes.LastThrottle());
  if (now - quietSince >= milliseconds(kCleanMs)) m_dLow = std::max(m_dLow, dPaced);
  // The limit rose: the probe passed it well without a throttle.
  if (m_dHigh > 0 && m_dLow > kRisenShare * m_dHigh) m_dHigh = 0;
  if (Ramping()) return;  // the start raises the rate by its own rule
  // Up to the settled rate quickly; past it by the probe, and only a while after a cut.
  const double dTarget = m_dSettle * m_dHigh;
  double dRate = dPaced;
  if (dRate < dTarget) dRate += (dTarget - dRate) * std::min(1.0, kClimbPerSecond * dSeconds);
  if (now - m_lastCut >= milliseconds(kProbeAfterMs)) {
    dRate = std::max(dRate, dPaced * (1 + kProbePerMinute * dSeconds / 60));
  }
  gate.SetRate(std::min(dRate, CPaceGate::kCeilingPerSecond), false);
}

void CRateFinder::OnAnswer(CPaceGate& gate, TimePoint start, TimePoint now) {
  m_nFailStreak = 0;
  if (m_bLimited && start > m_limitedStart) ++m_nAnsweredSinceLimit;
  m_outcomes.Answer(now);
  if (m_burst.On()) TakeAnswersOfTheBurst(gate, now);
  if (start >= m_changed) {
    Record(false, now);
    if (m_trial.On()) Judge(gate, now);
    Ramp(gate, now);
  }
  if (!gate.Paced()) return;
  Rise(gate, now);
  if (m_dHigh <= 0 && !m_trial.On() && !m_ramp.On() &&
      now - m_lastCut >= milliseconds(kReopenAfterMs)) {
    gate.Open();
    m_bThrottlePaced = false;
  }
}

void CRateFinder::OnFailure(CPaceGate& gate, TimePoint start, TimePoint now) {
  if (++m_nFailStreak >= kFailuresInRow &&
      (!m_bCut || (start >= m_lastCut && now - m_lastCut >= milliseconds(kCutSpacingMs)))) {
    CutBy(gate, kFailureCut, now);
    Changed(gate, now);
  }
}

void CRateFinder::Ramp(CPaceGate& gate, TimePoint now) {
  if (!Ramping() || m_trial.On()) return;
  m_ramp.Answer();
  // Only while the gate holds connections back: a rate nobody asked for proves nothing.
  if (!gate.HeldBackWithin(now, std::max(1.0, 2.0 / gate.EffectiveRate()))) return;
  // A rise of the start is no change of rate as the other rules mean one (Changed): the
  // answers of connections made just before it count towards the next share of the doubling.
  const double dRate = m_ramp.Raise(gate.PacedRate(), gate.StartsPerSecond(now));
  gate.SetRate(std::min(dRate, CPaceGate::kCeilingPerSecond), false);
}

void CRateFinder::Throttled(CPaceGate& gate, TimePoint start, TimePoint now) {
  Record(true, now);
  if (Ramping()) m_ramp.Throttle(gate.StartsInSecondBefore(start));
}

void CRateFinder::OnOutcome(CPaceGate& gate, AttemptOutcome nOutcome, TimePoint start,
                            TimePoint now) {
  switch (nOutcome) {
    case AttemptOutcome::kThrottled:
      if (start < m_changed) return;  // made at the rate before the last change
      Throttled(gate, start, now);
      OnThrottle(gate, now);
      return;
    case AttemptOutcome::kLimited:
      if (start < m_changed) return;
      Throttled(gate, start, now);
      OnLimit(gate, start, now);
      return;
    case AttemptOutcome::kFailed:
      OnFailure(gate, start, now);
      return;
    case AttemptOutcome::kAnswered:
      OnAnswer(gate, start, now);
      return;
  }
}

void CRateFinder::Seed(double dPerSecond) {
  m_dSettle = kSettleShare;
  m_dHigh = std::min(dPerSecond / m_dSettle, CPaceGate::kCeilingPerSecond);
}

bool CRateFinder::PacedForThrottles(const CPaceGate& gate, TimePoint* pSince) const {
  if (pSince) *pSince = m_lastCut;
  return gate.Paced() && m_bThrottlePaced && !m_trial.On();
}
