// The pacing gate of each WHOIS server: open while it answers, paced just under the rate it
// allows once it throttles, with that rate found from where its throttles cluster.

#include "net/server_pacing.h"

#include <algorithm>
#include <cmath>

namespace {

using std::chrono::milliseconds;

std::chrono::nanoseconds SecondsToDuration(double dSeconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(dSeconds));
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

double CServerPace::EffectiveRate() const {
  if (!m_bPaced) return m_dCap;
  return m_dCap > 0 ? std::min(m_dRate, m_dCap) : m_dRate;
}

void CServerPace::Admit(TimePoint slot, TimePoint now) {
  const double dRate = EffectiveRate();
  if (dRate > 0) {
    // Asked for no later than a quarter interval after its room: the gate is what holds the
    // connections back, so its rate is being tried.
    if (now <= m_next + SecondsToDuration(0.25 / dRate)) {
      m_bWaited = true;
      m_lastWait = slot;
    }
    m_next = slot + SecondsToDuration(1.0 / dRate);
  }
  m_starts.push_back(slot);
}

bool CServerPace::Pass(CCheckClock& clock, const std::atomic<bool>* pStop, TimePoint* pStart) {
  for (;;) {
    TimePoint slot;
    std::uint64_t nEpoch = 0;
    bool bPaced = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const TimePoint now = clock.Now();
      ForgetBefore(now);
      bPaced = EffectiveRate() > 0;
      slot = bPaced ? std::max(now, m_next) : now;
      Admit(slot, now);
      nEpoch = m_nEpoch;
    }
    if (pStart) *pStart = slot;
    if (!bPaced) return !(pStop && pStop->load(std::memory_order_acquire));
    if (clock.SleepUntil(slot, pStop)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Woken late (a loaded machine): the connections of a stall would leave together, which
    // a registry counting a sliding second sees as a burst. A place given at a rate that was
    // cut meanwhile is void too. Either takes a new place.
    const double dRate = EffectiveRate();
    const bool bLate = dRate > 0 && clock.Now() > slot + SecondsToDuration(0.5 / dRate);
    if (m_nEpoch == nEpoch && !bLate) return true;
    Withdraw(slot);
  }
}

void CServerPace::Withdraw(TimePoint slot) {
  for (auto it = m_starts.rbegin(); it != m_starts.rend(); ++it) {
    if (*it == slot) {
      m_starts.erase(std::next(it).base());
      return;
    }
  }
}

CServerPace::TimePoint CServerPace::NextRoom(TimePoint now) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return EffectiveRate() > 0 ? std::max(now, m_next) : now;
}

bool CServerPace::TryPass(TimePoint now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (EffectiveRate() > 0 && m_next > now) return false;
  ForgetBefore(now);
  Admit(now, now);
  return true;
}

void CServerPace::ForgetBefore(TimePoint now) {
  const TimePoint since = now - std::chrono::seconds(1);
  while (!m_starts.empty() && m_starts.front() <= since) m_starts.pop_front();
  while (!m_answers.empty() && m_answers.front() <= since) m_answers.pop_front();
  while (!m_lastSecond.empty() && m_lastSecond.front().at <= since) m_lastSecond.pop_front();
}

int CServerPace::ThrottlesIn(const std::deque<COutcome>& outcomes) const {
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                        [](const COutcome& o) { return o.bThrottled; }));
}

void CServerPace::Record(bool bThrottled, TimePoint now) {
  m_lastSecond.push_back({now, bThrottled});
  m_recent.push_back({now, bThrottled});
  if (m_recent.size() > static_cast<std::size_t>(kSteadyOutcomes)) m_recent.pop_front();
  if (bThrottled) m_lastThrottle = now;
  if (!m_trial.bOn) return;
  ++m_trial.nOutcomes;
  if (bThrottled) ++m_trial.nThrottles;
}

bool CServerPace::WellAbove(int nThrottles, std::size_t nOutcomes, double dMargin) const {
  // More than three standard deviations above what noise and the margin would send.
  const double dShare = std::min(1.0, m_dNoise + dMargin);
  const double dOutcomes = static_cast<double>(nOutcomes);
  const double dSpread = std::sqrt(dOutcomes * dShare * (1 - dShare));
  return nThrottles >= kClusterThrottles && nThrottles > dOutcomes * dShare + 3 * dSpread;
}

bool CServerPace::IsCluster() const {
  // Several within a second, or a steady share: either well above what the noise explains.
  return WellAbove(ThrottlesIn(m_lastSecond), m_lastSecond.size(), kClusterShare) ||
         WellAbove(ThrottlesIn(m_recent), m_recent.size(), kSteadyShare);
}

bool CServerPace::IsLone() const {
  // Alone among the recent outcomes, from a server whose noise would not send one that often.
  return ThrottlesIn(m_recent) <= 1 && m_dNoise * kSteadyOutcomes < 1.0;
}

void CServerPace::StartPaced(double dRate, TimePoint now) {
  m_dRate = std::clamp(dRate, kFloorPerSecond, kCeilingPerSecond);
  // Places given at the old rate and not yet taken are given anew (Pass), at the new rate
  // from the last connection made.
  TimePoint last = now - std::chrono::hours(1);
  for (TimePoint start : m_starts) {
    if (start <= now) last = std::max(last, start);
  }
  m_next = std::max(now, last + SecondsToDuration(1.0 / m_dRate));
  ++m_nEpoch;
  m_bPaced = true;
  m_bCut = true;
  m_lastCut = now;
  m_lastUpdate = now;
}

void CServerPace::Changed(TimePoint now) {
  // An attempt that began at the change or before it was made at the old rate.
  m_changed = std::max(now + std::chrono::nanoseconds(1), m_next);
  m_lastUpdate = m_changed;
  m_lastSecond.clear();
  m_recent.clear();
}

void CServerPace::DrainFor(double dRate, TimePoint now) {
  // A registry counts every request of the last second, throttled ones too: the next
  // connection waits until that count has fallen under the new rate.
  const std::size_t nKeep = dRate >= 1 ? static_cast<std::size_t>(dRate) - 1 : 0;
  if (m_starts.size() > nKeep) {
    m_next =
        std::max({m_next, now, m_starts[m_starts.size() - nKeep - 1] + std::chrono::seconds(1)});
  }
}

void CServerPace::CutBy(double dFactor, TimePoint now) {
  // From the rate the gate lets through, or wide open from the connections of the last second.
  const double dBase = m_bPaced ? EffectiveRate() : PerSecond(m_starts, now);
  StartPaced(dFactor * dBase, now);
}

void CServerPace::CutForCluster(TimePoint now, double dShare) {
  // A cut on trial leaves the registry's count of the last second as the rate before it: what
  // shows during the trial, or when it ends, was drawn at that rate.
  const double dNow = m_bPaced ? EffectiveRate() : PerSecond(m_starts, now);
  double dAt = dNow;
  bool bFromOpen = !m_bPaced;
  if (m_trial.bOn || m_trial.bEndedByCliff) {
    dAt = std::max(dAt, m_trial.dAtCut);
    bFromOpen = !m_trial.bPacedBefore;
  }
  PutOnTrial(dShare, dAt);
  m_dHigh = m_dHigh > 0 ? std::min(m_dHigh, dAt) : dAt;
  if (m_dLow >= dAt) m_dLow = 0;  // the limit fell under a rate that once drew none
  const bool bCliff = dShare >= kCliffShare;
  // The cut goes from the rate of now (below the one that drew the trial's cut).
  double dRate = kClusterCut * std::min(dAt, dNow);
  if (bCliff && bFromOpen) {
    // Nearly all throttled after a burst from wide open: a limit, and the last second's
    // answers are what it allowed (however little of that second the gate has seen).
    // Throttles come back sooner than answers: with none of those in yet, the gate waits a
    // whole second, and the answers of the burst that come in meanwhile set the rate.
    // The answers still to come of the burst count too: no connection is made until then.
    const double dAnswers = static_cast<double>(m_answers.size());
    m_bAwaitAnswers = true;
    m_nBurstAnswers = static_cast<int>(m_answers.size());
    m_dBurstRate = dAt;
    if (dAnswers > 0) m_dHigh = std::min(m_dHigh, std::max(dAnswers, m_dLow));
    // Till then the rate is a stand-in: every place waits for the second to pass.
    dRate = dAnswers <= 0 ? kClusterCut * dAt : kSettleShare * m_dHigh;
  } else if (!bCliff) {
    // Fewer throttled: perhaps noise, cut gently from the answers the last second brought.
    dRate = std::min(dRate, kSettleShare * PerSecond(m_answers, now));
  }
  dRate = std::min(std::max(dRate, m_dLow), kSettleShare * m_dHigh);
  StartPaced(dRate, now);
  m_bThrottlePaced = true;
  // The registry still counts the requests it throttled: at a cliff the gate waits for them
  // to pass before the first connection at the new rate.
  if (bCliff) DrainFor(m_bAwaitAnswers && m_nBurstAnswers == 0 ? 0 : m_dRate, now);
  Changed(now);
}

void CServerPace::TakeAnswersOfTheBurst(TimePoint now) {
  // During the wait after a burst from wide open: what the registry answered of it.
  if (now >= m_changed) {
    m_bAwaitAnswers = false;
    return;
  }
  // Every answer before the first connection at the new rate is one of the burst's.
  const double dAnswers = ++m_nBurstAnswers;
  m_dHigh = std::clamp(std::max(dAnswers, m_dLow), kFloorPerSecond,
                       std::max(kFloorPerSecond, m_dBurstRate));
  m_dRate = std::max(kFloorPerSecond, kSettleShare * m_dHigh);
  ++m_nEpoch;  // the places given at the stand-in are given anew at this rate
}

void CServerPace::PutOnTrial(double dShare, double dAt) {
  m_trial.bEndedByCliff = false;
  // A share that only a limit sends needs no trial, and ends one that is on.
  if (dShare >= kCliffShare) {
    m_trial.bOn = false;
  } else if (!m_trial.bOn) {
    BeginTrial();
  }
  m_trial.dShareBefore = dShare;
  m_trial.dAtCut = dAt;
  m_trial.nOutcomes = 0;
  m_trial.nThrottles = 0;
}

void CServerPace::BeginTrial() {
  m_trial.bOn = true;
  m_trial.bPacedBefore = m_bPaced;
  m_trial.dRateBefore = m_dRate;
  m_trial.dHighBefore = m_dHigh;
  m_trial.dLowBefore = m_dLow;
  m_trial.bThrottlePacedBefore = m_bThrottlePaced;
}

bool CServerPace::Judge(TimePoint now) {
  // Judged over enough outcomes that noise of the share before would have sent
  // kTrialThrottles. A cluster shows at a share above the noise's (that is what drew it), so
  // a third of that share kept means noise: the cut is undone. Far fewer confirm the cut.
  const double dOutcomes = m_trial.nOutcomes;
  const double dThrottles = m_trial.nThrottles;
  const double dExpected = m_trial.dShareBefore * dOutcomes;  // were it noise
  const double dNeeded = std::max<double>(kTrialOutcomes, kTrialThrottles / m_trial.dShareBefore);
  const bool bLate = dOutcomes >= 4 * dNeeded;
  if (dThrottles >= std::max<double>(kClusterThrottles, 0.5 * kTrialThrottles) &&
      dThrottles >= (bLate ? 0.2 : 0.3) * dExpected && dThrottles < kMaxNoise * dOutcomes) {
    m_trial.bOn = false;
    m_dNoise = dThrottles / dOutcomes;
    m_bPaced = m_trial.bPacedBefore;
    m_dRate = m_trial.dRateBefore;
    m_dHigh = m_trial.dHighBefore;
    m_dLow = m_trial.dLowBefore;
    m_bThrottlePaced = m_trial.bThrottlePacedBefore;
    m_next = now;
    ++m_nEpoch;
    Changed(now);
    return true;
  }
  const bool bCliff = dThrottles >= 0.5 * kTrialThrottles && dThrottles >= 0.75 * dOutcomes;
  if ((dOutcomes >= dNeeded && dThrottles <= 0.15 * dExpected) || bLate || bCliff) {
    m_trial.bOn = false;  // the cut holds
    m_trial.bEndedByCliff = bCliff;
  }
  return false;
}

bool CServerPace::OnThrottle(TimePoint now) {
  if (m_trial.bOn && Judge(now)) return false;
  // While a cut is on trial, only a share clearly above the one that drew it cuts again (the
  // limit lies lower still); the trial tells noise.
  const bool bWorse =
      !m_trial.bOn ||
      m_trial.nThrottles > 2 * m_trial.dShareBefore * m_trial.nOutcomes + kClusterThrottles;
  if (bWorse && IsCluster()) {
    const double dFast = static_cast<double>(ThrottlesIn(m_lastSecond)) /
                         static_cast<double>(std::max<std::size_t>(1, m_lastSecond.size()));
    const double dSteady = static_cast<double>(ThrottlesIn(m_recent)) /
                           static_cast<double>(std::max<std::size_t>(1, m_recent.size()));
    CutForCluster(now, std::max(dFast, dSteady));
    return true;
  }
  // Wide open there is no rate to cut a little: a lone throttle leaves it open.
  if (m_bPaced && !m_trial.bOn && IsLone() &&
      (!m_bCut || now - m_lastCut >= milliseconds(kCutSpacingMs))) {
    CutBy(kLoneCut, now);
    m_bThrottlePaced = true;
    return true;
  }
  return false;
}

void CServerPace::OnLimit(TimePoint now) {
  // The server's own word, so no cluster is needed to tell it from noise: from wide open
  // the answers of the last second (and the rest of the burst's) are what it allowed.
  if (!m_bPaced) {
    CutForCluster(now, 1.0);
    return;
  }
  OnThrottle(now);
}

void CServerPace::Rise(TimePoint now) {
  const double dSeconds = Seconds(now - m_lastUpdate);
  if (dSeconds <= 0) return;
  m_lastUpdate = now;
  // Only while the gate holds connections back: a rate nobody asked for proves nothing.
  const double dBusyWithin = std::max(1.0, 2.0 / EffectiveRate());  // seconds
  if (!m_bWaited || Seconds(now - m_lastWait) > dBusyWithin || m_trial.bOn) return;
  const TimePoint quietSince = std::max(m_changed, m_lastThrottle);
  if (now - quietSince >= milliseconds(kCleanMs)) m_dLow = std::max(m_dLow, m_dRate);
  // The limit rose: the probe passed it well without a throttle.
  if (m_dHigh > 0 && m_dLow > kRisenShare * m_dHigh) m_dHigh = 0;
  // Up to the settled rate quickly; past it by the probe, and only a while after a cut.
  const double dTarget = kSettleShare * m_dHigh;
  double dRate = m_dRate;
  if (dRate < dTarget) dRate += (dTarget - dRate) * std::min(1.0, kClimbPerSecond * dSeconds);
  if (now - m_lastCut >= milliseconds(kProbeAfterMs)) {
    dRate = std::max(dRate, m_dRate * (1 + kProbePerMinute * dSeconds / 60));
  }
  m_dRate = dRate;
  m_dRate = std::min(m_dRate, kCeilingPerSecond);
}

void CServerPace::OnAnswer(TimePoint start, TimePoint now) {
  m_nFailStreak = 0;
  m_answers.push_back(now);
  if (m_bAwaitAnswers) TakeAnswersOfTheBurst(now);
  if (start >= m_changed) {
    Record(false, now);
    if (m_trial.bOn) Judge(now);
  }
  if (!m_bPaced) return;
  Rise(now);
  if (m_dHigh <= 0 && !m_trial.bOn && now - m_lastCut >= milliseconds(kReopenAfterMs)) {
    m_bPaced = false;
    m_bThrottlePaced = false;
  }
}

void CServerPace::OnFailure(TimePoint start, TimePoint now) {
  if (++m_nFailStreak >= kFailuresInRow &&
      (!m_bCut || (start >= m_lastCut && now - m_lastCut >= milliseconds(kCutSpacingMs)))) {
    CutBy(kFailureCut, now);
    Changed(now);
  }
}

double CServerPace::PerSecond(const std::deque<TimePoint>& events, TimePoint now) const {
  // Over the last second, or over as much of it as the gate has seen: a gate made 50 ms ago
  // that let 2 connections through has seen 40 a second, not 2.
  const auto seen =
      std::clamp<std::chrono::nanoseconds>(now - m_made, milliseconds(50), std::chrono::seconds(1));
  return static_cast<double>(events.size()) / Seconds(seen);
}

AttemptOutcome OutcomeOfCause(AttemptCause nCause) {
  switch (nCause) {
    case AttemptCause::kAnswered:
      return AttemptOutcome::kAnswered;
    case AttemptCause::kThrottled:
      return AttemptOutcome::kThrottled;
    default:
      // A reply that is not understood costs the server what a silence does.
      return AttemptOutcome::kFailed;
  }
}

void CServerPace::OnOutcome(AttemptOutcome nOutcome, TimePoint start, TimePoint now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ForgetBefore(now);
  switch (nOutcome) {
    case AttemptOutcome::kThrottled:
      if (start < m_changed) return;  // made at the rate before the last change
      Record(true, now);
      OnThrottle(now);
      return;
    case AttemptOutcome::kLimited:
      if (start < m_changed) return;
      Record(true, now);
      OnLimit(now);
      return;
    case AttemptOutcome::kFailed:
      OnFailure(start, now);
      return;
    case AttemptOutcome::kAnswered:
      OnAnswer(start, now);
      return;
  }
}

void CServerPace::SetCap(double dPerSecond) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dCap = dPerSecond > 0 ? dPerSecond : 0;
}

void CServerPace::Seed(double dPerSecond) {
  if (!(dPerSecond > 0)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dHigh = std::min(dPerSecond / kSettleShare, kCeilingPerSecond);
  m_dRate = std::clamp(dPerSecond, kFloorPerSecond, kCeilingPerSecond);
  m_bPaced = true;
  m_next = m_made;
}

bool CServerPace::Paced() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bPaced;
}

double CServerPace::Rate() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return EffectiveRate();
}

double CServerPace::LearnedRate() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bPaced ? m_dRate : 0;
}

bool CServerPace::PacedForThrottles(TimePoint* pSince) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (pSince) *pSince = m_lastCut;
  return m_bPaced && m_bThrottlePaced && !m_trial.bOn;
}

double CServerPace::Limit() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dHigh;
}

double CServerPace::Noise() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dNoise;
}

CServerPacing::CGate& CServerPacing::GateOf(const ServiceId& server) {
  CGate& gate = m_gates[server.Key()];
  gate.m_server = server;
  return gate;
}

double CServerPacing::CapOf(const CGate& gate) const {
  return gate.m_dCap > 0 ? gate.m_dCap : m_dCapAll;
}

CServerPace& CServerPacing::For(const ServiceId& server, CCheckClock& clock) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CGate& gate = GateOf(server);
  if (!gate.m_pPace) {
    gate.m_pPace = std::make_unique<CServerPace>(clock.Now());
    gate.m_pPace->SetCap(CapOf(gate));
    gate.m_pPace->Seed(gate.m_dSeed);
  }
  return *gate.m_pPace;
}

void CServerPacing::Cap(const ServiceId& server, double dPerSecond) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CGate& gate = GateOf(server);
  gate.m_dCap = dPerSecond > 0 ? dPerSecond : 0;
  if (gate.m_pPace) gate.m_pPace->SetCap(CapOf(gate));
}

void CServerPacing::CapAll(double dPerSecond) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dCapAll = dPerSecond > 0 ? dPerSecond : 0;
  for (auto& [key, gate] : m_gates) {
    if (gate.m_pPace) gate.m_pPace->SetCap(CapOf(gate));
  }
}

void CServerPacing::SeedRate(const ServiceId& server, double dPerSecond) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CGate& gate = GateOf(server);
  if (!gate.m_pPace) gate.m_dSeed = dPerSecond;
}

std::vector<std::pair<ServiceId, double>> CServerPacing::LearnedRates() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::pair<ServiceId, double>> rates;
  for (const auto& [key, gate] : m_gates) {
    if (!gate.m_pPace || gate.m_pPace->Limit() <= 0 || !gate.m_pPace->Paced()) continue;
    rates.emplace_back(gate.m_server, gate.m_pPace->LearnedRate());
  }
  return rates;
}

void CServerPacing::Report(const ServiceId& server, CServerPace& pace, AttemptCause nCause,
                           CCheckClock::TimePoint start, CCheckClock& clock) {
  const CCheckClock::TimePoint now = clock.Now();
  pace.OnOutcome(OutcomeOfCause(nCause), start, now);
  m_states.Report(server, nCause, pace.Paced(), start, now);
}

void CServerPacing::ReportLimit(const ServiceId& server, CServerPace& pace,
                                CCheckClock::TimePoint start, CCheckClock& clock) {
  const CCheckClock::TimePoint now = clock.Now();
  pace.OnOutcome(AttemptOutcome::kLimited, start, now);
  m_states.Report(server, AttemptCause::kThrottled, pace.Paced(), start, now);
}

bool CServerPacing::LatestPaced(ServiceId* pServer, double* pRate) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  bool bFound = false;
  CCheckClock::TimePoint latest;
  for (const auto& [key, gate] : m_gates) {
    CCheckClock::TimePoint since;
    if (!gate.m_pPace || !gate.m_pPace->PacedForThrottles(&since)) continue;
    if (bFound && since <= latest) continue;
    bFound = true;
    latest = since;
    *pServer = gate.m_server;
    *pRate = gate.m_pPace->Rate();
  }
  return bFound;
}
