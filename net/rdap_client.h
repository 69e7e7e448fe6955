#pragma once
// The RDAP check (RFC 9082, 9083; HTTPS per RFC 7480): every check of an engine shares one
// libcurl multi handle, which the threads waiting for its transfers drive in turn (one of
// them at a time), so connections are kept alive and reused (HTTP/2 where the server offers
// it) and no thread or TLS handshake is made per name.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/check_clock.h"
#include "net/net_types.h"
#include "net/rdap_reply.h"

// Makes `*pBase` from `url`: an https URL (http too when `bExplicit`) with a host, no user
// part, query or fragment; a '/' is added when it does not end in one. 0, or -1.
int MakeRdapBase(const std::string& url, const std::string& probeName, bool bExplicit,
                 RdapBase* pBase);

struct CRdapOptions {
  std::string m_strCaFile;   // a CA certificate (PEM) trusted besides the system's; empty: none
  int m_nTimeoutMs = 10000;  // one request, its connection included, milliseconds
};

// What one check told.
struct CRdapAnswer {
  RdapOutcome m_nOutcome = RdapOutcome::kFailed;
  std::chrono::seconds m_retryAfter{0};  // the reply's Retry-After; 0 when it gave none
  bool m_bProbed = false;  // the base's probe went first and was believed: one more request
};

// What is known of a base.
enum class RdapBaseState {
  kUnknown,   // not probed yet, or its probe brought no answer (asked again at the next check)
  kBelieved,  // its probe gave the probe name's domain object
  kRefused,   // its probe answered something else: no name is asked of it for a while
};

class CRdapClient {
 public:
  static constexpr int kReprobeAfterMs = 60000;  // a refused base is probed again after this
  static constexpr int kMaxHoldSeconds = 3600;   // the longest Retry-After taken
  static constexpr std::size_t kMaxBodyBytes = 1 << 20;  // a longer reply is not understood

  // `pClock` (null: the system's) gives the time of holds and waits out a Retry-After.
  explicit CRdapClient(CRdapOptions options = {}, CCheckClock* pClock = nullptr);
  ~CRdapClient();  // every Check must have returned
  CRdapClient(const CRdapClient&) = delete;
  CRdapClient& operator=(const CRdapClient&) = delete;

  bool IsReady() const { return m_pMulti != nullptr; }  // false when libcurl could not start

  // Asks `base` (one that MakeRdapBase made) about `name` (ASCII; A-labels for other names) once:
  // probes the base unless it is believed, then sends the request and reads the reply
  // (JudgeRdapReply). kHeld, with nothing sent, while the base's server holds requests (a
  // Retry-After), also when the hold began as the request was about to go out: the caller
  // waits until HeldUntil and passes its pacing gate again, so that the requests held go out
  // at the gate's pace afterwards, not all at once. kStopped once `*pStop` (may be null)
  // turned true. Any number of threads at once.
  CRdapAnswer Check(const RdapBase& base, const std::string& name, const std::atomic<bool>* pStop);

  // The time before which the server of `base` (its scheme, host and port) is sent nothing,
  // from the last Retry-After it gave; the clock's epoch when it has given none.
  CCheckClock::TimePoint HeldUntil(const RdapBase& base);
  RdapBaseState BaseState(const RdapBase& base);
  // The earliest time at which a check of `base` would send anything: the end of its server's
  // hold, or of a refused base's wait for its next probe; the clock's epoch when neither.
  CCheckClock::TimePoint ReadyAt(const RdapBase& base);
  // Alternates between true and false, for checks that may ask either of two services and
  // find both with room: RDAP when true. Any thread.
  bool TakeTurn() { return (m_nTurns.fetch_add(1, std::memory_order_relaxed) & 1u) == 0; }
  // New connections that the transfers so far had to make (keep-alive reuses the others).
  long ConnectionsMade() const { return m_nConnections.load(); }

 private:
  struct CTransfer;
  // An easy handle kept between requests with its options set (only the URL and the
  // transfer's own pointers change per request).
  struct CEasy {
    void* m_pEasy = nullptr;  // CURL*
    int m_nProtocols = -1;    // 1: http and https allowed; 0: https only; -1: not set yet
  };
  struct CServer {
    CCheckClock::TimePoint m_holdUntil{};
  };
  struct CBase {
    RdapBaseState m_nState = RdapBaseState::kUnknown;
    bool m_bProbing = false;
    CCheckClock::TimePoint m_reprobeAt{};
  };

  // The scheme, host and port of `base`, worked out once (null when MakeRdapBase refuses it;
  // the string lives as long as the client), with its server's hold and whether the base is
  // believed, read at once.
  const std::string* Look(const RdapBase& base, CCheckClock::TimePoint* pHeldUntil,
                          bool* pBelieved);
  // One request of `url` + "domain/" + `name`; `*pHeld` when it was not sent because its
  // server was held meanwhile.
  CRdapAnswer Ask(const std::string& origin, const std::string& url, const std::string& name,
                  const std::atomic<bool>* pStop, bool* pHeld);
  // kRegistered when the base is believed (now or by a probe made here); else what to answer.
  // `*pProbed` when a probe made here was believed.
  RdapOutcome Believe(const RdapBase& base, const std::string& origin,
                      const std::atomic<bool>* pStop, bool* pHeld, bool* pProbed);
  void EndProbe(const std::string& url, const CRdapAnswer& answer);
  void Transfer(CTransfer& transfer, const std::atomic<bool>* pStop);
  void Drive(CTransfer& own, const std::atomic<bool>* pStop);
  void AddPending();
  void Collect();
  void Finish(CTransfer& transfer, int nResult);
  void HandOver();  // needs m_mutex
  // Holds the server of `origin` for `nSeconds` from now (never shortens a hold).
  void Hold(const std::string& origin, long nSeconds);
  bool IsHeldNow(const std::string& origin);  // needs m_stateMutex
  // libcurl's calls, on the driving thread: each header line as it comes (a Retry-After
  // holds the server at once, before anything more is sent), and the moment before a request
  // goes out on its connection (none goes out while its server is held).
  static std::size_t OnHeader(char* pData, std::size_t nSize, std::size_t nCount, void* pUser);
  static int OnPrereq(void* pUser, char* pPrimaryIp, char* pLocalIp, int nPrimaryPort,
                      int nLocalPort);
  CEasy TakeEasy();
  void SetUp(CTransfer& transfer, const std::string& url, const std::string& name, bool bPlainHttp);

  const CRdapOptions m_options;
  CCheckClock& m_clock;
  void* m_pMulti = nullptr;    // CURLM*; only the driving thread calls it (wakeup: any)
  void* m_pHeaders = nullptr;  // curl_slist* of the request headers, shared, read only
  std::atomic<long> m_nConnections{0};
  std::atomic<unsigned> m_nTurns{0};

  // Three locks, so that the checks of many threads do not queue at one: m_mutex for the
  // transfers and the driving, m_stateMutex for what is known of servers and bases,
  // m_easyMutex for the idle easy handles. m_stateMutex may be taken while m_mutex is held,
  // never the other way round.

  // State below is protected by m_mutex.
  std::mutex m_mutex;
  bool m_bDriving = false;            // a thread drives the multi handle
  bool m_bPolling = false;            // the driver waits in curl_multi_poll
  std::vector<CTransfer*> m_pending;  // to be added by the driving thread
  std::list<CTransfer*> m_live;       // every transfer not yet finished
  // The wakes of transfers: each transfer waits on one of its own while it lives. They live
  // as long as the client, so the driver may wake one after letting go of m_mutex.
  std::vector<std::unique_ptr<std::condition_variable>> m_wakes;
  std::vector<std::condition_variable*> m_freeWakes;

  // State below is protected by m_stateMutex.
  std::mutex m_stateMutex;
  std::condition_variable m_probeEnd;                 // a probe ended
  std::map<std::string, CServer> m_servers;           // by origin
  std::map<std::string, CBase, std::less<>> m_bases;  // by base URL
  // By base URL, for bases the user gave [1] and the others [0].
  std::map<std::string, std::string, std::less<>> m_origins[2];

  // State below is protected by m_easyMutex.
  std::mutex m_easyMutex;
  std::vector<CEasy> m_freeEasy;  // handles to reuse
};
