// One run: its phase and its times.

#include "engine/run.h"

bool HasOwnWhoisServers(const CRunSettings& settings) {
  return settings.m_fixedServer.has_value() || !settings.m_suffixServers.empty();
}

std::uint64_t CRun::NextRunSerial() {
  static std::atomic<std::uint64_t> s_nNext{1};
  return s_nNext.fetch_add(1);
}

// Carries a run to its end through one atomic phase, so a stop request and the dispatcher's end
// meet without a lock.
bool CRun::RequestStop() {
  for (RunPhase nPhase = m_nPhase.load();;) {
    if (nPhase != RunPhase::kDispatching && nPhase != RunPhase::kDraining) return false;
    // On failure nPhase is reloaded, so an end stored meanwhile returns false and is not
    // overwritten.
    if (m_nPhase.compare_exchange_weak(nPhase, RunPhase::kStopping)) return true;
  }
}

bool CRun::Ended() const {
  const RunPhase nPhase = m_nPhase.load();
  return nPhase == RunPhase::kCompleted || nPhase == RunPhase::kRejected ||
         nPhase == RunPhase::kStopped;
}

long long CRun::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               m_start)
      .count();
}

void CRun::End(RunPhase nEnd) { m_tally.End(ElapsedMs(), &m_nPhase, nEnd); }

bool CRun::AwaitEnd(std::chrono::steady_clock::time_point deadline) {
  return m_tally.AwaitEnd(deadline);
}

void CRunTally::CountVerdict(bool bAvailable, bool bByDns) {
  lirabo::CMutexLock lock(m_mutex);
  ++m_counts.m_nChecked;
  if (bAvailable) ++m_counts.m_nAvailable;
  if (bByDns) ++m_counts.m_nRegisteredByDns;
}

void CRunTally::NoteSaved(int nFileNumber) {
  lirabo::CMutexLock lock(m_mutex);
  if (m_counts.m_nFirstFileNumber == 0) m_counts.m_nFirstFileNumber = nFileNumber;
}

void CRunTally::NoteVerdictTime(long long nAfterMs) {
  lirabo::CMutexLock lock(m_mutex);
  m_counts.m_nLastVerdictAfterMs = nAfterMs;
}

void CRunTally::End(long long nAfterMs, std::atomic<RunPhase>* pPhase, RunPhase nEnd) {
  {
    lirabo::CMutexLock lock(m_mutex);
    m_counts.m_nEndedAfterMs = nAfterMs;
    pPhase->store(nEnd);  // under the lock, so AwaitEnd cannot miss it
  }
  m_ended.SignalAll();
}

bool CRunTally::AwaitEnd(std::chrono::steady_clock::time_point deadline) {
  lirabo::CMutexLock lock(m_mutex);
  while (m_counts.m_nEndedAfterMs < 0) {
    if (!m_ended.WaitUntil(m_mutex, deadline)) return m_counts.m_nEndedAfterMs >= 0;
  }
  return true;
}

CRunCounts CRunTally::Counts() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_counts;
}
