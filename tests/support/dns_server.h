#pragma once
// An in-process loopback DNS server for the tests: UDP and TCP (RFC 1035 4.2, TCP with its
// two-byte length) on one port that the system picks, answering each NS query as scripted per
// name, and recording every query (name, type, whether recursion was asked, which transport).
//
// One thread serves both transports; replies may be held back by a latency (a reply is due
// that many milliseconds after its query arrived) without holding anything else up. Stop()
// or the destructor ends the thread and closes every socket.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace lirabo::test {

// How the server answers an NS query for a name. A query for an address (type A) is answered
// 127.0.0.1, unless the answer is kDrop.
enum class DnsAnswer {
  kReferral,       // not authoritative, the name's NS records in the authority section, glue
  kNameError,      // NXDOMAIN, authoritative, the zone's SOA in the authority section
  kServerFailure,  // SERVFAIL
  kRefused,        // REFUSED
  kDrop,           // no reply at all
  kWrongId,        // a referral with another ID
  kWrongQuestion,  // a referral whose question names another name
  kOtherOwner,     // a referral whose NS records are owned by the zone, not the name
  kTruncated,      // over UDP: TC set and nothing else; over TCP: a referral
  kAnswerNs,       // NS records in the answer section, recursion available (a cache's answer)
  kAuthoritative,  // the name's NS records in the authority section with AA set
  kMalformed,      // a referral cut short inside its authority section
};

// One query as it arrived.
struct CDnsQueryRecord {
  std::string m_strName;  // as sent, lower case, no trailing dot
  std::uint16_t m_nType = 0;
  bool m_bRecursion = false;  // RD was set
  bool m_bTcp = false;
};

class CLoopbackDnsServer {
 public:
  using AnswerFor = std::function<DnsAnswer(const std::string& name)>;

  explicit CLoopbackDnsServer(DnsAnswer defaultAnswer = DnsAnswer::kNameError);
  ~CLoopbackDnsServer();  // Stop()
  CLoopbackDnsServer(const CLoopbackDnsServer&) = delete;
  CLoopbackDnsServer& operator=(const CLoopbackDnsServer&) = delete;

  bool IsRunning() const { return m_nPort != 0; }  // false when a socket could not be opened
  static const char* Host() { return "127.0.0.1"; }
  unsigned short Port() const { return m_nPort; }

  // Every name not given its own answer is answered `answer`.
  void SetDefaultAnswer(DnsAnswer answer) EXCLUDES(m_mutex);
  // Name lower case, no dot.
  void SetAnswer(const std::string& name, DnsAnswer answer) EXCLUDES(m_mutex);
  // Decides for every name (after the per-name answers); null: off.
  void SetAnswerFor(AnswerFor fnAnswerFor) EXCLUDES(m_mutex);
  // Milliseconds between a query's arrival and its reply.
  void SetLatencyMs(int nMs) EXCLUDES(m_mutex);
  // Off: queries are only counted (for very long runs). Default on.
  void SetRecordQueries(bool bRecord) EXCLUDES(m_mutex);

  std::vector<CDnsQueryRecord> Queries() const EXCLUDES(m_mutex);
  int QueryCount() const EXCLUDES(m_mutex);        // queries received (UDP and TCP)
  int RecursionQueries() const EXCLUDES(m_mutex);  // of them with RD set
  int TcpQueries() const EXCLUDES(m_mutex);
  // Waits until at least `n` queries arrived; false after `nLimitMs` (a guard, not a measure).
  bool WaitForQueries(int n, int nLimitMs = 10000) const EXCLUDES(m_mutex);

  void Stop() EXCLUDES(m_mutex);  // idempotent

 private:
  struct CDue {
    std::chrono::steady_clock::time_point m_due;
    int m_fd;            // the TCP connection, or -1 for UDP
    std::string m_peer;  // the UDP peer's address (sockaddr bytes)
    std::string m_reply;
  };
  struct CTcpConnection {
    int m_fd;
    std::string m_in;  // bytes read and not yet a whole message
  };

  int Open();  // 0 or -1
  void Loop();
  void ReadUdp();
  void Accept();
  bool ReadTcp(CTcpConnection& conn);  // false once the connection is to be closed
  void Take(const std::string& query, int fd, const std::string& peer) EXCLUDES(m_mutex);
  void SendDue(std::chrono::steady_clock::time_point now);
  DnsAnswer AnswerOf(const std::string& name) REQUIRES(m_mutex);

  unsigned short m_nPort = 0;
  int m_fdUdp = -1;
  int m_fdTcp = -1;
  int m_fdWake = -1;  // eventfd: ends the loop
  std::thread m_thread;
  std::vector<CTcpConnection> m_tcp;  // the loop thread's own
  std::vector<CDue> m_due;            // the loop thread's own, in arrival order

  mutable lirabo::CMutex m_mutex;
  mutable lirabo::CCondVar m_cv;
  DnsAnswer m_nDefault GUARDED_BY(m_mutex);
  std::map<std::string, DnsAnswer> m_answers GUARDED_BY(m_mutex);
  AnswerFor m_fnAnswerFor GUARDED_BY(m_mutex);
  int m_nLatencyMs GUARDED_BY(m_mutex) = 0;
  bool m_bRecord GUARDED_BY(m_mutex) = true;
  std::vector<CDnsQueryRecord> m_queries GUARDED_BY(m_mutex);
  int m_nQueries GUARDED_BY(m_mutex) = 0;
  int m_nRecursion GUARDED_BY(m_mutex) = 0;
  int m_nTcpQueries GUARDED_BY(m_mutex) = 0;
  bool m_bStopped GUARDED_BY(m_mutex) = false;
};

// The reply the server gives (for tests of the reader alone): `query` is a whole DNS query
// message; over TCP when `bTcp`. Empty for kDrop or a query that cannot be read.
std::string DnsReplyFor(const std::string& query, DnsAnswer answer, bool bTcp);
// An NS query for `name` with ID `nId` and RD as `bRecursion`, as a stub resolver sends it.
std::string DnsQueryFor(const std::string& name, std::uint16_t nId, bool bRecursion);

}  // namespace lirabo::test
