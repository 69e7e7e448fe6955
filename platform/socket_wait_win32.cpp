// Waiting on many sockets at once on Windows: WSAPoll, woken through a loopback UDP socket
// that sends itself a byte (Windows has no pipe that WSAPoll can wait on).

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket_lib.h"
#include "platform/socket_poll_set.h"
#include "platform/socket_wait.h"

namespace lirabo {

// Makes poll waits interruptible through one loopback UDP socket connected to itself. Wake sends a
// byte, which makes that socket readable and ends WSAPoll in Wait; Wait then drains it. A byte
// sent before Wait stays queued, so the wake-up is not lost.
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
  // The order matters: bind picks a free port, getsockname reads it into addr, and connect aims
  // the socket at that same address. Once connected, it also drops datagrams from other senders.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &nLength) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nNonBlocking) != 0) {
    ::closesocket(s);
    return;
  }
  m_nWakeRead = static_cast<std::intptr_t>(s);
  // Both ends are the same socket, so the destructor closes just one.
  m_nWakeWrite = m_nWakeRead;
}

CSocketWaiter::~CSocketWaiter() {
  if (m_nWakeRead >= 0) ::closesocket(static_cast<SOCKET>(m_nWakeRead));
  SocketLibCleanup();
}

bool CSocketWaiter::IsOpen() const { return m_nWakeRead >= 0; }

int CSocketWaiter::Wait(std::vector<CSocketInterest>& items, int nTimeoutMs) {
  bool bWoken = false;
  const int nReady = WaitOnPollSet<WSAPOLLFD, SHORT>(
      items, m_nWakeRead, POLLRDNORM, POLLWRNORM, POLLERR | POLLHUP | POLLNVAL, nTimeoutMs,
      [](WSAPOLLFD* pFds, std::size_t nFds, int nMs) {
        return ::WSAPoll(pFds, static_cast<ULONG>(nFds), nMs);
      },
      &bWoken);
  if (nReady < 0) return -1;
  // Bytes left queued would end the next Wait at once.
  if (bWoken) DrainWake();
  return nReady;
}

void CSocketWaiter::Wake() {
  if (m_nWakeWrite < 0) return;
  const char byte = 1;
  ::send(static_cast<SOCKET>(m_nWakeWrite), &byte, 1, 0);
}

void CSocketWaiter::DrainWake() {
  char buf[64];
  // Several wake-ups may be queued, so this reads until recv fails on the empty queue; a blocking
  // socket would hang here.
  while (::recv(static_cast<SOCKET>(m_nWakeRead), buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace lirabo
