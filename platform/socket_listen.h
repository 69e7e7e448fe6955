#pragma once
// A TCP socket listening on the loopback address, for the servers that stand in for the
// registries' (the loopback servers of the tests and benchmarks).

#include <cstdint>

#include "platform/socket.h"

namespace lirabo {

class CListenSocket {
 public:
  CListenSocket() = default;
  ~CListenSocket() { Close(); }
  CListenSocket(const CListenSocket&) = delete;
  CListenSocket& operator=(const CListenSocket&) = delete;

  // Listens on 127.0.0.1 at a port the system picks (Port()), with a backlog of `nBacklog`
  // connections. The socket library is held until Close. Returns 0 or -1.
  int OpenLoopback(int nBacklog);
  unsigned short Port() const { return m_nPort; }
  // Waits for the next connection and hands it to `*pConnection` (blocking, no Nagle delay,
  // not inherited by child processes). Returns 0, or -1 when none could be taken.
  int Accept(CSocketHandle* pConnection);
  // Closes the socket if open. A thread blocked in Accept is not woken by it: connect to
  // Port() for that. Safe to call twice.
  void Close();

 private:
  std::intptr_t m_fd = -1;     // the descriptor (POSIX) or SOCKET (Windows); -1: none
  unsigned short m_nPort = 0;  // host order; 0 while closed
  bool m_bLibrary = false;     // a socket-library reference is held
};

}  // namespace lirabo
