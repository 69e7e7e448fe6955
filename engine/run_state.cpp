// The run state's control: its dispatcher, its RDAP client and its latest run.

#include "engine/run_state.h"

#include <system_error>

CRunControl::~CRunControl() {
  // A dispatcher is always joined by the engine before the state can go; never terminate.
  lirabo::CMutexLock control(m_controlMutex);
  if (m_hDispatcher.joinable()) m_hDispatcher.detach();
}

bool CRunControl::StartDispatcher(std::function<void()> fnDispatch) {
  try {
    m_hDispatcher = std::thread(std::move(fnDispatch));
    m_bDispatcherStarted = true;
  } catch (const std::system_error&) {
    m_bDispatcherStarted = false;
  }
  return m_bDispatcherStarted;
}

void CRunControl::JoinDispatcher() {
  if (m_hDispatcher.joinable()) m_hDispatcher.join();
}

#ifdef LIRABO_RDAP
CRdapClient& CRunControl::Rdap() {
  const CRdapOptions& options = m_settings.m_rdapOptions;
  const bool bSame = !m_lstRdap.empty() &&
                     m_lstRdap.back().first.m_strCaFile == options.m_strCaFile &&
                     m_lstRdap.back().first.m_nTimeoutMs == options.m_nTimeoutMs;
  if (!bSame) m_lstRdap.emplace_back(options, std::make_unique<CRdapClient>(options));
  return *m_lstRdap.back().second;
}
#endif

std::shared_ptr<CRun> CRunControl::LatestRun() const {
  lirabo::CMutexLock lock(m_runMutex);
  return m_pRun;
}

void CRunControl::SetLatestRun(std::shared_ptr<CRun> pRun) {
  lirabo::CMutexLock lock(m_runMutex);
  m_pRun = std::move(pRun);
}
