#pragma once
// Waiting on many non-blocking sockets at once (poll), with a wake-up that another thread can
// raise: what an event loop over a library's own sockets needs.

#include <cstdint>
#include <vector>

namespace lirabo {

// One socket to wait on and what it is waited for; the wait fills in what it became.
struct CSocketInterest {
  std::intptr_t m_nSocket = -1;  // the descriptor (POSIX) or SOCKET (Windows)
  bool m_bRead = false;          // wait until it can be read
  bool m_bWrite = false;         // wait until it can be written
  bool m_bReadable = false;      // out: readable, closed or in error
  bool m_bWritable = false;      // out: writable, closed or in error
};

class CSocketWaiter {
 public:
  CSocketWaiter();  // IsOpen() tells whether the wake-up could be made
  ~CSocketWaiter();
  CSocketWaiter(const CSocketWaiter&) = delete;
  CSocketWaiter& operator=(const CSocketWaiter&) = delete;

  bool IsOpen() const;
  // Waits until one of `items` is ready, Wake() was called, or `nTimeoutMs` milliseconds
  // have passed (0: only looks; never negative). Returns the number of items ready, 0 on a
  // time-out or a wake-up, -1 on an error. A wake-up raised before the call ends it at once.
  int Wait(std::vector<CSocketInterest>& items, int nTimeoutMs);
  // Ends the current or next Wait. Any thread; many calls before a Wait count as one.
  void Wake();

 private:
  void DrainWake();

  std::intptr_t m_nWakeRead = -1;   // read end of the wake-up channel
  std::intptr_t m_nWakeWrite = -1;  // write end
};

}  // namespace lirabo
