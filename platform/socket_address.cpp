// Addresses and connections of the socket handle, the same on every system: name resolution
// and IPv6 literals through getaddrinfo, and the socket addresses a connection is made to.

#include <atomic>
#include <cstring>

#include "platform/socket.h"
#include "platform/socket_lib.h"
#include "platform/socket_system.h"

namespace lirabo {
namespace {

// Holds one socket-library reference for the length of a call that needs the library.
class CSocketLibScope {
 public:
  CSocketLibScope() {
    unsigned short nGranted = 0;
    m_bStarted = SocketLibStartup(0x0202, &nGranted) == 0;
  }
  ~CSocketLibScope() {
    if (m_bStarted) SocketLibCleanup();
  }
  CSocketLibScope(const CSocketLibScope&) = delete;
  CSocketLibScope& operator=(const CSocketLibScope&) = delete;
  bool Started() const { return m_bStarted; }

 private:
  bool m_bStarted;
};

// The stream addresses of `host` in `nFamily` that getaddrinfo gives with `nFlags`, freed on
// every path; the socket library is held for as long as they are.
class CAddressList {
 public:
  CAddressList(const char* host, int nFamily, int nFlags) {
    if (!m_library.Started()) return;
    addrinfo hints{};
    hints.ai_family = nFamily;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = nFlags;
    if (getaddrinfo(host, nullptr, &hints, &m_pFirst) != 0) m_pFirst = nullptr;
  }
  ~CAddressList() {
    if (m_pFirst) freeaddrinfo(m_pFirst);
  }
  CAddressList(const CAddressList&) = delete;
  CAddressList& operator=(const CAddressList&) = delete;
  const addrinfo* First() const { return m_pFirst; }

 private:
  CSocketLibScope m_library;  // made first, given back last
  addrinfo* m_pFirst = nullptr;
};

}  // namespace

int ResolveIPv4(const char* host, std::uint32_t* pAddress) {
  if (!host || !pAddress) return -1;
  const CAddressList list(host, AF_INET, 0);
  for (const addrinfo* p = list.First(); p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      *pAddress = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
      return 0;
    }
  }
  return -1;
}

int ParseIPv6(const char* text, CIPv6Address* pAddress) {
  if (!text || !pAddress) return -1;
  const CAddressList list(text, AF_INET6, AI_NUMERICHOST);  // a literal only: never a lookup
  const addrinfo* pFirst = list.First();
  if (!pFirst || pFirst->ai_family != AF_INET6 || !pFirst->ai_addr) return -1;
  std::memcpy(pAddress->m_bytes, &reinterpret_cast<const sockaddr_in6*>(pFirst->ai_addr)->sin6_addr,
              sizeof pAddress->m_bytes);
  return 0;
}

int CSocketHandle::Create() {
  Close();
  m_fd = socket_system::OpenStream(AF_INET);
  return m_fd >= 0 ? 0 : -1;
}

namespace {

#ifdef LIRABO_LOOPBACK_ONLY
std::atomic<bool> g_bLoopbackOnly{true};
#else
std::atomic<bool> g_bLoopbackOnly{false};
#endif

// ::1, or an IPv4-mapped loopback address (::ffff:127.x.y.z).
bool IsLoopback(const CIPv6Address& address) {
  static const unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(address.m_bytes, kOne, 16) == 0) return true;
  return std::memcmp(address.m_bytes, kMapped, 12) == 0 && address.m_bytes[12] == 127;
}

}  // namespace

void AllowLoopbackOnly() { g_bLoopbackOnly.store(true); }
bool LoopbackOnly() { return g_bLoopbackOnly.load(); }

int CSocketHandle::Connect(std::uint32_t nAddress, unsigned short nPort) {
  m_bRefused = false;
  if (m_fd < 0) return -1;
  if (LoopbackOnly() && reinterpret_cast<const unsigned char*>(&nAddress)[0] != 127) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  addr.sin_addr.s_addr = nAddress;
  return socket_system::ConnectStream(m_fd, reinterpret_cast<const sockaddr*>(&addr),
                                      static_cast<int>(sizeof addr), &m_bRefused);
}

int CSocketHandle::ConnectIPv6(const CIPv6Address& address, unsigned short nPort) {
  m_bRefused = false;
  if (LoopbackOnly() && !IsLoopback(address)) return -1;
  Close();
  m_fd = socket_system::OpenStream(AF_INET6);
  if (m_fd < 0) return -1;
  sockaddr_in6 addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(nPort);
  std::memcpy(&addr.sin6_addr, address.m_bytes, sizeof address.m_bytes);
  return socket_system::ConnectStream(m_fd, reinterpret_cast<const sockaddr*>(&addr),
                                      static_cast<int>(sizeof addr), &m_bRefused);
}

}  // namespace lirabo
