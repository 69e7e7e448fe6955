#pragma once
// An in-process loopback RDAP server (HTTP/1.1 with keep-alive, optionally over TLS) with a
// scripted reply per name, for the tests and benchmarks.
//
// It listens on 127.0.0.1 on a port the system picks, runs an accept thread and one thread per
// connection, and is stopped and joined by Stop() or its destructor. "GET {path}domain/NAME"
// (path "/rdap/" by default) is answered by the script of NAME (ASCII letter case ignored), or
// the default script; any other path by a web server's 404 page. Every connection stays open
// for more requests until the client closes it or asks "Connection: close".

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/socket_listen.h"
#include "platform/thread_annotations.h"

namespace lirabo::test {

enum class RdapReplyKind {
  kNotFound,            // 404, application/rdap+json, an error object with errorCode 404
  kFound,               // 200, a domain object whose ldhName is the name asked (upper case)
  kTooManyRequests,     // 429 with m_strRetryAfter (when not empty) and an error object
  kUnavailable,         // 503, a web page, with m_strRetryAfter when not empty
  kForbiddenPage,       // 403, a web page that says nothing of rate limits
  kForbiddenRateLimit,  // 403, an error object titled "Rate limit exceeded"
  kFoundOtherName,      // 200, a domain object of another name
  kFoundNotJson,        // 200, a web page
  kNotFoundPage,        // 404, a web server's own page (text/html)
  kRedirect,            // 302 to m_strLocation
  kHeld,                // no reply until gate m_nGate opens (or the server stops), then 404
  kRaw,                 // m_nStatus, m_strType (no Content-Type when empty) and m_strBody
  kFile,  // 200 with m_strType and m_strBody; 304 to a request that has If-Modified-Since
};

struct CRdapScript {
  CRdapScript(RdapReplyKind nKind = RdapReplyKind::kNotFound, std::string retryAfter = {},
              std::string location = {}, int nGate = -1)
      : m_nKind(nKind),
        m_strRetryAfter(std::move(retryAfter)),
        m_strLocation(std::move(location)),
        m_nGate(nGate) {}
  // A reply as given (kRaw): the status, the Content-Type (none when empty) and the body.
  static CRdapScript Raw(int nStatus, std::string type, std::string body) {
    CRdapScript script(RdapReplyKind::kRaw);
    script.m_nStatus = nStatus;
    script.m_strType = std::move(type);
    script.m_strBody = std::move(body);
    return script;
  }
  RdapReplyKind m_nKind;
  std::string m_strRetryAfter;  // the Retry-After header's value: seconds or an HTTP date
  std::string m_strLocation;    // kRedirect
  int m_nGate;                  // kHeld
  int m_nStatus = 0;            // kRaw
  std::string m_strType;        // kRaw
  std::string m_strBody;        // kRaw
};

struct CRdapServerOptions {
  std::string m_strCertFile;  // PEM; with m_strKeyFile: TLS on every connection
  std::string m_strKeyFile;
  std::string m_strPath = "/rdap/";
  // Another path served as m_strPath is, by the same scripts (a base's redirect to another
  // path of the same host lands there); empty: none.
  std::string m_strOtherPath;
  // Rate limit: a bucket of this many requests, refilled at this many a second; a request that
  // finds it empty is answered 429 with m_nRetryAfterSeconds. 0: no limit.
  int m_nPerSecond = 0;
  int m_nRetryAfterSeconds = 2;
  // Web pages: a GET of one of these paths exactly is answered 200 with its body (text/html),
  // so a browser can be pointed at the server too.
  std::map<std::string, std::string> m_pages;
};

// What the server saw and sent, in order.
struct CRdapExchange {
  std::chrono::steady_clock::time_point m_arrived;   // the request was read
  std::chrono::steady_clock::time_point m_answered;  // the reply is about to be sent
  std::string m_strName;                             // upper case; empty for other paths
  std::string m_strPath;                             // the request's target as sent
  std::string m_strIfModifiedSince;                  // that header's value; empty: none
  int m_nStatus = 0;
  int m_nConnection = 0;  // 1 for the first accepted
};

class CLoopbackRdapServer {
 public:
  explicit CLoopbackRdapServer(CRdapServerOptions options = {});
  ~CLoopbackRdapServer();  // Stop()
  CLoopbackRdapServer(const CLoopbackRdapServer&) = delete;
  CLoopbackRdapServer& operator=(const CLoopbackRdapServer&) = delete;

  // Whether this build can serve TLS (OpenSSL): not the Windows form, which has no OpenSSL.
  static bool CanServeTls();

  bool IsRunning() const { return m_nPort != 0; }  // false when it could not start
  unsigned short Port() const { return m_nPort; }
  // "http://127.0.0.1:PORT/rdap/" (https with TLS); `host` in place of 127.0.0.1.
  std::string BaseUrl(const std::string& host = "127.0.0.1") const;

  void SetDefault(CRdapScript script) EXCLUDES(m_mutex);
  void SetScript(const std::string& name, CRdapScript script) EXCLUDES(m_mutex);
  // The reply to a GET of `path` exactly (a path outside the base's, such as "/dns.json").
  void SetFile(const std::string& path, CRdapScript script) EXCLUDES(m_mutex);
  int RequestsForPath(const std::string& path) const EXCLUDES(m_mutex);
  // Names without a script of their own: not found when `fnAvailable` says so, else found
  // (in place of the default script). Null: the default script.
  void SetAvailability(std::function<bool(const std::string& name)> fnAvailable) EXCLUDES(m_mutex);
  int NewGate() EXCLUDES(m_mutex);
  void OpenGate(int nGate) EXCLUDES(m_mutex);

  // Connections accepted so far (TLS handshakes included or not)
  int Connections() const EXCLUDES(m_mutex);
  int Requests() const EXCLUDES(m_mutex);  // requests read so far
  int RequestsFor(const std::string& name) const EXCLUDES(m_mutex);
  std::vector<CRdapExchange> Exchanges() const EXCLUDES(m_mutex);
  // Waits until `n` requests have been read; false after `nLimitMs` (a guard, not a measure).
  bool WaitForRequests(int n, int nLimitMs = 10000) const EXCLUDES(m_mutex);

  void Stop() EXCLUDES(m_mutex);  // idempotent

  // The bodies the server sends, for tests that judge them directly.
  static std::string NotFoundBody();
  static std::string DomainBody(const std::string& name);

 private:
  struct CConnection;
  struct CResponse {
    int m_nStatus = 0;
    std::string m_strType;
    std::string m_strExtraHeaders;
    std::string m_strBody;
  };
  void AcceptLoop() EXCLUDES(m_mutex);
  void Serve(CConnection* pConn) EXCLUDES(m_mutex);
  bool ReadRequest(CConnection* pConn, std::string* pHead);
  bool SendAll(CConnection* pConn, const std::string& bytes);
  CResponse Answer(const std::string& target, const std::string& ifModifiedSince,
                   std::string* pName) EXCLUDES(m_mutex);
  CResponse Scripted(const CRdapScript& script, const std::string& name);
  bool TakeToken() REQUIRES(m_mutex);
  bool WaitGate(int nGate) EXCLUDES(m_mutex);

  const CRdapServerOptions m_options;
  void* m_pTls = nullptr;  // SSL_CTX*, when TLS
  unsigned short m_nPort = 0;
  lirabo::CListenSocket m_listener;
  std::thread m_acceptThread;

  mutable lirabo::CMutex m_mutex;
  mutable lirabo::CCondVar m_cv;
  bool m_bStopping GUARDED_BY(m_mutex) = false;
  CRdapScript m_default GUARDED_BY(m_mutex);
  std::function<bool(const std::string&)> m_fnAvailable GUARDED_BY(m_mutex);
  std::map<std::string, CRdapScript> m_scripts GUARDED_BY(m_mutex);  // by upper-case name
  std::map<std::string, CRdapScript> m_files GUARDED_BY(m_mutex);    // by path
  std::vector<bool> m_gates GUARDED_BY(m_mutex);
  std::vector<CRdapExchange> m_exchanges GUARDED_BY(m_mutex);
  std::map<std::string, int> m_perName GUARDED_BY(m_mutex);
  int m_nConnections GUARDED_BY(m_mutex) = 0;
  int m_nRequests GUARDED_BY(m_mutex) = 0;
  double m_dTokens GUARDED_BY(m_mutex) = 0;  // the rate limit's bucket
  std::chrono::steady_clock::time_point m_refilled GUARDED_BY(m_mutex);
  std::list<std::unique_ptr<CConnection>> m_connections GUARDED_BY(m_mutex);
};

// Makes a self-signed certificate for `names` (subjectAltName entries such as "DNS:localhost")
// with `openssl req -x509` into `folder`/cert.pem and `folder`/key.pem. 0, or -1.
int MakeTestCertificate(const std::string& folder, const std::string& names);

}  // namespace lirabo::test
