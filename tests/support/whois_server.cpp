// An in-process loopback WHOIS server (RFC 3912) with scripted replies, for the tests.

#include "tests/support/whois_server.h"

#include "platform/socket.h"

#ifdef _WIN32
#include <winsock2.h>  // with windows.h
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#ifndef LIRABO_WHOIS_FIXTURE_DIR
#error "LIRABO_WHOIS_FIXTURE_DIR must name the folder of the captured WHOIS replies"
#endif

namespace lirabo::test {
namespace {

// Every test program that uses a loopback server connects to loopback servers alone.
[[maybe_unused]] const bool g_bLoopbackOnly = (lirabo::AllowLoopbackOnly(), true);

// Answers WHOIS queries on a loopback port from scripts the test sets, with one accept thread and
// one thread per connection. Once started, the accept thread alone opens and closes the listening
// socket: other threads set a flag under m_mutex, wake it, and wait on m_cv for the outcome. Serve
// takes a connection through its life: read the request line, choose a script, send its chunks
// after their pauses and gates, close. Stop raises m_bStopping to release those waits, joins the
// accept thread, then shuts the remaining sockets down and joins their threads.
constexpr std::size_t kMaxRequestBytes = 1 << 20;  // a request line longer than this is cut
constexpr int kListenBacklog = 1024;

// The few socket calls whose form differs between POSIX and Windows Sockets. Sockets are kept
// in ints on both: a Windows socket handle fits in 32 bits.
#ifdef _WIN32
using socklen_t = int;
using pollfd = WSAPOLLFD;
constexpr int kShutWrite = SD_SEND;
constexpr int kShutBoth = SD_BOTH;
constexpr int kNoSignal = 0;

SOCKET Native(int fd) { return static_cast<SOCKET>(fd); }
int NewSocket(int nType) {
  SOCKET s = WSASocketW(AF_INET, nType, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
int CloseSocket(int fd) { return closesocket(Native(fd)); }
// A shutdown does not end a recv blocked on another thread: cancel it as well.
int ShutdownSocket(int fd, int nHow) {
  int rc = shutdown(Native(fd), nHow);
  CancelIoEx(reinterpret_cast<HANDLE>(Native(fd)), nullptr);
  return rc;
}
pollfd PollIn(int fd) { return {Native(fd), POLLIN, 0}; }
int PollSockets(pollfd* pFds, int nFds) { return WSAPoll(pFds, static_cast<ULONG>(nFds), -1); }
int AcceptSocket(int fd) {
  SOCKET s = accept(Native(fd), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
int SetOption(int fd, int nLevel, int nName, int nValue) {
  return setsockopt(Native(fd), nLevel, nName, reinterpret_cast<const char*>(&nValue),
                    sizeof nValue);
}
// The wake-up of the accept loop: a loopback datagram socket connected to itself.
int NewWakeSocket() {
  int fd = NewSocket(SOCK_DGRAM);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int nLen = sizeof addr;
  u_long nNonBlocking = 1;
  // The order matters: bind with port 0 has the system pick a port, getsockname reads it into
  // addr, and connect then points the socket at itself. Non-blocking mode lets DrainWake end once
  // nothing is queued.
  if (bind(Native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(Native(fd), reinterpret_cast<sockaddr*>(&addr), &nLen) != 0 ||
      connect(Native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ioctlsocket(Native(fd), FIONBIO, &nNonBlocking) != 0) {
    CloseSocket(fd);
    return -1;
  }
  return fd;
}
void PostWake(int fd) { send(Native(fd), "w", 1, 0); }
void DrainWake(int fd) {
  char buffer[64];
  while (recv(Native(fd), buffer, sizeof buffer, 0) > 0) {
  }
}
// Windows Sockets need a start before the first call and a stop after the last.
class CSocketLibrary {
 public:
  CSocketLibrary() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~CSocketLibrary() { WSACleanup(); }
};
#else
constexpr int kShutWrite = SHUT_WR;
constexpr int kShutBoth = SHUT_RDWR;
// Without this flag a send to a peer that has gone raises SIGPIPE, which by default ends the test
// process; with it the send just fails.
constexpr int kNoSignal = MSG_NOSIGNAL;

int NewSocket(int nType) { return ::socket(AF_INET, nType | SOCK_CLOEXEC, 0); }
int CloseSocket(int fd) { return ::close(fd); }
int ShutdownSocket(int fd, int nHow) { return ::shutdown(fd, nHow); }
pollfd PollIn(int fd) { return {fd, POLLIN, 0}; }
int PollSockets(pollfd* pFds, int nFds) { return ::poll(pFds, static_cast<nfds_t>(nFds), -1); }
int AcceptSocket(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
int SetOption(int fd, int nLevel, int nName, int nValue) {
  return ::setsockopt(fd, nLevel, nName, &nValue, sizeof nValue);
}
int NewWakeSocket() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
void PostWake(int fd) {
  std::uint64_t nOne = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &nOne, sizeof nOne);
}
void DrainWake(int fd) {
  std::uint64_t nCount;
  // One read takes the whole counter back to zero, so three posts are drained together and cost
  // one pass of the accept loop.
  [[maybe_unused]] ssize_t n = ::read(fd, &nCount, sizeof nCount);
}
class CSocketLibrary {};
#endif

}  // namespace

CReplyScript CReplyScript::Text(std::string text, int nDelayMs) {
  CReplyScript script;
  script.nDelayMs = nDelayMs;
  // The trailing values are the pause before the chunk and its gate; a negative gate means none.
  script.chunks.push_back({std::move(text), 0, -1});
  return script;
}

CReplyScript CReplyScript::Chunks(std::vector<std::string> pieces, int nPauseMs) {
  CReplyScript script;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The pause falls between pieces: three pieces with 50 ms wait 0, 50 and 50 ms.
    script.chunks.push_back({std::move(pieces[i]), i == 0 ? 0 : nPauseMs, -1});
  }
  return script;
}

CReplyScript CReplyScript::CloseWithoutReply() {
  CReplyScript script;
  script.action = kCloseWithoutReply;
  return script;
}

CReplyScript CReplyScript::NeverReply() {
  CReplyScript script;
  script.action = kNeverReply;
  return script;
}

CLoopbackWhoisServer::CLoopbackWhoisServer() : CLoopbackWhoisServer(CReplyScript{}) {}

CLoopbackWhoisServer::CLoopbackWhoisServer(CReplyScript defaultScript)
    : m_defaultScript(std::move(defaultScript)) {
  Start(0);
}

CLoopbackWhoisServer::CLoopbackWhoisServer(const std::string& address, unsigned short nPort)
    : m_strAddress(address) {
  Start(nPort);
}

void CLoopbackWhoisServer::Start(unsigned short nPort) {
  [[maybe_unused]] static CSocketLibrary s_library;  // Windows Sockets: started once
  m_fdWake = NewWakeSocket();
  if (m_fdWake < 0 || OpenListener(nPort) != 0) return;
  sockaddr_in addr{};
  socklen_t nLen = sizeof addr;
  if (::getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    CloseSocket(m_fdListen);
    m_fdListen = -1;
    return;
  }
  m_nPort = ntohs(addr.sin_port);
  {
    lirabo::CMutexLock lock(m_mutex);  // before the accept thread, yet as every write of it
    m_bListening = true;
  }
  m_acceptThread = std::thread(&CLoopbackWhoisServer::AcceptLoop, this);
}

CLoopbackWhoisServer::~CLoopbackWhoisServer() {
  Stop();
  // Closed only after Stop has joined the accept thread, which polls this descriptor.
  if (m_fdWake >= 0) CloseSocket(m_fdWake);
}

int CLoopbackWhoisServer::OpenListener(unsigned short nPort) {
  int fd = NewSocket(SOCK_STREAM);
  if (fd < 0) return -1;
  SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  if (::inet_pton(AF_INET, m_strAddress.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    CloseSocket(fd);
    return -1;
  }
  m_fdListen = fd;
  return 0;
}

void CLoopbackWhoisServer::Wake() { PostWake(m_fdWake); }

void CLoopbackWhoisServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {PollIn(m_fdWake), PollIn(m_fdListen)};
    int nFds = m_fdListen >= 0 ? 2 : 1;
    if (PollSockets(fds, nFds) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      DrainWake(m_fdWake);
      lirabo::CMutexLock lock(m_mutex);
      if (m_bStopping) break;
      if (m_bWantListening != m_bListening) {
        int rc = 0;
        if (m_bWantListening) {
          // Reopen on the same port; SO_REUSEADDR lets the bind through while old
          // connections of the port are still open.
          rc = OpenListener(m_nPort);
        } else {
          CloseSocket(m_fdListen);
          m_fdListen = -1;
        }
        if (rc == 0) m_bListening = m_bWantListening;
        m_nListenResult = rc;
        ++m_nListenChanges;
        m_cv.SignalAll();
      }
      continue;
    }
    if (nFds == 2 && (fds[1].revents & POLLIN)) {
      int fd = AcceptSocket(m_fdListen);
      if (fd < 0) continue;
      SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
      ReapFinished();
      lirabo::CMutexLock lock(m_mutex);
      auto pConn = std::make_unique<CConnection>();
      pConn->fd = fd;
      pConn->nNumber = ++m_nConnections;
      ++m_nUnfinished;
      if (m_nCloseNext > 0) {
        --m_nCloseNext;
        pConn->bCloseAtOnce = true;
      }
      if (++m_nCurrent > m_nPeak) m_nPeak = m_nCurrent;
      OpenGatesAtCurrentCount();
      CConnection* p = pConn.get();
      m_connections.push_back(std::move(pConn));
      p->thread = std::thread(&CLoopbackWhoisServer::Serve, this, p);
      m_cv.SignalAll();
    }
  }
  lirabo::CMutexLock lock(m_mutex);
  if (m_fdListen >= 0) CloseSocket(m_fdListen);
  m_fdListen = -1;
  m_bListening = false;
}

void CLoopbackWhoisServer::ReapFinished() {
  std::list<std::unique_ptr<CConnection>> finished;
  {
    lirabo::CMutexLock lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      if ((*it)->bFinished) {
        auto next = std::next(it);
        finished.splice(finished.end(), m_connections, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (auto& pConn : finished) pConn->thread.join();
}

void CLoopbackWhoisServer::Uncount(CConnection* pConn) {
  lirabo::CMutexLock lock(m_mutex);
  if (pConn->bCounted) {
    pConn->bCounted = false;
    --m_nCurrent;
    m_cv.SignalAll();
  }
}

bool CLoopbackWhoisServer::WaitMs(int nMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  lirabo::CMutexLock lock(m_mutex);
  while (!m_bStopping && std::chrono::steady_clock::now() < until) m_cv.WaitUntil(m_mutex, until);
  return !m_bStopping;
}

bool CLoopbackWhoisServer::WaitGate(int nGate) {
  lirabo::CMutexLock lock(m_mutex);
  while (!m_bStopping &&
         !(nGate >= 0 && static_cast<std::size_t>(nGate) < m_gates.size() && m_gates[nGate])) {
    m_cv.Wait(m_mutex);
  }
  return !m_bStopping;
}

int CLoopbackWhoisServer::SendAll(CConnection* pConn, const std::string& text) {
  // The fd is closed only by this thread, so it stays valid here; Stop() shuts it down to end
  // a send that blocks on a peer that does not read.
  std::size_t nSent = 0;
  // send may take just part of the text, so the loop goes on from nSent.
  while (nSent < text.size()) {
    ssize_t n = ::send(pConn->fd, text.data() + nSent, text.size() - nSent, kNoSignal);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    nSent += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads and discards until the peer closes. Closing a TCP socket with unread data can reset the
// connection and cost the client the end of the reply.
void CLoopbackWhoisServer::WaitForPeerClose(CConnection* pConn) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(pConn->fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the peer closed, or Stop() shut the socket down
  }
}

void CLoopbackWhoisServer::CloseConnection(CConnection* pConn) {
  lirabo::CMutexLock lock(m_mutex);
  if (pConn->fd < 0) return;
  CloseSocket(pConn->fd);
  pConn->fd = -1;
}

void CLoopbackWhoisServer::Serve(CConnection* pConn) {
  if (pConn->bCloseAtOnce) {
    Uncount(pConn);
    CloseConnection(pConn);
  } else {
    // The request line: up to and including CR LF, or what came before the peer closed.
    std::string request;
    char buffer[4096];
    bool bPeerClosed = false;
    while (request.find("\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
      ssize_t n = ::recv(pConn->fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        bPeerClosed = true;
        break;
      }
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string line = request.substr(0, request.find("\r\n"));

    CReplyScript script;
    std::shared_ptr<const ScriptFor> pScriptFor;
    {
      lirabo::CMutexLock lock(m_mutex);
      ++m_nRequests;
      if (m_bRecord) m_requests.push_back(request);
      pScriptFor = m_pScriptFor;
      if (!pScriptFor) script = m_defaultScript;
      m_cv.SignalAll();
    }
    if (pScriptFor) script = (*pScriptFor)(line, pConn->nNumber);
    std::string otherText;
    if (IsThrottled(&otherText)) {
      script = CReplyScript::Text(otherText);
    } else if (IsError(&otherText)) {
      script = CReplyScript::Text(otherText, script.nDelayMs);  // as slow as an answer
    }

    if (script.action == CReplyScript::kCloseWithoutReply) {
      Uncount(pConn);
    } else if (script.action == CReplyScript::kNeverReply) {
      if (!bPeerClosed) WaitForPeerClose(pConn);
      Uncount(pConn);
    } else {
      bool bOk = WaitMs(script.nDelayMs);
      for (std::size_t i = 0; bOk && i < script.chunks.size(); ++i) {
        const CReplyChunk& chunk = script.chunks[i];
        bOk = WaitMs(chunk.nPauseMs) && (chunk.nGate < 0 || WaitGate(chunk.nGate));
        if (!bOk) break;
        if (i + 1 == script.chunks.size() && !script.bHoldOpen) Uncount(pConn);
        bOk = SendAll(pConn, chunk.text) == 0;
      }
      if (bOk && script.bHoldOpen) {
        WaitForPeerClose(pConn);
      } else if (bOk) {
        ShutdownSocket(pConn->fd, kShutWrite);  // RFC 3912: the server ends the reply by closing
        WaitForPeerClose(pConn);
      }
      Uncount(pConn);
    }
    CloseConnection(pConn);
  }
  lirabo::CMutexLock lock(m_mutex);
  pConn->bFinished = true;
  --m_nUnfinished;
  m_cv.SignalAll();
}

bool CLoopbackWhoisServer::IsThrottled(std::string* pText) {
  lirabo::CMutexLock lock(m_mutex);
  if (m_nThrottleRate <= 0) return false;
  // Every request counts, the throttled ones too, as registries count them.
  const auto now = std::chrono::steady_clock::now();
  while (!m_throttleWindow.empty() && now - m_throttleWindow.front() >= std::chrono::seconds(1)) {
    m_throttleWindow.pop_front();
  }
  const bool bThrottled = static_cast<int>(m_throttleWindow.size()) >= m_nThrottleRate;
  m_throttleWindow.push_back(now);
  if (bThrottled) {
    ++m_nThrottled;
    *pText = m_strThrottleText;
  }
  return bThrottled;
}

void CLoopbackWhoisServer::ThrottleAbove(int nPerSecond, std::string text) {
  lirabo::CMutexLock lock(m_mutex);
  m_nThrottleRate = nPerSecond;
  m_strThrottleText = std::move(text);
  m_throttleWindow.clear();
}

int CLoopbackWhoisServer::Throttled() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nThrottled;
}

void CLoopbackWhoisServer::ChangeThrottleRate(int nPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  m_nThrottleRate = nPerSecond;
}

bool CLoopbackWhoisServer::IsError(std::string* pText) {
  lirabo::CMutexLock lock(m_mutex);
  if (m_dErrorShare <= 0) return false;
  const bool bError =
      std::uniform_real_distribution<double>(0.0, 1.0)(m_errorRandom) < m_dErrorShare;
  if (bError) {
    ++m_nErrors;
    *pText = m_strErrorText;
  }
  return bError;
}

void CLoopbackWhoisServer::AnswerErrorsAtRandom(double dShare, std::string text,
                                                std::uint32_t nSeed) {
  lirabo::CMutexLock lock(m_mutex);
  m_dErrorShare = dShare;
  m_strErrorText = std::move(text);
  m_errorRandom.seed(nSeed);
}

int CLoopbackWhoisServer::Errors() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nErrors;
}

void CLoopbackWhoisServer::SetDefaultScript(CReplyScript script) {
  lirabo::CMutexLock lock(m_mutex);
  m_defaultScript = std::move(script);
}

void CLoopbackWhoisServer::SetScriptFor(ScriptFor fnScriptFor) {
  lirabo::CMutexLock lock(m_mutex);
  if (fnScriptFor) {
    m_pScriptFor = std::make_shared<const ScriptFor>(std::move(fnScriptFor));
  } else {
    m_pScriptFor.reset();
  }
}

std::string CLoopbackWhoisServer::NoMatchReply(const std::string& name) {
  return "No match for \"" + name +
         "\".\r\n>>> Last update of whois database: 2024-01-01T00:00:00Z <<<\r\n";
}

std::string CLoopbackWhoisServer::RegisteredReply(const std::string& name) {
  return "   Domain Name: " + name +
         "\r\n   Registrar: Loopback Registrar\r\n"
         ">>> Last update of whois database: 2024-01-01T00:00:00Z <<<\r\n";
}

void CLoopbackWhoisServer::ServeAvailability(Availability fnIsAvailable, int nLatencyMs,
                                             int nGate) {
  SetScriptFor(
      [fnIsAvailable = std::move(fnIsAvailable), nLatencyMs, nGate](const std::string& name, int) {
        CReplyScript script = CReplyScript::Text(
            fnIsAvailable(name) ? NoMatchReply(name) : RegisteredReply(name), nLatencyMs);
        // Text makes exactly one chunk, so front() exists, and the gate holds back the whole
        // reply.
        script.chunks.front().nGate = nGate;
        return script;
      });
}

void CLoopbackWhoisServer::ServeAvailableNames(std::set<std::string> names, int nLatencyMs) {
  // Shared, so that copies of the function copy a pointer and not the set. Names match exactly,
  // letter case included.
  auto pNames = std::make_shared<const std::set<std::string>>(std::move(names));
  ServeAvailability([pNames](const std::string& name) { return pNames->count(name) != 0; },
                    nLatencyMs);
}

std::string CLoopbackWhoisServer::FixtureDir() { return LIRABO_WHOIS_FIXTURE_DIR; }

int CLoopbackWhoisServer::ReadFixture(const std::string& relativePath, std::string* pText) {
  if (!pText) return -1;
  std::ifstream in(FixtureDir() + "/" + relativePath, std::ios::binary);
  if (!in) return -1;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file passes: only the string stream's failbit is set, and the text comes out empty.
  // On failure *pText is left as it was.
  if (in.bad()) return -1;
  *pText = text.str();
  return 0;
}

int CLoopbackWhoisServer::ServeFixture(const std::string& relativePath, int nChunkBytes) {
  std::string text;
  if (ReadFixture(relativePath, &text) != 0) return -1;
  CReplyScript script;
  if (nChunkBytes <= 0) {
    script = CReplyScript::Text(text);
  } else {
    for (std::size_t i = 0; i < text.size(); i += static_cast<std::size_t>(nChunkBytes)) {
      script.chunks.push_back({text.substr(i, static_cast<std::size_t>(nChunkBytes)), 0, -1});
    }
  }
  lirabo::CMutexLock lock(m_mutex);
  m_pScriptFor.reset();
  m_defaultScript = std::move(script);
  return 0;
}

int CLoopbackWhoisServer::StopListening() {
  lirabo::CMutexLock lock(m_mutex);
  if (!IsRunning() || m_bStopping) return -1;
  m_bWantListening = false;
  int nChanges = m_nListenChanges;
  Wake();
  while (!m_bStopping && m_bListening != m_bWantListening && m_nListenChanges == nChanges) {
    m_cv.Wait(m_mutex);
  }
  return !m_bListening ? 0 : -1;
}

int CLoopbackWhoisServer::ResumeListening() {
  lirabo::CMutexLock lock(m_mutex);
  if (!IsRunning() || m_bStopping) return -1;
  if (m_bListening) return 0;
  m_bWantListening = true;
  int nChanges = m_nListenChanges;
  Wake();
  while (!m_bStopping && m_nListenChanges == nChanges) m_cv.Wait(m_mutex);
  return m_bListening ? 0 : -1;
}

void CLoopbackWhoisServer::CloseNextConnections(int n) {
  lirabo::CMutexLock lock(m_mutex);
  m_nCloseNext = n > 0 ? n : 0;
}

// A threshold of 0 is never reached by counting, so this gate opens through OpenGate alone.
int CLoopbackWhoisServer::NewGate() { return NewGateOpenAt(0); }

int CLoopbackWhoisServer::NewGateOpenAt(int nOpen) {
  lirabo::CMutexLock lock(m_mutex);
  m_gates.push_back(false);
  m_gateOpenAt.push_back(nOpen > 0 ? nOpen : 0);
  OpenGatesAtCurrentCount();
  return static_cast<int>(m_gates.size()) - 1;
}

void CLoopbackWhoisServer::OpenGatesAtCurrentCount() {
  for (std::size_t i = 0; i < m_gates.size(); ++i) {
    if (!m_gates[i] && m_gateOpenAt[i] > 0 && m_nCurrent >= m_gateOpenAt[i]) {
      m_gates[i] = true;
      m_cv.SignalAll();
    }
  }
}

void CLoopbackWhoisServer::OpenGate(int nGate) {
  lirabo::CMutexLock lock(m_mutex);
  if (nGate >= 0 && static_cast<std::size_t>(nGate) < m_gates.size()) m_gates[nGate] = true;
  m_cv.SignalAll();
}

void CLoopbackWhoisServer::SetRecordRequests(bool bRecord) {
  lirabo::CMutexLock lock(m_mutex);
  m_bRecord = bRecord;
}

int CLoopbackWhoisServer::Connections() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nConnections;
}

std::vector<std::string> CLoopbackWhoisServer::Requests() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_requests;
}

int CLoopbackWhoisServer::RequestCount() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nRequests;
}

int CLoopbackWhoisServer::CurrentConnections() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nCurrent;
}

int CLoopbackWhoisServer::PeakConnections() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nPeak;
}

void CLoopbackWhoisServer::ResetCounts() {
  lirabo::CMutexLock lock(m_mutex);
  m_nConnections = 0;
  m_nRequests = 0;
  m_requests.clear();
  m_nPeak = m_nCurrent;
}

bool CLoopbackWhoisServer::WaitForConnections(int n, int nLimitMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  lirabo::CMutexLock lock(m_mutex);
  while (m_nConnections < n && std::chrono::steady_clock::now() < deadline) {
    m_cv.WaitUntil(m_mutex, deadline);
  }
  return m_nConnections >= n;
}

bool CLoopbackWhoisServer::WaitForIdle(int nLimitMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  lirabo::CMutexLock lock(m_mutex);
  while (m_nUnfinished != 0 && std::chrono::steady_clock::now() < deadline) {
    m_cv.WaitUntil(m_mutex, deadline);
  }
  return m_nUnfinished == 0;
}

void CLoopbackWhoisServer::Stop() {
  {
    lirabo::CMutexLock lock(m_mutex);
    if (m_bStopping) return;
    m_bStopping = true;
    m_cv.SignalAll();
  }
  if (m_acceptThread.joinable()) {
    Wake();
    m_acceptThread.join();
  }
  std::list<std::unique_ptr<CConnection>> connections;
  {
    lirabo::CMutexLock lock(m_mutex);
    for (auto& pConn : m_connections) {
      if (pConn->fd >= 0) ShutdownSocket(pConn->fd, kShutBoth);  // wakes a blocked recv or send
    }
    connections.swap(m_connections);
  }
  for (auto& pConn : connections) pConn->thread.join();
}

}  // namespace lirabo::test
