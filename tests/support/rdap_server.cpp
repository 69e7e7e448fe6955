// The loopback RDAP server of the tests: HTTP/1.1 keep-alive, optional TLS, scripted replies.
// Its sockets are the platform layer's, so one form serves on POSIX and on Windows; TLS is
// OpenSSL's, where the build has it (LIRABO_TEST_TLS).

#include "tests/support/rdap_server.h"

#if LIRABO_TEST_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#else
using SSL = void;  // no TLS in this build: a connection never has a session
#endif

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace lirabo::test {

// Serves scripted HTTP replies on loopback, with one accept thread and one thread per connection.
// Serve reads a request head, Answer picks the reply from files, pages, per-name scripts, the
// availability function or the default, and the exchange is recorded before the bytes go out.
// Scripts, gates, counters and the connection list are guarded by m_mutex, and m_cv is signalled
// when a request is counted, a gate opens or the server stops. Stop has to finish before the TLS
// context is freed, because connection threads use both the context and this struct until they are
// joined.
struct CLoopbackRdapServer::CConnection {
  lirabo::CSocketHandle socket;  // closed (and shut down) under m_mutex
  SSL* pSsl = nullptr;
  int nNumber = 0;
  std::string buffer;  // bytes read and not yet used
  std::thread thread;
};

namespace {

// Changes ASCII letters only, whatever the locale. Scripts and per-name counts are stored and
// looked up through it, so "ab.com" and "AB.COM" share one entry.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The value of the header `lowerName` in a request's head, spaces trimmed; empty when none.
std::string HeaderValue(const std::string& head, const std::string& lowerName) {
  // Walks the head line by line, and the first matching header wins. In "If-Modified-Since: X" the
  // colon is at index 17 and the value starts at 19. A line without a colon, as the request line
  // usually is, is skipped.
  std::size_t nStart = 0;
  while (nStart < head.size()) {
    std::size_t nEnd = head.find("\r\n", nStart);
    if (nEnd == std::string::npos) nEnd = head.size();
    const std::string line = head.substr(nStart, nEnd - nStart);
    nStart = nEnd + 2;
    const std::size_t nColon = line.find(':');
    if (nColon == std::string::npos) continue;
    std::string name = line.substr(0, nColon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != lowerName) continue;
    const std::size_t nValue = line.find_first_not_of(" \t", nColon + 1);
    // A header with a blank value gives the same empty result as a missing one, so callers cannot
    // tell the two apart.
    return nValue == std::string::npos ? std::string() : line.substr(nValue);
  }
  return {};
}

// A raw script may carry any status number, so one that is not listed still gets a phrase and the
// status line stays complete.
const char* Reason(int nStatus) {
  switch (nStatus) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

constexpr char kRdapType[] = "application/rdap+json";
constexpr char kHtmlType[] = "text/html; charset=utf-8";
constexpr int kListenBacklog = 256;

// The TLS session of a connection: OpenSSL's where the build has it, none otherwise (a
// server made with a certificate does not start there).
#if LIRABO_TEST_TLS
void* NewTlsContext(const std::string& certFile, const std::string& keyFile) {
  // OpenSSL writes to the socket itself: a client that has gone must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
  // The checks run left to right and stop at the first failure, so a null context never reaches
  // the file loaders. SSL_CTX_free accepts null, which lets one branch clean up after all three.
  if (!pCtx || SSL_CTX_use_certificate_chain_file(pCtx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(pCtx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(pCtx);
    return nullptr;
  }
  return pCtx;
}
void FreeTlsContext(void* pTls) { SSL_CTX_free(static_cast<SSL_CTX*>(pTls)); }
// Runs the handshake on the connection's own thread, so a slow client does not hold up accepting.
// SSL_free leaves the descriptor open, because SSL_set_fd does not hand over its ownership; the
// socket handle still has to close it.
SSL* AcceptTls(void* pTls, std::intptr_t fd) {
  SSL* pSsl = SSL_new(static_cast<SSL_CTX*>(pTls));
  SSL_set_fd(pSsl, static_cast<int>(fd));
  if (SSL_accept(pSsl) == 1) return pSsl;
  SSL_free(pSsl);
  return nullptr;
}
long ReadTls(SSL* pSsl, char* pData, std::size_t nLength) {
  return SSL_read(pSsl, pData, static_cast<int>(nLength));
}
long WriteTls(SSL* pSsl, const char* pData, std::size_t nLength) {
  return SSL_write(pSsl, pData, static_cast<int>(nLength));
}
void EndTls(SSL* pSsl) {
  // Sends the close notice once and does not wait for the peer's, so a silent client cannot hold
  // the thread here. It writes to the descriptor, so it must come before the socket is closed.
  SSL_shutdown(pSsl);
  SSL_free(pSsl);
}
#else
// A null context makes the constructor return before it listens. Without a context Serve never
// asks for a session, so the read and write stubs are not reached.
void* NewTlsContext(const std::string&, const std::string&) { return nullptr; }
void FreeTlsContext(void*) {}
SSL* AcceptTls(void*, std::intptr_t) { return nullptr; }
long ReadTls(SSL*, char*, std::size_t) { return -1; }
long WriteTls(SSL*, const char*, std::size_t) { return -1; }
void EndTls(SSL*) {}
#endif

}  // namespace

bool CLoopbackRdapServer::CanServeTls() { return LIRABO_TEST_TLS != 0; }

std::string CLoopbackRdapServer::NotFoundBody() {
  return R"({"rdapConformance":["rdap_level_0"],"errorCode":404,"title":"Not Found",)"
         R"("description":["The requested object was not found."]})";
}

// The name goes into ldhName as given, and Answer passes it in upper case. The kFoundOtherName
// reply uses the same body with a fixed name, so only this field tells it from a match.
std::string CLoopbackRdapServer::DomainBody(const std::string& name) {
  return R"({"objectClassName":"domain","rdapConformance":["rdap_level_0"],"handle":"1_DOMAIN",)"
         R"("ldhName":")" +
         name + R"(","status":["client transfer prohibited"],"events":[]})";
}

CLoopbackRdapServer::CLoopbackRdapServer(CRdapServerOptions options)
    : m_options(std::move(options)) {
  // The bucket starts full, so a burst of m_nPerSecond requests passes before the first 429.
  m_dTokens = m_options.m_nPerSecond;
  m_refilled = std::chrono::steady_clock::now();
  if (!m_options.m_strCertFile.empty()) {
    m_pTls = NewTlsContext(m_options.m_strCertFile, m_options.m_strKeyFile);
    if (!m_pTls) return;
  }
  // Any early return leaves the accept thread unstarted, which Stop allows for by testing
  // joinable. The port is stored before the thread starts.
  if (m_listener.OpenLoopback(kListenBacklog) != 0) return;
  m_nPort = m_listener.Port();
  m_acceptThread = std::thread(&CLoopbackRdapServer::AcceptLoop, this);
}

CLoopbackRdapServer::~CLoopbackRdapServer() {
  // Connection threads use the TLS context, so they must be joined before it is freed.
  Stop();
  FreeTlsContext(m_pTls);
}

std::string CLoopbackRdapServer::BaseUrl(const std::string& host) const {
  return std::string(m_pTls ? "https://" : "http://") + host + ":" + std::to_string(m_nPort) +
         m_options.m_strPath;
}

void CLoopbackRdapServer::SetDefault(CRdapScript script) {
  lirabo::CMutexLock lock(m_mutex);
  m_default = std::move(script);
}

void CLoopbackRdapServer::SetScript(const std::string& name, CRdapScript script) {
  lirabo::CMutexLock lock(m_mutex);
  m_scripts[Upper(name)] = std::move(script);
}

// The path is compared with the whole request target, case included, and is looked up before
// domain names and pages.
void CLoopbackRdapServer::SetFile(const std::string& path, CRdapScript script) {
  lirabo::CMutexLock lock(m_mutex);
  m_files[path] = std::move(script);
}

int CLoopbackRdapServer::RequestsForPath(const std::string& path) const {
  lirabo::CMutexLock lock(m_mutex);
  // Counts recorded exchanges, which are added once the reply is built. A request held at a gate
  // is therefore in Requests() but not yet here.
  return static_cast<int>(
      std::count_if(m_exchanges.begin(), m_exchanges.end(),
                    [&](const CRdapExchange& e) { return e.m_strPath == path; }));
}

void CLoopbackRdapServer::SetAvailability(std::function<bool(const std::string&)> fnAvailable) {
  lirabo::CMutexLock lock(m_mutex);
  m_fnAvailable = std::move(fnAvailable);
}

int CLoopbackRdapServer::NewGate() {
  lirabo::CMutexLock lock(m_mutex);
  // Gates are only ever appended, so a returned number stays valid: the first is 0, the next 1. No
  // method closes a gate again.
  m_gates.push_back(false);
  return static_cast<int>(m_gates.size()) - 1;
}

void CLoopbackRdapServer::OpenGate(int nGate) {
  lirabo::CMutexLock lock(m_mutex);
  if (nGate >= 0 && static_cast<std::size_t>(nGate) < m_gates.size()) m_gates[nGate] = true;
  // Waiters for different gates and for request counts share m_cv, so all must wake and test their
  // own condition; waking one could pick the wrong thread.
  m_cv.SignalAll();
}

int CLoopbackRdapServer::Connections() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nConnections;
}

int CLoopbackRdapServer::Requests() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nRequests;
}

int CLoopbackRdapServer::RequestsFor(const std::string& name) const {
  lirabo::CMutexLock lock(m_mutex);
  auto it = m_perName.find(Upper(name));
  return it == m_perName.end() ? 0 : it->second;
}

std::vector<CRdapExchange> CLoopbackRdapServer::Exchanges() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_exchanges;
}

bool CLoopbackRdapServer::WaitForRequests(int n, int nLimitMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  lirabo::CMutexLock lock(m_mutex);
  // The count is tested again after each wake, since gates signal m_cv too. The final comparison
  // decides the result, so a request counted right at the deadline still gives true.
  while (m_nRequests < n && std::chrono::steady_clock::now() < deadline) {
    m_cv.WaitUntil(m_mutex, deadline);
  }
  return m_nRequests >= n;
}

void CLoopbackRdapServer::Stop() {
  std::list<std::unique_ptr<CConnection>> connections;
  {
    lirabo::CMutexLock lock(m_mutex);
    // A later call, such as the destructor's after an explicit Stop, returns at once and does not
    // wait for a first call still under way.
    if (m_bStopping) return;
    // Set under the same lock that AcceptLoop takes before adding a connection. Each connection is
    // thus either already listed and shut down below, or refused by the accept loop.
    m_bStopping = true;
    m_cv.SignalAll();
    // Blocked reads end: the sockets are shut down; each thread closes its own.
    for (auto& pConn : m_connections) pConn->socket.Shutdown();
  }
  if (m_acceptThread.joinable()) {
    // The accept loop is woken by a connection of its own, and sees that the server stops.
    std::uint32_t nLoopback = 0;
    lirabo::CSocketHandle wake;
    if (lirabo::ResolveIPv4("127.0.0.1", &nLoopback) == 0 && wake.Create() == 0) {
      wake.Connect(nLoopback, m_nPort);
    }
    m_acceptThread.join();
  }
  // Closed only after the join, because the waking connection needs the listener open.
  m_listener.Close();
  {
    lirabo::CMutexLock lock(m_mutex);
    // With the accept thread gone the list can no longer grow. It is moved out so that the joins
    // run without m_mutex, which each Serve thread needs in order to close its socket; joining
    // under the lock would deadlock.
    connections.swap(m_connections);
  }
  for (auto& pConn : connections) {
    if (pConn->thread.joinable()) pConn->thread.join();
  }
}

void CLoopbackRdapServer::AcceptLoop() {
  for (;;) {
    auto pConn = std::make_unique<CConnection>();
    const int rc = m_listener.Accept(&pConn->socket);
    lirabo::CMutexLock lock(m_mutex);
    if (rc != 0 || m_bStopping) return;
    pConn->nNumber = ++m_nConnections;
    // The list owns the connection through a unique_ptr, so this pointer stays valid as others are
    // added. An entry remains until Stop, even after its client has gone.
    CConnection* pRaw = pConn.get();
    m_connections.push_back(std::move(pConn));
    pRaw->thread = std::thread(&CLoopbackRdapServer::Serve, this, pRaw);
  }
}

bool CLoopbackRdapServer::ReadRequest(CConnection* pConn, std::string* pHead) {
  for (;;) {
    // For "GET / HTTP/1.1", "Host: a" and the blank line, nEnd is 23: the head keeps 25
    // characters, including the last header's CR LF, and 27 leave the buffer. Bytes beyond that
    // stay for the next call, so requests sent back to back are not lost.
    const std::size_t nEnd = pConn->buffer.find("\r\n\r\n");
    if (nEnd != std::string::npos) {
      *pHead = pConn->buffer.substr(0, nEnd + 2);
      pConn->buffer.erase(0, nEnd + 4);
      return true;
    }
    char chunk[4096];
    const long nRead = pConn->pSsl ? ReadTls(pConn->pSsl, chunk, sizeof chunk)
                                   : pConn->socket.Recv(chunk, sizeof chunk);
    // An orderly close, an error and the shutdown made by Stop all end the connection here; a
    // partly received head is dropped.
    if (nRead <= 0) return false;
    pConn->buffer.append(chunk, static_cast<std::size_t>(nRead));
  }
}

bool CLoopbackRdapServer::SendAll(CConnection* pConn, const std::string& bytes) {
  std::size_t nSent = 0;
  // One write may take only part of the bytes, so the rest is sent from nSent on.
  while (nSent < bytes.size()) {
    const long n = pConn->pSsl ? WriteTls(pConn->pSsl, bytes.data() + nSent, bytes.size() - nSent)
                               : pConn->socket.Send(bytes.data() + nSent, bytes.size() - nSent);
    if (n <= 0) return false;
    nSent += static_cast<std::size_t>(n);
  }
  return true;
}

void CLoopbackRdapServer::Serve(CConnection* pConn) {
  if (m_pTls) {
    pConn->pSsl = AcceptTls(m_pTls, pConn->socket.Native());
    // A failed handshake ends only this connection. It has already been counted in Connections(),
    // but adds no request.
    if (!pConn->pSsl) {
      lirabo::CMutexLock lock(m_mutex);
      pConn->socket.Close();
      return;
    }
  }
  std::string head;
  while (ReadRequest(pConn, &head)) {
    const auto arrived = std::chrono::steady_clock::now();
    // "GET /rdap/domain/NAME HTTP/1.1"
    const std::size_t nSpace = head.find(' ');
    // In "GET /rdap/domain/AB.COM HTTP/1.1" the spaces are at 3 and 23, which gives a target of 19
    // characters. With fewer than two spaces the target is empty. The method itself is not looked
    // at.
    const std::size_t nSpace2 = head.find(' ', nSpace + 1);
    const std::string target = nSpace2 == std::string::npos
                                   ? std::string()
                                   : head.substr(nSpace + 1, nSpace2 - nSpace - 1);
    std::string name;
    const std::string ifModifiedSince = HeaderValue(head, "if-modified-since");
    // May block here while a script holds the reply at a gate. Name stays empty unless the target
    // is a domain query.
    const CResponse response = Answer(target, ifModifiedSince, &name);
    const bool bClose = head.find("Connection: close") != std::string::npos;
    char status[128];
    std::snprintf(status, sizeof status, "HTTP/1.1 %d %s\r\n", response.m_nStatus,
                  Reason(response.m_nStatus));
    std::string bytes = status;
    if (!response.m_strType.empty()) bytes += "Content-Type: " + response.m_strType + "\r\n";
    // Sent for an empty body too: on a connection that stays open, the length tells the client
    // where the reply ends.
    bytes += "Content-Length: " + std::to_string(response.m_strBody.size()) + "\r\n";
    bytes += response.m_strExtraHeaders;
    if (bClose) bytes += "Connection: close\r\n";
    bytes += "\r\n" + response.m_strBody;
    {
      // Recorded before it is sent: a client that has its reply finds the exchange here.
      lirabo::CMutexLock lock(m_mutex);
      m_exchanges.push_back({arrived, std::chrono::steady_clock::now(), name, target,
                             ifModifiedSince, response.m_nStatus, pConn->nNumber});
    }
    const bool bSent = SendAll(pConn, bytes);
    if (!bSent || bClose) break;
  }
  if (pConn->pSsl) {
    EndTls(pConn->pSsl);
    pConn->pSsl = nullptr;
  }
  // Stop shuts down listed sockets under this lock, so closing under it keeps Stop from acting on
  // a handle halfway through being closed.
  lirabo::CMutexLock lock(m_mutex);
  pConn->socket.Shutdown();
  pConn->socket.Close();
}

// Token bucket, called with m_mutex held; a rate of zero or less means no limit. At 5 per second,
// five requests at once pass and the sixth is refused; 0.3 seconds later 1.5 tokens are back, so
// one more passes and 0.5 remains.
bool CLoopbackRdapServer::TakeToken() {
  if (m_options.m_nPerSecond <= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  const double dSeconds = std::chrono::duration<double>(now - m_refilled).count();
  // Moved on even when the request is refused, since the time elapsed has already been turned into
  // a fraction of a token kept in m_dTokens.
  m_refilled = now;
  m_dTokens =
      std::min<double>(m_options.m_nPerSecond, m_dTokens + dSeconds * m_options.m_nPerSecond);
  if (m_dTokens < 1.0) return false;
  m_dTokens -= 1.0;
  return true;
}

CLoopbackRdapServer::CResponse CLoopbackRdapServer::Answer(const std::string& target,
                                                           const std::string& ifModifiedSince,
                                                           std::string* pName) {
  {
    lirabo::CMutexLock lock(m_mutex);
    auto file = m_files.find(target);
    if (file != m_files.end()) {
      ++m_nRequests;
      m_cv.SignalAll();
      // Any If-Modified-Since value gives 304; the date is not compared. File requests take no
      // token and leave the name empty.
      if (!ifModifiedSince.empty()) return CResponse{304, "", "", ""};
      return CResponse{200, file->second.m_strType, "", file->second.m_strBody};
    }
  }
  std::string prefix = m_options.m_strPath + "domain/";
  const std::string otherPrefix = m_options.m_strOtherPath + "domain/";
  if (!m_options.m_strOtherPath.empty() && target.rfind(otherPrefix, 0) == 0) prefix = otherPrefix;
  // The rfind at position 0 is a starts-with test. With path "/rdap/", the target
  // "/rdap/domain/ab.com" yields the name "AB.COM"; a target under neither base is looked up among
  // the pages, without taking a token.
  if (target.rfind(prefix, 0) != 0) {
    lirabo::CMutexLock lock(m_mutex);
    ++m_nRequests;
    m_cv.SignalAll();
    const auto page = m_options.m_pages.find(target);
    if (page != m_options.m_pages.end()) return CResponse{200, kHtmlType, "", page->second};
    return CResponse{404, kHtmlType, "", "<html><body><h1>Not Found</h1></body></html>"};
  }
  *pName = Upper(target.substr(prefix.size()));
  // A copy, so that Scripted runs after the lock is released: a held reply locks m_mutex itself in
  // WaitGate, and SetScript may replace the entry meanwhile.
  CRdapScript script;
  {
    lirabo::CMutexLock lock(m_mutex);
    ++m_nRequests;
    ++m_perName[*pName];
    m_cv.SignalAll();
    // The request is counted before this test, so refused ones show up in Requests() and
    // RequestsFor() as well.
    if (!TakeToken()) {
      return CResponse{429, kRdapType,
                       "Retry-After: " + std::to_string(m_options.m_nRetryAfterSeconds) + "\r\n",
                       R"({"errorCode":429,"title":"Too Many Requests"})"};
    }
    auto it = m_scripts.find(*pName);
    if (it != m_scripts.end()) {
      // A script for the name goes before the availability function, and that before the default.
      // The function runs with m_mutex held, so its calls never overlap and a slow one holds up
      // the whole server.
      script = it->second;
    } else if (m_fnAvailable) {
      script =
          CRdapScript{m_fnAvailable(*pName) ? RdapReplyKind::kNotFound : RdapReplyKind::kFound};
    } else {
      script = m_default;
    }
  }
  return Scripted(script, *pName);
}

bool CLoopbackRdapServer::WaitGate(int nGate) {
  lirabo::CMutexLock lock(m_mutex);
  // A number with no gate yet counts as closed, so the wait lasts until that gate is made and
  // opened, or the server stops.
  while (!m_bStopping &&
         !(nGate >= 0 && static_cast<std::size_t>(nGate) < m_gates.size() && m_gates[nGate])) {
    m_cv.Wait(m_mutex);
  }
  return !m_bStopping;
}

// Must be called without m_mutex, because kHeld waits in WaitGate, which takes it.
CLoopbackRdapServer::CResponse CLoopbackRdapServer::Scripted(const CRdapScript& script,
                                                             const std::string& name) {
  const std::string retryAfter =
      script.m_strRetryAfter.empty() ? "" : "Retry-After: " + script.m_strRetryAfter + "\r\n";
  switch (script.m_nKind) {
    case RdapReplyKind::kNotFound:
      return CResponse{404, kRdapType, "", NotFoundBody()};
    case RdapReplyKind::kFound:
      return CResponse{200, kRdapType, "", DomainBody(name)};
    case RdapReplyKind::kTooManyRequests:
      return CResponse{429, kRdapType, retryAfter, R"({"errorCode":429,"title":"Too Many"})"};
    case RdapReplyKind::kUnavailable:
      return CResponse{503, kHtmlType, retryAfter, "<html><body>Down</body></html>"};
    case RdapReplyKind::kForbiddenPage:
      return CResponse{403, kHtmlType, "", "<html><body>Forbidden</body></html>"};
    case RdapReplyKind::kForbiddenRateLimit:
      return CResponse{403, kRdapType, "", R"({"errorCode":403,"title":"Rate limit exceeded"})"};
    case RdapReplyKind::kFoundOtherName:
      return CResponse{200, kRdapType, "", DomainBody("SOMEOTHERNAME.COM")};
    case RdapReplyKind::kFoundNotJson:
      return CResponse{200, kHtmlType, "", "<html><body>Welcome</body></html>"};
    case RdapReplyKind::kNotFoundPage:
      return CResponse{404, kHtmlType, "", "<html><body><h1>Not Found</h1></body></html>"};
    case RdapReplyKind::kRedirect:
      return CResponse{302, kHtmlType, "Location: " + script.m_strLocation + "\r\n", ""};
    case RdapReplyKind::kHeld:
      WaitGate(script.m_nGate);
      return CResponse{404, kRdapType, "", NotFoundBody()};
    case RdapReplyKind::kRaw:
    case RdapReplyKind::kFile:
      return CResponse{script.m_nStatus, script.m_strType, "", script.m_strBody};
  }
  // Reached only for a kind outside the listed ones.
  return CResponse{500, kHtmlType, "", ""};
}

int MakeTestCertificate(const std::string& folder, const std::string& names) {
  // The folder is the test's own temporary folder; nothing outside reaches the command.
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=lirabo-test"
      " -addext subjectAltName=" +
      names + " -keyout '" + folder + "/key.pem' -out '" + folder + "/cert.pem' >/dev/null 2>&1";
  // The key is written without a passphrase (-nodes), so the server can load it unattended. The
  // result is 0 only if the openssl tool ran and succeeded; its output is discarded, so -1 is the
  // only sign of failure.
  return std::system(command.c_str()) == 0 ? 0 : -1;
}

}  // namespace lirabo::test
