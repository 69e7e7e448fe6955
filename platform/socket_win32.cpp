// Blocking TCP over IPv4 (and to IPv6 literals) on Windows Sockets 2.

#include <winsock2.h>  // with windows.h
#include <ws2tcpip.h>

#include <cstring>

#include "platform/socket.h"
#include "platform/socket_lib.h"

namespace lirabo {
namespace {

SOCKET Native(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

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

}  // namespace

int ResolveIPv4(const char* host, std::uint32_t* pAddress) {
  if (!host || !pAddress) return -1;
  CSocketLibScope library;
  if (!library.Started()) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* pResult = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &pResult) != 0 || !pResult) return -1;
  int rc = -1;
  for (addrinfo* p = pResult; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      *pAddress = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
      rc = 0;
      break;
    }
  }
  freeaddrinfo(pResult);
  return rc;
}

int ParseIPv6(const char* text, CIPv6Address* pAddress) {
  if (!text || !pAddress) return -1;
  CSocketLibScope library;
  if (!library.Started()) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;  // a literal only: never a name lookup
  addrinfo* pResult = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &pResult) != 0 || !pResult) return -1;
  int rc = -1;
  if (pResult->ai_family == AF_INET6 && pResult->ai_addr) {
    std::memcpy(pAddress->m_bytes, &reinterpret_cast<sockaddr_in6*>(pResult->ai_addr)->sin6_addr,
                sizeof pAddress->m_bytes);
    rc = 0;
  }
  freeaddrinfo(pResult);
  return rc;
}

int CSocketHandle::Create() {
  Close();
  // Not inherited by child processes, as SOCK_CLOEXEC does on POSIX.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  m_fd = static_cast<std::intptr_t>(s);
  return 0;
}

int CSocketHandle::SetBlocking(bool bBlocking) {
  if (m_fd < 0) return -1;
  u_long nNonBlocking = bBlocking ? 0 : 1;
  return ioctlsocket(Native(m_fd), FIONBIO, &nNonBlocking) == 0 ? 0 : -1;
}

int CSocketHandle::Connect(std::uint32_t nAddress, unsigned short nPort) {
  m_bRefused = false;
  if (m_fd < 0) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  addr.sin_addr.s_addr = nAddress;
  const int rc = connect(Native(m_fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  m_bRefused = rc != 0 && WSAGetLastError() == WSAECONNREFUSED;
  return rc == 0 ? 0 : -1;
}

int CSocketHandle::ConnectIPv6(const CIPv6Address& address, unsigned short nPort) {
  m_bRefused = false;
  Close();
  SOCKET s = WSASocketW(AF_INET6, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  m_fd = static_cast<std::intptr_t>(s);
  sockaddr_in6 addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(nPort);
  std::memcpy(&addr.sin6_addr, address.m_bytes, sizeof address.m_bytes);
  const int rc = connect(Native(m_fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  m_bRefused = rc != 0 && WSAGetLastError() == WSAECONNREFUSED;
  return rc == 0 ? 0 : -1;
}

long CSocketHandle::Send(const char* pData, std::size_t nLength) {
  if (m_fd < 0) return -1;
  const int nChunk = nLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nLength);
  const int n = send(Native(m_fd), pData, nChunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long CSocketHandle::Recv(char* pData, std::size_t nLength) {
  if (m_fd < 0) return -1;
  const int nChunk = nLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nLength);
  const int n = recv(Native(m_fd), pData, nChunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void CSocketHandle::Shutdown() {
  if (m_fd < 0) return;
  shutdown(Native(m_fd), SD_BOTH);
  // A shutdown does not end a recv already blocked on another thread: cancel it as well.
  CancelIoEx(reinterpret_cast<HANDLE>(Native(m_fd)), nullptr);
}

void CSocketHandle::Close() {
  if (m_fd >= 0) {
    closesocket(Native(m_fd));
    m_fd = -1;
  }
}

}  // namespace lirabo
