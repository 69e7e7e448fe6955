// Server addresses, resolved once and kept for a minute; a failed lookup backs off.

#include "net/resolve_cache.h"

#include <algorithm>

#include "net/no_destructor.h"
#include "platform/socket.h"

int CResolveCache::Resolve(const char* host, std::uint32_t* pAddress) {
  if (!host || !pAddress) return -1;
  std::function<int(const char*, std::uint32_t*)> fnResolve;
  {
    lirabo::CMutexLock lock(m_mutex);
    auto it = m_entries.find(host);
    if (it != m_entries.end() && Clock::now() < it->second.m_until) {
      if (!it->second.m_bResolved) return -1;
      *pAddress = it->second.m_nAddress;
      return 0;
    }
    fnResolve = m_fnResolve;
  }
  // Several threads may look the same host up at once when its entry runs out; each result
  // is as good as the other.
  std::uint32_t nAddress = 0;
  const int nResult = fnResolve ? fnResolve(host, &nAddress) : lirabo::ResolveIPv4(host, &nAddress);
  lirabo::CMutexLock lock(m_mutex);
  CEntry& entry = m_entries[host];
  if (nResult == 0) {
    entry = CEntry{true, nAddress, Clock::now() + std::chrono::milliseconds(kKeepMs), 0};
    *pAddress = nAddress;
    return 0;
  }
  long long nRetryMs = kFirstRetryMs;
  for (int i = 0; i < entry.m_nFailures && nRetryMs < kMaxRetryMs; ++i) nRetryMs *= 2;
  nRetryMs = std::min<long long>(nRetryMs, kMaxRetryMs);
  entry.m_bResolved = false;
  entry.m_until = Clock::now() + std::chrono::milliseconds(nRetryMs);
  ++entry.m_nFailures;
  return -1;
}

CResolveCache& CResolveCache::Process() {
  static CNoDestructor<CResolveCache> cache;
  return cache.Get();
}

void CResolveCache::TEST_SetResolver(std::function<int(const char*, std::uint32_t*)> fn) {
  lirabo::CMutexLock lock(m_mutex);
  m_fnResolve = std::move(fn);
  m_entries.clear();
}
