// Blocking TCP on POSIX sockets: the calls of the socket handle that are the system's own.

#include "platform/socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket_system.h"

namespace lirabo {

namespace socket_system {

std::intptr_t OpenStream(int nFamily) { return ::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int ConnectStream(std::intptr_t fd, const sockaddr* pAddress, int nLength, bool* pRefused) {
  int rc;
  do {
    rc = ::connect(static_cast<int>(fd), pAddress, static_cast<socklen_t>(nLength));
  } while (rc != 0 && errno == EINTR);
  *pRefused = rc != 0 && errno == ECONNREFUSED;
  return rc == 0 ? 0 : -1;
}

std::intptr_t AcceptStream(std::intptr_t fd) {
  int nAccepted;
  do {
    nAccepted = ::accept4(static_cast<int>(fd), nullptr, nullptr, SOCK_CLOEXEC);
  } while (nAccepted < 0 && errno == EINTR);
  return nAccepted;
}

void CloseStream(std::intptr_t fd) { ::close(static_cast<int>(fd)); }

}  // namespace socket_system

int CSocketHandle::SetBlocking(bool bBlocking) {
  if (m_fd < 0) return -1;
  const int flags = ::fcntl(m_fd, F_GETFL, 0);
  if (flags < 0) return -1;
  const int wanted = bBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  // A new socket is already blocking: one call tells so, and none is needed to change it.
  if (wanted == flags) return 0;
  return ::fcntl(m_fd, F_SETFL, wanted) == 0 ? 0 : -1;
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
