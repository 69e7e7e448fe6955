// One run: its phase and its times.

#include "engine/run.h"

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

// The time is stored before the phase, so whoever sees the run ended finds it set; the empty lock
// keeps a waiter between its test and its wait from missing the notify.
void CRun::End(RunPhase nEnd) {
  m_nEndedAfterMs.store(ElapsedMs());
  m_nPhase.store(nEnd);
  { std::lock_guard<std::mutex> lock(m_endMutex); }
  m_endWake.notify_all();
}
