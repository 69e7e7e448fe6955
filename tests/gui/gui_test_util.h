#pragma once
// Helpers of the GUI tests: a loopback port that refuses connections, and waiting with the
// event loop running.

#include <functional>
#include <string>

#include "tests/support/wait_until.h"

namespace lirabo::test {

// A loopback TCP port that refuses every connection: bound, never listening, for as long as
// the object lives. (A browser engine blocks well-known ports such as 1 or 9 without even
// reporting an error, so those cannot stand for an unreachable page.)
class CRefusingPort {
 public:
  CRefusingPort();
  ~CRefusingPort();
  CRefusingPort(const CRefusingPort&) = delete;
  CRefusingPort& operator=(const CRefusingPort&) = delete;
  unsigned short Port() const { return m_nPort; }  // 0 when no port could be bound
  // "127.0.0.1:PORT/lirabo/start.html": a start page that cannot be loaded.
  std::string StartPage() const;

 private:
  int m_fd = -1;
  unsigned short m_nPort = 0;
};

// Polls `fnDone` as the plain WaitUntil does, `fnBetween` running between polls (the event
// loop, a sleep); false when `nLimitMs` passed first (a guard against a hanging test, not a
// measure).
bool WaitUntil(const std::function<bool()>& fnDone, const std::function<void()>& fnBetween,
               int nLimitMs = 10000);

}  // namespace lirabo::test
