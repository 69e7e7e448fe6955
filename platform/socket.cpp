// Blocking TCP over IPv4 (and to IPv6 literals) on POSIX sockets.

#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lirabo {

int ResolveIPv4(const char* host, std::uint32_t* pAddress) {
  if (!host || !pAddress) return -1;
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
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return m_fd >= 0 ? 0 : -1;
}

int CSocketHandle::SetBlocking(bool bBlocking) {
  if (m_fd < 0) return -1;
  const int flags = ::fcntl(m_fd, F_GETFL, 0);
  if (flags < 0) return -1;
  const int wanted = bBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  // A new socket is already blocking: one call tells so, and none is needed to change it.
  if (wanted == flags) return 0;
  return ::fcntl(m_fd, F_SETFL, wanted) == 0 ? 0 : -1;
}

int CSocketHandle::Connect(std::uint32_t nAddress, unsigned short nPort) {
  m_bRefused = false;
  if (m_fd < 0) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  addr.sin_addr.s_addr = nAddress;
  int rc;
  do {
    rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  m_bRefused = rc != 0 && errno == ECONNREFUSED;
  return rc == 0 ? 0 : -1;
}

int CSocketHandle::ConnectIPv6(const CIPv6Address& address, unsigned short nPort) {
  m_bRefused = false;
  Close();
  m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return -1;
  sockaddr_in6 addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(nPort);
  std::memcpy(&addr.sin6_addr, address.m_bytes, sizeof address.m_bytes);
  int rc;
  do {
    rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  m_bRefused = rc != 0 && errno == ECONNREFUSED;
  return rc == 0 ? 0 : -1;
}

long CSocketHandle::Send(const char* pData, std::size_t nLength) {
  if (m_fd < 0) return -1;
  ssize_t n;
  do {
    n = ::send(m_fd, pData, nLength, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long CSocketHandle::Recv(char* pData, std::size_t nLength) {
  if (m_fd < 0) return -1;
  ssize_t n;
  do {
    n = ::recv(m_fd, pData, nLength, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void CSocketHandle::Shutdown() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

void CSocketHandle::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

}  // namespace lirabo
