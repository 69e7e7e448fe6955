// Blocking TCP on Windows Sockets 2: the calls of the socket handle that are the system's own.

#include "platform/socket.h"
#include "platform/socket_system.h"

namespace lirabo {

using socket_system::Native;

namespace socket_system {

std::intptr_t OpenStream(int nFamily) {
  // Not inherited by child processes, as SOCK_CLOEXEC does on POSIX.
  const SOCKET s = WSASocketW(nFamily, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}

int ConnectStream(std::intptr_t fd, const sockaddr* pAddress, int nLength, bool* pRefused) {
  const int rc = connect(Native(fd), pAddress, nLength);
  *pRefused = rc != 0 && WSAGetLastError() == WSAECONNREFUSED;
  return rc == 0 ? 0 : -1;
}

std::intptr_t AcceptStream(std::intptr_t fd) {
  const SOCKET s = accept(Native(fd), nullptr, nullptr);
  if (s == INVALID_SOCKET) return -1;
  // Not inherited by child processes (an accepted socket takes its listener's setting).
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<std::intptr_t>(s);
}

void CloseStream(std::intptr_t fd) { closesocket(Native(fd)); }

}  // namespace socket_system

int CSocketHandle::SetBlocking(bool bBlocking) {
  if (m_fd < 0) return -1;
  u_long nNonBlocking = bBlocking ? 0 : 1;
  return ioctlsocket(socket_system::Native(m_fd), FIONBIO, &nNonBlocking) == 0 ? 0 : -1;
}

long CSocketHandle::Send(const char* pData, std::size_t nLength) {
  if (m_fd < 0) return -1;
  const int nChunk = nLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nLength);
  const int n = send(socket_system::Native(m_fd), pData, nChunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long CSocketHandle::Recv(char* pData, std::size_t nLength) {
  if (m_fd < 0) return -1;
  const int nChunk = nLength > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(nLength);
  const int n = recv(socket_system::Native(m_fd), pData, nChunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void CSocketHandle::Shutdown() {
  if (m_fd < 0) return;
  shutdown(socket_system::Native(m_fd), SD_BOTH);
  // A shutdown does not end a recv already blocked on another thread: cancel it as well.
  CancelIoEx(reinterpret_cast<HANDLE>(socket_system::Native(m_fd)), nullptr);
}

void CSocketHandle::Close() {
  if (m_fd >= 0) {
    closesocket(socket_system::Native(m_fd));
    m_fd = -1;
  }
}

}  // namespace lirabo
