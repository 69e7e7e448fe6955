// The DNS stage of a run.

#include "engine/dns_stage.h"

#include <chrono>

#include "engine/host_name.h"
#include "net/dns_zone_servers.h"
#include "net/registry_table.h"
#include "platform/ascii.h"
#include "platform/socket.h"

namespace {

// Runs a loop on its own thread that alternates between pulling names from the inner source and
// driving the DNS queries. A pulled name is either submitted under a tag and parked until its
// result comes back, or queued straight away for the dispatcher, which collects it through Next.
// Only that queue, the end flag and the end step cross between the two threads under the mutex;
// the parked names and zone numbers belong to the stage thread. Zones must be set up before the
// first pull, since routing looks up the zone by registry row.
constexpr int kPullsPerRound = 256;     // names taken from the source between two DNS rounds
constexpr int kIdleWaitMs = 20;         // milliseconds a round waits when no name can be taken
constexpr int kDispatcherPollMs = 100;  // the dispatcher's wait looks at its stop this often

// A server as c-ares takes it: an address literal. A name is resolved (IPv4) here, once.
bool ToAddress(DnsServer* pServer) {
  lirabo::CIPv6Address v6;
  if (lirabo::ParseIPv6(pServer->host.c_str(), &v6) == 0) return true;
  std::uint32_t nAddress = 0;
  if (lirabo::ResolveIPv4(pServer->host.c_str(), &nAddress) != 0) return false;
  const auto* pBytes = reinterpret_cast<const unsigned char*>(&nAddress);  // network order
  pServer->host = std::to_string(pBytes[0]) + "." + std::to_string(pBytes[1]) + "." +
                  std::to_string(pBytes[2]) + "." + std::to_string(pBytes[3]);
  return true;
}

CDnsSettings SettingsOf(const CDnsOptions& options) {
  CDnsSettings settings;
  settings.m_dRatePerServer = options.m_dRatePerServer;
  settings.m_nMaxWaiting = CDnsStage::kWindow;
  return settings;
}

// How DNS ended for `name`, for the attempt log: registered when delegated, else no verdict,
// with how its last reply read (none: no reply).
CAttemptRecord DnsAttemptRecord(const std::string& name, const CDnsResult& result) {
  CAttemptRecord record;
  record.m_strName = name;
  record.m_server = result.m_server;
  if (result.m_nVerdict == Verdict::kRegistered) {
    record.m_nCause = AttemptCause::kAnswered;
    record.m_nVerdict = Verdict::kRegistered;
  } else if (result.m_bReplied) {
    record.m_nCause = AttemptCause::kNotUnderstood;
  }
  if (result.m_bReplied) record.m_strStatus = DnsReplyText(result.m_nReply);
  return record;
}

}  // namespace

CDnsStage::CDnsStage(std::unique_ptr<CNameSource> pInner, CDnsOptions options,
                     Delegated fnDelegated, NotWorking fnNotWorking,
                     const std::atomic<bool>* pGiveUp, CAttemptLog* pLog,
                     std::function<void()> fnAnswered)
    : m_pInner(std::move(pInner)),
      m_reports(std::move(fnDelegated), std::move(fnNotWorking), pLog, std::move(fnAnswered)),
      m_pGiveUp(pGiveUp),
      m_fnStop([this] { return Stopping(); }),
      m_dns(SettingsOf(options), this),
      m_zones(std::move(options)) {}

CDnsStage::~CDnsStage() {
  m_bStop.store(true);
  m_dns.Wake();
  m_handOn.WakeRoom();
  if (m_thread.joinable()) m_thread.join();
}

bool CDnsStage::Stopping() const { return m_bStop.load() || (m_pGiveUp && m_pGiveUp->load()); }

int CDnsStage::Open(const char* codeset) {
  // On failure no thread is started, and the destructor then finds nothing to join.
  if (m_pInner->Open(codeset) != 0) return -1;
  m_thread = std::thread([this] { Run(); });
  return 0;
}

std::string CDnsStage::CountNames(const char* codeset) const {
  return m_pInner->CountNames(codeset);
}

NameStep CDnsStage::Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) {
  const NameStep nStep = m_handOn.Take(pName, &m_nPosition, fnStopRequested, kDispatcherPollMs);
  if (nStep == NameStep::kName) {
    m_dns.Wake();  // room in the window
  } else if (nStep == NameStep::kStopped) {
    m_bStop.store(true);
  }
  return nStep;
}

void CStageHandOn::Push(std::u16string name, std::uint64_t nPosition) {
  {
    lirabo::CMutexLock lock(m_mutex);
    m_names.push_back(CName{std::move(name), nPosition});
    m_nSize.store(m_names.size());
  }
  m_wake.Signal();
}

void CStageHandOn::Finish(NameStep nEnd) {
  lirabo::CMutexLock lock(m_mutex);
  m_bDone = true;
  m_nEnd = nEnd;
  m_wake.SignalAll();
}

NameStep CStageHandOn::Take(std::u16string* pName, std::uint64_t* pPosition,
                            const std::function<bool()>& fnStopRequested, int nPollMs) {
  lirabo::CMutexLock lock(m_mutex);
  for (;;) {
    if (!m_names.empty()) {
      *pName = std::move(m_names.front().m_strName);
      *pPosition = m_names.front().m_nPosition;
      m_names.pop_front();
      m_nSize.store(m_names.size());
      lock.Unlock();
      m_room.Signal();
      return NameStep::kName;
    }
    if (m_bDone) return m_nEnd;
    if (fnStopRequested()) return NameStep::kStopped;
    m_wake.WaitFor(m_mutex, std::chrono::milliseconds(nPollMs));
  }
}

void CStageHandOn::AwaitRoom(std::size_t nWindow, int nMs, const std::function<bool()>& fnStop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  lirabo::CMutexLock lock(m_mutex);
  while (m_names.size() >= nWindow && !fnStop()) {
    if (!m_room.WaitUntil(m_mutex, deadline)) return;
  }
}

void CDnsStage::Run() {
  try {
    m_zones.SetUp(m_dns);
    while (!Stopping()) {
      const bool bMore = PullSome();
      if (m_bInnerEnded && m_dns.Waiting() == 0) break;
      if (m_bPassThrough) {
        m_handOn.AwaitRoom(kWindow, kIdleWaitMs, m_fnStop);
      } else if (m_dns.Process(bMore ? 0 : kIdleWaitMs) != 0) {
        // The sockets cannot be waited on: every name from here on goes to WHOIS.
        m_bPassThrough = true;
        m_dns.Cancel();
      }
    }
  } catch (const std::exception&) {
    // Out of memory: the run ends with what it has.
  }
  if (Stopping()) m_nInnerEnd = NameStep::kStopped;
  m_dns.Cancel();  // names still in DNS (a stop) go on to no one: the run ends
  m_handOn.Finish(m_nInnerEnd);
}

std::vector<DnsServer> CStageZones::ServersOf(
    std::size_t nRow, const std::vector<std::vector<DnsServer>>& found) const {
  for (const auto& [suffix, server] : m_options.m_suffixServers) {
    if (lirabo::EqualIgnoringAsciiCase(suffix, kRegistryTable[nRow].m_pSuffix)) return {server};
  }
  if (!m_options.m_servers.empty()) return m_options.m_servers;
  return m_options.m_bLookUpZones ? found[nRow] : std::vector<DnsServer>();
}

void CStageZones::SetUp(CDnsPrecheck& dns) {
  const std::size_t nRows = std::size(kRegistryTable);
  std::vector<std::vector<DnsServer>> found(nRows);
  if (m_options.m_bLookUpZones && m_options.m_servers.empty() &&
      m_options.m_suffixServers.empty()) {
    std::vector<std::string> zones;
    for (const CRegistryRow& row : kRegistryTable)
      zones.push_back(row.m_pDnsZone ? row.m_pDnsZone : "");
    found = LookUpZoneServers(zones, CDnsStage::kZoneLookUpMs);
  }
  m_rowZones.assign(nRows, -1);
  for (std::size_t nRow = 0; nRow < nRows; ++nRow) {
    if (!kRegistryTable[nRow].m_pDnsZone) continue;
    std::vector<DnsServer> servers;
    for (DnsServer server : ServersOf(nRow, found)) {
      if (ToAddress(&server)) servers.push_back(server);
    }
    if (servers.empty()) continue;
    if (m_firstServer.host.empty()) m_firstServer = servers.front();
    m_rowZones[nRow] = dns.AddZone(servers);
  }
}

bool CDnsStage::PullSome() {
  for (int i = 0; i < kPullsPerRound; ++i) {
    if (m_bInnerEnded || Stopping() || m_dns.Waiting() + m_handOn.Size() >= kWindow) {
      return false;
    }
    std::u16string name;
    const NameStep nStep = m_pInner->Next(&name, m_fnStop);
    if (nStep != NameStep::kName) {
      m_bInnerEnded = true;
      m_nInnerEnd = nStep;
      return false;
    }
    Route(std::move(name), m_pInner->Position());
  }
  return true;
}

// A valid name of a suffix with a zone goes to DNS; any other (no valid host name, no zone,
// DNS not working) goes on at once.
void CDnsStage::Route(std::u16string name, std::uint64_t nPosition) {
  std::string ascii;
  const CRegistryRow* pRow = nullptr;
  if (!m_bPassThrough && m_dns.Working() && ToQueryName(name, &ascii) == HostNameFault::kNone) {
    pRow = RegistryRowFor(std::u16string(ascii.begin(), ascii.end()));
  }
  const int nRow = RegistryTableIndex(pRow);  // a row made at run time has no zone servers yet
  const int nZone = nRow >= 0 ? m_zones.ZoneOf(static_cast<std::size_t>(nRow)) : -1;
  if (nZone >= 0) {
    const std::uint64_t nTag = m_inDns.Add(CPending{name, ascii, nPosition});
    if (m_dns.Submit(ascii, nZone, nTag)) return;
    m_inDns.Drop(nTag);
  }
  HandOn(std::move(name), nPosition);
}

void CDnsStage::HandOn(std::u16string name, std::uint64_t nPosition) {
  m_handOn.Push(std::move(name), nPosition);
}

void CDnsStage::OnDnsResult(const CDnsResult& result) {
  CPending pending;
  if (!m_inDns.Take(result.m_nTag, &pending)) return;
  if (Stopping()) return;
  m_reports.TellEnded(pending.m_strAscii, result);
  if (result.m_nVerdict == Verdict::kRegistered) {
    m_reports.TellDelegated(pending, result);
  } else {
    HandOn(std::move(pending.m_strName), pending.m_nPosition);
  }
}

void CDnsStage::OnDnsNotWorking() { m_reports.TellNotWorking(m_zones.FirstServer()); }

std::uint64_t CDnsStage::CInDns::Add(CPending pending) {
  const std::uint64_t nTag = ++m_nTag;
  m_pending[nTag] = std::move(pending);
  return nTag;
}

bool CDnsStage::CInDns::Take(std::uint64_t nTag, CPending* pPending) {
  const auto found = m_pending.find(nTag);
  if (found == m_pending.end()) return false;
  *pPending = std::move(found->second);
  m_pending.erase(found);
  return true;
}

CDnsStage::CReports::CReports(Delegated fnDelegated, NotWorking fnNotWorking, CAttemptLog* pLog,
                              std::function<void()> fnAnswered)
    : m_fnDelegated(std::move(fnDelegated)),
      m_fnNotWorking(std::move(fnNotWorking)),
      m_pLog(pLog),
      m_fnAnswered(std::move(fnAnswered)) {}

void CDnsStage::CReports::TellNotWorking(const DnsServer& server) const {
  if (m_fnNotWorking) m_fnNotWorking(server);
}

void CDnsStage::CReports::TellEnded(const std::string& ascii, const CDnsResult& result) const {
  if (m_pLog && result.m_nQueries > 0) m_pLog->OnAttempt(DnsAttemptRecord(ascii, result));
  if (result.m_bReplied && m_fnAnswered) m_fnAnswered();
}
