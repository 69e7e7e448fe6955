// The dispatcher and the workers of a run: the name hand-off, the throttle, the completion.

#include "engine/dispatcher.h"

#include <chrono>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "engine/dns_stage.h"
#include "engine/host_name.h"
#include "engine/name_source.h"
#include "engine/run_state.h"
#include "engine/status_texts.h"
#include "platform/sleep.h"
#include "platform/thread.h"

namespace {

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

// What a worker is started with: its run and its name. The dispatcher moves the name in; when
// no worker can be started for it, it moves the name back out and tries again later.
struct CWorkerStart {
  std::shared_ptr<CRunState> m_pState;
  std::shared_ptr<CRun> m_pRun;
  std::u16string m_strName;
  std::uint64_t m_nPosition;  // the name's in the run's order
};

// Starts a detached worker for `*pstrName`, which it takes; when no worker can be started (no
// thread, no memory) the name is left in `*pstrName` and the result is -1.
int StartWorker(const std::shared_ptr<CRunState>& pState, const std::shared_ptr<CRun>& pRun,
                std::u16string* pstrName, std::uint64_t nPosition) {
  std::shared_ptr<CWorkerStart> pStart;
  try {
    pStart =
        std::make_shared<CWorkerStart>(CWorkerStart{pState, pRun, std::move(*pstrName), nPosition});
    // The body holds the start by a shared_ptr, so a start that fails leaves it here.
    if (pRun->m_fnStartWorker([pStart]() mutable {
          std::shared_ptr<CWorkerStart> pOwn = std::move(pStart);
          QueryThread(std::move(pOwn->m_pState), std::move(pOwn->m_pRun),
                      std::move(pOwn->m_strName), pOwn->m_nPosition);
        }) == 0) {
      return 0;
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (pStart) *pstrName = std::move(pStart->m_strName);
  return -1;
}

#if LIRABO_DNS_PRECHECK
void ReportVerdict(CRunState& state, CRun& run, const CNameVerdict& verdict);

// The run's source behind the DNS stage: a delegated name is reported as registered from the
// stage's thread, as a worker reports a WHOIS verdict; DNS found not working is a server state.
std::unique_ptr<CNameSource> DnsStageOf(const std::shared_ptr<CRunState>& pState, CRun& run) {
  auto fnDelegated = [pState, &run](const std::u16string& name, const std::string& ascii,
                                    const CDnsResult& result) {
    CReportingGuard reporting(pState->m_nReporting);
    CNameVerdict verdict;
    verdict.m_strName = name;
    verdict.m_strAsked.assign(ascii.begin(), ascii.end());
    verdict.m_nVerdict = Verdict::kRegistered;
    verdict.m_nSource = VerdictSource::kDns;
    verdict.m_server = WhoisServer{result.m_server.host, result.m_server.port};
    verdict.m_nAttempts = result.m_nQueries;
    verdict.m_elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(result.m_end - result.m_firstQuery);
    ReportVerdict(*pState, run, verdict);
  };
  auto fnNotWorking = [pState](const DnsServer& server) {
    pState->m_pacing.Pacing().Enter(WhoisServer{server.host, server.port},
                                    ServerState::kDnsNotWorking);
  };
  return std::make_unique<CDnsStage>(std::move(run.m_pSource), run.m_dns, std::move(fnDelegated),
                                     std::move(fnNotWorking), &pState->m_bGiveUp);
}
#endif

// What the dispatcher of one run works with: the run, its source of names and the name in hand.
class CDispatch {
 public:
  CDispatch(const std::shared_ptr<CRunState>& pState, const std::shared_ptr<CRun>& pRun)
      : m_pState(pState),
        m_pRun(pRun),
        m_state(*pState),
        m_run(*pRun),
        m_pCodeset(pRun->m_strCodeset.empty() ? nullptr : pRun->m_strCodeset.c_str()),
        m_fnStopRequested([this] { return m_run.StopRequested(); }) {}

  RunPhase Run();

 private:
  int OpenSource();
  // The next name from the source into the hand; false when there is none (m_nEnd says why).
  bool PullName();
  // Waits for exactly 0 workers of the run. False when the run was asked to stop.
  bool AwaitCompletion();
  // Waits while the workers in flight are more than the limit: greater than, so up to the
  // limit + 1 run at once. Workers of an earlier run still in flight count too, so a restart
  // never runs more than that. False when the run was asked to stop.
  bool AwaitRoom();
  // Counts a worker in and moves the name in hand into its start. 0, or -1 when no worker
  // could be started for it (counted out again; the name stays in hand).
  int HandOff();

  const std::shared_ptr<CRunState>& m_pState;
  const std::shared_ptr<CRun>& m_pRun;
  CRunState& m_state;
  CRun& m_run;
  const char* const m_pCodeset;
  const std::function<bool()> m_fnStopRequested;
  std::u16string m_strName;  // the name in hand: pulled from the source, kept until a worker has it
  std::uint64_t m_nPosition = 0;     // the position of the name in hand in the run's order
  NameStep m_nEnd = NameStep::kEnd;  // why the source gave no more names
};

int CDispatch::OpenSource() {
  // The run's source belongs to this thread alone from here on.
  if (!m_run.m_pSource) return -1;
#if LIRABO_DNS_PRECHECK
  if (m_run.m_dns.m_bOn) m_run.m_pSource = DnsStageOf(m_pState, m_run);
#endif
  return m_run.m_pSource->Open(m_pCodeset) == 0 ? 0 : -1;
}

bool CDispatch::PullName() {
  m_nEnd = m_run.m_pSource->Next(&m_strName, m_fnStopRequested);
  m_nPosition = m_run.m_pSource->Position();
  return m_nEnd == NameStep::kName;
}

bool CDispatch::AwaitCompletion() {
  return m_state.m_gate.AwaitIdle(m_run.m_nActive, m_fnStopRequested);
}

bool CDispatch::AwaitRoom() {
  if (!m_state.m_gate.AwaitRoom(m_fnStopRequested)) return false;
  return !m_run.StopRequested();  // the last point that holds no lock
}

int CDispatch::HandOff() {
  m_state.m_gate.CountIn(m_run.m_nActive);
  if (StartWorker(m_pState, m_pRun, &m_strName, m_nPosition) == 0) return 0;
  m_state.m_gate.CountOut(m_run.m_nActive);  // no worker for this name
  return -1;
}

RunPhase CDispatch::Run() {
  if (OpenSource() != 0) {
    m_state.m_output.ShowResult(kInputErrorText, 0, StatusKind::kInputError);
    return RunPhase::kRejected;
  }
  while (PullName()) {
    for (;;) {
      if (!AwaitRoom()) return RunPhase::kStopped;
      if (HandOff() == 0) break;
      lirabo::SleepMs(kStartRetryPauseMs);  // try again later with the same name
    }
  }
  if (m_nEnd == NameStep::kStopped) return RunPhase::kStopped;
  RunPhase nPhase = RunPhase::kDispatching;
  m_run.m_nPhase.compare_exchange_strong(nPhase, RunPhase::kDraining);
  if (!AwaitCompletion() || m_run.StopRequested()) return RunPhase::kStopped;
  m_state.m_output.ShowResult(kCompletionText, 0, StatusKind::kCompletion);
  m_state.m_output.Reopen();
  return RunPhase::kCompleted;
}

// Shows a verdict, and notes when it came.
void ReportVerdict(CRunState& state, CRun& run, const CNameVerdict& verdict) {
  run.m_nLastVerdictAfterMs.store(run.ElapsedMs());
  state.m_output.ShowVerdict(run, verdict);
}

// Asks the name of its WHOIS server, or of its RDAP base too where the run asks RDAP; notes in
// the verdict which service answered.
Verdict CheckOverItsServices(CRun& run, CNameVerdict& verdict, const CCheckControl& control) {
#ifdef LIRABO_RDAP
  CNameServices services;
  services.m_whois = verdict.m_server;
  services.m_nProtocol = run.m_nProtocol;
  services.m_bRdap =
      run.m_pRdap && RdapBaseFor(verdict.m_strAsked, run.m_rdapChoice, &services.m_rdap);
  if (services.m_bRdap && services.m_nProtocol != CheckProtocol::kWhois) {
    return CheckNameOver(verdict.m_strAsked, services, run.m_pRdap, control, &verdict.m_nSource,
                         &verdict.m_server);
  }
#else
  (void)run;
#endif
  return CheckName(verdict.m_strAsked, verdict.m_server, control);
}

// Puts the name to its server and reports the verdict with how it came. The server is asked
// for the name's ASCII form; the status line and the saved line show the name as the pattern
// gave it. A name that is no valid host name is asked of no server and reported as such, once.
void CheckAndReport(CRunState& state, CRun& run, const std::u16string& strName,
                    std::uint64_t nPosition) {
  CNameVerdict verdict;
  verdict.m_strName = strName;
  verdict.m_nPosition = nPosition;
  std::string ascii;
  if (ToQueryName(strName, &ascii) != HostNameFault::kNone) {
    // Asked of no server: the name as it stands, the server it would have gone to.
    verdict.m_strAsked = strName;
    verdict.m_server = WhoisServerFor(strName, run.m_whois);
    verdict.m_nVerdict = Verdict::kInvalidName;
    ReportVerdict(state, run, verdict);
    return;
  }
  verdict.m_strAsked.assign(ascii.begin(), ascii.end());
  verdict.m_server = WhoisServerFor(verdict.m_strAsked, run.m_whois);
  const CCheckControl control{&state.m_bGiveUp, &run.m_nNoVerdict,    &state.m_pacing.Pacing(),
                              nullptr,          &verdict.m_nAttempts, run.m_pAttemptLog};
  const auto start = std::chrono::steady_clock::now();
  verdict.m_nVerdict = CheckOverItsServices(run, verdict, control);
  verdict.m_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // A check that gave up (exit) has no verdict: nothing to show, nothing to save.
  if (verdict.m_nVerdict != Verdict::kNoVerdict) ReportVerdict(state, run, verdict);
}

}  // namespace

int DispatchThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun) {
  RunPhase nEnd = RunPhase::kStopped;
  try {
    nEnd = CDispatch(pState, pRun).Run();
    // The source is the dispatcher's alone: it goes with the dispatcher, so a DNS stage in it
    // stops (and joins its thread) before the run's end is told.
    pRun->m_pSource.reset();
  } catch (const std::exception&) {
    // Nothing below throws while a lock is held; the run simply ends.
  }
  pRun->End(nEnd);
  return nEnd == RunPhase::kCompleted ? 0 : -1;
}

int QueryThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun,
                std::u16string strName, std::uint64_t nPosition) {
  CRunState& state = *pState;
  CRun& run = *pRun;
  try {
    // Counted from before the check, so that a verdict that comes in just as Shutdown begins
    // is still reported before the output closes.
    CReportingGuard reporting(state.m_nReporting);
    CheckAndReport(state, run, strName, nPosition);
  } catch (const std::exception&) {
    // Out of memory building the status text: the worker must still count itself out.
  }
  state.m_gate.CountOut(run.m_nActive);
  return 0;
}
