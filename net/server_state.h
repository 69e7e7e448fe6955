#pragma once
// The table of server states: what can be wrong with a WHOIS server, how the user is told and
// what a run that gives up on it says; and the state each server is in, told once per change.

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "net/check_clock.h"
#include "net/net_types.h"
#include "platform/mutex.h"

// How a server is doing, as the user is told.
enum class ServerState {
  kAnswering,      // answers (or has not been asked yet)
  kThrottling,     // sent throttle replies: its gate is paced
  kSilent,         // no reply at all for kSilentAfterMs: every attempt since then failed
  kNotUnderstood,  // its latest reply was in no form the server's rule knows
  kNotResolvable,  // its host name does not resolve
  kRefusing,       // refuses connections
  kDnsNotWorking,  // the DNS pre-check had no reply at all: off for the run, WHOIS alone
  kBaseRefused,    // an RDAP base whose probe did not give its registry's own name
  kTlsFailure,     // the TLS handshake failed, or the certificate or host name did not verify
  kNoService,      // a top-level domain (TopLevelDomain) with no WHOIS server or RDAP base known
  kQuotaUsedUp,    // said its daily quota for this client is used up: not asked again in the run
};

// AttemptCause, what one attempt to a server brought: net/net_types.h.

// One row: a state with its notice and its give-up message. Reading rule: in every text
// "{host}" stands for the server's host, with ":PORT" after it when the port is not 43 (an
// IPv6 literal in brackets then), "{host:port}" for host and port always, "{seconds}" for the
// seconds the run waited. An RDAP service is named by its base URL and a top-level domain by
// its name (".ORG"), which every field writes as it is. The notice is shown on a status line and on
// the CLI's standard error each time a server comes into the state: in Chinese in the dialog and in
// the CLI under a Chinese language, in English in the CLI under any other. The give-up message ends
// a run that gave up while its server was in it. A row with no give-up message (answering) names no
// fault.
struct CServerStateRow {
  ServerState m_nState;
  const char* m_pNotice;         // UTF-8
  const char* m_pEnglishNotice;  // the same notice in English
  const char* m_pGiveUp;         // nullptr: none
};

inline constexpr CServerStateRow kServerStateTable[] = {
    {ServerState::kAnswering, "{host} 已恢复响应", "{host} answers again", nullptr},
    {ServerState::kThrottling, "{host} 限制查询频率，已减速",
     "{host} limits the query rate, slowed down",
     "{host:port} throttled every query for {seconds} s"},
    {ServerState::kSilent, "{host} 无响应，正在重试", "{host} does not answer, retrying",
     "no answer from {host:port} for {seconds} s"},
    {ServerState::kNotUnderstood, "{host} 的回复无法识别，正在重试",
     "{host} sends replies that are not understood, retrying",
     "replies from {host:port} not understood for {seconds} s"},
    {ServerState::kNotResolvable, "{host} 无法解析，正在重试",
     "{host} cannot be resolved, retrying", "{host} cannot be resolved"},
    {ServerState::kRefusing, "{host:port} 拒绝连接，正在重试",
     "{host:port} refuses connections, retrying", "{host:port} refuses connections"},
    // Of the DNS servers of the pre-check as a whole; no give-up: the run goes on with WHOIS.
    {ServerState::kDnsNotWorking, "DNS 预查无响应，全部改用 WHOIS",
     "the DNS pre-check gets no reply, every name goes to WHOIS", nullptr},
    {ServerState::kBaseRefused, "{host} 不是该注册局的 RDAP 服务，已停用",
     "{host} is not its registry's RDAP service, no longer asked",
     "{host} did not answer for its registry's own name for {seconds} s"},
    {ServerState::kTlsFailure, "{host} TLS 验证失败，正在重试",
     "{host} fails the TLS verification, retrying", "TLS with {host} failed for {seconds} s"},
    // Of a top-level domain, named as its "host": its names are asked of no server.
    {ServerState::kNoService, "{host} 没有已知的注册局服务，其域名不查询",
     "no registry service is known for {host}, its names are not asked",
     "no registry service is known for {host}"},
    {ServerState::kQuotaUsedUp, "{host} 今日查询额度已用完，本次不再查询",
     "{host} says its daily quota is used up, not asked again in this run",
     "{host:port} said its daily quota is used up"},
};

// The notice for `server` coming into `nState`, as UTF-16 text: in Chinese, or with
// `bChinese` false in English.
std::u16string ServerStateNotice(const ServiceId& server, ServerState nState, bool bChinese = true);
// The give-up message of a run that waited `nSeconds` while `server` was in `nState` (UTF-8,
// without the program's name); empty for a state without one.
std::string ServerGiveUpMessage(const ServiceId& server, ServerState nState, int nSeconds);
// "{host}" and "{host:port}" of the reading rule above.
std::string ServerHostText(const ServiceId& server);
std::string ServerHostPortText(const ServiceId& server);

// Told when a server's state changes, in the order of the changes. Called from a check's
// thread with the state table's lock held: it must not wait for a check nor ask the table.
class CServerStateListener {
 public:
  virtual void OnServerState(const ServiceId& server, ServerState nState) = 0;

 protected:
  ~CServerStateListener() = default;
};

// The state of every server a set of checks talks to. Rules, per server:
// - The cause of a failure is taken at the first failure of its kind: a reply not understood,
//   a name that does not resolve, a refused connection each change the state at once.
// - A throttle reply: throttling, until an answer comes while the server's gate is no longer
//   paced (the user was told it is slowed, and while it is, it still is).
// - No reply (timed out, closed without a byte): silent once every attempt for kSilentAfterMs,
//   counted from the start of the first of them, has failed; a time-out is that long already.
// - An answer: answering.
class CServerStates {
 public:
  static constexpr int kSilentAfterMs = 10000;  // milliseconds without any reply

  // `pListener` (may be null) must outlive the table.
  explicit CServerStates(CServerStateListener* pListener = nullptr) : m_pListener(pListener) {}
  CServerStates(const CServerStates&) = delete;
  CServerStates& operator=(const CServerStates&) = delete;

  // Takes in what an attempt to `server` that began at `start` brought, at `now`; `bPaced`:
  // the server's gate is slowed. Tells the listener when the state changes.
  void Report(const ServiceId& server, AttemptCause nCause, bool bPaced,
              CCheckClock::TimePoint start, CCheckClock::TimePoint now) EXCLUDES(m_mutex);

  // Puts `server` into `nState` as a whole (a state no attempt leads to, such as
  // kDnsNotWorking); tells the listener when that is a change.
  void Enter(const ServiceId& server, ServerState nState) EXCLUDES(m_mutex);

  // A new run begins: a fault that only an earlier run saw (no reply, a reply not understood,
  // no resolution, refused, a refused base, a TLS failure) is forgotten without a notice, so
  // the run neither starts with "answering again" for it nor stays silent about it when it
  // comes back. Throttling, and a state entered as a whole, stay.
  void BeginRun() EXCLUDES(m_mutex);

  // How long, since the run began, nothing has been there to talk to: every attempt reported
  // was refused, found no address or no route, or timed out connecting, and no server (nor
  // the DNS pre-check, see Answered) answered anything; counted from the first of them on the
  // clock the attempts are reported on. 0 once anything answered, or before any attempt.
  std::chrono::nanoseconds NothingToTalkToFor(CCheckClock::TimePoint now) const EXCLUDES(m_mutex);
  // A server outside the table's attempts answered (a DNS server of the pre-check).
  void Answered() EXCLUDES(m_mutex);

  ServerState StateOf(const ServiceId& server) const EXCLUDES(m_mutex);
  // Every server reported so far with its state, in the order of host and port.
  std::vector<std::pair<ServiceId, ServerState>> States() const EXCLUDES(m_mutex);

 private:
  struct CEntry {
    ServiceId m_server;
    ServerState m_nState = ServerState::kAnswering;
    bool m_bFailing = false;                // attempts without a reply since m_failingSince
    CCheckClock::TimePoint m_failingSince;  // the start of the first of them
  };
  ServerState Next(CEntry& entry, AttemptCause nCause, bool bPaced, CCheckClock::TimePoint start,
                   CCheckClock::TimePoint now);

  // What the run found to talk to so far (NothingToTalkToFor). Atomics, written under m_mutex
  // and read without it: the engine's snapshot reads them from inside the output routine's
  // callbacks, while a listener's call holds m_mutex and waits for the output lock.
  struct CNothing {
    std::atomic<bool> m_bContact{false};  // anything answered, or a connection was taken
    std::atomic<bool> m_bTried{false};    // an attempt found nothing to talk to
    // The start of the first of them, since the clock's epoch; set before m_bTried.
    std::atomic<CCheckClock::TimePoint::rep> m_nFirstTry{0};
  };
  void NoteContact(AttemptCause nCause, CCheckClock::TimePoint start) REQUIRES(m_mutex);

  CServerStateListener* const m_pListener;
  // Also held around the listener's call, so the changes are told in their order.
  mutable lirabo::CMutex m_mutex;
  std::map<std::string, CEntry> m_entries GUARDED_BY(m_mutex);
  CNothing m_nothing;  // atomics (above); changed under m_mutex
};
