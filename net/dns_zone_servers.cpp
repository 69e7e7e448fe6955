// The name servers of the TLD zones through the system's resolver (c-ares reads its
// configuration: resolv.conf, or the system's settings on Windows).

#include "net/dns_zone_servers.h"

#include <chrono>
#include <memory>

#include "net/ares_loop.h"

namespace {

constexpr int kMaxServersPerZone = 13;  // a root-style NS set is 13 names at most

struct CLookUp {
  ares_channel m_channel = nullptr;
  std::vector<std::vector<DnsServer>> m_servers;  // by zone
  int m_nPending = 0;                             // queries not called back yet
};

struct CAddressQuery {
  CLookUp* m_pLookUp;
  std::size_t m_nZone;
};

void OnAddress(void* pArg, int nStatus, int /*nTimeouts*/, unsigned char* pReply, int nLength) {
  std::unique_ptr<CAddressQuery> pQuery(static_cast<CAddressQuery*>(pArg));
  --pQuery->m_pLookUp->m_nPending;
  if (nStatus != ARES_SUCCESS || nLength <= 0) return;
  auto& servers = pQuery->m_pLookUp->m_servers[pQuery->m_nZone];
  for (const std::string& address :
       ReadAnswerRecords(pReply, static_cast<std::size_t>(nLength), 1 /* A */)) {
    if (servers.size() < kMaxServersPerZone) servers.push_back({address, kDnsPort});
  }
}

void OnNameServers(void* pArg, int nStatus, int /*nTimeouts*/, unsigned char* pReply, int nLength) {
  std::unique_ptr<CAddressQuery> pQuery(static_cast<CAddressQuery*>(pArg));
  CLookUp* pLookUp = pQuery->m_pLookUp;
  --pLookUp->m_nPending;
  if (nStatus != ARES_SUCCESS || nLength <= 0) return;
  for (const std::string& host :
       ReadAnswerRecords(pReply, static_cast<std::size_t>(nLength), 2 /* NS */)) {
    ++pLookUp->m_nPending;
    ares_query(pLookUp->m_channel, (host + ".").c_str(), 1 /* IN */, 1 /* A */, OnAddress,
               new CAddressQuery{pLookUp, pQuery->m_nZone});
  }
}

}  // namespace

std::vector<std::vector<DnsServer>> LookUpZoneServers(const std::vector<std::string>& zones,
                                                      int nLimitMs, const DnsServer* pResolver) {
  CLookUp lookUp;
  lookUp.m_servers.resize(zones.size());
  lirabo::CSocketWaiter waiter;
  ares_options options{};
  options.lookups = const_cast<char*>("b");  // DNS only, not the hosts file
  if (!AresReady() || !waiter.IsOpen() ||
      ares_init_options(&lookUp.m_channel, &options, ARES_OPT_LOOKUPS) != ARES_SUCCESS) {
    return lookUp.m_servers;
  }
  if (pResolver) {
    const std::string text = pResolver->host + ":" + std::to_string(pResolver->port);
    ares_set_servers_ports_csv(lookUp.m_channel, text.c_str());
  }
  for (std::size_t i = 0; i < zones.size(); ++i) {
    ++lookUp.m_nPending;
    ares_query(lookUp.m_channel, (zones[i] + ".").c_str(), 1 /* IN */, 2 /* NS */, OnNameServers,
               new CAddressQuery{&lookUp, i});
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  while (lookUp.m_nPending > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        RunAresRound(waiter, {lookUp.m_channel}, static_cast<int>(left.count())) < 0) {
      break;
    }
  }
  // Calls back what is still pending (ARES_EDESTRUCTION), which frees it.
  ares_destroy(lookUp.m_channel);
  return lookUp.m_servers;
}
