#pragma once
// One name checked over WHOIS, RDAP or both: with both, each attempt goes to whichever of the
// name's two services has room first under its own pacing gate, so a run gets both budgets.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "net/check_clock.h"
#include "net/check_control.h"
#include "net/rdap_bases.h"
#include "net/rdap_client.h"
#include "net/registry_table.h"
#include "net/server_state.h"
#include "net/whois_receiver.h"
#include "net/whois_servers.h"

class CServerPace;
class CServerPacing;

enum class CheckProtocol {
  kWhois,  // WHOIS only
  kRdap,   // RDAP for every name whose registry has a base; WHOIS for the others
  kBoth,   // each attempt to whichever service has room first
};

// Which service gave a verdict.
enum class VerdictSource {
  kWhois,  // the name's WHOIS server
  kRdap,   // its registry's RDAP base
  kDns,    // the DNS pre-check: a referral from the TLD's own servers (registered only)
  // The journal of a stopped run: a name that run found available and saved, shown again by
  // the resumed run because the stopped one may not have shown it. No server was asked.
  kJournal,
};

// The services that answer for one name.
struct CNameServices {
  WhoisServer m_whois;
  // The row the name was given, whose rule reads the replies of m_whois: its registry's, or
  // kWhoisOverrideRow (the generic rule) for a server given in place of the registry's.
  const CRegistryRow* m_pRow = &kWhoisOverrideRow;
  bool m_bRdap = false;  // the name has an RDAP base (and the protocol asks it)
  RdapBase m_rdap;
  CheckProtocol m_nProtocol = CheckProtocol::kWhois;
};

// The services of `name` (ASCII, as asked) in a run that chose `whois` and `rdap` and asks by
// `nProtocol`; `bRdapReady`: the run can reach RDAP at all. The name's registry row is found
// here, once, and travels with the name in the result.
CNameServices NameServicesFor(const std::u16string& name, const CWhoisServerChoice& whois,
                              const CRdapBaseChoice& rdap, CheckProtocol nProtocol,
                              bool bRdapReady);

// What the state table and the pacing gate are told of an RDAP outcome.
AttemptCause CauseOfRdap(const CRdapAnswer& answer);

// What one attempt of a name brought.
enum class AttemptStep {
  kVerdict,    // an answer about the name
  kNoVerdict,  // none: the name is asked again once its back-off has run out
  kStopped,    // the control's stop flag was raised: no verdict, and nothing more is asked
};

// What a name's check keeps from one attempt to the next: all that a name needs to wait
// outside any thread between two attempts (in a dispatcher's window) and go on where it left.
struct CNameTries {
  int m_nAttempts = 0;       // attempts made, counted as each begins
  int m_nFailuresInRow = 0;  // attempts without a verdict since the last answer (the back-off's)
  bool m_bBegun = false;     // the first attempt has been let through its gate
  CCheckClock::TimePoint m_first{};  // when it was
};

// The attempts of one name over its services, one at a time: each passes its service's pacing
// gate (the caller's, or AwaitPass), is made by Attempt and reports its outcome to the gate;
// one without a verdict is followed by the name's back-off (RetryAt). The check may be made
// for a single attempt: what carries over lives in the caller's CNameTries.
class CNameCheck {
 public:
  // `name` is ASCII, the name as it is asked. `pRdap` is needed when services.m_bRdap;
  // `control` and `*pTries` must outlive the check.
  CNameCheck(const std::u16string& name, const CNameServices& services, CRdapClient* pRdap,
             const CCheckControl& control, CNameTries* pTries);
  // WHOIS only, over the caller's client and receiver, with the request already formed.
  CNameCheck(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
             const CWhoisService& service, const CCheckControl& control, CNameTries* pTries);
  ~CNameCheck();
  CNameCheck(const CNameCheck&) = delete;
  CNameCheck& operator=(const CNameCheck&) = delete;

  // Waits until one of the name's services lets an attempt through: the one whose gate (and,
  // for RDAP, whose server's Retry-After and base probe) has room first; both at once take
  // turns. `*pRdap` says which, `*pStart` when. False when the stop flag was raised.
  bool AwaitPass(bool* pRdap, CCheckClock::TimePoint* pStart);
  // One attempt over RDAP (`bRdap`) or WHOIS, let through its service's gate at `start`.
  // kVerdict with `*pVerdict`.
  AttemptStep Attempt(bool bRdap, CCheckClock::TimePoint start, Verdict* pVerdict);
  // After an attempt without a verdict: when the next may be made, the name's back-off later.
  CCheckClock::TimePoint RetryAt();
  // The server that gave the latest verdict and its service.
  ServiceId AnsweredBy() const;
  VerdictSource AnsweredOver() const;
  CCheckClock& Clock() { return m_clock; }

 private:
  struct CWhoisParts;
  // The RDAP half of a check: the engine's client (null: the check asks WHOIS alone), the
  // name's base and the base as a service.
  class CRdapParts {
   public:
    CRdapParts() = default;  // no client, no base
    CRdapParts(CRdapClient* pClient, const RdapBase& base)
        : m_pClient(pClient), m_base(base), m_server(base) {}
    CRdapClient& Client() const { return *m_pClient; }
    const RdapBase& Base() const { return m_base; }
    const ServiceId& Server() const { return m_server; }

   private:
    CRdapClient* m_pClient = nullptr;
    RdapBase m_base;
    ServiceId m_server;
  };

  AttemptStep TryWhois(CServerPace& pace, CCheckClock::TimePoint start, Verdict* pVerdict);
  AttemptStep TryRdap(CServerPace& pace, CCheckClock::TimePoint start, Verdict* pVerdict);
  bool Choose(bool* pRdap);

  // The protocol the attempts take: WHOIS alone where the name has no RDAP base or the check
  // no RDAP client, whatever its services asked.
  const CheckProtocol m_nProtocol;
  const CRdapParts m_rdap;
  const CCheckControl& m_control;
  CNameTries& m_tries;
  CCheckClock& m_clock;
  std::unique_ptr<CServerPacing> m_pOwnPacing;  // when the control brings none
  CServerPacing& m_pacing;
  std::unique_ptr<CWhoisParts> m_pWhois;
  bool m_bAnsweredOverRdap = false;
  bool m_bHeld = false;  // the latest attempt was not sent: its RDAP server held requests
};

// Attempts `check` until one brings a verdict, each through AwaitPass, with the name's back-off
// between them (`fnPause` in its place when given). kNoVerdict only once `pStop` (may be null)
// was raised.
Verdict RunNameCheck(CNameCheck& check, const std::atomic<bool>* pStop,
                     const std::function<void()>& fnPause = {});

// Checks `name` (ASCII: the name as it is asked) until an attempt brings a verdict, or the
// control's stop flag is raised (kNoVerdict): RunNameCheck over a check of its own. Failed
// attempts are counted in the control's m_pNoVerdict. `*pSource` and `*pServer` (each may be
// null) tell who answered.
Verdict CheckNameOver(const std::u16string& name, const CNameServices& services, CRdapClient* pRdap,
                      const CCheckControl& control, VerdictSource* pSource, ServiceId* pServer);
