// Which RDAP base answers for a name: the registry table, the build's and the run's overrides.

#include "net/rdap_bases.h"

#include "net/registry_table.h"
#include "platform/ascii.h"

namespace {

// Every base of the table is an https URL that MakeRdapBase keeps as it is, with a probe name
// of its own suffix; checked by the tests, stated here for readers.

const std::string* SuffixOverride(const std::u16string& name, const CRdapBaseChoice& choice) {
  const std::pair<std::u16string, std::string>* pBest = nullptr;
  for (const auto& entry : choice.m_perSuffix) {
    if (!lirabo::EndsWithIgnoringAsciiCase(name, entry.first)) continue;
    if (!pBest || entry.first.size() > pBest->first.size()) pBest = &entry;
  }
  return pBest ? &pBest->second : nullptr;
}

}  // namespace

bool RdapBaseFor(const std::u16string& name, const CRdapBaseChoice& choice, RdapBase* pBase) {
  return RdapBaseFor(RegistryRowFor(name), name, choice, pBase);
}

bool RdapBaseFor(const CRegistryRow* pRow, const std::u16string& name,
                 const CRdapBaseChoice& choice, RdapBase* pBase) {
  if (choice.m_bOff || !pBase) return false;
  if (!pRow || !pRow->m_pRdapProbe) return false;
  if (const std::string* pUrl = SuffixOverride(name, choice)) {
    return MakeRdapBase(*pUrl, pRow->m_pRdapProbe, true, pBase) == 0;
  }
  if (!choice.m_strAll.empty()) {
    return MakeRdapBase(choice.m_strAll, pRow->m_pRdapProbe, true, pBase) == 0;
  }
  if (!pRow->m_pRdapBase) return false;
  const bool bFound = RegistryTableIndex(pRow) < 0;  // a run-time row's base is the bootstrap's
  if (choice.m_bFoundOnly && !bFound) return false;
  if (MakeRdapBase(pRow->m_pRdapBase, pRow->m_pRdapProbe, false, pBase) != 0) return false;
  pBase->m_bFound = bFound;
  return true;
}

int AddRdapBaseOverride(const std::string& text, CRdapBaseChoice* pChoice) {
  if (!pChoice) return -1;
  const std::size_t nEquals = text.find('=');
  const std::size_t nScheme = text.find("://");
  // "SUFFIX=URL": the '=' comes before the scheme (a URL may hold '=' only after it).
  const bool bSuffix = nEquals != std::string::npos && nEquals < nScheme;
  const std::string url = bSuffix ? text.substr(nEquals + 1) : text;
  RdapBase base;
  if (MakeRdapBase(url, "", true, &base) != 0) return -1;
  if (!bSuffix) {
    pChoice->m_strAll = base.m_strUrl;
    return 0;
  }
  std::u16string suffix;
  if (text[0] != '.') suffix.push_back(u'.');
  for (std::size_t i = 0; i < nEquals; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.';
    if (!bOk) return -1;
    suffix.push_back(lirabo::AsciiUpper(static_cast<char16_t>(c)));
  }
  if (suffix.size() < 2) return -1;
  pChoice->m_perSuffix.emplace_back(std::move(suffix), base.m_strUrl);
  return 0;
}

CRdapBaseChoice BuildRdapBaseChoice() {
  CRdapBaseChoice choice;
#ifdef LIRABO_RDAP_BASE
  choice.m_strAll = LIRABO_RDAP_BASE;
#elif defined(LIRABO_WHOIS_SERVER)
  choice.m_bOff = true;  // a loopback WHOIS server in a test build: never the real registry
#endif
  return choice;
}
