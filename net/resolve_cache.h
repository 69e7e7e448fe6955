#pragma once
// Server addresses, resolved once and kept for a while instead of once per name: a run puts
// millions of names to the same few servers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/mutex.h"

class CResolveCache {
 public:
  static constexpr int kKeepMs = 60000;       // a resolved address is kept this long
  static constexpr int kFirstRetryMs = 1000;  // after a failed lookup, no new one for this long
  static constexpr int kMaxRetryMs = 60000;   // ... doubling with each failure in a row, to this

  // `host`'s IPv4 address (network byte order) into `*pAddress`: from the cache while it is
  // fresh, else resolved now. 0, or -1 when it does not resolve (or failed lately and its
  // retry time has not come). Any thread.
  int Resolve(const char* host, std::uint32_t* pAddress) EXCLUDES(m_mutex);

  // Where a connection to `host` and `nPort` goes: `host`'s address (as Resolve finds it) and
  // `nPort`, unless a loopback host (SetLoopbackHosts) names another address and port. 0, or -1.
  int ResolveEndpoint(const char* host, unsigned short nPort, std::uint32_t* pAddress,
                      unsigned short* pPort) EXCLUDES(m_mutex);

  // Host names that stand for loopback servers, while the process connects to loopback alone
  // (lirabo::LoopbackOnly) and only then: "HOST[:PORT]=127.A.B.C[:PORT]" pairs apart by commas,
  // as lirabo-cli takes them from LIRABO_LOOPBACK_HOSTS. A connection to HOST (at that port,
  // when one is given) goes to the address (and the port, when one is given) in place of what
  // the system would resolve; so a test reaches its loopback servers through host names that a
  // referral gives. An empty text: none. 0; -1 when the text is not in that form or an address
  // is no loopback address, and then none is taken. Empties the cache.
  int SetLoopbackHosts(const std::string& text) EXCLUDES(m_mutex);

  // The cache of the process, shared by every socket client.
  static CResolveCache& Process();

  // --- Test hooks: used only by the tests ---
  // Resolves with `fn` in place of the system (null: the system); empties the cache.
  void TEST_SetResolver(std::function<int(const char*, std::uint32_t*)> fn) EXCLUDES(m_mutex);

 private:
  using Clock = std::chrono::steady_clock;
  struct CEntry {
    bool m_bResolved = false;
    std::uint32_t m_nAddress = 0;  // network byte order
    Clock::time_point m_until;     // fresh (or not to be tried again) until then
    int m_nFailures = 0;           // failed lookups in a row
  };

  // A loopback host's server: its address (network byte order) and port (0: the one asked).
  struct CLoopbackHost {
    std::uint32_t m_nAddress = 0;
    unsigned short m_nPort = 0;
  };
  // The loopback host of `host` and `nPort`; null when none is given for them.
  const CLoopbackHost* LoopbackHostOf(const std::string& host, unsigned short nPort) const
      REQUIRES(m_mutex);

  // Lookups run without the lock.
  lirabo::CMutex m_mutex;
  std::map<std::string, CEntry> m_entries GUARDED_BY(m_mutex);
  // SetLoopbackHosts's, by "host" (small letters) or "host:port".
  std::map<std::string, CLoopbackHost> m_loopbackHosts GUARDED_BY(m_mutex);
  std::function<int(const char*, std::uint32_t*)> m_fnResolve GUARDED_BY(m_mutex);
};
