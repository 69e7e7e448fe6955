#pragma once
// Inside platform/ only: the poll set of CSocketWaiter::Wait, the same on every system over
// the system's own poll entry (pollfd, WSAPOLLFD), its flags and its poll call.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lirabo {

// Polls the wake-up socket `nWake` and every item (a CSocketInterest, platform/socket_wait.h)
// for at most `nTimeoutMs` milliseconds (negative: 0) through `poll(PollEntry*, std::size_t,
// int)`, then tells each item what it became: `nBroken` (error, hang-up, not a socket) makes it
// both readable and writable where it is waited for. The number of items ready, or poll's own
// negative result with the items left as they were; `*pWoken` tells whether the wake-up socket
// was readable.
template <typename PollEntry, typename Flags, typename PollCall, typename Interest>
int WaitOnPollSet(std::vector<Interest>& items, std::intptr_t nWake, Flags nRead, Flags nWrite,
                  Flags nBroken, int nTimeoutMs, PollCall poll, bool* pWoken) {
  using Socket = decltype(PollEntry{}.fd);
  std::vector<PollEntry> fds(items.size() + 1);
  fds[0].fd = static_cast<Socket>(nWake);
  fds[0].events = nRead;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Flags events = 0;
    if (items[i].m_bRead) events |= nRead;
    if (items[i].m_bWrite) events |= nWrite;
    fds[i + 1].fd = static_cast<Socket>(items[i].m_nSocket);
    fds[i + 1].events = events;
  }
  const int rc = poll(fds.data(), fds.size(), nTimeoutMs < 0 ? 0 : nTimeoutMs);
  if (rc < 0) return rc;
  *pWoken = fds[0].revents != 0;
  int nReady = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Flags got = fds[i + 1].revents;
    const bool bBroken = (got & nBroken) != 0;
    items[i].m_bReadable = items[i].m_bRead && ((got & nRead) || bBroken);
    items[i].m_bWritable = items[i].m_bWrite && ((got & nWrite) || bBroken);
    if (items[i].m_bReadable || items[i].m_bWritable) ++nReady;
  }
  return nReady;
}

}  // namespace lirabo
