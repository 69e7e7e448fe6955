// The gate half of a server's pacing: its room, its drain after a cut, and letting a
// connection through.

#include "net/server_pacing_gate.h"

#include <algorithm>

namespace {

std::chrono::nanoseconds SecondsToDuration(double dSeconds) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(dSeconds));
}

}  // namespace

double PerSecondSince(const std::deque<CCheckClock::TimePoint>& events, CCheckClock::TimePoint made,
                      CCheckClock::TimePoint now) {
  const auto seen = std::clamp<std::chrono::nanoseconds>(now - made, std::chrono::milliseconds(50),
                                                         std::chrono::seconds(1));
  return static_cast<double>(events.size()) / std::chrono::duration<double>(seen).count();
}

double CPaceGate::EffectiveRate() const {
  if (!m_bPaced) return m_dCap;
  return m_dCap > 0 ? std::min(m_dRate, m_dCap) : m_dRate;
}

void CPaceGate::Admit(TimePoint slot, TimePoint now) {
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

void CPaceGate::Withdraw(TimePoint slot) {
  for (auto it = m_starts.rbegin(); it != m_starts.rend(); ++it) {
    if (*it == slot) {
      m_starts.erase(std::next(it).base());
      return;
    }
  }
}

CPaceGate::TimePoint CPaceGate::NextRoom(TimePoint now) const {
  if (m_bHeld) return now + std::chrono::hours(24);  // none in this run
  return EffectiveRate() > 0 ? std::max(now, m_next) : now;
}

bool CPaceGate::TryPass(TimePoint now) {
  if (m_bHeld) return false;
  const double dRate = EffectiveRate();
  if (dRate > 0 && m_next > now) return false;
  ForgetBefore(now);
  // Come a little after its room (a dispatcher woken late), the connection keeps the place it
  // was due for the spacing of the next, as a waiter woken late keeps its place (Keep): the
  // lateness of every wake would otherwise add up to a lower rate (0.2 ms a wake is 4 % at 200
  // a second). It is counted when it was made, so the registry's second is counted as the
  // registry counts it. Later than that, time that passed with nobody at the gate is no credit.
  const bool bDue = dRate > 0 && now - m_next <= std::min(SecondsToDuration(0.25 / dRate),
                                                          std::chrono::nanoseconds(kDueCreditNs));
  const TimePoint due = m_next;
  Admit(now, now);  // counted when it was made
  if (bDue) m_next = due + SecondsToDuration(1.0 / dRate);
  return true;
}

CPaceGate::TimePoint CPaceGate::Place(TimePoint now, bool* pPaced) {
  *pPaced = EffectiveRate() > 0;
  const TimePoint slot = *pPaced ? std::max(now, m_next) : now;
  Admit(slot, now);
  return slot;
}

bool CPaceGate::Keep(TimePoint slot, std::uint64_t nEpoch, TimePoint now) {
  // Woken late (a loaded machine): the connections of a stall would leave together, which
  // a registry counting a sliding second sees as a burst. A place given at a rate that was
  // cut meanwhile is void too. Either takes a new place.
  const double dRate = EffectiveRate();
  const bool bLate = dRate > 0 && now > slot + SecondsToDuration(0.5 / dRate);
  if (m_nEpoch == nEpoch && !bLate) return true;
  Withdraw(slot);
  return false;
}

double CPaceGate::PaceAt(double dRate, TimePoint now) {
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
  return m_dRate;
}

void CPaceGate::SetRate(double dRate, bool bNewPlaces) {
  m_dRate = dRate;
  if (bNewPlaces) ++m_nEpoch;
}

void CPaceGate::Seed(double dRate) {
  m_dRate = std::clamp(dRate, kFloorPerSecond, kCeilingPerSecond);
  m_bPaced = true;
  m_next = m_made;
}

void CPaceGate::Restore(bool bPaced, double dRate, TimePoint now) {
  m_bPaced = bPaced;
  m_dRate = dRate;
  m_next = now;
  ++m_nEpoch;
}

void CPaceGate::DrainFor(double dRate, TimePoint now) {
  const std::size_t nKeep = dRate >= 1 ? static_cast<std::size_t>(dRate) - 1 : 0;
  if (m_starts.size() > nKeep) {
    m_next =
        std::max({m_next, now, m_starts[m_starts.size() - nKeep - 1] + std::chrono::seconds(1)});
  }
}

void CPaceGate::DrainForEvery(double dRate, TimePoint now) {
  // The k-th connection at the new rate, 1 / dRate after the one before, must find at most
  // nKeep - k of the old ones in its second: the (nKeep - k + 1)-th latest must be a second
  // older than it.
  const std::size_t nKeep = dRate >= 1 ? static_cast<std::size_t>(dRate) - 1 : 0;
  const std::size_t nStarts = m_starts.size();
  TimePoint first = std::max(m_next, now);
  for (std::size_t k = 0; k <= nKeep; ++k) {
    const std::size_t nIndex = nKeep - k;  // from the latest: 0 is the latest
    if (nIndex >= nStarts) continue;
    const TimePoint old = m_starts[nStarts - 1 - nIndex];
    first = std::max(
        first, old + std::chrono::seconds(1) - SecondsToDuration(static_cast<double>(k) / dRate));
  }
  m_next = first;
}

void CPaceGate::ForgetBefore(TimePoint now) {
  // Kept for two seconds: the second before a throttle that came back late is still known.
  const TimePoint since = now - std::chrono::seconds(2);
  while (!m_starts.empty() && m_starts.front() <= since) m_starts.pop_front();
}

double CPaceGate::StartsPerSecond(TimePoint now) const {
  const TimePoint since = now - std::chrono::seconds(1);
  const auto nLastSecond =
      std::count_if(m_starts.begin(), m_starts.end(), [&](TimePoint s) { return s > since; });
  const auto seen = std::clamp<std::chrono::nanoseconds>(
      now - m_made, std::chrono::milliseconds(50), std::chrono::seconds(1));
  return static_cast<double>(nLastSecond) / std::chrono::duration<double>(seen).count();
}

bool CPaceGate::HeldBackWithin(TimePoint now, double dSeconds) const {
  return m_bWaited && std::chrono::duration<double>(now - m_lastWait).count() <= dSeconds;
}

double CPaceGate::StartsInSecondBefore(TimePoint start) const {
  const TimePoint since = start - std::chrono::seconds(1);
  return static_cast<double>(std::count_if(m_starts.begin(), m_starts.end(),
                                           [&](TimePoint s) { return s > since && s < start; }));
}
