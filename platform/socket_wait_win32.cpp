// Waiting on many sockets at once on Windows: WSAPoll, woken through a loopback UDP socket
// that sends itself a byte (Windows has no pipe that WSAPoll can wait on).

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket_lib.h"
#include "platform/socket_wait.h"

namespace lirabo {

CSocketWaiter::CSocketWaiter() {
  unsigned short nGranted = 0;
  SocketLibStartup(0x0202, &nGranted);
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int nLength = sizeof addr;
  u_long nNonBlocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLength) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nNonBlocking) != 0) {
    ::closesocket(s);
    return;
  }
  m_nWakeRead = static_cast<std::intptr_t>(s);
  m_nWakeWrite = m_nWakeRead;
}

CSocketWaiter::~CSocketWaiter() {
  if (m_nWakeRead >= 0) ::closesocket(static_cast<SOCKET>(m_nWakeRead));
  SocketLibCleanup();
}

bool CSocketWaiter::IsOpen() const { return m_nWakeRead >= 0; }

int CSocketWaiter::Wait(std::vector<CSocketInterest>& items, int nTimeoutMs) {
  std::vector<WSAPOLLFD> fds(items.size() + 1);
  fds[0] = {static_cast<SOCKET>(m_nWakeRead), POLLRDNORM, 0};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SHORT events = 0;
    if (items[i].m_bRead) events |= POLLRDNORM;
    if (items[i].m_bWrite) events |= POLLWRNORM;
    fds[i + 1] = {static_cast<SOCKET>(items[i].m_nSocket), events, 0};
  }
  const int rc =
      ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), nTimeoutMs < 0 ? 0 : nTimeoutMs);
  if (rc < 0) return -1;
  if (fds[0].revents) DrainWake();
  int nReady = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SHORT got = fds[i + 1].revents;
    const bool bBroken = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    items[i].m_bReadable = items[i].m_bRead && ((got & POLLRDNORM) || bBroken);
    items[i].m_bWritable = items[i].m_bWrite && ((got & POLLWRNORM) || bBroken);
    if (items[i].m_bReadable || items[i].m_bWritable) ++nReady;
  }
  return nReady;
}

void CSocketWaiter::Wake() {
  if (m_nWakeWrite < 0) return;
  const char byte = 1;
  ::send(static_cast<SOCKET>(m_nWakeWrite), &byte, 1, 0);
}

void CSocketWaiter::DrainWake() {
  char buf[64];
  while (::recv(static_cast<SOCKET>(m_nWakeRead), buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace lirabo
