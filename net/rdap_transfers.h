#pragma once
// The transfers of the RDAP check: every check of an engine shares one libcurl multi handle,
// which the threads waiting for its transfers drive in turn (one of them at a time), so
// connections are kept alive and reused (HTTP/2 where the server offers it) and no thread or
// TLS handshake is made per name; the easy handles are kept between requests with their
// options set.

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "net/rdap_holds.h"
#include "net/rdap_reply.h"
#include "platform/mutex.h"

struct CRdapOptions {
  std::string m_strCaFile;   // a CA certificate (PEM) trusted besides the system's; empty: none
  int m_nTimeoutMs = 10000;  // one request, its connection included, milliseconds
};

// What one request brought.
struct CRdapFetch {
  CRdapReply m_reply;
  long m_nRetryAfter = 0;         // seconds, the reply's Retry-After as libcurl read it
  bool m_bRedirected = false;     // the reply came after one redirect or more
  std::string m_strEffectiveUrl;  // then the URL that gave it (CURLINFO_EFFECTIVE_URL)
  bool m_bHeld = false;           // not sent: its server was held when it was to go
  bool m_bStopped = false;        // its owner was told to stop before the reply came
};

// The settings every libcurl request of the program's RDAP side keeps: certificates and host
// names verified (`options`' CA file added to the system's), redirects to https only and at
// most a few, the request's time-out. `pEasy` is a CURL*.
void SetRdapTransportOptions(void* pEasy, const CRdapOptions& options);
// True for a socket address (a struct sockaddr) of 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(const void* pSockaddr);

// --- Test hook: used only by the tests and benchmarks, never by the program ---
// Every request set up from now on connects where `entries` say, in libcurl's CURLOPT_CONNECT_TO
// form ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT"), so a base of a registry's host name is
// served by a loopback server under that name (its certificate checked against the name as
// ever); empty: none. Before the requests it is meant for.
void TEST_SetRdapConnectTo(const std::vector<std::string>& entries);

// libcurl's global start, once per process; every user of libcurl calls it first.
void StartRdapCurl();

// The idle easy handles, each with the options every request keeps.
class CRdapEasyPool {
 public:
  struct CEasy {
    void* m_pEasy = nullptr;  // CURL*; null when libcurl could not make one
    int m_nProtocols = -1;    // 1: http and https allowed; 0: https only; -1: not set yet
  };

  explicit CRdapEasyPool(CRdapOptions options);
  ~CRdapEasyPool();  // every handle taken must have been given back
  CRdapEasyPool(const CRdapEasyPool&) = delete;
  CRdapEasyPool& operator=(const CRdapEasyPool&) = delete;

  bool IsReady() const { return m_pHeaders != nullptr; }
  // An idle handle, or a new one (`*pNew`) with the options every request keeps.
  CEasy Take(bool* pNew) EXCLUDES(m_mutex);
  void Give(CEasy easy) EXCLUDES(m_mutex);

 private:
  const CRdapOptions m_options;
  void* const m_pHeaders;  // curl_slist* of the request headers, shared, read only
  lirabo::CMutex m_mutex;
  std::vector<CEasy> m_free GUARDED_BY(m_mutex);
};

class CRdapTransfers {
 public:
  static constexpr std::size_t kMaxBodyBytes = 1 << 20;  // a longer reply is not understood

  // `holds` (which outlives the transfers) is told of every Retry-After as its header comes,
  // and asked before each request goes out.
  CRdapTransfers(CRdapOptions options, CRdapHolds& holds);
  ~CRdapTransfers();  // every Fetch must have returned
  CRdapTransfers(const CRdapTransfers&) = delete;
  CRdapTransfers& operator=(const CRdapTransfers&) = delete;

  bool IsReady() const { return m_pMulti != nullptr && m_pool.IsReady(); }

  // One request of `url` + "domain/" + `name` (escaped), on the server `origin` (which lives
  // as long as the transfers), plain http allowed when `url` is one. Not sent when the server
  // is held as it is to go out; ends early once `*pStop` (may be null) turned true. Any number
  // of threads at once: the thread that finds nobody driving drives everyone's transfers until
  // its own is done, then hands over.
  CRdapFetch Fetch(const std::string& origin, const std::string& url, const std::string& name,
                   const std::atomic<bool>* pStop) EXCLUDES(m_mutex);

  // New connections that the transfers so far had to make (keep-alive reuses the others).
  long ConnectionsMade() const { return m_nConnections.load(); }

 private:
  struct CTransfer;
  struct CFlags;

  // What the driver and the transfer's owner tell each other, read only under m_mutex.
  CFlags& FlagsOf(CTransfer& transfer) REQUIRES(m_mutex);
  void SetUp(CTransfer& transfer, const std::string& url, const std::string& name, bool bPlainHttp);
  void Run(CTransfer& transfer, const std::atomic<bool>* pStop) EXCLUDES(m_mutex);
  void Drive(CTransfer& own, const std::atomic<bool>* pStop) EXCLUDES(m_mutex);
  void AddPending() EXCLUDES(m_mutex);
  void Collect() EXCLUDES(m_mutex);
  void Finish(CTransfer& transfer, int nResult) EXCLUDES(m_mutex);
  void HandOver() REQUIRES(m_mutex);
  // libcurl's calls, on the driving thread: each header line as it comes (a Retry-After
  // holds the server at once, before anything more is sent), and the moment before a request
  // goes out on its connection (none goes out while its server is held).
  static std::size_t OnHeader(char* pData, std::size_t nSize, std::size_t nCount, void* pUser);
  static int OnPrereq(void* pUser, char* pPrimaryIp, char* pLocalIp, int nPrimaryPort,
                      int nLocalPort);

  CRdapHolds& m_holds;
  CRdapEasyPool m_pool;
  void* const m_pMulti;  // CURLM*; only the driving thread calls it (wakeup: any)
  // Counted by the driving thread, read by any: a plain count that orders nothing.
  std::atomic<long> m_nConnections{0};

  // The transfers and the driving. Taken before the holds' lock (AddPending asks the holds
  // with it held), never while it is held.
  lirabo::CMutex m_mutex ACQUIRED_BEFORE(m_holds.m_mutex);
  bool m_bDriving GUARDED_BY(m_mutex) = false;            // a thread drives the multi handle
  bool m_bPolling GUARDED_BY(m_mutex) = false;            // the driver waits in curl_multi_poll
  std::vector<CTransfer*> m_pending GUARDED_BY(m_mutex);  // to be added by the driving thread
  std::list<CTransfer*> m_live GUARDED_BY(m_mutex);       // every transfer not yet finished
  // The wakes of transfers: each transfer waits on one of its own while it lives. They live
  // as long as the transfers, so the driver may wake one after letting go of m_mutex.
  std::vector<std::unique_ptr<lirabo::CCondVar>> m_wakes GUARDED_BY(m_mutex);
  std::vector<lirabo::CCondVar*> m_freeWakes GUARDED_BY(m_mutex);
};
