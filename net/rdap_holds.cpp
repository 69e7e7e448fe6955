// What keeps an RDAP check from sending anything: server holds and refused bases.

#include "net/rdap_holds.h"

#include <algorithm>
#include <chrono>

void CRdapHolds::Hold(const std::string& origin, long nSeconds) {
  // A Retry-After of 7200 becomes 3600, and a negative one 0, which holds nothing.
  nSeconds = std::clamp<long>(nSeconds, 0, kMaxHoldSeconds);
  lirabo::CMutexLock lock(m_mutex);
  CCheckClock::TimePoint& holdUntil = m_holdUntil[origin];
  // A new origin starts at the clock's epoch, so the new end wins. With a hold ending at second
  // 100, one of 10 seconds given at second 50 leaves 100.
  holdUntil = std::max(holdUntil, m_clock.Now() + std::chrono::seconds(nSeconds));
}

bool CRdapHolds::IsHeldNow(const std::string& origin) {
  lirabo::CMutexLock lock(m_mutex);
  auto it = m_holdUntil.find(origin);
  // Ended holds stay in the map, so only the clock tells them apart; at its exact end a hold is
  // over.
  return it != m_holdUntil.end() && m_clock.Now() < it->second;
}

CCheckClock::TimePoint CRdapHolds::HeldUntil(const std::string& origin) {
  lirabo::CMutexLock lock(m_mutex);
  auto it = m_holdUntil.find(origin);
  return it == m_holdUntil.end() ? CCheckClock::TimePoint{} : it->second;
}

void CRdapHolds::Refuse(const std::string& url) {
  lirabo::CMutexLock lock(m_mutex);
  // Unlike a hold, this overwrites the earlier time: each refusal starts a full 60 seconds.
  m_reprobeAt[url] = m_clock.Now() + std::chrono::milliseconds(kReprobeAfterMs);
}

void CRdapHolds::Forgive(const std::string& url) {
  lirabo::CMutexLock lock(m_mutex);
  m_reprobeAt.erase(url);
}

bool CRdapHolds::IsRefused(const std::string& url) {
  lirabo::CMutexLock lock(m_mutex);
  return m_reprobeAt.find(url) != m_reprobeAt.end();
}

bool CRdapHolds::IsRefusedNow(const std::string& url) {
  lirabo::CMutexLock lock(m_mutex);
  auto it = m_reprobeAt.find(url);
  return it != m_reprobeAt.end() && m_clock.Now() < it->second;
}

CCheckClock::TimePoint CRdapHolds::ReadyAt(const std::string& origin, const std::string& url) {
  lirabo::CMutexLock lock(m_mutex);
  CCheckClock::TimePoint ready{};
  if (auto it = m_holdUntil.find(origin); it != m_holdUntil.end()) ready = it->second;
  // Both waits must have passed, so the later end counts; it may already lie in the past.
  if (auto it = m_reprobeAt.find(url); it != m_reprobeAt.end()) ready = std::max(ready, it->second);
  return ready;
}
