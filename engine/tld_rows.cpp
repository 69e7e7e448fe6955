// Rows made at run time for the top-level domains outside the registry table.

#include "engine/tld_rows.h"

#include "net/registry_table.h"
#include "platform/ascii.h"
#include "platform/utf16.h"

std::string TopLevelDomainOfAscii(const std::string& asciiName) {
  std::string tld = asciiName.substr(asciiName.rfind('.') + 1);
  for (char& c : tld) c = lirabo::AsciiLower(c);
  return tld;
}

CTldRows::CTldRows(std::shared_ptr<CIanaReferral> pReferral, Clock fnNow,
                   std::shared_ptr<CRdapBootstrap> pBootstrap)
    : m_pReferral(std::move(pReferral)),
      m_pBootstrap(std::move(pBootstrap)),
      m_fnNow(std::move(fnNow)) {}

std::int64_t CTldRows::SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void CTldRows::MakeRowFor(const std::string& asciiName) {
  const std::string tld = TopLevelDomainOfAscii(asciiName);
  if (tld.empty()) return;
  std::u16string suffix = u".";
  for (char c : tld) suffix.push_back(lirabo::AsciiUpper(static_cast<char16_t>(c)));
  if (RegistryRowFor(suffix) != nullptr) return;
  {
    lirabo::CMutexLock lock(m_mutex);
    if (m_unanswered.count(tld)) return;
  }
  std::string host;
  const ReferralResult nResult =
      m_pReferral ? m_pReferral->Lookup(tld, m_fnNow(), &host) : ReferralResult::kNone;
  CRegistryRowText row;
  row.m_strSuffix = suffix;
#ifdef LIRABO_RDAP
  if (m_pBootstrap) row.m_strRdapBase = m_pBootstrap->BaseFor(tld);
  if (!row.m_strRdapBase.empty()) {
    row.m_strRdapProbe = "NIC.";
    for (char c : tld) row.m_strRdapProbe.push_back(lirabo::AsciiUpper(c));
  }
#endif
  if (nResult == ReferralResult::kNoAnswer && row.m_strRdapBase.empty()) {
    lirabo::CMutexLock lock(m_mutex);
    m_unanswered.insert(tld);
    return;
  }
  row.m_strWhoisHost = nResult == ReferralResult::kServer ? host : std::string();
  CRegistry::Get().Add(row);
}
