// The DNS pre-check on c-ares: one UDP channel (and, for truncated replies, one TCP channel)
// per server address, each with that one server, a time-out of its own and no retries, so
// that which server is asked next, and when, is decided here.

#include "net/dns_precheck.h"

#include <algorithm>
#include <limits>

#include "net/ares_loop.h"

namespace {

using TimePoint = CCheckClock::TimePoint;

std::string ServerText(const DnsServer& server) {
  const bool bIPv6 = server.host.find(':') != std::string::npos;
  return (bIPv6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}

// A channel to `server` alone: no recursion asked, every reply handed over as it came (the
// reply rule is ours), one try of `nTimeoutMs` milliseconds, UDP (or TCP when `bTcp`) only.
ares_channel OpenChannel(const DnsServer& server, int nTimeoutMs, bool bTcp) {
  ares_options options{};
  options.flags = ARES_FLAG_NORECURSE | ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH |
                  ARES_FLAG_IGNTC | ARES_FLAG_STAYOPEN | (bTcp ? ARES_FLAG_USEVC : 0);
  options.timeout = nTimeoutMs;
  options.tries = 1;
  const int nMask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  ares_channel channel = nullptr;
  if (ares_init_options(&channel, &options, nMask) != ARES_SUCCESS) return nullptr;
  if (ares_set_servers_ports_csv(channel, ServerText(server).c_str()) != ARES_SUCCESS) {
    ares_destroy(channel);
    return nullptr;
  }
  return channel;
}

int MsUntil(TimePoint now, TimePoint then) {
  if (then <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
  return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

}  // namespace

struct CDnsPrecheck::CQuery {
  std::uint64_t m_nSerial = 0;
  std::uint64_t m_nTag = 0;
  std::string m_strName;
  int m_nZone = 0;
  std::size_t m_nTurn = 0;  // the zone's link of the first query
  int m_nQueries = 0;       // queries sent (over UDP and TCP)
  int m_nUdpQueries = 0;    // of them over UDP: the turns taken
  std::size_t m_nLastLink = 0;
  bool m_bReplied = false;
  DnsReply m_nReply = DnsReply::kMalformed;
  TimePoint m_firstQuery;
};

struct CDnsPrecheck::CLink {
  CLink(const DnsServer& server, double dRate, TimePoint now)
      : m_server(server), m_pace(dRate, now) {}
  ~CLink() {
    if (m_udp) ares_destroy(m_udp);
    if (m_tcp) ares_destroy(m_tcp);
  }
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  DnsServer m_server;
  ares_channel m_udp = nullptr;
  ares_channel m_tcp = nullptr;  // made at the first truncated reply
  CDnsPace m_pace;
  std::deque<std::uint64_t> m_due;  // serials of the names waiting for this server's gate
};

// What c-ares calls back with; one per ares_send, given back in the call.
struct CDnsPrecheck::CCall {
  CDnsPrecheck* m_pSelf;
  std::uint64_t m_nSerial;
  std::size_t m_nLink;
  bool m_bTcp;
};

struct CDnsPrecheck::CDone {
  std::uint64_t m_nSerial;
  std::size_t m_nLink;
  bool m_bTcp;
  int m_nStatus;
  std::vector<std::uint8_t> m_reply;
};

CDnsPrecheck::CDnsPrecheck(const CDnsSettings& settings, CDnsListener* pListener,
                           CCheckClock* pClock)
    : m_settings(settings),
      m_pListener(pListener),
      m_clock(pClock ? *pClock : CCheckClock::System()) {}

CDnsPrecheck::~CDnsPrecheck() {
  // The channels call back every query still in flight as they are destroyed.
  m_zones.Clear();
}

int CDnsPrecheck::AddZone(const std::vector<DnsServer>& servers) {
  if (servers.empty() || !AresReady() || !m_waiter.IsOpen()) return -1;
  return m_zones.Add(servers, m_settings, m_clock.Now());
}

int CDnsPrecheck::CZones::Add(const std::vector<DnsServer>& servers, const CDnsSettings& settings,
                              TimePoint now) {
  std::vector<std::size_t> links;
  for (const DnsServer& server : servers) {
    auto found = std::find_if(m_links.begin(), m_links.end(), [&](const auto& pLink) {
      return pLink->m_server.host == server.host && pLink->m_server.port == server.port;
    });
    if (found == m_links.end()) {
      auto pLink = std::make_unique<CLink>(server, settings.m_dRatePerServer, now);
      pLink->m_udp = OpenChannel(server, settings.m_nTimeoutMs, false);
      if (!pLink->m_udp) return -1;
      m_links.push_back(std::move(pLink));
      found = m_links.end() - 1;
    }
    links.push_back(static_cast<std::size_t>(found - m_links.begin()));
  }
  m_zones.push_back(std::move(links));
  m_zoneTurn.push_back(0);
  return static_cast<int>(m_zones.size() - 1);
}

void CDnsPrecheck::CZones::Clear() { m_links.clear(); }

std::size_t CDnsPrecheck::CZones::TakeTurn(int nZone) {
  std::size_t& nTurn = m_zoneTurn[static_cast<std::size_t>(nZone)];
  const std::size_t nTaken = nTurn;
  nTurn = (nTurn + 1) % m_zones[static_cast<std::size_t>(nZone)].size();
  return nTaken;
}

std::size_t CDnsPrecheck::CZones::LinkOf(int nZone, std::size_t nTurn, int nQuery) const {
  const auto& links = m_zones[static_cast<std::size_t>(nZone)];
  return links[(nTurn + static_cast<std::size_t>(nQuery)) % links.size()];
}

bool CDnsPrecheck::Submit(std::string_view name, int nZone, std::uint64_t nTag) {
  if (m_intake.Off() || !m_zones.Has(nZone)) return false;
  if (!m_intake.CountIn(m_settings.m_nMaxWaiting)) return false;
  auto pQuery = std::make_unique<CQuery>();
  pQuery->m_nTag = nTag;
  pQuery->m_strName.assign(name);
  pQuery->m_nZone = nZone;
  m_intake.Push(std::move(pQuery));
  m_waiter.Wake();
  return true;
}

bool CDnsPrecheck::CIntake::CountIn(std::size_t nMax) {
  std::size_t nWaiting = m_nWaiting.load();
  do {
    if (nWaiting >= nMax) return false;
  } while (!m_nWaiting.compare_exchange_weak(nWaiting, nWaiting + 1));
  return true;
}

void CDnsPrecheck::CIntake::Push(std::unique_ptr<CQuery> pQuery) {
  lirabo::CMutexLock lock(m_mutex);
  m_queries.push_back(std::move(pQuery));
}

std::vector<std::unique_ptr<CDnsPrecheck::CQuery>> CDnsPrecheck::CIntake::TakeAll() {
  std::vector<std::unique_ptr<CQuery>> taken;
  lirabo::CMutexLock lock(m_mutex);
  taken.swap(m_queries);
  return taken;
}

void CDnsPrecheck::TakeInbox() {
  for (auto& pQuery : m_intake.TakeAll()) Start(std::move(pQuery));
}

void CDnsPrecheck::Start(std::unique_ptr<CQuery> pQuery) {
  CQuery* p = pQuery.get();
  p->m_nSerial = ++m_nSerial;
  p->m_nTurn = m_zones.TakeTurn(p->m_nZone);
  m_queries.emplace(p->m_nSerial, std::move(pQuery));
  if (m_intake.Off()) {
    Finish(p, Verdict::kNoVerdict);
    return;
  }
  Retry(p);
}

// Queues the name at the gate of the next server in its zone's turn, or ends it when it has
// had all its queries.
void CDnsPrecheck::Retry(CQuery* pQuery) {
  if (m_intake.Off() || pQuery->m_nUdpQueries >= m_settings.m_nQueriesPerName) {
    Finish(pQuery, Verdict::kNoVerdict);
    return;
  }
  const std::size_t nLink = m_zones.LinkOf(pQuery->m_nZone, pQuery->m_nTurn, pQuery->m_nUdpQueries);
  m_zones.Link(nLink).m_due.push_back(pQuery->m_nSerial);
}

// Sends every queued name whose server's gate has room now; `*pNext` is lowered to the
// earliest time a gate that still holds names opens.
void CDnsPrecheck::SendDue(TimePoint now, TimePoint* pNext) {
  for (std::size_t nLink = 0; nLink < m_zones.LinkCount(); ++nLink) {
    CLink& link = m_zones.Link(nLink);
    while (!link.m_due.empty()) {
      const auto found = m_queries.find(link.m_due.front());
      if (found == m_queries.end()) {  // ended meanwhile
        link.m_due.pop_front();
        continue;
      }
      const TimePoint slot = link.m_pace.NextSlot(now);
      if (slot > now) {
        *pNext = std::min(*pNext, slot);
        break;
      }
      link.m_due.pop_front();
      link.m_pace.Take(now);
      ++found->second->m_nUdpQueries;
      Send(found->second.get(), nLink, false);
    }
  }
}

void CDnsPrecheck::Send(CQuery* pQuery, std::size_t nLink, bool bTcp) {
  CLink& link = m_zones.Link(nLink);
  if (bTcp && !link.m_tcp) link.m_tcp = OpenChannel(link.m_server, m_settings.m_nTimeoutMs, true);
  ares_channel channel = bTcp ? link.m_tcp : link.m_udp;
  const TimePoint now = m_clock.Now();
  if (pQuery->m_nQueries++ == 0) pQuery->m_firstQuery = now;
  m_liveness.Sent(now);
  pQuery->m_nLastLink = nLink;
  unsigned char* pBuffer = nullptr;
  int nLength = 0;
  // RD clear (the last but one argument): the TLD server answers from its zone, no recursion.
  if (!channel || ares_create_query(pQuery->m_strName.c_str(), 1 /* IN */, 2 /* NS */, 0, 0,
                                    &pBuffer, &nLength, 0) != ARES_SUCCESS) {
    Finish(pQuery, Verdict::kNoVerdict);  // not a name DNS can carry
    return;
  }
  auto pCall = std::make_unique<CCall>(CCall{this, pQuery->m_nSerial, nLink, bTcp});
  // c-ares owns the call until it calls OnAresReply, exactly once, whatever happens.
  ares_send(channel, pBuffer, nLength, &CDnsPrecheck::OnAresReply, pCall.release());
  ares_free_string(pBuffer);
}

void CDnsPrecheck::OnAresReply(void* pArg, int nStatus, int /*nTimeouts*/, unsigned char* pReply,
                               int nLength) {
  std::unique_ptr<CCall> pCall(static_cast<CCall*>(pArg));
  CDone done{pCall->m_nSerial, pCall->m_nLink, pCall->m_bTcp, nStatus, {}};
  if (nStatus == ARES_SUCCESS && pReply && nLength > 0)
    done.m_reply.assign(pReply, pReply + nLength);
  // Handled after the library's call has returned, so that nothing here reenters it.
  pCall->m_pSelf->m_done.push_back(std::move(done));
}

void CDnsPrecheck::HandleDone() {
  while (!m_done.empty()) {
    std::vector<CDone> done;
    done.swap(m_done);
    for (const CDone& one : done) {
      const auto found = m_queries.find(one.m_nSerial);
      if (found == m_queries.end()) continue;  // ended already (cancelled, DNS off)
      if (one.m_nStatus == ARES_SUCCESS && !one.m_reply.empty()) {
        HandleReply(found->second.get(), one);
      } else if (one.m_nStatus != ARES_ECANCELLED && one.m_nStatus != ARES_EDESTRUCTION) {
        HandleNoReply(found->second.get(), one);
      }
    }
  }
}

void CDnsPrecheck::HandleReply(CQuery* pQuery, const CDone& done) {
  m_liveness.Replied();
  pQuery->m_bReplied = true;
  pQuery->m_nReply =
      ReadNsReply(done.m_reply.data(), done.m_reply.size(), std::nullopt, pQuery->m_strName);
  CDnsPace& pace = m_zones.Link(done.m_nLink).m_pace;
  if (pQuery->m_nReply == DnsReply::kTruncated || pQuery->m_nReply == DnsReply::kRefused) {
    pace.OnShed(m_clock.Now());
  } else {
    pace.OnGoodReply();
  }
  if (pQuery->m_nReply == DnsReply::kTruncated && !done.m_bTcp) {
    Send(pQuery, done.m_nLink, true);  // RFC 7766: the same question again over TCP
    return;
  }
  Finish(pQuery,
         pQuery->m_nReply == DnsReply::kReferral ? Verdict::kRegistered : Verdict::kNoVerdict);
}

void CDnsPrecheck::HandleNoReply(CQuery* pQuery, const CDone& done) {
  m_zones.Link(done.m_nLink).m_pace.OnShed(m_clock.Now());
  if (m_liveness.NoReply()) {
    TurnOff();
    return;
  }
  if (done.m_bTcp) {  // the TCP query of a truncated reply: no other server is asked
    Finish(pQuery, Verdict::kNoVerdict);
    return;
  }
  Retry(pQuery);
}

void CDnsPrecheck::Finish(CQuery* pQuery, Verdict nVerdict) {
  const auto found = m_queries.find(pQuery->m_nSerial);
  if (found == m_queries.end()) return;
  std::unique_ptr<CQuery> pOwned = std::move(found->second);
  m_queries.erase(found);
  CDnsResult result;
  result.m_nTag = pOwned->m_nTag;
  result.m_nVerdict = nVerdict;
  result.m_bReplied = pOwned->m_bReplied;
  result.m_nReply = pOwned->m_nReply;
  result.m_nQueries = pOwned->m_nQueries;
  result.m_end = m_clock.Now();
  result.m_firstQuery = pOwned->m_nQueries > 0 ? pOwned->m_firstQuery : result.m_end;
  if (pOwned->m_nQueries > 0) result.m_server = m_zones.Link(pOwned->m_nLastLink).m_server;
  m_intake.CountOut();
  if (m_pListener) m_pListener->OnDnsResult(result);
}

void CDnsPrecheck::CheckDead(TimePoint now) {
  TimePoint deadAt;
  if (!m_intake.Off() && m_liveness.DeadAt(&deadAt) && now >= deadAt) TurnOff();
}

void CDnsPrecheck::TurnOff() {
  if (!m_intake.TurnOff()) return;
  if (m_pListener) m_pListener->OnDnsNotWorking();
  Cancel();
}

void CDnsPrecheck::Cancel() {
  TakeInbox();
  for (std::size_t nLink = 0; nLink < m_zones.LinkCount(); ++nLink) {
    CLink& link = m_zones.Link(nLink);
    link.m_due.clear();
    // Calls back every query in flight at once (ARES_ECANCELLED): those are ignored.
    ares_cancel(link.m_udp);
    if (link.m_tcp) ares_cancel(link.m_tcp);
  }
  m_done.clear();
  while (!m_queries.empty()) Finish(m_queries.begin()->second.get(), Verdict::kNoVerdict);
}

int CDnsPrecheck::Process(int nWaitMs) {
  TakeInbox();
  TimePoint now = m_clock.Now();
  CheckDead(now);
  TimePoint next = now + std::chrono::milliseconds(std::max(0, nWaitMs));
  SendDue(now, &next);
  HandleDone();
  TimePoint deadAt;
  if (!m_intake.Off() && m_liveness.DeadAt(&deadAt)) next = std::min(next, deadAt);
  if (!m_done.empty()) next = now;
  const int rc = WaitOnSockets(MsUntil(m_clock.Now(), next));
  HandleDone();
  return rc;
}

int CDnsPrecheck::WaitOnSockets(int nWaitMs) {
  std::vector<ares_channel> channels;
  for (std::size_t nLink = 0; nLink < m_zones.LinkCount(); ++nLink) {
    const CLink& link = m_zones.Link(nLink);
    channels.push_back(link.m_udp);
    if (link.m_tcp) channels.push_back(link.m_tcp);
  }
  return RunAresRound(m_waiter, channels, nWaitMs);
}
