// Reading the registry table: the row of a name, of a WHOIS host, and the list of suffixes.

#include "net/registry_table.h"

#include <cstddef>
#include <string>

#include "platform/ascii.h"

namespace {

// Each suffix is a dot and then upper-case ASCII letters, digits, hyphens and dots, so that
// the exact-case suffix test can match it and the list texts can write it byte for byte.
constexpr bool SuffixesAreUpperAscii() {
  for (const CRegistryRow& row : kRegistryTable) {
    if (row.m_pSuffix == nullptr || row.m_pSuffix[0] != u'.' || row.m_pSuffix[1] == u'\0') {
      return false;
    }
    for (const char16_t* p = row.m_pSuffix; *p != u'\0'; ++p) {
      const bool bOk =
          (*p >= u'A' && *p <= u'Z') || (*p >= u'0' && *p <= u'9') || *p == u'-' || *p == u'.';
      if (!bOk) return false;
    }
  }
  return true;
}
static_assert(SuffixesAreUpperAscii(), "a registry suffix is not a dot and upper-case ASCII");

bool EndsWithIgnoringAsciiCase(std::u16string_view name, std::u16string_view suffix) {
  if (suffix.size() > name.size()) return false;
  const std::size_t nStart = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lirabo::AsciiUpper(name[nStart + i]) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

const CRegistryRow* RegistryRowFor(std::u16string_view name) {
  for (const CRegistryRow& row : kRegistryTable) {
    if (EndsWithIgnoringAsciiCase(name, row.m_pSuffix)) return &row;
  }
  return nullptr;
}

const CRegistryRow* RegistryRowForWhoisHost(std::string_view host) {
  for (const CRegistryRow& row : kRegistryTable) {
    if (host == row.m_pWhoisHost) return &row;
  }
  return nullptr;
}

bool EndsInRegistrySuffix(std::u16string_view names) {
  for (const CRegistryRow& row : kRegistryTable) {
    if (names.ends_with(row.m_pSuffix)) return true;
  }
  return false;
}

std::string RegistrySuffixList(const char* pBetween, const char* pBeforeLast) {
  std::string list;
  const std::size_t nRows = std::size(kRegistryTable);
  for (std::size_t i = 0; i < nRows; ++i) {
    if (i > 0) list += (i + 1 == nRows) ? pBeforeLast : pBetween;
    for (const char16_t* p = kRegistryTable[i].m_pSuffix; *p != u'\0'; ++p) {
      list += static_cast<char>(*p);  // suffixes are ASCII
    }
  }
  return list;
}
