#pragma once
// A loopback WHOIS server (RFC 3912) for load: a few epoll threads, each serving many
// connections at once, every request answered after a fixed latency. Fast enough that a
// client measured against it, not the server, is the limit.
//
// One connection: the server reads the request line (up to CR LF, or until the peer closes),
// waits the latency (a timer queue per thread, never a sleeping thread), sends the reply in one
// send and closes. An available name gets "No match for "NAME".", any other a registered reply
// ending in ">>> Last update of whois database: ... <<<", as the in-process test server gives.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lirabo::test {

// What the server counts. Plain atomics, so a copy may live in memory shared with another
// process (the benchmarks run the server in a child and read these in the parent).
struct CEpollServerCounters {
  std::atomic<long> nCurrent{0};  // connections accepted and not yet closed
  std::atomic<long> nPeak{0};     // most connections open at once since the last reset
  std::atomic<long> nServed{0};   // replies sent
  void ResetPeak() { nPeak.store(nCurrent.load()); }
};

class CEpollWhoisServer {
 public:
  using Availability = std::function<bool(const std::string& name)>;

  // Listens on 127.0.0.1 on a port the system picks and starts `nThreads` event threads.
  // `pCounters` (may be null: the server's own) must outlive the server. `fnIsAvailable` runs
  // on the event threads, possibly several at once.
  CEpollWhoisServer(int nThreads, int nLatencyMs, Availability fnIsAvailable,
                    CEpollServerCounters* pCounters = nullptr);
  ~CEpollWhoisServer();  // Stop()
  CEpollWhoisServer(const CEpollWhoisServer&) = delete;
  CEpollWhoisServer& operator=(const CEpollWhoisServer&) = delete;

  bool IsRunning() const { return m_nPort != 0; }
  unsigned short Port() const { return m_nPort; }
  const CEpollServerCounters& Counters() const { return *m_pCounters; }

  // Closes every connection and joins the event threads. Idempotent.
  void Stop();

 private:
  void EventLoop();

  const int m_nLatencyMs;
  const Availability m_fnIsAvailable;
  CEpollServerCounters m_ownCounters;
  CEpollServerCounters* const m_pCounters;
  int m_fdListen = -1;
  int m_fdStop = -1;  // eventfd, readable once Stop begins
  unsigned short m_nPort = 0;
  std::vector<std::thread> m_threads;
};

}  // namespace lirabo::test
