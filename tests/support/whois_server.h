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
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

  void SetDefaultScript(CReplyScript script);
  void SetScriptFor(ScriptFor fnScriptFor);  // null: the default script for every request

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
  int ServeFixture(const std::string& relativePath, int nChunkBytes = 0);

  // Throttle mode, as registries throttle: every request (throttled ones too) counts in a
  // sliding one-second window, and a request that finds `nPerSecond` or more there is answered
  // `text` (e.g. CNNIC's "Queried interval is too short.") instead of its script. 0: off.
  void ThrottleAbove(int nPerSecond, std::string text);
  int Throttled() const;  // requests answered with the throttle text so far
  // The limit of throttle mode changed mid-run; the requests already in the window stay.
  void ChangeThrottleRate(int nPerSecond);

  // Error mode, as a server that fails now and then whatever the rate: a share `dShare` (0 to
  // 1) of the requests, drawn at random from `nSeed`, is answered `text` instead of its script
  // (e.g. Verisign's "Sorry, the Whois database is currently down.", or a text no rule knows).
  // 0: off. A request that throttle mode throttles is not drawn.
  void AnswerErrorsAtRandom(double dShare, std::string text, std::uint32_t nSeed = 1);
  int Errors() const;  // requests answered with the error text so far

  // Refusing: closes the listening socket, so connections are refused by the system, until
  // ResumeListening opens it again on the same port. Both return 0 once done, or -1.
  int StopListening();
  int ResumeListening();
  // Accepts the next `n` connections and closes each at once, before reading anything.
  void CloseNextConnections(int n);

  // Gates hold a scripted chunk back until the test opens them.
  int NewGate();
  void OpenGate(int nGate);
  // A gate that opens by itself, for good, the first time `nOpen` connections are open at
  // once (as CurrentConnections counts them): replies held by it let a test see that many
  // clients at the same time however slowly they start.
  int NewGateOpenAt(int nOpen);

  // Records. Requests are kept byte for byte (with their CR LF) in arrival order.
  void SetRecordRequests(bool bRecord);  // default on; off for very long runs
  int Connections() const;               // connections accepted so far
  std::vector<std::string> Requests() const;
  int RequestCount() const;
  int CurrentConnections() const;
  int PeakConnections() const;
  void ResetCounts();  // connections, requests and the peak (the peak to the current count)
  // Waits until at least `n` connections were accepted; false after `nLimitMs` (a guard
  // against a hanging test, not a measure).
  bool WaitForConnections(int n, int nLimitMs = 10000) const;
  // Waits until the server has finished every connection it accepted (its thread has ended);
  // false after `nLimitMs`.
  bool WaitForIdle(int nLimitMs = 10000) const;

  // Stops accepting, ends every open connection and joins every thread. Idempotent.
  void Stop();

 private:
  struct CConnection {
    int fd = -1;  // guarded by m_mutex once the thread runs; -1 after close
    int nNumber = 0;
    bool bCloseAtOnce = false;
    bool bCounted = true;    // still in m_nCurrent
    bool bFinished = false;  // the thread has ended and can be joined
    std::thread thread;
  };

  void Start(unsigned short nPort);        // listens on m_strAddress and starts accepting
  int OpenListener(unsigned short nPort);  // 0 or -1, sets m_fdListen
  void AcceptLoop();
  void Serve(CConnection* pConn);
  void Uncount(CConnection* pConn);
  bool IsThrottled();        // counts the request in the throttle window
  bool IsError();            // draws whether the request gets the error text
  bool WaitMs(int nMs);      // false when stopping
  bool WaitGate(int nGate);  // false when stopping
  int SendAll(CConnection* pConn, const std::string& text);
  void WaitForPeerClose(CConnection* pConn);
  void CloseConnection(CConnection* pConn);
  void Wake();
  void ReapFinished();
  void OpenGatesAtCurrentCount();  // with m_mutex held

  std::string m_strAddress = Host();
  unsigned short m_nPort = 0;
  int m_fdListen = -1;  // owned by the accept thread once it runs
  int m_fdWake = -1;    // eventfd: wakes the accept thread
  std::thread m_acceptThread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  bool m_bStopping = false;      // guarded by m_mutex
  bool m_bWantListening = true;  // guarded by m_mutex
  bool m_bListening = false;     // guarded by m_mutex
  int m_nListenResult = 0;       // guarded by m_mutex: result of the last listener change
  int m_nListenChanges = 0;      // guarded by m_mutex: acknowledged listener changes
  int m_nCloseNext = 0;          // guarded by m_mutex
  CReplyScript m_defaultScript;  // guarded by m_mutex
  std::shared_ptr<const ScriptFor> m_pScriptFor;  // guarded by m_mutex
  std::vector<bool> m_gates;                      // guarded by m_mutex
  std::vector<int> m_gateOpenAt;                  // guarded by m_mutex: NewGateOpenAt's count
  bool m_bRecord = true;                          // guarded by m_mutex
  std::vector<std::string> m_requests;            // guarded by m_mutex
  int m_nRequests = 0;                            // guarded by m_mutex
  int m_nThrottleRate = 0;                        // guarded by m_mutex: ThrottleAbove
  std::string m_strThrottleText;                  // guarded by m_mutex
  std::deque<std::chrono::steady_clock::time_point> m_throttleWindow;  // guarded by m_mutex
  int m_nThrottled = 0;                                                // guarded by m_mutex
  double m_dErrorShare = 0;                                            // guarded by m_mutex
  std::string m_strErrorText;                                          // guarded by m_mutex
  std::mt19937 m_errorRandom;                                          // guarded by m_mutex
  int m_nErrors = 0;                                                   // guarded by m_mutex
  int m_nConnections = 0;                                              // guarded by m_mutex
  int m_nCurrent = 0;                                                  // guarded by m_mutex
  int m_nPeak = 0;                                                     // guarded by m_mutex
  int m_nUnfinished = 0;  // guarded by m_mutex: connections whose thread still runs
  std::list<std::unique_ptr<CConnection>> m_connections;  // guarded by m_mutex
};

}  // namespace lirabo::test
