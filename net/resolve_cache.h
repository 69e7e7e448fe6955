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

  // Lookups run without the lock.
  lirabo::CMutex m_mutex;
  std::map<std::string, CEntry> m_entries GUARDED_BY(m_mutex);
  std::function<int(const char*, std::uint32_t*)> m_fnResolve GUARDED_BY(m_mutex);
};
