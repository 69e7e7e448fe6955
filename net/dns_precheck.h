#pragma once
// The DNS pre-check: before a name is put to WHOIS, one NS query for it, sent without
// recursion (RD=0) straight to its TLD's own servers, so that no cache stands between the zone
// and the answer. A referral (see ReadNsReply) means the name is delegated: registered, and
// the WHOIS server need not be asked. Anything else gives no verdict and the name goes to
// WHOIS as it would without the pre-check; DNS never calls a name available.
//
// Many queries are in flight at once on the c-ares sockets of every server, all driven from
// the thread that calls Process (never a thread per query):
// - each name is sent to its zone's servers in turn; a query with no reply in m_nTimeoutMs
//   goes to the next one, at most m_nQueriesPerName queries a name;
// - a truncated reply is asked again over TCP of the same server;
// - each server has its own pacing gate (CDnsPace);
// - DNS counts as not working when the first m_nDeadAfterQueries queries of the pre-check, or
//   m_nDeadAfterMs milliseconds of them, bring no reply at all: it is then off for good, the
//   listener is told once and every waiting name ends without a verdict.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/check_clock.h"
#include "net/dns_pace.h"
#include "net/dns_reply.h"
#include "net/dns_server.h"
#include "net/net_types.h"
#include "net/run_defaults.h"
#include "platform/mutex.h"
#include "platform/socket_wait.h"

struct CDnsSettings {
  int m_nTimeoutMs = kDefaultDnsTimeoutMs;  // milliseconds without reply before the next server
  int m_nQueriesPerName = 3;  // queries a name at most, each to the next server in turn
  double m_dRatePerServer = kDefaultDnsRate;  // queries per second to each server at most
  int m_nDeadAfterQueries = 20;      // queries without any reply before DNS counts as not working
  int m_nDeadAfterMs = 5000;         // milliseconds of queries without any reply, the same
  std::size_t m_nMaxWaiting = 4096;  // names submitted and not yet ended, at most
};

// How the pre-check ended for one name.
struct CDnsResult {
  std::uint64_t m_nTag = 0;                  // as given to Submit
  Verdict m_nVerdict = Verdict::kNoVerdict;  // kRegistered or kNoVerdict
  bool m_bReplied = false;                   // a reply was read (m_nReply tells how)
  DnsReply m_nReply = DnsReply::kMalformed;  // how the last reply read
  DnsServer m_server;                        // the server of the last query (none: empty)
  int m_nQueries = 0;                        // queries sent for the name
  CCheckClock::TimePoint m_firstQuery;       // when the first of them went (or the end)
  CCheckClock::TimePoint m_end;              // when the result was made
};

// Told what the pre-check found, on the thread that calls Process (or Cancel). Must not call
// Process, Cancel or the destructor of the pre-check it listens to; Submit is allowed.
class CDnsListener {
 public:
  virtual void OnDnsResult(const CDnsResult& result) = 0;
  // Once, when DNS is found not working; the results of the names it ends follow.
  virtual void OnDnsNotWorking() = 0;

 protected:
  ~CDnsListener() = default;
};

class CDnsPrecheck {
 public:
  // `pListener` and `pClock` (null: the system's) must outlive this object.
  CDnsPrecheck(const CDnsSettings& settings, CDnsListener* pListener,
               CCheckClock* pClock = nullptr);
  ~CDnsPrecheck();
  CDnsPrecheck(const CDnsPrecheck&) = delete;
  CDnsPrecheck& operator=(const CDnsPrecheck&) = delete;

  // A zone and the servers that answer for it, in the order they are taken in turn; returns
  // the zone's number for Submit, or -1 when no server was given or one could not be set up.
  // Before the first Submit only.
  int AddZone(const std::vector<DnsServer>& servers);

  // Puts `name` (an A-label, dotted) of `nZone` to DNS; `nTag` comes back in its result.
  // False when the pre-check takes no more names (not working, or m_nMaxWaiting names are
  // waiting) or the zone is unknown: the caller decides then. Any thread.
  bool Submit(std::string_view name, int nZone, std::uint64_t nTag);
  // Sends what the gates let through, reads replies, ends names and tells the listener; waits
  // up to `nWaitMs` milliseconds for something to do. Returns -1 when the sockets cannot be
  // waited on, else 0. On one thread at a time.
  int Process(int nWaitMs);
  // Ends every waiting name without a verdict, telling the listener. Same thread as Process.
  void Cancel();
  // Ends the current or next Process wait (after a Submit from another thread). Any thread.
  void Wake() { m_waiter.Wake(); }

  bool Working() const { return !m_intake.Off(); }
  std::size_t Waiting() const { return m_intake.Waiting(); }

 private:
  struct CQuery;
  struct CLink;
  struct CCall;
  struct CDone;

  // Whether the servers answer at all: DNS counts as not working when no reply of any kind
  // has come to the first `nDeadAfterQueries` queries, or within `nDeadAfterMs` of the first.
  class CLiveness {
   public:
    CLiveness(int nDeadAfterQueries, int nDeadAfterMs)
        : m_nDeadAfterQueries(nDeadAfterQueries), m_deadAfter(nDeadAfterMs) {}
    void Sent(CCheckClock::TimePoint now) {
      if (m_bAnySent) return;
      m_bAnySent = true;
      m_firstSent = now;
    }
    void Replied() { m_bAnyReply = true; }
    // A query ended without reply: true when that makes DNS not working.
    bool NoReply() { return !m_bAnyReply && ++m_nNoReply >= m_nDeadAfterQueries; }
    // The time at which DNS counts as not working unless a reply comes first: true and
    // `*pAt`, or false when no such time is set (no query sent yet, or a reply came).
    bool DeadAt(CCheckClock::TimePoint* pAt) const {
      if (m_bAnyReply || !m_bAnySent) return false;
      *pAt = m_firstSent + m_deadAfter;
      return true;
    }

   private:
    const int m_nDeadAfterQueries;
    const std::chrono::milliseconds m_deadAfter;
    bool m_bAnyReply = false;  // a reply of any kind has come in
    bool m_bAnySent = false;
    CCheckClock::TimePoint m_firstSent;
    int m_nNoReply = 0;  // queries that ended without reply before any reply came
  };

  // What Submit (on any thread) and the thread in Process share, the one part of the
  // pre-check that two threads touch: the names handed over and not yet taken up, how many
  // names are waiting, and whether DNS was found not working.
  class CIntake {
   public:
    // Counts one more name waiting, unless `nMax` are: false then, and nothing is counted.
    bool CountIn(std::size_t nMax);
    void CountOut() { m_nWaiting.fetch_sub(1); }  // a name counted in has ended
    std::size_t Waiting() const { return m_nWaiting.load(); }
    void Push(std::unique_ptr<CQuery> pQuery) EXCLUDES(m_mutex);
    std::vector<std::unique_ptr<CQuery>> TakeAll() EXCLUDES(m_mutex);
    bool Off() const { return m_bOff.load(); }
    // DNS is not working from now on: true for the one call that turned it off.
    bool TurnOff() { return !m_bOff.exchange(true); }

   private:
    lirabo::CMutex m_mutex;
    std::vector<std::unique_ptr<CQuery>> m_queries GUARDED_BY(m_mutex);
    // Atomics, outside the lock: each is read on every name by both threads and changes alone,
    // with no other member that must change with it.
    std::atomic<bool> m_bOff{false};
    std::atomic<std::size_t> m_nWaiting{0};  // names submitted and not yet ended
  };

  // The servers and the zones they answer for: one link (channels, gate, queue) per server
  // address, and each zone's links in the order they are taken in turn. Zones are added
  // before the first Submit and never change after, so Submit may ask Has on any thread;
  // everything else is the thread's in Process.
  class CZones {
   public:
    // A zone of `servers`, their links made where no zone had them yet: its number, or -1
    // when a link's channel could not be opened.
    int Add(const std::vector<DnsServer>& servers, const CDnsSettings& settings,
            CCheckClock::TimePoint now);
    bool Has(int nZone) const {
      return nZone >= 0 && static_cast<std::size_t>(nZone) < m_zones.size();
    }
    // The turn of the next name of `nZone`: where in the zone's links its queries start.
    std::size_t TakeTurn(int nZone);
    // The link that a name of `nZone` whose turn is `nTurn` sends its next UDP query to, once
    // it has sent `nQuery` of them: each to the zone's next link.
    std::size_t LinkOf(int nZone, std::size_t nTurn, int nQuery) const;
    std::size_t LinkCount() const { return m_links.size(); }
    CLink& Link(std::size_t nLink) { return *m_links[nLink]; }
    // Destroys every link: its channels call back every query still in flight.
    void Clear();

   private:
    std::vector<std::unique_ptr<CLink>> m_links;    // one per server address
    std::vector<std::vector<std::size_t>> m_zones;  // the links of each zone, in turn
    std::vector<std::size_t> m_zoneTurn;            // the link each zone's next name starts at
  };

  static void OnAresReply(void* pArg, int nStatus, int nTimeouts, unsigned char* pReply,
                          int nLength);
  void TakeInbox();
  void Start(std::unique_ptr<CQuery> pQuery);
  void SendDue(CCheckClock::TimePoint now, CCheckClock::TimePoint* pNext);
  void Send(CQuery* pQuery, std::size_t nLink, bool bTcp);
  void HandleDone();
  void HandleReply(CQuery* pQuery, const CDone& done);
  void HandleNoReply(CQuery* pQuery, const CDone& done);
  void Retry(CQuery* pQuery);
  void Finish(CQuery* pQuery, Verdict nVerdict);
  void CheckDead(CCheckClock::TimePoint now);
  void TurnOff();
  int WaitOnSockets(int nWaitMs);

  const CDnsSettings m_settings;
  CDnsListener* const m_pListener;
  CCheckClock& m_clock;
  lirabo::CSocketWaiter m_waiter;

  CIntake m_intake;
  CZones m_zones;

  // State below is touched only by the thread in Process (or Cancel, the destructor).
  std::unordered_map<std::uint64_t, std::unique_ptr<CQuery>> m_queries;  // by serial
  std::uint64_t m_nSerial = 0;
  std::vector<CDone> m_done;  // replies and failures the library reported in this round
  CLiveness m_liveness{m_settings.m_nDeadAfterQueries, m_settings.m_nDeadAfterMs};
};
