// The run state: what is left at its end, and the count of the current run.

#include "engine/run_state.h"

CRunState::~CRunState() {
  // A dispatcher is always joined by the engine before the state can go; never terminate.
  if (m_hDispatcher.joinable()) m_hDispatcher.detach();
}

bool CRun::RequestStop() {
  for (RunPhase nPhase = m_nPhase.load();;) {
    if (nPhase != RunPhase::kDispatching && nPhase != RunPhase::kDraining) return false;
    if (m_nPhase.compare_exchange_weak(nPhase, RunPhase::kStopping)) return true;
  }
}

bool CRun::Ended() const {
  const RunPhase nPhase = m_nPhase.load();
  return nPhase == RunPhase::kCompleted || nPhase == RunPhase::kRejected ||
         nPhase == RunPhase::kStopped;
}

void CRun::End(RunPhase nEnd) {
  m_nEndedAfterMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - m_start)
                            .count());
  m_nPhase.store(nEnd);
}
