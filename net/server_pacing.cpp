// The pacing gate of each WHOIS server: open while it answers, slowed (AIMD) while it throttles
// or fails in a row.

#include "net/server_pacing.h"

#include <algorithm>

namespace {

std::chrono::nanoseconds SecondsToDuration(double dSeconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(dSeconds));
}

}  // namespace

void CServerPace::Admit(TimePoint slot) {
  if (m_bPaced) m_next = slot + SecondsToDuration(1.0 / m_dRate);
  m_starts.push_back(slot);
}

bool CServerPace::Pass(CCheckClock& clock, const std::atomic<bool>* pStop, TimePoint* pStart) {
  TimePoint slot;
  bool bPaced = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const TimePoint now = clock.Now();
    ForgetBefore(now);
    bPaced = m_bPaced;
    slot = bPaced ? std::max(now, m_next) : now;
    Admit(slot);
  }
  if (pStart) *pStart = slot;
  if (!bPaced) return !(pStop && pStop->load(std::memory_order_acquire));
  return !clock.SleepUntil(slot, pStop);
}

CCheckClock::TimePoint CServerPace::NextRoom(TimePoint now) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bPaced ? std::max(now, m_next) : now;
}

bool CServerPace::TryPass(TimePoint now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bPaced && m_next > now) return false;
  ForgetBefore(now);
  Admit(now);
  return true;
}

double CServerPace::PerSecond(const std::deque<TimePoint>& events, TimePoint now) const {
  // Over the last second, or over as much of it as the gate has seen: a gate made 50 ms ago
  // that let 2 connections through has seen 40 a second, not 2.
  const auto seen = std::clamp<std::chrono::nanoseconds>(
      now - m_made, std::chrono::milliseconds(50), std::chrono::seconds(1));
  return static_cast<double>(events.size()) / std::chrono::duration<double>(seen).count();
}

void CServerPace::ForgetBefore(TimePoint now) {
  const TimePoint since = now - std::chrono::seconds(1);
  while (!m_starts.empty() && m_starts.front() <= since) m_starts.pop_front();
  while (!m_answers.empty() && m_answers.front() <= since) m_answers.pop_front();
}

void CServerPace::Cut(TimePoint start, TimePoint now, double dBase) {
  // One cut per burst: an attempt that began before the last cut was made at the old rate and
  // tells nothing about the new one.
  if (m_bCut && (start < m_lastCut || now - m_lastCut < std::chrono::milliseconds(kCutSpacingMs))) {
    return;
  }
  if (m_bPaced) dBase = std::min(dBase, m_dRate);
  m_dRate = std::max(kFloorPerSecond, kCutFactor * dBase);
  if (!m_bPaced) m_next = now;
  m_bPaced = true;
  m_bCut = true;
  m_lastCut = now;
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
  const double dStarts = PerSecond(m_starts, now);
  switch (nOutcome) {
    case AttemptOutcome::kThrottled:
      Cut(start, now, m_answers.empty() ? dStarts : PerSecond(m_answers, now));
      return;
    case AttemptOutcome::kFailed:
      if (++m_nFailStreak >= kFailuresInRow) Cut(start, now, dStarts);
      return;
    case AttemptOutcome::kAnswered:
      break;
  }
  m_nFailStreak = 0;
  m_answers.push_back(now);
  if (m_bPaced) {
    m_dRate = std::min(kCeilingPerSecond, m_dRate + kIncreasePerSecond / m_dRate);
    if (now - m_lastCut >= std::chrono::milliseconds(kReopenAfterMs)) m_bPaced = false;
  }
}

bool CServerPace::Paced() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bPaced;
}

double CServerPace::Rate() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dRate;
}

CServerPace& CServerPacing::For(const WhoisServer& server, CCheckClock& clock) {
  const std::string key = server.host + ":" + std::to_string(server.port);
  std::lock_guard<std::mutex> lock(m_mutex);
  std::unique_ptr<CServerPace>& pPace = m_paces[key];
  if (!pPace) pPace = std::make_unique<CServerPace>(clock.Now());
  return *pPace;
}

void CServerPacing::Report(const WhoisServer& server, CServerPace& pace, AttemptCause nCause,
                           CCheckClock::TimePoint start, CCheckClock& clock) {
  const CCheckClock::TimePoint now = clock.Now();
  pace.OnOutcome(OutcomeOfCause(nCause), start, now);
  m_states.Report(server, nCause, pace.Paced(), start, now);
}
