// The WHOIS availability check (RFC 3912) as one blocking call: the attempts of a name over
// its service (net/name_check.h) until one brings a verdict about the name asked.

#include "net/whois_check.h"

#include "net/name_check.h"
#include "net/registry_table.h"

Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const WhoisServer& server, const CCheckControl& control,
                         const std::function<void()>& fnPause) {
  return RunWhoisAttempts(client, callBack, request, CWhoisService{server, &kWhoisOverrideRow},
                          control, fnPause);
}

Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const CWhoisService& service, const CCheckControl& control,
                         const std::function<void()>& fnPause) {
  CNameTries tries;
  CNameCheck check(client, callBack, request, service, control, &tries);
  return RunNameCheck(check, control.m_pStop, fnPause);
}

int CheckDomain(const std::u16string& name) {
  // The name's own service, read by its row (the build's server: by the generic rule).
  CNameServices services;
  const CWhoisService whois = WhoisServiceFor(name, RegistryRowFor(name), CWhoisServerChoice{});
  services.m_whois = whois.m_server;
  services.m_pRow = whois.m_pRow;
  return CheckNameOver(name, services, nullptr, CCheckControl{}, nullptr, nullptr) ==
                 Verdict::kAvailable
             ? kDomainAvailable
             : kDomainRegistered;
}

int CheckDomain(const std::u16string& name, const WhoisServer& server) {
  // Without a stop flag the check ends only with a verdict.
  return CheckName(name, server, CCheckControl{}) == Verdict::kAvailable ? kDomainAvailable
                                                                         : kDomainRegistered;
}

Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control) {
  CNameServices services;
  services.m_whois = server;
  return CheckNameOver(name, services, nullptr, control, nullptr, nullptr);
}
