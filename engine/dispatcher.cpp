// The dispatcher and the workers of a run: the feed, the window, one attempt per worker, the
// completion.

#include "engine/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/dns_stage.h"
#include "engine/engine_pacing.h"
#include "engine/host_name.h"
#include "engine/name_source.h"
#include "engine/run_state.h"
#include "engine/status_texts.h"
#include "net/name_check.h"
#include "net/registry_table.h"
#include "net/server_pacing.h"
#include "platform/ascii.h"
#include "platform/thread.h"

namespace {

// Counts a worker as checking or reporting for as long as it is in scope.
class CReportingGuard {
 public:
  explicit CReportingGuard(CEngineShutdown& shutdown) : m_shutdown(shutdown) {
    m_shutdown.ReportBegins();
  }
  ~CReportingGuard() { m_shutdown.ReportEnds(); }
  CReportingGuard(const CReportingGuard&) = delete;
  CReportingGuard& operator=(const CReportingGuard&) = delete;

 private:
  CEngineShutdown& m_shutdown;
};

// What a worker is started with: its run, its name and the attempt that its gate let through.
// When no worker can be started for it, the dispatcher takes the name back.
struct CWorkerStart {
  std::shared_ptr<CRunState> m_pState;
  std::shared_ptr<CRun> m_pRun;
  WaitingName m_pName;
  bool m_bRdap = false;              // the attempt goes to the name's RDAP base
  CCheckClock::TimePoint m_start{};  // when its gate let it through
};

// Starts a detached worker for `*ppName`, which it takes; when no worker can be started (no
// thread, no memory) the name is left in `*ppName` and the result is -1.
int StartWorker(const std::shared_ptr<CRunState>& pState, const std::shared_ptr<CRun>& pRun,
                WaitingName* ppName, bool bRdap, CCheckClock::TimePoint start) {
  std::shared_ptr<CWorkerStart> pStart;
  try {
    pStart = std::make_shared<CWorkerStart>(
        CWorkerStart{pState, pRun, std::move(*ppName), bRdap, start});
    // The body holds the start by a shared_ptr, so a start that fails leaves it here.
    if (pRun->m_fnStartWorker([pStart]() mutable {
          std::shared_ptr<CWorkerStart> pOwn = std::move(pStart);
          QueryThread(std::move(pOwn->m_pState), std::move(pOwn->m_pRun), std::move(pOwn->m_pName),
                      pOwn->m_bRdap, pOwn->m_start);
        }) == 0) {
      return 0;
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (pStart) *ppName = std::move(pStart->m_pName);
  return -1;
}

#if LIRABO_DNS_PRECHECK
void ReportVerdict(CRunState& state, CRun& run, const CNameVerdict& verdict);

// The run's source behind the DNS stage: a delegated name is reported as registered from the
// stage's thread, as a worker reports a WHOIS verdict; DNS found not working is a server state.
std::unique_ptr<CNameSource> DnsStageOf(const std::shared_ptr<CRunState>& pState, CRun& run) {
  auto fnDelegated = [pState, &run](const std::u16string& name, const std::string& ascii,
                                    const CDnsResult& result) {
    CReportingGuard reporting(pState->m_shutdown);
    CNameVerdict verdict;
    verdict.m_strName = name;
    verdict.m_strAsked.assign(ascii.begin(), ascii.end());
    verdict.m_nVerdict = Verdict::kRegistered;
    verdict.m_nSource = VerdictSource::kDns;
    verdict.m_server = result.m_server;
    verdict.m_nAttempts = result.m_nQueries;
    verdict.m_elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(result.m_end - result.m_firstQuery);
    ReportVerdict(*pState, run, verdict);
  };
  auto fnNotWorking = [pState](const DnsServer& server) {
    pState->m_pacing.Pacing().Enter(server, ServerState::kDnsNotWorking);
  };
  // A DNS server that replies is a server to talk to (CServerStates::NothingToTalkToFor).
  auto fnAnswered = [pState] { pState->m_pacing.Pacing().Answered(); };
  return std::make_unique<CDnsStage>(std::move(run.m_pSource), run.m_services.Dns(),
                                     std::move(fnDelegated), std::move(fnNotWorking),
                                     pState->m_shutdown.GiveUpFlag(), run.m_pAttemptLog,
                                     std::move(fnAnswered));
}
#endif

// Shows a verdict, and notes when it came.
void ReportVerdict(CRunState& state, CRun& run, const CNameVerdict& verdict) {
  run.m_tally.NoteVerdictTime(run.ElapsedMs());
  state.m_output.ShowVerdict(run, verdict);
}

// The services that may answer for the name asked as `asked`: its WHOIS server with the row
// its replies are read by, and its RDAP base where the run asks RDAP.
CNameServices ServicesOf(const CRun& run, const std::u16string& asked) {
  return run.m_services.Of(asked);
}

// The top-level domain of an ASCII name as the server-state table names it: ".ORG".
TopLevelDomain TopLevelDomainOf(const std::string& ascii) {
  std::string tld = ascii.substr(ascii.rfind('.') + 1);
  for (char& c : tld) c = static_cast<char>(lirabo::AsciiUpper(static_cast<char16_t>(c)));
  return TopLevelDomain{"." + tld};
}

// The cap given for the top-level domain of `ascii` (CRun::m_suffixRates), put on `server`, the
// WHOIS server of the row just made for it.
void CapMadeRow(CRunState& state, const CRun& run, const std::string& ascii,
                const WhoisServer& server) {
  if (server.host.empty()) return;
  const std::string tld = TopLevelDomainOf(ascii).m_strName;
  for (const auto& [suffix, dPerSecond] : run.m_suffixRates) {
    if (suffix == std::u16string(tld.begin(), tld.end())) {
      state.m_pacing.Pacing().Cap(server, dPerSecond);
    }
  }
}

// The name `strName` at `nPosition` of the run's order, made ready for the window. A name that
// is no valid host name is asked of no server: it is reported as such, once, here, and the
// result is null.
WaitingName WaitingNameOf(CRunState& state, CRun& run, std::u16string strName,
                          std::uint64_t nPosition, std::uint64_t nOrder) {
  std::string ascii;
  if (ToQueryName(strName, &ascii) != HostNameFault::kNone) {
    CReportingGuard reporting(state.m_shutdown);
    CNameVerdict verdict;
    verdict.m_strAsked = strName;  // the name as it stands, the server it would have gone to
    verdict.m_server = run.m_services.WhoisServerOf(strName);
    verdict.m_strName = std::move(strName);
    verdict.m_nPosition = nPosition;
    verdict.m_nVerdict = Verdict::kInvalidName;
    ReportVerdict(state, run, verdict);
    return nullptr;
  }
  auto pName = std::make_unique<CWaitingName>();
  pName->m_strName = std::move(strName);
  pName->m_strAsked.assign(ascii.begin(), ascii.end());
  pName->m_nPosition = nPosition;
  pName->m_nOrder = nOrder;
  pName->m_services = ServicesOf(run, pName->m_strAsked);
  if (pName->m_services.m_whois.host.empty() && !pName->m_services.m_bRdap && run.m_pTldRows) {
    // A top-level domain outside the table, met for the first time: its row is made, from the
    // referral, for this name and every later one.
    run.m_pTldRows->MakeRowFor(ascii);
    pName->m_services = ServicesOf(run, pName->m_strAsked);
    CapMadeRow(state, run, ascii, pName->m_services.m_whois);
  }
  if (pName->m_services.m_whois.host.empty() && !pName->m_services.m_bRdap) {
    // No server known for its top-level domain: told once, asked of none.
    state.m_pacing.Pacing().Enter(TopLevelDomainOf(ascii), ServerState::kNoService);
    return nullptr;
  }
  return pName;
}

// What the dispatcher of one run works with: the run, the feed of names from its source on a
// thread of its own, and the window of the names that wait.
class CDispatch {
 public:
  CDispatch(const std::shared_ptr<CRunState>& pState, const std::shared_ptr<CRun>& pRun)
      : m_pState(pState),
        m_pRun(pRun),
        m_state(*pState),
        m_run(*pRun),
        m_pCodeset(pRun->m_strCodeset.empty() ? nullptr : pRun->m_strCodeset.c_str()),
        m_clock(CCheckClock::System()),
        m_fnStopRequested([this] { return m_run.StopRequested(); }),
        m_fnFeedStopped([this] { return m_bFeedStop.load() || m_run.StopRequested(); }) {}
  // Stops the feed and joins it; names still in the window or on their way to it are dropped,
  // and a worker that has a name to hand back keeps it from then on.
  ~CDispatch();
  CDispatch(const CDispatch&) = delete;
  CDispatch& operator=(const CDispatch&) = delete;

  RunPhase Run();

 private:
  int OpenSource();
  // The feed's thread: pulls names from the source into the inbox while the window has room
  // (kWindowNames, kWindowRefill, kMostWindowNames), then tells the inbox why the names ended.
  void Feed();
  void FeedNames();
  // The feed: finds where the WHOIS server of a name's services is before the dispatcher first
  // uses its gate (CServerPacing::Locate), so hosts of one address share one gate.
  void LocateWhois(const CNameServices& services);
  // Waits on events until every name has its verdict (kCompleted) or the run is stopped.
  RunPhase Dispatch();
  // Takes what came into the inbox into the window; false once the feed has ended.
  bool TakeInbox(CCheckClock::TimePoint now);
  // Starts a worker for every name that can start at `now`: room under the limit + 1, room
  // at its server's gate (and the server's own holds, for RDAP), its back-off run out; the
  // names of each server in the run's order. `*pWake`: the earliest time worth waking at.
  void StartWhatCan(CCheckClock::TimePoint now, CCheckClock::TimePoint* pWake);
  // True when the gate of `queue` lets an attempt through at `now`, without waiting; else
  // `*pWake` is moved to its next room when that is earlier.
  bool PassesNow(CWaitingNames::CQueue& queue, CCheckClock::TimePoint now,
                 CCheckClock::TimePoint* pWake);
  // Counts a worker in and starts it for the name at the head of `queue`: true, or false when
  // no worker could be started (counted out again; the name waits kStartRetryPauseMs).
  bool StartHead(CWaitingNames::CQueue& queue, CCheckClock::TimePoint now);
  // The queues of the services that may answer for `name`.
  std::vector<CWaitingNames::CQueue*> QueuesOf(const CWaitingName& name);

  const std::shared_ptr<CRunState>& m_pState;
  const std::shared_ptr<CRun>& m_pRun;
  CRunState& m_state;
  CRun& m_run;
  const char* const m_pCodeset;
  CCheckClock& m_clock;
  const std::function<bool()> m_fnStopRequested;
  const std::function<bool()> m_fnFeedStopped;
  std::atomic<bool> m_bFeedStop{false};  // the dispatcher has ended: the feed stops
  std::thread m_feed;                    // the feed's thread; the dispatcher's alone
  WhoisServer m_lastLocated;             // the feed's own: the server it located last
  // Below: the dispatcher thread's own.
  CWaitingNames m_window;
  std::vector<WaitingName> m_lstArrived;  // taken from the inbox, on the way into the window
  std::uint64_t m_nStep = 0;              // counts the dispatcher's rounds
  bool m_bFeedEnded = false;
  NameStep m_nEnd = NameStep::kEnd;  // why the source gave no more names
};

CDispatch::~CDispatch() {
  m_bFeedStop.store(true);
  m_run.m_inbox.WakeFeed();  // out of its wait for room in the window
  if (m_feed.joinable()) m_feed.join();
  m_run.m_inbox.Close();
  for (std::size_t n = m_window.Size(); n > 0; --n) m_run.m_inbox.Left();
}

int CDispatch::OpenSource() {
  // The run's source belongs to the feed alone from here on.
  if (!m_run.m_pSource) return -1;
#if LIRABO_DNS_PRECHECK
  if (m_run.m_services.Dns().m_bOn) m_run.m_pSource = DnsStageOf(m_pState, m_run);
#endif
  return m_run.m_pSource->Open(m_pCodeset) == 0 ? 0 : -1;
}

void CDispatch::Feed() {
  try {
    FeedNames();
  } catch (const std::exception&) {
    // Out of memory: the run cannot go on without losing names; it ends as stopped.
    m_run.m_inbox.EndFeed(NameStep::kStopped);
  }
  m_state.m_gate.Notify();
}

void CDispatch::FeedNames() {
  std::uint64_t nOrder = 0;
  for (;;) {
    if (m_fnFeedStopped()) return m_run.m_inbox.EndFeed(NameStep::kStopped);
    if (!m_run.m_inbox.HasRoom()) {
      m_run.m_inbox.AwaitRoom(m_fnFeedStopped);  // full: until there is room again
      continue;
    }
    std::u16string strName;
    const NameStep nStep = m_run.m_pSource->Next(&strName, m_fnFeedStopped);
    if (nStep != NameStep::kName) return m_run.m_inbox.EndFeed(nStep);
    WaitingName pName =
        WaitingNameOf(m_state, m_run, std::move(strName), m_run.m_pSource->Position(), nOrder++);
    if (pName) LocateWhois(pName->m_services);
    if (pName && m_run.m_inbox.Feed(std::move(pName))) m_state.m_gate.Notify();
  }
}

void CDispatch::LocateWhois(const CNameServices& services) {
  const WhoisServer& server = services.m_whois;
  if (services.m_nProtocol == CheckProtocol::kRdap || server.host.empty()) return;
  // The names of one server come in runs: each run of them is located once.
  if (server.host == m_lastLocated.host && server.port == m_lastLocated.port) return;
  m_state.m_pacing.Pacing().Locate(server);
  m_lastLocated = server;
}

std::vector<CWaitingNames::CQueue*> CDispatch::QueuesOf(const CWaitingName& name) {
  CServerPacing& pacing = m_state.m_pacing.Pacing();
  const CNameServices& services = name.m_services;
  std::vector<CWaitingNames::CQueue*> queues;
  if (services.m_nProtocol != CheckProtocol::kRdap) {
    queues.push_back(&m_window.QueueOf(
        services.m_whois, nullptr, pacing.For(services.m_whois, m_clock, WhoisStartOf(services))));
  }
  if (services.m_nProtocol != CheckProtocol::kWhois) {
    const double dStart = RdapStartOf(services, RegistryRowFor(name.m_strAsked));
    queues.push_back(&m_window.QueueOf(services.m_rdap, &services.m_rdap,
                                       pacing.For(services.m_rdap, m_clock, dStart)));
  }
  return queues;
}

bool CDispatch::TakeInbox(CCheckClock::TimePoint now) {
  m_lstArrived.clear();
  const bool bEnded = m_run.m_inbox.Take(&m_lstArrived, &m_nEnd);
  for (WaitingName& pName : m_lstArrived) {
    std::vector<CWaitingNames::CQueue*> queues = QueuesOf(*pName);
    m_window.Add(std::move(pName), std::move(queues), now);
  }
  m_lstArrived.clear();
  return bEnded;
}

bool CDispatch::PassesNow(CWaitingNames::CQueue& queue, CCheckClock::TimePoint now,
                          CCheckClock::TimePoint* pWake) {
  if (queue.m_bRdap && m_run.m_services.Rdap()) {
    // A Retry-After, or a refused base waiting for its next probe.
    const CCheckClock::TimePoint ready = m_run.m_services.Rdap()->ReadyAt(queue.m_base);
    if (ready > now) {
      *pWake = std::min(*pWake, ready);
      return false;
    }
  }
  if (queue.m_pPace->TryPass(now)) return true;
  *pWake = std::min(*pWake, queue.m_pPace->NextRoom(now));
  return false;
}

bool CDispatch::StartHead(CWaitingNames::CQueue& queue, CCheckClock::TimePoint now) {
  WaitingName pName = m_window.Take(*queue.m_setReady.begin());
  m_state.m_gate.CountIn(m_run.m_nActive);
  if (StartWorker(m_pState, m_pRun, &pName, queue.m_bRdap, now) == 0) {
    m_run.m_inbox.Left();
    return true;
  }
  m_state.m_gate.CountOut(m_run.m_nActive);  // no worker for this name: it waits a little
  pName->m_retryAt = now + std::chrono::milliseconds(kStartRetryPauseMs);
  std::vector<CWaitingNames::CQueue*> queues = QueuesOf(*pName);
  m_window.Add(std::move(pName), std::move(queues), now);
  return false;
}

void CDispatch::StartWhatCan(CCheckClock::TimePoint now, CCheckClock::TimePoint* pWake) {
  ++m_nStep;
  m_window.Release(now);
  *pWake = m_window.NextRelease();
  // Only the dispatcher counts in, so the room it finds lasts until it does. Each pass is
  // asked at the time it is made: a gate made or cut meanwhile takes no attempt as earlier.
  bool bBlocked = false;  // a gate held a waiting name back at this step
  bool bGated = false;    // ready names wait, and their gates alone hold them back
  while (m_state.m_gate.HasRoom() && !m_run.StopRequested() && !m_run.m_bResultsRefused.load()) {
    now = m_clock.Now();
    CWaitingNames::CQueue* pQueue = m_window.First(
        m_nStep, [this] { return m_run.m_services.Rdap() && m_run.m_services.Rdap()->TakeTurn(); });
    if (!pQueue) {
      bGated = bBlocked;  // not a window run dry, which the feed is filling anyway
      break;
    }
    if (!PassesNow(*pQueue, now, pWake)) {
      bBlocked = true;
      pQueue->m_nBlockedStep = m_nStep;  // its names wait; the other servers' go on
      continue;
    }
    if (!StartHead(*pQueue, now)) {
      *pWake = std::min(*pWake, now + std::chrono::milliseconds(kStartRetryPauseMs));
      break;
    }
  }
  // The limit has room that the waiting names cannot use: the feed reads on for names of other
  // servers, so a slow registry's backlog leaves the others' gates no idler.
  m_run.m_inbox.ReadOn(bGated);
  // Without room under the limit only a worker's end can start a name: no timed wake.
  if (!m_state.m_gate.HasRoom()) *pWake = CCheckClock::TimePoint::max();
}

RunPhase CDispatch::Dispatch() {
  std::uint64_t nSeen = m_state.m_gate.Events();
  for (;;) {
    if (m_run.StopRequested()) return RunPhase::kStopped;
    // The run's own count before the inbox: a worker hands its name back before it counts
    // itself out, so a count of 0 read first leaves no name on its way back.
    const bool bIdle = m_run.m_nActive.load() == 0;
    const CCheckClock::TimePoint now = m_clock.Now();
    if (TakeInbox(now) && !m_bFeedEnded) {
      m_bFeedEnded = true;
      if (m_nEnd == NameStep::kStopped) return RunPhase::kStopped;
      RunPhase nPhase = RunPhase::kDispatching;
      m_run.m_nPhase.compare_exchange_strong(nPhase, RunPhase::kDraining);
    }
    if (bIdle && m_bFeedEnded && m_window.Empty()) return RunPhase::kCompleted;
    // A folder that refuses the results: no new name; the run ends once none is in flight.
    if (bIdle && m_run.m_bResultsRefused.load()) return RunPhase::kStopped;
    CCheckClock::TimePoint wake;
    StartWhatCan(m_clock.Now(), &wake);
    m_state.m_gate.AwaitChange(&nSeen, wake, m_fnStopRequested);
  }
}

RunPhase CDispatch::Run() {
  if (OpenSource() != 0) {
    m_state.m_output.ShowRefusal(m_run.m_pSource ? m_run.m_pSource->Refusal() : nullptr);
    return RunPhase::kRejected;
  }
  m_feed = std::thread([this] { Feed(); });
  if (Dispatch() != RunPhase::kCompleted || m_run.StopRequested()) {
    // A refused folder's line stays the last: the run is over, not complete.
    if (m_run.m_bResultsRefused.load()) m_state.m_output.ShowSaveFailure();
    return RunPhase::kStopped;
  }
  m_state.m_output.ShowResult(kCompletionText, 0, StatusKind::kCompletion);
  m_state.m_output.Reopen();
  return RunPhase::kCompleted;
}

// Reports the verdict that `check` brought for `name`, with how it came: the attempts of the
// whole check, and the time from its first attempt. The status line and the saved line show
// the name as the pattern gave it.
void ReportCheck(CRunState& state, CRun& run, const CWaitingName& name, const CNameCheck& check,
                 Verdict nVerdict) {
  CNameVerdict verdict;
  verdict.m_strName = name.m_strName;
  verdict.m_strAsked = name.m_strAsked;
  verdict.m_nPosition = name.m_nPosition;
  verdict.m_nVerdict = nVerdict;
  verdict.m_server = check.AnsweredBy();
  verdict.m_nSource = check.AnsweredOver();
  verdict.m_nAttempts = name.m_tries.m_nAttempts;
  verdict.m_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - name.m_tries.m_first);
  ReportVerdict(state, run, verdict);
}

// One attempt of the name, let through its gate at `start`. A verdict is reported; a name
// without one goes back to the dispatcher's window with the end of its back-off, unless the
// run's dispatcher has ended (a new run was started): then the name stays with this worker
// until its check returns.
void AttemptOnce(CRunState& state, CRun& run, WaitingName pName, bool bRdap,
                 CCheckClock::TimePoint start) {
  const CCheckControl control{state.m_shutdown.GiveUpFlag(),
                              &run.m_tally.m_nNoVerdict,
                              &state.m_pacing.Pacing(),
                              nullptr,
                              nullptr,
                              run.m_pAttemptLog};
  CNameCheck check(pName->m_strAsked, pName->m_services, run.m_services.Rdap(), control,
                   &pName->m_tries);
  Verdict nVerdict = Verdict::kNoVerdict;
  const AttemptStep nStep = check.Attempt(bRdap, start, &nVerdict);
  if (nStep == AttemptStep::kNoVerdict) {
    pName->m_retryAt = check.RetryAt();
    if (run.m_inbox.HandBack(pName)) return;
    if (check.Clock().SleepUntil(pName->m_retryAt, state.m_shutdown.GiveUpFlag())) return;
    nVerdict = RunNameCheck(check, state.m_shutdown.GiveUpFlag());
  }
  // A check that gave up (exit) has no verdict: nothing to show, nothing to save.
  if (nVerdict != Verdict::kNoVerdict) ReportCheck(state, run, *pName, check, nVerdict);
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

int QueryThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun, WaitingName pName,
                bool bRdap, CCheckClock::TimePoint start) {
  CRunState& state = *pState;
  CRun& run = *pRun;
  try {
    // Counted from before the attempt, so that a verdict that comes in just as Shutdown begins
    // is still reported before the output closes.
    CReportingGuard reporting(state.m_shutdown);
    AttemptOnce(state, run, std::move(pName), bRdap, start);
  } catch (const std::exception&) {
    // Out of memory building the status text: the worker must still count itself out.
  }
  state.m_gate.CountOut(run.m_nActive);
  return 0;
}
