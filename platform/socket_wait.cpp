// Waiting on many sockets at once on POSIX: poll(2), woken through a non-blocking pipe.

#include "platform/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket_poll_set.h"

namespace lirabo {

CSocketWaiter::CSocketWaiter() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    m_nWakeRead = fds[0];
    m_nWakeWrite = fds[1];
  }
}

CSocketWaiter::~CSocketWaiter() {
  if (m_nWakeRead >= 0) ::close(static_cast<int>(m_nWakeRead));
  if (m_nWakeWrite >= 0) ::close(static_cast<int>(m_nWakeWrite));
}

bool CSocketWaiter::IsOpen() const { return m_nWakeRead >= 0; }

int CSocketWaiter::Wait(std::vector<CSocketInterest>& items, int nTimeoutMs) {
  bool bWoken = false;
  const int nReady = WaitOnPollSet<pollfd, short>(
      items, m_nWakeRead, POLLIN, POLLOUT, POLLERR | POLLHUP | POLLNVAL, nTimeoutMs,
      [](pollfd* pFds, std::size_t nFds, int nMs) { return ::poll(pFds, nFds, nMs); }, &bWoken);
  if (nReady < 0) return errno == EINTR ? 0 : -1;
  if (bWoken) DrainWake();
  return nReady;
}

void CSocketWaiter::Wake() {
  if (m_nWakeWrite < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up: nothing is lost when this write fails.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(m_nWakeWrite), &byte, 1);
}

void CSocketWaiter::DrainWake() {
  char buf[64];
  while (::read(static_cast<int>(m_nWakeRead), buf, sizeof buf) > 0) {
  }
}

}  // namespace lirabo
