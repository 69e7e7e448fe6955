// One round of an event loop over c-ares channels.

#include "net/ares_loop.h"

#include <algorithm>
#include <cstdint>

namespace {

// Lowers `*pWaitMs` to the time left before `channel`'s next time-out.
void LimitToTimeout(ares_channel channel, int* pWaitMs) {
  // With a limit given, ares_timeout returns the sooner of it and the channel's next time-out, so
  // a channel with no query pending leaves the wait as it was. 1500 ms splits into 1 s and 500000
  // microseconds.
  timeval limit{*pWaitMs / 1000, (*pWaitMs % 1000) * 1000};
  timeval left{};
  const timeval* pLeft = ares_timeout(channel, &limit, &left);
  // Microseconds round up, 1200 left giving 2 ms, so the wait does not end just short of the
  // time-out with nothing yet to expire.
  const long long nLeftMs =
      static_cast<long long>(pLeft->tv_sec) * 1000 + (pLeft->tv_usec + 999) / 1000;
  *pWaitMs = static_cast<int>(std::min<long long>(*pWaitMs, nLeftMs));
}

}  // namespace

bool AresReady() {
  // Runs on the first call only; a failure is kept too, and later calls do not try again.
  static const bool s_bReady = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return s_bReady;
}

int RunAresRound(lirabo::CSocketWaiter& waiter, const std::vector<ares_channel>& channels,
                 int nWaitMs) {
  std::vector<lirabo::CSocketInterest> interests;
  std::vector<ares_channel> owners;
  nWaitMs = std::max(0, nWaitMs);
  for (ares_channel channel : channels) {
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int nBits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      const bool bRead = ARES_GETSOCK_READABLE(nBits, i) != 0;
      const bool bWrite = ARES_GETSOCK_WRITABLE(nBits, i) != 0;
      if (!bRead && !bWrite) continue;
      interests.push_back({static_cast<std::intptr_t>(sockets[i]), bRead, bWrite});
      // Stays in step with interests: owners[i] is the channel that interests[i] came from.
      owners.push_back(channel);
    }
    LimitToTimeout(channel, &nWaitMs);
  }
  if (waiter.Wait(interests, nWaitMs) < 0) return -1;
  for (std::size_t i = 0; i < interests.size(); ++i) {
    const auto& one = interests[i];
    if (!one.m_bReadable && !one.m_bWritable) continue;
    const auto nSocket = static_cast<ares_socket_t>(one.m_nSocket);
    // ARES_SOCKET_BAD stands for the direction that is not ready, which the library then skips.
    ares_process_fd(owners[i], one.m_bReadable ? nSocket : ARES_SOCKET_BAD,
                    one.m_bWritable ? nSocket : ARES_SOCKET_BAD);
  }
  // Time-outs of every channel, ready or not.
  for (ares_channel channel : channels) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  return 0;
}
