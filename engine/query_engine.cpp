// The query engine: the query command's tests, the start and restart of a run, the limit,
// the output routine's entry and the orderly shutdown.

#include "engine/query_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <string_view>

#include "engine/dispatcher.h"
#include "engine/explain.h"
#include "engine/name_source.h"
#include "engine/pattern_check.h"
#include "engine/run_state.h"
#include "net/iana_referral.h"
#include "net/registry_table.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"
#include "platform/sleep.h"
#include "platform/user_folders.h"

namespace {

// How long Shutdown waits for workers that hold a verdict to report it, milliseconds.
constexpr int kReportWaitMs = 500;
// Poll of Shutdown's wait for workers that hold a verdict, milliseconds.
constexpr int kWaitPollMs = 1;

// Raises the stop flag of the latest run and joins its dispatcher, which stops at its next
// point that holds no lock.
void StopDispatcher(CRunState& state) REQUIRES(state.m_control.Mutex()) {
  if (const std::shared_ptr<CRun> pRun = state.m_control.LatestRun()) pRun->RequestStop();
  state.m_gate.Wake();  // out of its wait for room or for its workers at once
  state.m_control.JoinDispatcher();
}

RunResult ResultOf(RunPhase nPhase) {
  switch (nPhase) {
    case RunPhase::kCompleted:
      return RunResult::kCompleted;
    case RunPhase::kRejected:
      return RunResult::kRejected;
    case RunPhase::kStopped:
      return RunResult::kStopped;
    default:
      return RunResult::kGoing;
  }
}

// The run's services: RDAP beside WHOIS when the build has it and the run may reach it. A run
// sent to WHOIS servers of its own (for every name or for a suffix) asks no RDAP service
// unless it was given a base too.
CRdapBaseChoice RdapChoiceOf(const CRunSettings& settings) {
  CRdapBaseChoice choice = settings.m_rdapChoice;
  if (!ServicesBesideWhois(HasOwnWhoisServers(settings), false, settings.m_bRdapChoiceGiven)
           .m_bRdap) {
    // A bootstrap file given with it still gives the bases it finds, never the table's.
    choice.m_bOff = !settings.m_bRdapBootstrapGiven;
    choice.m_bFoundOnly = settings.m_bRdapBootstrapGiven;
  }
  return choice;
}

CWhoisServerChoice WhoisChoiceOf(const CRunSettings& settings) {
  CWhoisServerChoice choice;
  choice.m_bAll = settings.m_fixedServer.has_value();
  if (settings.m_fixedServer) choice.m_all = *settings.m_fixedServer;
  choice.m_perSuffix = settings.m_suffixServers;
  return choice;
}

CRunServices RunServicesOf(CRunState& state) REQUIRES(state.m_control.Mutex()) {
  CheckProtocol nProtocol = state.m_control.Settings().m_nProtocol;
  CRdapBaseChoice rdapChoice = RdapChoiceOf(state.m_control.Settings());
  CRdapClient* pRdap = nullptr;
#ifdef LIRABO_RDAP
  if (nProtocol != CheckProtocol::kWhois && !rdapChoice.m_bOff) {
    CRdapClient& rdap = state.m_control.Rdap();
    if (rdap.IsReady()) pRdap = &rdap;
  }
#else
  nProtocol = CheckProtocol::kWhois;
#endif
  return CRunServices(WhoisChoiceOf(state.m_control.Settings()), nProtocol, std::move(rdapChoice),
                      pRdap, state.m_control.Settings().m_dns);
}

// The referral of a run started with `settings`: the one given, else IANA's (made once per engine,
// so its cache is read once), none for a run sent to WHOIS servers of its own
// (ServicesBesideWhois).
std::shared_ptr<CTldRows> TldRowsOf(CRunSettings& settings) {
  const bool bOwnWhois = HasOwnWhoisServers(settings) || BuildHasWhoisServer();
  const CServicesBesideWhois beside = ServicesBesideWhois(
      bOwnWhois, false, false, settings.m_bIanaWhoisGiven, settings.m_bRdapBootstrapGiven);
  std::shared_ptr<CIanaReferral> pReferral;
  if (beside.m_bReferral) {
    if (!settings.m_pReferral) {
      const WhoisServer iana{kIanaWhoisHost, kWhoisPort};
      settings.m_pReferral =
          std::make_shared<CIanaReferral>(iana, ReferralCachePath(iana, lirabo::UserCacheFolder()));
    }
    pReferral = settings.m_pReferral;
  }
  std::shared_ptr<CRdapBootstrap> pBootstrap;
#ifdef LIRABO_RDAP
  if (beside.m_bBootstrap && settings.m_nProtocol != CheckProtocol::kWhois) {
    if (!settings.m_pBootstrap) {
      CRdapBootstrapOptions options;
      options.m_strCacheFolder = lirabo::UserCacheFolder();
      options.m_transport = settings.m_rdapOptions;
      settings.m_pBootstrap = std::make_shared<CRdapBootstrap>(std::move(options));
    }
    pBootstrap = settings.m_pBootstrap;
  }
#endif
  if (!pReferral && !pBootstrap) return nullptr;
  // Made once for the sources of the runs, so each cache is read once.
  if (!settings.m_pTldRows || settings.m_pTldRows->Referral() != pReferral ||
      settings.m_pTldRows->Bootstrap() != pBootstrap) {
    settings.m_pTldRows =
        std::make_shared<CTldRows>(pReferral, CTldRows::SystemSeconds, pBootstrap);
  }
  return settings.m_pTldRows;
}

// Starts the dispatcher of `pRun`. When the system has no thread for it, no run takes place,
// nothing is shown, and it counts as no dispatcher later.
void StartDispatcher(CRunState& state, const std::shared_ptr<CRunState>& pState,
                     const std::shared_ptr<CRun>& pRun) REQUIRES(state.m_control.Mutex()) {
  const bool bStarted = state.m_control.StartDispatcher(
      [pState, pRun]() mutable { DispatchThread(std::move(pState), std::move(pRun)); });
  if (!bStarted) pRun->End(RunPhase::kStopped);
}

}  // namespace

int EncodePattern(const std::u16string& pattern, std::string* pBytes) {
  return EncodePattern(pattern, pBytes, nullptr, nullptr);
}

int EncodePattern(const std::u16string& pattern, std::string* pBytes, const char* codeset) {
  return EncodePattern(pattern, pBytes, codeset, nullptr);
}

CQueryEngine::CQueryEngine(CStatusSurface* pSurface) : m_pState(std::make_shared<CRunState>()) {
  m_pState->m_output.SetSurface(pSurface);
}

CQueryEngine::~CQueryEngine() { Shutdown(); }

void CQueryEngine::SetSurface(CStatusSurface* pSurface) { m_pState->m_output.SetSurface(pSurface); }

void CQueryEngine::SetWhoisServer(const WhoisServer& server) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_fixedServer = server;
}

void CQueryEngine::SetAttemptLog(CAttemptLog* pLog) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_pAttemptLog = pLog;
}

void CQueryEngine::SetSuffixServer(const std::u16string& suffix, const WhoisServer& server) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  auto& perSuffix = m_pState->m_control.Settings().m_suffixServers;
  for (auto& [known, chosen] : perSuffix) {
    if (known == suffix) {
      chosen = server;
      return;
    }
  }
  perSuffix.emplace_back(suffix, server);
}

bool CQueryEngine::HasOwnWhoisServers() const {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  return ::HasOwnWhoisServers(m_pState->m_control.Settings());
}

WhoisServer CQueryEngine::WhoisServerOf(const std::u16string& name) const {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  return WhoisServerFor(name, WhoisChoiceOf(m_pState->m_control.Settings()));
}

std::vector<ServiceId> CQueryEngine::ServersOf(const std::u16string& name) const {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
#ifdef LIRABO_RDAP
  const bool bRdap = true;
#else
  const bool bRdap = false;
#endif
  // As a run's dispatcher finds them.
  const CNameServices services =
      NameServicesFor(name, WhoisChoiceOf(m_pState->m_control.Settings()),
                      RdapChoiceOf(m_pState->m_control.Settings()),
                      m_pState->m_control.Settings().m_nProtocol, bRdap);
  std::vector<ServiceId> servers;
  if (services.m_nProtocol != CheckProtocol::kRdap) servers.push_back(services.m_whois);
  if (services.m_bRdap) servers.push_back(services.m_rdap);
  return servers;
}

void CQueryEngine::CapRate(const WhoisServer* pServer, double dPerSecond) {
  CServerPacing& pacing = m_pState->m_pacing.Pacing();
  if (pServer) {
    pacing.Cap(*pServer, dPerSecond);
  } else {
    pacing.CapAll(dPerSecond);
  }
  // A later cap of the same server (or of every one) in place of the earlier.
  std::optional<WhoisServer> server;
  if (pServer) server = *pServer;
  const auto same = [&server](const std::pair<std::optional<WhoisServer>, double>& cap) {
    return cap.first.has_value() == server.has_value() &&
           (!server || (cap.first->host == server->host && cap.first->port == server->port));
  };
  m_lstCaps.erase(std::remove_if(m_lstCaps.begin(), m_lstCaps.end(), same), m_lstCaps.end());
  if (dPerSecond > 0) m_lstCaps.emplace_back(server, dPerSecond);
}

std::vector<std::pair<std::optional<WhoisServer>, double>> CQueryEngine::RateCaps() const {
  return m_lstCaps;
}

void CQueryEngine::ResetRunSettings() {
  // The caps off, each as CapRate of 0 takes it off.
  CServerPacing& pacing = m_pState->m_pacing.Pacing();
  for (const auto& [server, dRate] : m_lstCaps) {
    if (server) {
      pacing.Cap(*server, 0);
    } else {
      pacing.CapAll(0);
    }
  }
  m_lstCaps.clear();
  // And those a run put on the servers of the rows it made (CapSuffixRate).
  for (const WhoisServer& server : SuffixCapServers()) pacing.Cap(server, 0);
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  CRunSettings& settings = m_pState->m_control.Settings();
  CRunSettings fresh;
  // The front end's own, no run settings.
  fresh.m_pAttemptLog = settings.m_pAttemptLog;
  fresh.m_fnStartWorker = settings.m_fnStartWorker;
  // IANA's referral and bootstrap file, once made, are kept with the TLDs' rows they gave: they
  // answer the same whatever the run's settings, and their caches are read once.
  if (!settings.m_bIanaWhoisGiven) fresh.m_pReferral = settings.m_pReferral;
  if (!settings.m_bRdapBootstrapGiven) fresh.m_pBootstrap = settings.m_pBootstrap;
  fresh.m_pTldRows = settings.m_pTldRows;  // made anew by the next run when it is another's
  settings = std::move(fresh);
}

std::vector<WhoisServer> CQueryEngine::SuffixCapServers() const {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  std::vector<WhoisServer> servers;
  for (const auto& [suffix, dRate] : m_pState->m_control.Settings().m_suffixRates) {
    WhoisServer server =
        WhoisServerFor(u"X" + suffix, WhoisChoiceOf(m_pState->m_control.Settings()));
    if (!server.host.empty()) servers.push_back(std::move(server));
  }
  return servers;
}

void CQueryEngine::CapSuffixRate(const std::u16string& suffix, double dPerSecond) {
  WhoisServer server;
  {
    lirabo::CMutexLock control(m_pState->m_control.Mutex());
    auto& rates = m_pState->m_control.Settings().m_suffixRates;
    auto it = std::find_if(rates.begin(), rates.end(),
                           [&](const auto& rate) { return rate.first == suffix; });
    if (it == rates.end()) {
      rates.emplace_back(suffix, dPerSecond);
    } else {
      it->second = dPerSecond;
    }
    server = WhoisServerFor(u"X" + suffix, WhoisChoiceOf(m_pState->m_control.Settings()));
  }
  // A top-level domain without a row yet has no server of a host: its row's gets the cap.
  if (!server.host.empty()) CapRate(&server, dPerSecond);
}

void CQueryEngine::SeedRate(const ServiceId& server, double dPerSecond) {
  m_pState->m_pacing.Pacing().SeedRate(server, dPerSecond);
}

void CQueryEngine::StartRate(const ServiceId& server, double dPerSecond) {
  m_pState->m_pacing.Pacing().StartRate(server, dPerSecond);
}

std::vector<std::pair<ServiceId, double>> CQueryEngine::LearnedRates() const {
  return m_pState->m_pacing.Pacing().LearnedRates();
}

void CQueryEngine::SetProtocol(CheckProtocol nProtocol) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_nProtocol = nProtocol;
}

void CQueryEngine::SetRdapBases(const CRdapBaseChoice& choice) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_rdapChoice = choice;
  m_pState->m_control.Settings().m_bRdapChoiceGiven = true;
}

void CQueryEngine::SetRdapOptions(const CRdapOptions& options) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_rdapOptions = options;
}

void CQueryEngine::SetDnsPrecheck(const CDnsOptions& options) {
#if LIRABO_DNS_PRECHECK
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_dns = options;
#else
  (void)options;
#endif
}

void CQueryEngine::SetResultFolder(const std::string& folder) {
  m_pState->m_output.SetFolder(folder);
}

std::string CQueryEngine::ResultFolder() const { return m_pState->m_output.Folder(); }

void CQueryEngine::SetCodeset(const std::string& codeset) {
  m_pState->m_output.SetCodeset(codeset);
}

void CQueryEngine::SetNoticesInChinese(bool bChinese) {
  m_pState->m_output.SetNoticesInChinese(bChinese);
}

CQueryEngine::QueryResult CQueryEngine::Query(const std::u16string& pattern) {
  if (pattern.empty()) return kQueryIgnored;
  CPatternFault fault;
  if (SuffixTestFault(pattern, &fault) != 0) {
    m_pState->m_output.ShowRefusal(&fault);
    return kQueryRefused;
  }
  StartRun(pattern);
  return kQueryStarted;
}

void CQueryEngine::StartRun(const std::u16string& pattern) {
  try {
    StartRun(std::make_unique<CPatternNames>(pattern));
  } catch (const std::bad_alloc&) {
  }
}

void CQueryEngine::StartRun(std::unique_ptr<CNameSource> pSource) {
  CRunState& state = *m_pState;
  lirabo::CMutexLock control(state.m_control.Mutex());
  if (state.m_shutdown.GivenUp() || !pSource) return;
  try {
    if (state.m_control.DispatcherStarted()) {
      // A dispatcher has run before (still running or ended): stop it, then reopen the
      // current results file for appending.
      StopDispatcher(state);
      state.m_output.Reopen();
    }
    // What only an earlier run saw of a server is not this run's first notice.
    state.m_pacing.Pacing().BeginRun();
    // A new run record: its count starts at 0 and only its own workers change it.
    auto pRun = std::make_shared<CRun>();
    pRun->m_services = RunServicesOf(state);
    pRun->m_fnStartWorker = state.m_control.Settings().m_fnStartWorker;
    pRun->m_pAttemptLog = state.m_control.Settings().m_pAttemptLog;
    pRun->m_strCodeset = state.m_output.Codeset();
    pRun->m_pTldRows = TldRowsOf(state.m_control.Settings());
    pRun->m_suffixRates = state.m_control.Settings().m_suffixRates;
    pRun->m_strTotal =
        pSource->CountNames(pRun->m_strCodeset.empty() ? nullptr : pRun->m_strCodeset.c_str());
    pRun->m_pSource = std::move(pSource);
    state.m_control.SetLatestRun(pRun);
    StartDispatcher(state, m_pState, pRun);
  } catch (const std::bad_alloc&) {
    if (const std::shared_ptr<CRun> pRun = state.m_control.LatestRun())
      pRun->End(RunPhase::kStopped);
  }
}

void CQueryEngine::Confirm(int nRequested) { m_pState->m_gate.SetLimit(nRequested); }

int CQueryEngine::MaxThreads() const { return m_pState->m_gate.Limit(); }

void CQueryEngine::ShowResult(std::u16string text, int save, StatusKind nKind) {
  m_pState->m_output.ShowResult(std::move(text), save, nKind);
}

CUnsavedNames CQueryEngine::UnsavedNames() { return m_pState->m_output.UnsavedNames(); }

std::vector<std::string> CQueryEngine::WrittenFiles() const {
  return m_pState->m_output.WrittenFiles();
}

RunResult CQueryEngine::WaitForRun() {
  CRunState& state = *m_pState;
  lirabo::CMutexLock control(state.m_control.Mutex());
  const std::shared_ptr<CRun> pRun = state.m_control.LatestRun();
  if (!pRun) return RunResult::kStopped;
  state.m_control.JoinDispatcher();
  return ResultOf(pRun->m_nPhase.load());
}

RunResult CQueryEngine::WaitForRun(int nMilliseconds) {
  const std::shared_ptr<CRun> pRun = m_pState->m_control.LatestRun();
  if (!pRun) return RunResult::kStopped;
  CRun& run = *pRun;
  // Woken by the run's end; no poll.
  if (!run.AwaitEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds))) {
    return RunResult::kGoing;
  }
  return WaitForRun();
}

std::vector<std::pair<ServiceId, ServerState>> CQueryEngine::ServerStates() const {
  return m_pState->m_pacing.Pacing().States().States();
}

void CQueryEngine::StopRun() {
  if (const std::shared_ptr<CRun> pRun = m_pState->m_control.LatestRun()) pRun->RequestStop();
}

void CQueryEngine::SaveFound(const CNameVerdict& verdict) { m_pState->m_output.ShowFound(verdict); }

CRunSnapshot CQueryEngine::Snapshot() const {
  const CRunState& state = *m_pState;
  CRunSnapshot snapshot;
  snapshot.m_nFileNumber = state.m_output.FileNumber();
  snapshot.m_bShutDown = state.m_output.Closed();
  snapshot.m_nAllInFlight = state.m_gate.InFlight();
  snapshot.m_bPaced =
      state.m_pacing.Pacing().LatestPaced(&snapshot.m_pacedServer, &snapshot.m_dPacedRate);
  snapshot.m_nothingToTalkTo = std::chrono::duration_cast<std::chrono::milliseconds>(
      state.m_pacing.Pacing().States().NothingToTalkToFor(CCheckClock::System().Now()));
  // The latest run is replaced only by the controlling thread; a copy of the pointer keeps it.
  const std::shared_ptr<CRun> pRun = state.m_control.LatestRun();
  if (!pRun) return snapshot;
  snapshot.m_nRun = pRun->m_nSerial;
  snapshot.m_nPhase = pRun->m_nPhase.load();
  const CRunCounts counts = pRun->m_tally.Counts();
  snapshot.m_nChecked = counts.m_nChecked;
  snapshot.m_nAvailable = counts.m_nAvailable;
  snapshot.m_nRegisteredByDns = counts.m_nRegisteredByDns;
  snapshot.m_bDnsOn = pRun->m_services.Dns().m_bOn;
  snapshot.m_nInFlight = pRun->m_nActive.load();
  snapshot.m_nWaiting = pRun->m_inbox.Waiting();
  snapshot.m_nNoVerdict = pRun->m_tally.m_nNoVerdict.load(std::memory_order_relaxed);
  const long long nEndedMs = counts.m_nEndedAfterMs;
  snapshot.m_elapsed = nEndedMs >= 0 ? std::chrono::milliseconds(nEndedMs)
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - pRun->m_start);
  snapshot.m_strTotal = pRun->m_strTotal;
  snapshot.m_sinceVerdict =
      snapshot.m_elapsed - std::chrono::milliseconds(counts.m_nLastVerdictAfterMs);
  snapshot.m_nFirstFileNumber = counts.m_nFirstFileNumber;
  snapshot.m_bResultsRefused = pRun->m_bResultsRefused.load();
  return snapshot;
}

void CQueryEngine::Shutdown() {
  CRunState& state = *m_pState;
  lirabo::CMutexLock control(state.m_control.Mutex());
  if (!state.m_shutdown.GiveUp()) return;
  // Every running check gives up at its next poll; none will get a verdict after this.
  StopDispatcher(state);
  // Checks give up at their next poll; workers that hold a verdict report it before the output
  // closes. Bounded, so Shutdown returns within a second even while checks hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReportWaitMs);
  while (state.m_shutdown.Reporting() != 0 && std::chrono::steady_clock::now() < deadline) {
    lirabo::SleepMs(kWaitPollMs);
  }
  state.m_output.Close();
}

void CQueryEngine::TEST_SetWorkerStarter(std::function<void(std::function<void()>)> fnStart) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_fnStartWorker =
      [fnStart = std::move(fnStart)](std::function<void()> fnBody) {
        fnStart(std::move(fnBody));
        return 0;
      };
}

void CQueryEngine::SetIanaWhois(const WhoisServer& server) {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  m_pState->m_control.Settings().m_pReferral =
      std::make_shared<CIanaReferral>(server, ReferralCachePath(server, lirabo::UserCacheFolder()));
  m_pState->m_control.Settings().m_bIanaWhoisGiven = true;
}

std::vector<CExplainedService> CQueryEngine::Explain(const std::u16string& asked) const {
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  return ExplainServices(asked, m_pState->m_control.Settings(),
                         WhoisChoiceOf(m_pState->m_control.Settings()),
                         RdapChoiceOf(m_pState->m_control.Settings()));
}

void CQueryEngine::SetRdapBootstrap(const std::string& url) {
#ifdef LIRABO_RDAP
  lirabo::CMutexLock control(m_pState->m_control.Mutex());
  CRdapBootstrapOptions options;
  options.m_strUrl = url;
  options.m_bExplicit = true;
  options.m_strCacheFolder = lirabo::UserCacheFolder();
  options.m_transport = m_pState->m_control.Settings().m_rdapOptions;
  m_pState->m_control.Settings().m_pBootstrap =
      std::make_shared<CRdapBootstrap>(std::move(options));
  m_pState->m_control.Settings().m_bRdapBootstrapGiven = true;
#else
  (void)url;  // a build without RDAP has no bootstrap
#endif
}
