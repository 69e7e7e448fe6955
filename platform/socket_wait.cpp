// Waiting on many sockets at once on POSIX: poll(2), woken through a non-blocking pipe.

#include "platform/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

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
  std::vector<pollfd> fds(items.size() + 1);
  fds[0] = {static_cast<int>(m_nWakeRead), POLLIN, 0};
  for (std::size_t i = 0; i < items.size(); ++i) {
    short events = 0;
    if (items[i].m_bRead) events |= POLLIN;
    if (items[i].m_bWrite) events |= POLLOUT;
    fds[i + 1] = {static_cast<int>(items[i].m_nSocket), events, 0};
  }
  const int rc = ::poll(fds.data(), fds.size(), nTimeoutMs < 0 ? 0 : nTimeoutMs);
  if (rc < 0) return errno == EINTR ? 0 : -1;
  if (fds[0].revents) DrainWake();
  int nReady = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short got = fds[i + 1].revents;
    const bool bBroken = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    items[i].m_bReadable = items[i].m_bRead && ((got & POLLIN) || bBroken);
    items[i].m_bWritable = items[i].m_bWrite && ((got & POLLOUT) || bBroken);
    if (items[i].m_bReadable || items[i].m_bWritable) ++nReady;
  }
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
