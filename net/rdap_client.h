#pragma once
// The RDAP check (RFC 9082, 9083; HTTPS per RFC 7480): a base is probed until it is believed,
// then each name is asked of it on the shared transfers (net/rdap_transfers.h), and nothing is
// sent to a server that holds requests or to a refused base (net/rdap_holds.h).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "net/check_clock.h"
#include "net/net_types.h"
#include "net/rdap_holds.h"
#include "net/rdap_probes.h"
#include "net/rdap_reply.h"
#include "net/rdap_transfers.h"

// Makes `*pBase` from `url`: an https URL (http too when `bExplicit`) with a host, no user
// part, query or fragment; a '/' is added when it does not end in one. 0, or -1.
int MakeRdapBase(const std::string& url, const std::string& probeName, bool bExplicit,
                 RdapBase* pBase);

// What one check told.
struct CRdapAnswer {
  RdapOutcome m_nOutcome = RdapOutcome::kFailed;
  std::chrono::seconds m_retryAfter{0};  // the reply's Retry-After; 0 when it gave none
  long m_nStatus = 0;         // the HTTP status of the reply to the name's request; 0: none came
  std::string m_strBodyHead;  // of a reply not understood: the start of its body as it came
  AttemptCause m_nFailure = AttemptCause::kNoReply;  // of kFailed: refused, not resolved, none
  // Probes of the base answered in this check besides the name's own request (its probe that
  // went first and was believed, the second probe of an empty 404): requests its server
  // counted too.
  int m_nProbes = 0;
};

// What is known of a base.
enum class RdapBaseState {
  kUnknown,   // not probed yet, or its probe brought no answer (asked again at the next check)
  kBelieved,  // its probe gave the probe name's domain object
  kRefused,   // its probe answered something else: no name is asked of it for a while
};

class CRdapClient {
 public:
  static constexpr std::size_t kBodyHeadBytes = 240;  // of a body not understood, kept
  static constexpr int kReprobeAfterMs = CRdapHolds::kReprobeAfterMs;
  static constexpr int kMaxHoldSeconds = CRdapHolds::kMaxHoldSeconds;
  static constexpr std::size_t kMaxBodyBytes = CRdapTransfers::kMaxBodyBytes;

  // `pClock` (null: the system's) gives the time of holds and waits out a Retry-After.
  explicit CRdapClient(CRdapOptions options = {}, CCheckClock* pClock = nullptr);
  ~CRdapClient() = default;  // every Check must have returned
  CRdapClient(const CRdapClient&) = delete;
  CRdapClient& operator=(const CRdapClient&) = delete;

  bool IsReady() const { return m_transfers.IsReady(); }  // false when libcurl could not start

  // Asks `base` (one that MakeRdapBase made) about `name` (ASCII; A-labels for other names) once:
  // probes the base unless it is believed, then sends the request and reads the reply
  // (JudgeRdapReply; an empty 404 of no type as ReadBareNotFound says). kHeld, with nothing sent,
  // while the base's server holds requests (a Retry-After), also when the hold began as the request
  // was about to go out: the caller waits until HeldUntil and passes its pacing gate again, so that
  // the requests held go out at the gate's pace afterwards, not all at once. kStopped once `*pStop`
  // (may be null) turned true. Any number of threads at once.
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
  long ConnectionsMade() const { return m_transfers.ConnectionsMade(); }

 private:
  // One request of `url` + "domain/" + `name`; `*pHeld` when it was not sent because its
  // server was held meanwhile, `*pBare` (may be null) when its reply was an empty 404 of no
  // type (IsBareNotFound).
  CRdapAnswer Ask(const std::string& origin, const std::string& url, const std::string& name,
                  const std::atomic<bool>* pStop, bool* pHeld, bool* pBare);
  // What the empty 404 of no type that `name` got tells: "not found" when the base gave the
  // same to its second probe (sent here the first time), a name no registry has, under the
  // same TLD; else no verdict.
  CRdapAnswer ReadBareNotFound(const RdapBase& base, const std::string& origin,
                               const std::string& name, const std::atomic<bool>* pStop,
                               bool* pHeld);
  // kRegistered when the base is believed (now or by a probe made here); else what to answer.
  // `*pProbed` when a probe made here was believed.
  CRdapAnswer Believe(const RdapBase& base, const std::string& origin,
                      const std::atomic<bool>* pStop, bool* pHeld, bool* pProbed);

  // The three parts, each under a lock of its own: the holds' lock is taken last.
  CRdapHolds m_holds;          // servers' Retry-After holds and refused bases
  CRdapProbes m_probes;        // the bases' servers, belief and probing
  CRdapTransfers m_transfers;  // the multi handle and its easy handles
  // Any thread; a plain count that orders nothing.
  std::atomic<unsigned> m_nTurns{0};
};
