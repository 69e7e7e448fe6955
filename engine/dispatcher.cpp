// The dispatcher and the workers of a run: the name hand-off, the throttle, the completion.

#include "engine/dispatcher.h"

#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "engine/query_engine.h"
#include "engine/result_output.h"
#include "engine/run_state.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"
#include "platform/sleep.h"

namespace {

// Takes one of the injected faults, if any is left.
bool TakeFault(std::atomic<int>& nFaults) {
  int n = nFaults.load();
  while (n > 0 && !nFaults.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

void CountIn(CRunState& state, CRun& run) {
  CLockGuard guard(state.g_hCountLock);
  run.m_nActive.fetch_add(1);
}

void CountOut(CRunState& state, CRun& run) {
  CLockGuard guard(state.g_hCountLock);
  run.m_nActive.fetch_sub(1);
}

// Counts a worker as checking or reporting for as long as it is in scope.
class CReportingGuard {
 public:
  explicit CReportingGuard(std::atomic<int>& nReporting) : m_nReporting(nReporting) {
    m_nReporting.fetch_add(1);
  }
  ~CReportingGuard() { m_nReporting.fetch_sub(1); }
  CReportingGuard(const CReportingGuard&) = delete;
  CReportingGuard& operator=(const CReportingGuard&) = delete;

 private:
  std::atomic<int>& m_nReporting;
};

// Starts a detached worker. 0, or -1 when the system has no thread (or memory) for it.
int StartWorker(const std::shared_ptr<CRunState>& pState, const std::shared_ptr<CRun>& pRun) {
  try {
    if (TakeFault(pState->m_faults.m_nFailStarts)) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    std::thread(QueryThread, pState, pRun).detach();
    return 0;
  } catch (const std::system_error&) {
    return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int Dispatch(const std::shared_ptr<CRunState>& pState, const std::shared_ptr<CRun>& pRun) {
  CRunState& state = *pState;
  CRun& run = *pRun;
  const char* pCodeset = run.m_strCodeset.empty() ? nullptr : run.m_strCodeset.c_str();

  // The query command wrote the pattern under the token and gave it back before this thread
  // started; nobody writes the slot again until this thread takes the token.
  std::string pattern;
  CDomainPattern domains;
  if (EncodePattern(state.m_strCurrent, &pattern, pCodeset) != 0 ||
      domains.Parse(pattern.data()) != 0) {
    ShowResult(state, kInputErrorText, 0);
    return CRun::kResultRejected;
  }

  // The name in hand: given by Next, kept until a worker has been started for it.
  const char* pName = domains.Next();
  for (;;) {
    if (!pName && !run.m_bRedo.load()) {
      // Completion wait: for exactly 0, unless a worker hands its name back meanwhile.
      while (run.m_nActive.load() != 0 && !run.m_bRedo.load()) {
        if (run.m_bStop.load()) return CRun::kResultStopped;
        lirabo::SleepMs(kCompletionPollMs);
      }
      if (!run.m_bRedo.load()) break;
    }
    // Throttle: greater than, so up to m_nMaxThreads + 1 workers are counted at once.
    while (run.m_nActive.load() > state.m_nMaxThreads.load()) {
      if (run.m_bStop.load()) return CRun::kResultStopped;
      lirabo::SleepMs(kThrottlePollMs);
    }
    if (run.m_bStop.load()) return CRun::kResultStopped;  // the last point that holds no lock

    CountIn(state, run);
    state.g_hNameLock.acquire();  // given back by the worker started below, or here on failure
    // A worker that could not copy its name raised m_bRedo before it gave the token back: the
    // slot still holds that name, and it goes out again before the name in hand.
    const bool bRedo = run.m_bRedo.load();
    bool bReady = true;
    if (bRedo) {
      run.m_bRedo.store(false);
    } else {
      try {
        state.m_strCurrent = lirabo::FromCodePage(pName, pCodeset);
      } catch (const std::bad_alloc&) {
        bReady = false;
      }
    }
    if (bReady && StartWorker(pState, pRun) == 0) {
      if (!bRedo) pName = domains.Next();
      continue;
    }
    // No worker for this name: give the token back, count the worker out, try again later
    // with the same name.
    if (bRedo) run.m_bRedo.store(true);
    state.g_hNameLock.release();
    CountOut(state, run);
    lirabo::SleepMs(kStartRetryPauseMs);
  }

  if (run.m_bStop.load()) return CRun::kResultStopped;
  ShowResult(state, kCompletionText, 0);
  ReopenResultFile(state, "a");
  return CRun::kResultCompleted;
}

}  // namespace

int DispatchThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun) {
  int nResult = CRun::kResultStopped;
  try {
    nResult = Dispatch(pState, pRun);
  } catch (const std::exception&) {
    // Nothing below throws while a lock is held; the run simply ends.
  }
  pRun->m_nResult.store(nResult);
  pRun->m_bEnded.store(true);
  return nResult;
}

int QueryThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun) {
  CRunState& state = *pState;
  CRun& run = *pRun;

  std::u16string strName;
  bool bCopied = true;
  try {
    if (TakeFault(state.m_faults.m_nFailCopies)) throw std::bad_alloc();
    strName = state.m_strCurrent;
  } catch (const std::bad_alloc&) {
    bCopied = false;
    run.m_bRedo.store(true);  // the dispatcher sends the name out again
  }
  state.g_hNameLock.release();  // the token the dispatcher took for this name
  if (!bCopied) {
    CountOut(state, run);
    return -1;
  }

  try {
    // Counted from before the check, so that a verdict that comes in just as Shutdown begins
    // is still reported before the output closes.
    CReportingGuard reporting(state.m_nReporting);
    const int nVerdict = run.m_bFixedServer
                             ? CheckDomain(strName, run.m_server, state.m_bGiveUp)
                             : CheckDomain(strName, WhoisServerFor(strName), state.m_bGiveUp);
    // A check that gave up (exit) has no verdict: nothing to show, nothing to save.
    if (nVerdict != kCheckGaveUp) {
      const bool bAvailable = nVerdict != kDomainRegistered;  // nonzero: available
      strName += bAvailable ? kAvailableSuffix : kRegisteredSuffix;
      ShowResult(state, std::move(strName), bAvailable ? 1 : 0);
    }
  } catch (const std::exception&) {
    // Out of memory building the status text: the worker must still count itself out.
  }
  CountOut(state, run);
  return 0;
}
