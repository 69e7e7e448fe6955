#pragma once
// One name checked over WHOIS, RDAP or both: with both, each attempt goes to whichever of the
// name's two services has room first under its own pacing gate, so a run gets both budgets.

#include <atomic>
#include <string>

#include "net/rdap_client.h"
#include "net/server_state.h"
#include "net/whois_check.h"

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
};

// The services that answer for one name.
struct CNameServices {
  WhoisServer m_whois;
  bool m_bRdap = false;  // the name has an RDAP base (and the protocol asks it)
  RdapBase m_rdap;
  CheckProtocol m_nProtocol = CheckProtocol::kWhois;
};

// The server that stands for `base` in the pacing gates and the state table: its URL, port
// kRdapServerPort.
WhoisServer RdapServerOf(const RdapBase& base);

// What the state table and the pacing gate are told of an RDAP outcome.
AttemptCause CauseOfRdap(RdapOutcome nOutcome);

// Checks `name` (ASCII: the name as it is asked) until an attempt brings a verdict, or the
// control's stop flag is raised (kNoVerdict). Each attempt passes its service's pacing gate
// and reports to it; with both services, the one whose gate (and, for RDAP, whose server's
// Retry-After and base probe) has room first is asked, both at once taking turns. Failed
// attempts are counted in the control's m_pNoVerdict and followed by the name's back-off.
// `pRdap` is needed when services.m_bRdap. `*pSource` and `*pServer` tell who answered.
Verdict CheckNameOver(const std::u16string& name, const CNameServices& services, CRdapClient* pRdap,
                      const CCheckControl& control, VerdictSource* pSource, WhoisServer* pServer);
