// The query engine: the query command's tests, the start and restart of a run, the limit,
// the output routine's entry and the orderly shutdown.

#include "engine/query_engine.h"

#include <chrono>
#include <exception>
#include <new>
#include <system_error>

#include "engine/dispatcher.h"
#include "engine/result_output.h"
#include "engine/run_state.h"
#include "platform/codepage.h"
#include "platform/sleep.h"

const char16_t kInputErrorText[] = u"输入错误 请检查！！！";
const char16_t kCompletionText[] = u"查询完成！！！";
const char16_t kAvailableSuffix[] = u"          未注册域名";
const char16_t kRegisteredSuffix[] = u"          已注册域名";

namespace {

// The pattern's code-page form and its NUL must fit the 100-byte conversion buffer.
constexpr std::size_t kMaxPatternBytes = 99;
// How long Shutdown waits for workers that hold a verdict to report it, milliseconds.
constexpr int kReportWaitMs = 500;
// Poll of WaitForRun with a bound, milliseconds.
constexpr int kWaitPollMs = 1;

// Raises the stop flag of the latest run and joins its dispatcher, which stops at its next
// point that holds no lock (at most one 100 ms poll away).
void StopDispatcher(CRunState& state) {
  if (state.m_pRun) state.m_pRun->m_bStop.store(true);
  if (state.m_hDispatcher.joinable()) state.m_hDispatcher.join();
}

}  // namespace

bool HasAcceptedSuffix(const std::u16string& pattern) {
  for (const char16_t* pSuffix : {u".COM", u".CN", u".NET", u".CC"}) {
    if (pattern.find(pSuffix) != std::u16string::npos) return true;
  }
  return false;
}

int EncodePattern(const std::u16string& pattern, std::string* pBytes) {
  return EncodePattern(pattern, pBytes, nullptr);
}

int EncodePattern(const std::u16string& pattern, std::string* pBytes, const char* codeset) {
  if (!pBytes) return -1;
  // A control character (CR LF of a pattern typed on two lines, a tab, ...) would put more
  // than one request line into a WHOIS exchange: refused like a malformed pattern.
  for (char16_t c : pattern) {
    if (c < 0x20) return -1;
  }
  try {
    std::string bytes = lirabo::ToCodePage(pattern, codeset);
    if (bytes.size() > kMaxPatternBytes) return -1;
    *pBytes = std::move(bytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

CQueryEngine::CQueryEngine(CStatusSurface* pSurface) : m_pState(std::make_shared<CRunState>()) {
  m_pState->m_pSurface = pSurface;
}

CQueryEngine::~CQueryEngine() { Shutdown(); }

void CQueryEngine::SetSurface(CStatusSurface* pSurface) {
  CLockGuard guard(m_pState->g_hOutputLock);
  m_pState->m_pSurface = pSurface;
}

void CQueryEngine::SetWhoisServer(const WhoisServer& server) {
  m_pState->m_server = server;
  m_pState->m_bFixedServer = true;
}

void CQueryEngine::SetResultFolder(const std::string& folder) {
  CLockGuard guard(m_pState->g_hOutputLock);
  m_pState->m_strFolder = folder.empty() ? std::string(".") : folder;
}

void CQueryEngine::SetCodeset(const std::string& codeset) {
  CLockGuard guard(m_pState->g_hOutputLock);
  m_pState->m_strCodeset = codeset;
}

CQueryEngine::QueryResult CQueryEngine::Query(const std::u16string& pattern) {
  if (pattern.empty()) return kQueryIgnored;
  if (!HasAcceptedSuffix(pattern)) {
    ShowResult(kInputErrorText, 0);
    return kQueryRefused;
  }
  StartRun(pattern);
  return kQueryStarted;
}

void CQueryEngine::StartRun(const std::u16string& pattern) {
  CRunState& state = *m_pState;
  if (state.m_bShutDown) return;
  try {
    if (state.m_bDispatcherStarted) {
      // A dispatcher has run before (still running or ended): stop it, then reopen the
      // current results file for appending.
      StopDispatcher(state);
      ReopenResultFile(state, "a+");
    }
    // A new run record: its count starts at 0 and only its own workers change it.
    auto pRun = std::make_shared<CRun>();
    pRun->m_bFixedServer = state.m_bFixedServer;
    pRun->m_server = state.m_server;
    {
      CLockGuard guard(state.g_hOutputLock);
      pRun->m_strCodeset = state.m_strCodeset;
    }
    state.m_pRun = pRun;

    {
      // Waits until the worker handed the last name of an earlier run has copied it. The
      // query command gives the token back itself, so a scope guard holds it here.
      CLockGuard token(state.g_hNameLock);
      state.m_strCurrent = pattern;
    }

    try {
      state.m_hDispatcher = std::thread(DispatchThread, m_pState, pRun);
      state.m_bDispatcherStarted = true;
    } catch (const std::system_error&) {
      // No run takes place and nothing is shown; counts as no dispatcher later.
      state.m_bDispatcherStarted = false;
      pRun->m_bEnded.store(true);
    }
  } catch (const std::bad_alloc&) {
    if (state.m_pRun) state.m_pRun->m_bEnded.store(true);
  }
}

void CQueryEngine::Confirm(int nRequested) {
  if (nRequested > 0) m_pState->m_nMaxThreads.store(nRequested);
}

int CQueryEngine::MaxThreads() const { return m_pState->m_nMaxThreads.load(); }

void CQueryEngine::ShowResult(std::u16string text, int save) {
  ::ShowResult(*m_pState, std::move(text), save);
}

int CQueryEngine::WaitForRun() {
  CRunState& state = *m_pState;
  if (!state.m_pRun) return CRun::kResultStopped;
  if (state.m_hDispatcher.joinable()) state.m_hDispatcher.join();
  return state.m_pRun->m_nResult.load();
}

int CQueryEngine::WaitForRun(int nMilliseconds) {
  CRunState& state = *m_pState;
  if (!state.m_pRun) return CRun::kResultStopped;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
  while (!state.m_pRun->m_bEnded.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return kRunGoing;
    lirabo::SleepMs(kWaitPollMs);
  }
  return WaitForRun();
}

void CQueryEngine::Shutdown() {
  CRunState& state = *m_pState;
  if (state.m_bShutDown) return;
  state.m_bShutDown = true;
  // Every running check gives up at its next poll; none will get a verdict after this.
  state.m_bGiveUp.store(true);
  StopDispatcher(state);
  // Checks give up at their next poll; workers that hold a verdict report it before the output
  // closes. Bounded, so Shutdown returns within a second even while checks hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReportWaitMs);
  while (state.m_nReporting.load() != 0 && std::chrono::steady_clock::now() < deadline) {
    lirabo::SleepMs(kWaitPollMs);
  }
  CloseOutput(state);
}
