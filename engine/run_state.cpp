// The run state: what is left at its end, and the count of the current run.

#include "engine/run_state.h"

#include "engine/result_output.h"
#include "net/server_state.h"
#include "platform/codepage.h"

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

long long CRun::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               m_start)
      .count();
}

void CRun::End(RunPhase nEnd) {
  m_nEndedAfterMs.store(ElapsedMs());
  m_nPhase.store(nEnd);
  { std::lock_guard<std::mutex> lock(m_endMutex); }
  m_endWake.notify_all();
}

void CRunState::CServerNotices::OnServerState(const WhoisServer& server, ServerState nState) {
  try {
    ShowNotice(m_state, ServerStateNotice(server, nState));
  } catch (const std::exception&) {
    // No memory for the text: the notice is lost, nothing else.
  }
}
