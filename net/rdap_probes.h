#pragma once
// What is known of RDAP bases: each base's server (its scheme, host and port, worked out once)
// and whether the base is believed, which it is once its probe has given the probe name's
// domain object. The checks of a base not yet believed take turns at probing it.

#include <atomic>
#include <map>
#include <string>

#include "net/rdap_holds.h"
#include "net/rdap_reply.h"
#include "platform/mutex.h"

class CRdapProbes {
 public:
  enum class Turn {
    kBelieved,  // the base is believed: no probe is needed
    kStopped,   // the check was told to stop meanwhile
    kRefused,   // the base is refused and still waits for its next probe
    kProbe,     // the caller probes the base now, and tells EndProbe what came
  };

  // `holds` (which outlives the probes) keeps which bases are refused.
  explicit CRdapProbes(CRdapHolds& holds) : m_holds(holds) {}
  CRdapProbes(const CRdapProbes&) = delete;
  CRdapProbes& operator=(const CRdapProbes&) = delete;

  // The server of the base `url` (RdapBaseOrigin; `bExplicit`: given by the user), null when
  // it is no base; the string lives as long as the probes. `*pBelieved`: the base is believed.
  const std::string* Look(const std::string& url, bool bExplicit, bool* pBelieved)
      EXCLUDES(m_mutex);
  bool IsBelieved(const std::string& url) EXCLUDES(m_mutex);
  // Waits while another check probes `url`, looking at `*pStop` (may be null) meanwhile.
  Turn AwaitTurn(const std::string& url, const std::atomic<bool>* pStop) EXCLUDES(m_mutex);
  // The probe that AwaitTurn gave the caller brought `nOutcome`: believed on kRegistered;
  // refused on any other answer (a 404 for a name the registry surely has, a web page,
  // another name: a wrong base, or a server that says 404 to all); else as it was.
  void EndProbe(const std::string& url, RdapOutcome nOutcome) EXCLUDES(m_mutex);

  // Whether an empty 404 of no type (IsBareNotFound) from the base `url` tells "not found":
  // it does once the base gave the same to its second probe, a name no registry has.
  enum class Bare {
    kNotFound,  // the second probe got the same: it is the base's "not found"
    kUnknown,   // the second probe got something else: it tells nothing
    kStopped,   // the check was told to stop meanwhile
    kProbe,     // not asked yet: the caller sends the second probe, and tells EndBareProbe
  };
  Bare AwaitBareTurn(const std::string& url, const std::atomic<bool>* pStop) EXCLUDES(m_mutex);
  // What the second probe got: `bAnswered` false when it brought no answer (asked again at the
  // next such 404), else `bSame`: it was an empty 404 of no type too.
  void EndBareProbe(const std::string& url, bool bAnswered, bool bSame) EXCLUDES(m_mutex);

 private:
  enum class BareState { kUnasked, kProbing, kNotFound, kUnknown };
  struct CBase {
    bool m_bBelieved = false;
    bool m_bProbing = false;
    BareState m_nBare = BareState::kUnasked;
  };

  CRdapHolds& m_holds;
  // Taken before the holds' lock (a probe's end refuses its base with it held).
  lirabo::CMutex m_mutex ACQUIRED_BEFORE(m_holds.m_mutex);
  lirabo::CCondVar m_probeEnd;                                            // a probe ended
  std::map<std::string, CBase, std::less<>> m_bases GUARDED_BY(m_mutex);  // by base URL
  // The server of each base URL (empty: no base), for bases the user gave [1] and others [0].
  std::map<std::string, std::string, std::less<>> m_origins[2] GUARDED_BY(m_mutex);
};
