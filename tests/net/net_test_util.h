#pragma once
// Helpers shared by the network tests: a recording receiver and scripts with fixed borders.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/check_clock.h"
#include "net/socket_client.h"
#include "platform/mutex.h"
#include "tests/support/whois_server.h"

namespace lirabo::test {

// The waits of a socket client as a test sets them: each poll runs `fnPoll(n, end)` in place
// of the real wait (true: the end came), or, with `fnBegin`, runs `fnBegin(n)` and then waits
// for real. Counts the polls, and can make the receive thread fail to start.
class CTestReplyWait : public CReplyWait {
 public:
  std::function<bool(int, CReplyEnd&)> fnPoll;  // null: the real wait of kPollMs
  std::function<void(int)> fnBegin;             // runs as each poll begins; null: nothing
  int nFailStarts = 0;                          // receive threads that fail to start, first ones

  // The whole polls of the latest wait for a reply (a poll cut short by the end of the reply
  // is told again with the same number, so the highest number told is the count).
  int Polls() const { return m_nPolls; }
  // Receive threads asked for, started or not.
  int Starts() const { return m_nStarts; }

  bool Poll(int nPoll, CReplyEnd& end) override {
    m_nPolls = nPoll;
    if (fnBegin) fnBegin(nPoll);
    if (fnPoll) return fnPoll(nPoll, end);
    return CReplyWait::System().Poll(nPoll, end);
  }
  int StartReceiver(lirabo::CThread& thread, std::function<void()> fnBody) override {
    m_nPolls = 0;  // a new wait begins
    if (++m_nStarts <= nFailStarts) return -1;
    return CReplyWait::System().StartReceiver(thread, std::move(fnBody));
  }

 private:
  int m_nPolls = 0;
  int m_nStarts = 0;
};

// Records every chunk, as text up to its terminator and as the bytes with their length that
// the client hands over; after chunk n it opens the n-th gate of `pGates` (if any), which lets
// the server send the next chunk only once this one has been received: chunk borders fixed.
class CRecordingReceiver : public CSocketCallBack {
 public:
  explicit CRecordingReceiver(int nResult = 0) : m_nResult(nResult) {}
  int OnReceiveBytes(const char* pData, std::size_t nLength) override {
    m_byteChunks.emplace_back(pData, nLength);
    return OnReceive(pData);
  }
  int OnReceive(const char* chunk) override {
    m_chunks.emplace_back(chunk);
    if (m_pServer && m_chunks.size() <= m_gates.size()) {
      m_pServer->OpenGate(m_gates[m_chunks.size() - 1]);
    }
    return m_nResult;
  }
  void OpenGatesOn(CLoopbackWhoisServer* pServer, std::vector<int> gates) {
    m_pServer = pServer;
    m_gates = std::move(gates);
  }
  // Read only after Query has returned (its receive thread has been joined).
  const std::vector<std::string>& Chunks() const { return m_chunks; }
  const std::vector<std::string>& ByteChunks() const { return m_byteChunks; }

 private:
  int m_nResult;
  std::vector<std::string> m_chunks;
  std::vector<std::string> m_byteChunks;
  CLoopbackWhoisServer* m_pServer = nullptr;
  std::vector<int> m_gates;
};

// A script sending `pieces`, each after the gate that the receipt of the one before opens.
// Writes the gates to `*pGates` for a receiver to open.
inline CReplyScript GatedChunks(CLoopbackWhoisServer& server,
                                const std::vector<std::string>& pieces, std::vector<int>* pGates) {
  CReplyScript script;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    int nGate = -1;
    if (i > 0) {
      nGate = server.NewGate();
      pGates->push_back(nGate);
    }
    script.chunks.push_back({pieces[i], 0, nGate});
  }
  return script;
}

// A clock that only moves when something sleeps on it: a sleep returns at once with the time
// moved on to its end, and is recorded. Random() gives a value the test sets.
class CFakeClock : public CCheckClock {
 public:
  TimePoint Now() override EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    return m_now;
  }
  bool SleepUntil(TimePoint until, const std::atomic<bool>* pStop) override EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    m_sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - m_now));
    if (until > m_now) m_now = until;
    return pStop && pStop->load();
  }
  std::uint32_t Random() override { return m_nRandom; }

  void Advance(std::chrono::nanoseconds d) EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    m_now += d;
  }
  // Moves the time on to `at` (never back).
  void AdvanceTo(TimePoint at) EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    if (at > m_now) m_now = at;
  }
  void SetRandom(std::uint32_t nRandom) { m_nRandom = nRandom; }
  // Every sleep so far, milliseconds from its start to its end (0 or less: no wait).
  std::vector<std::chrono::milliseconds> Sleeps() EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    return m_sleeps;
  }

 private:
  lirabo::CMutex m_mutex;
  TimePoint m_now GUARDED_BY(m_mutex) = TimePoint() + std::chrono::hours(1);
  std::vector<std::chrono::milliseconds> m_sleeps GUARDED_BY(m_mutex);
  // An atomic: the test sets it while checks read it, and it needs no order with the time.
  std::atomic<std::uint32_t> m_nRandom{0};
};

}  // namespace lirabo::test
