#pragma once
// An in-process loopback WHOIS server (RFC 3912) with scripted replies, for the tests.
//
// Everything lives in namespace lirabo::test. The server listens on 127.0.0.1 on a port the
// system picks (Port() tells which), runs its own accept thread and one thread per
// connection, and is stopped and joined by Stop() or its destructor, which also end every
// open connection, so a test never hangs on it.
//
// One connection: the server reads the request line (up to and including CR LF, or until the
// peer closes), records its bytes, picks the script for it (the per-request callback if one
// is set, else the default script) and plays it. After a reply it half-closes (FIN: the
// protocol ends a reply by closing) and waits for the peer to close before it closes.
//
// "Open connections" (Current/PeakConnections) counts a connection from its accept until the
// server has finished with it: the moment it starts the last send of its reply, closes it
// without reply, or sees the peer close it. A client that ends on that last chunk therefore
// never overlaps the count of the next connection it makes.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace lirabo::test {

struct CReplyChunk {
  std::string text;  // bytes sent with one send (TCP_NODELAY), NULs allowed
  int nPauseMs = 0;  // milliseconds to wait before this chunk
  int nGate = -1;    // a gate (NewGate) that must be open before this chunk is sent; -1: none
};

struct CReplyScript {
  enum Action {
    kReply,              // send the chunks, then close
    kCloseWithoutReply,  // close at once after reading the request
    kNeverReply,         // keep the connection open, silent, until the peer closes or Stop
  };
  Action action = kReply;
  int nDelayMs = 0;  // milliseconds between reading the request and the first chunk
  std::vector<CReplyChunk> chunks;
  bool bHoldOpen = false;  // after the chunks, stay silent and open until the peer closes

  static CReplyScript Text(std::string text, int nDelayMs = 0);
  // Each piece its own chunk, `nPauseMs` milliseconds apart.
  static CReplyScript Chunks(std::vector<std::string> pieces, int nPauseMs = 0);
  static CReplyScript CloseWithoutReply();
  static CReplyScript NeverReply();
};

class CLoopbackWhoisServer {
 public:
  // Picks the script of one connection from its request line (without the CR LF) and the
  // connection's number (1 for the first accepted). Runs on connection threads, possibly
  // many at once.
  using ScriptFor = std::function<CReplyScript(const std::string& request, int nConnection)>;
  // Engine mode: is this name available?
  using Availability = std::function<bool(const std::string& name)>;

  // Starts listening and accepting; the default script replies nothing and closes.
  CLoopbackWhoisServer();
  explicit CLoopbackWhoisServer(CReplyScript defaultScript);
  // Listens on `address`, a loopback address such as "127.0.0.2", at `nPort` (0: a port the
  // system picks): a second "host" beside the first, at the same port as another server.
  CLoopbackWhoisServer(const std::string& address, unsigned short nPort);
  ~CLoopbackWhoisServer();  // Stop()
  CLoopbackWhoisServer(const CLoopbackWhoisServer&) = delete;
  CLoopbackWhoisServer& operator=(const CLoopbackWhoisServer&) = delete;

  bool IsRunning() const { return m_nPort != 0; }  // false when listening failed at start
  static const char* Host() { return "127.0.0.1"; }
  const std::string& Address() const { return m_strAddress; }  // where it listens
  unsigned short Port() const { return m_nPort; }

  void SetDefaultScript(CReplyScript script) EXCLUDES(m_mutex);
  // Null: the default script for every request.
  void SetScriptFor(ScriptFor fnScriptFor) EXCLUDES(m_mutex);

  // Engine mode: "No match for "NAME"." for an available name, otherwise a registered reply
  // ending in ">>> Last update of whois database: ... <<<"; each after `nLatencyMs` and, when
  // `nGate` is not -1, only once that gate is open.
  void ServeAvailability(Availability fnIsAvailable, int nLatencyMs = 0, int nGate = -1);
  void ServeAvailableNames(std::set<std::string> names, int nLatencyMs = 0);
  static std::string NoMatchReply(const std::string& name);
  static std::string RegisteredReply(const std::string& name);

  // The real replies captured from registry servers, e.g.
  // "whois.cnnic.cn/available-2022.likexian.txt". FixtureDir() is set by the build.
  static std::string FixtureDir();
  static int ReadFixture(const std::string& relativePath, std::string* pText);  // 0 or -1
  // Serves the fixture byte for byte to every request, in one chunk or in pieces of
  // `nChunkBytes` (0: one chunk). -1 when the file cannot be read.
  int ServeFixture(const std::string& relativePath, int nChunkBytes = 0) EXCLUDES(m_mutex);

  // Throttle mode, as registries throttle: every request (throttled ones too) counts in a
  // sliding one-second window, and a request that finds `nPerSecond` or more there is answered
  // `text` (e.g. CNNIC's "Queried interval is too short.") instead of its script. 0: off.
  void ThrottleAbove(int nPerSecond, std::string text) EXCLUDES(m_mutex);
  int Throttled() const EXCLUDES(m_mutex);  // requests answered with the throttle text so far
  // The limit of throttle mode changed mid-run; the requests already in the window stay.
  void ChangeThrottleRate(int nPerSecond) EXCLUDES(m_mutex);

  // Error mode, as a server that fails now and then whatever the rate: a share `dShare` (0 to
  // 1) of the requests, drawn at random from `nSeed`, is answered `text` instead of its script
  // (e.g. Verisign's "Sorry, the Whois database is currently down.", or a text no rule knows).
  // 0: off. A request that throttle mode throttles is not drawn.
  void AnswerErrorsAtRandom(double dShare, std::string text, std::uint32_t nSeed = 1)
      EXCLUDES(m_mutex);
  int Errors() const EXCLUDES(m_mutex);  // requests answered with the error text so far

  // Refusing: closes the listening socket, so connections are refused by the system, until
  // ResumeListening opens it again on the same port. Both return 0 once done, or -1.
  int StopListening() EXCLUDES(m_mutex);
  int ResumeListening() EXCLUDES(m_mutex);
  // Accepts the next `n` connections and closes each at once, before reading anything.
  void CloseNextConnections(int n) EXCLUDES(m_mutex);

  // Gates hold a scripted chunk back until the test opens them.
  int NewGate();
  void OpenGate(int nGate) EXCLUDES(m_mutex);
  // A gate that opens by itself, for good, the first time `nOpen` connections are open at
  // once (as CurrentConnections counts them): replies held by it let a test see that many
  // clients at the same time however slowly they start.
  int NewGateOpenAt(int nOpen) EXCLUDES(m_mutex);

  // Records. Requests are kept byte for byte (with their CR LF) in arrival order.
  void SetRecordRequests(bool bRecord) EXCLUDES(m_mutex);  // default on; off for very long runs
  int Connections() const EXCLUDES(m_mutex);               // connections accepted so far
  std::vector<std::string> Requests() const EXCLUDES(m_mutex);
  int RequestCount() const EXCLUDES(m_mutex);
  int CurrentConnections() const EXCLUDES(m_mutex);
  int PeakConnections() const EXCLUDES(m_mutex);
  // Connections, requests and the peak (the peak to the current count)
  void ResetCounts() EXCLUDES(m_mutex);
  // Waits until at least `n` connections were accepted; false after `nLimitMs` (a guard
  // against a hanging test, not a measure).
  bool WaitForConnections(int n, int nLimitMs = 10000) const EXCLUDES(m_mutex);
  // Waits until the server has finished every connection it accepted (its thread has ended);
  // false after `nLimitMs`.
  bool WaitForIdle(int nLimitMs = 10000) const EXCLUDES(m_mutex);

  // Stops accepting, ends every open connection and joins every thread. Idempotent.
  void Stop() EXCLUDES(m_mutex);

 private:
  struct CConnection {
    int fd = -1;  // guarded by m_mutex once the thread runs; -1 after close
    int nNumber = 0;
    bool bCloseAtOnce = false;
    bool bCounted = true;    // still in m_nCurrent
    bool bFinished = false;  // the thread has ended and can be joined
    std::thread thread;
  };

  // Listens on m_strAddress and starts accepting.
  void Start(unsigned short nPort) EXCLUDES(m_mutex);
  int OpenListener(unsigned short nPort);  // 0 or -1, sets m_fdListen
  void AcceptLoop() EXCLUDES(m_mutex);
  void Serve(CConnection* pConn) EXCLUDES(m_mutex);
  void Uncount(CConnection* pConn) EXCLUDES(m_mutex);
  // Counts the request in the throttle window; when it is throttled, the throttle text.
  bool IsThrottled(std::string* pText) EXCLUDES(m_mutex);
  // Draws whether the request gets the error text, and gives that text when it does.
  bool IsError(std::string* pText) EXCLUDES(m_mutex);
  bool WaitMs(int nMs) EXCLUDES(m_mutex);      // false when stopping
  bool WaitGate(int nGate) EXCLUDES(m_mutex);  // false when stopping
  int SendAll(CConnection* pConn, const std::string& text);
  void WaitForPeerClose(CConnection* pConn);
  void CloseConnection(CConnection* pConn) EXCLUDES(m_mutex);
  void Wake();
  void ReapFinished() EXCLUDES(m_mutex);
  void OpenGatesAtCurrentCount() REQUIRES(m_mutex);

  std::string m_strAddress = Host();
  unsigned short m_nPort = 0;
  int m_fdListen = -1;  // owned by the accept thread once it runs
  int m_fdWake = -1;    // eventfd: wakes the accept thread
  std::thread m_acceptThread;

  mutable lirabo::CMutex m_mutex;
  mutable lirabo::CCondVar m_cv;
  bool m_bStopping GUARDED_BY(m_mutex) = false;
  bool m_bWantListening GUARDED_BY(m_mutex) = true;
  bool m_bListening GUARDED_BY(m_mutex) = false;
  int m_nListenResult GUARDED_BY(m_mutex) = 0;   // result of the last listener change
  int m_nListenChanges GUARDED_BY(m_mutex) = 0;  // acknowledged listener changes
  int m_nCloseNext GUARDED_BY(m_mutex) = 0;
  CReplyScript m_defaultScript GUARDED_BY(m_mutex);
  std::shared_ptr<const ScriptFor> m_pScriptFor GUARDED_BY(m_mutex);
  std::vector<bool> m_gates GUARDED_BY(m_mutex);
  std::vector<int> m_gateOpenAt GUARDED_BY(m_mutex);  // NewGateOpenAt's count
  bool m_bRecord GUARDED_BY(m_mutex) = true;
  std::vector<std::string> m_requests GUARDED_BY(m_mutex);
  int m_nRequests GUARDED_BY(m_mutex) = 0;
  int m_nThrottleRate GUARDED_BY(m_mutex) = 0;  // ThrottleAbove
  std::string m_strThrottleText GUARDED_BY(m_mutex);
  std::deque<std::chrono::steady_clock::time_point> m_throttleWindow GUARDED_BY(m_mutex);
  int m_nThrottled GUARDED_BY(m_mutex) = 0;
  double m_dErrorShare GUARDED_BY(m_mutex) = 0;
  std::string m_strErrorText GUARDED_BY(m_mutex);
  std::mt19937 m_errorRandom GUARDED_BY(m_mutex);
  int m_nErrors GUARDED_BY(m_mutex) = 0;
  int m_nConnections GUARDED_BY(m_mutex) = 0;
  int m_nCurrent GUARDED_BY(m_mutex) = 0;
  int m_nPeak GUARDED_BY(m_mutex) = 0;
  int m_nUnfinished GUARDED_BY(m_mutex) = 0;  // connections whose thread still runs
  std::list<std::unique_ptr<CConnection>> m_connections GUARDED_BY(m_mutex);
};

}  // namespace lirabo::test
