// Server addresses, resolved once and kept for a minute; a failed lookup backs off.

#include "net/resolve_cache.h"

#include <algorithm>
#include <cstring>

#include "net/no_destructor.h"
#include "platform/ascii.h"
#include "platform/socket.h"

namespace {

// A port of 1..65535 written in digits alone.
bool ParsePortText(const std::string& text, unsigned short* pPort) {
  // The length and digit checks come before std::stol so that it cannot throw: at most five digits
  // reach it, 99999 at the largest, and a sign, a space or an empty text is already turned away.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long nPort = std::stol(text);
  if (nPort < 1 || nPort > 65535) return false;
  *pPort = static_cast<unsigned short>(nPort);
  return true;
}

// "127.A.B.C", four numbers of 0..255 in digits alone, the first 127, into network byte order.
bool ParseLoopbackAddress(const std::string& text, std::uint32_t* pAddress) {
  unsigned char bytes[4] = {};
  std::size_t nBegin = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth part runs to the end of the text, so a fifth number is caught as well:
    // "127.1.2.3.4" leaves "3.4" as the last part, whose dot fails the digit check.
    const std::size_t nEnd = i < 3 ? text.find('.', nBegin) : text.size();
    if (nEnd == std::string::npos) return false;
    const std::string part = text.substr(nBegin, nEnd - nBegin);
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const int nByte = std::stoi(part);
    if (nByte > 255) return false;
    bytes[i] = static_cast<unsigned char>(nByte);
    nBegin = nEnd + 1;
  }
  if (bytes[0] != 127) return false;
  // The bytes lie in memory in the order they were written, which is network byte order on any
  // machine. Nothing is stored before every part has passed.
  std::memcpy(pAddress, bytes, sizeof bytes);
  return true;
}

// "TEXT[:PORT]" into its text and port (0 when none is written); false when the port is bad.
bool SplitPort(const std::string& text, std::string* pText, unsigned short* pPort) {
  // Only the first colon splits. A second one stays in the port text and fails there, as does a
  // colon with nothing after it.
  const std::size_t nColon = text.find(':');
  *pText = text.substr(0, nColon);
  *pPort = 0;
  return nColon == std::string::npos || ParsePortText(text.substr(nColon + 1), pPort);
}

}  // namespace

const CResolveCache::CLoopbackHost* CResolveCache::LoopbackHostOf(const std::string& host,
                                                                  unsigned short nPort) const {
  // LoopbackOnly is asked at each lookup, so hosts set earlier count only while it holds. The
  // pointer returned leads into m_loopbackHosts, so it may be used only while the caller keeps
  // m_mutex.
  if (m_loopbackHosts.empty() || !lirabo::LoopbackOnly()) return nullptr;
  const std::string name = lirabo::AsciiLower(host);
  // The entry with a port wins over the one without: given both "a" and "a:43", port 43 takes the
  // second and port 80 the first.
  auto it = m_loopbackHosts.find(name + ":" + std::to_string(nPort));
  if (it == m_loopbackHosts.end()) it = m_loopbackHosts.find(name);
  return it == m_loopbackHosts.end() ? nullptr : &it->second;
}

int CResolveCache::SetLoopbackHosts(const std::string& text) {
  // Pairs gather in a local map that replaces the member only after the whole text has parsed, so
  // a bad pair leaves the hosts and the cache as they were.
  std::map<std::string, CLoopbackHost> hosts;
  std::size_t nBegin = 0;
  // An empty text skips the loop and clears the hosts. After a trailing comma nBegin equals the
  // size, so one more turn runs, finds an empty pair and fails; without one, nBegin ends one past
  // the size and the loop stops.
  while (!text.empty() && nBegin <= text.size()) {
    const std::size_t nEnd = std::min(text.find(',', nBegin), text.size());
    const std::string pair = text.substr(nBegin, nEnd - nBegin);
    const std::size_t nEquals = pair.find('=');
    std::string host, address;
    unsigned short nPort = 0;
    CLoopbackHost server;
    if (nEquals == std::string::npos || !SplitPort(pair.substr(0, nEquals), &host, &nPort) ||
        host.empty() || !SplitPort(pair.substr(nEquals + 1), &address, &server.m_nPort) ||
        !ParseLoopbackAddress(address, &server.m_nAddress)) {
      return -1;
    }
    // The key is built as LoopbackHostOf builds it: small letters, and the port printed anew from
    // its number, so "A:0043" is found as "a:43". When a key comes twice, the later pair wins.
    hosts[lirabo::AsciiLower(host) + (nPort ? ":" + std::to_string(nPort) : std::string())] =
        server;
    nBegin = nEnd + 1;
  }
  lirabo::CMutexLock lock(m_mutex);
  m_loopbackHosts = std::move(hosts);
  m_entries.clear();
  return 0;
}

int CResolveCache::ResolveEndpoint(const char* host, unsigned short nPort, std::uint32_t* pAddress,
                                   unsigned short* pPort) {
  if (!host || !pAddress || !pPort) return -1;
  {
    // The block ends the lock before Resolve, which takes the same mutex, and the host's fields
    // are copied out while it is still held.
    lirabo::CMutexLock lock(m_mutex);
    if (const CLoopbackHost* pHost = LoopbackHostOf(host, nPort)) {
      *pAddress = pHost->m_nAddress;
      *pPort = pHost->m_nPort ? pHost->m_nPort : nPort;
      return 0;
    }
  }
  *pPort = nPort;
  return Resolve(host, pAddress);
}

int CResolveCache::Resolve(const char* host, std::uint32_t* pAddress) {
  if (!host || !pAddress) return -1;
  std::function<int(const char*, std::uint32_t*)> fnResolve;
  {
    lirabo::CMutexLock lock(m_mutex);
    auto it = m_entries.find(host);
    // A fresh entry answers without a lookup, whether it holds an address or a failure; an expired
    // one stays in the map, so its failure count carries on.
    if (it != m_entries.end() && Clock::now() < it->second.m_until) {
      if (!it->second.m_bResolved) return -1;
      *pAddress = it->second.m_nAddress;
      return 0;
    }
    // A copy is taken so that the lookup can run without the lock, even if TEST_SetResolver
    // replaces the member meanwhile.
    fnResolve = m_fnResolve;
  }
  // Several threads may look the same host up at once when its entry runs out; each result
  // is as good as the other.
  std::uint32_t nAddress = 0;
  const int nResult = fnResolve ? fnResolve(host, &nAddress) : lirabo::ResolveIPv4(host, &nAddress);
  lirabo::CMutexLock lock(m_mutex);
  CEntry& entry = m_entries[host];
  if (nResult == 0) {
    // The whole entry is replaced, which also sets the failures in a row back to 0.
    entry = CEntry{true, nAddress, Clock::now() + std::chrono::milliseconds(kKeepMs), 0};
    *pAddress = nAddress;
    return 0;
  }
  long long nRetryMs = kFirstRetryMs;
  // m_nFailures does not yet count this failure: the first waits 1000 ms, the third 4000 ms, and
  // the seventh reaches 64000, cut to 60000 below. Stopping at the cap keeps a long row of
  // failures from overflowing.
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
