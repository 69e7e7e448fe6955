#pragma once
// The registry rows of the top-level domains the table has no row for, made when a run first
// needs one: the TLD's WHOIS server from the referral (net/iana_referral.h) and its RDAP base
// from the bootstrap file (net/rdap_bootstrap.h), kept in the process's registry
// (net/registry_table.h) for every later name and run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "net/iana_referral.h"
#include "net/rdap_bootstrap.h"
#include "platform/mutex.h"

class CTldRows {
 public:
  // Seconds since 1970, now: the referral cache's clock.
  using Clock = std::function<std::int64_t()>;

  // `pReferral` answers where a TLD's WHOIS server is, `pBootstrap` where its RDAP base is;
  // either may be null (not asked), not both.
  explicit CTldRows(std::shared_ptr<CIanaReferral> pReferral, Clock fnNow = SystemSeconds,
                    std::shared_ptr<CRdapBootstrap> pBootstrap = nullptr);
  CTldRows(const CTldRows&) = delete;
  CTldRows& operator=(const CTldRows&) = delete;

  // Makes the row of the top-level domain of `asciiName` (ASCII, A-labels) when the registry
  // has none yet: with the WHOIS server the referral names (none when it names none) and the
  // RDAP base the bootstrap file gives, probed with NIC.<TLD>. A TLD whose referral went
  // unanswered and that has no base gets no row (a later run asks again) and is not asked
  // again by this object. Any thread; a TLD's referral is asked once while the others wait.
  void MakeRowFor(const std::string& asciiName) EXCLUDES(m_mutex);

  const std::shared_ptr<CIanaReferral>& Referral() const { return m_pReferral; }
  const std::shared_ptr<CRdapBootstrap>& Bootstrap() const { return m_pBootstrap; }

  static std::int64_t SystemSeconds();

 private:
  const std::shared_ptr<CIanaReferral> m_pReferral;
  const std::shared_ptr<CRdapBootstrap> m_pBootstrap;
  const Clock m_fnNow;
  lirabo::CMutex m_mutex;
  std::set<std::string> m_unanswered GUARDED_BY(m_mutex);  // TLDs, small letters
};

// The top-level domain of an ASCII name in small letters, without its dot: "org".
std::string TopLevelDomainOfAscii(const std::string& asciiName);
