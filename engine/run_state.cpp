// The run state: what is left at its end, and the latest run.

#include "engine/run_state.h"

CRunState::~CRunState() {
  // A dispatcher is always joined by the engine before the state can go; never terminate.
  lirabo::CMutexLock control(m_controlMutex);
  if (m_hDispatcher.joinable()) m_hDispatcher.detach();
}

std::shared_ptr<CRun> CRunState::LatestRun() const {
  lirabo::CMutexLock lock(m_runMutex);
  return m_pRun;
}
