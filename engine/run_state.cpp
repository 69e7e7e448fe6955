// The run state: what is left open at its end, and the count of the current run.

#include "engine/run_state.h"

CRunState::~CRunState() {
  // Only the last holder gets here, so no thread can be writing any more.
  if (m_pResultFile) std::fclose(m_pResultFile);
  // A dispatcher is always joined by the engine before the state can go; never terminate.
  if (m_hDispatcher.joinable()) m_hDispatcher.detach();
}

int CRunState::ActiveWorkers() const { return m_pRun ? m_pRun->m_nActive.load() : 0; }
