// Reading the registry table: the row of a name, of a WHOIS host, and the list of suffixes;
// the rows made at run time.

#include "net/registry_table.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>

#include "net/no_destructor.h"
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

const CRegistryRow* TableRowFor(std::u16string_view name) {
  for (const CRegistryRow& row : kRegistryTable) {
    if (lirabo::EndsWithIgnoringAsciiCase(name, row.m_pSuffix)) return &row;
  }
  return nullptr;
}

// The last label of `name` with its dot, in upper case: the key of a row made at run time.
// Empty when the name has no dot, or nothing after its last one.
std::u16string LastLabelKey(std::u16string_view name) {
  const std::size_t nDot = name.rfind(u'.');
  if (nDot == std::u16string_view::npos || nDot + 1 == name.size()) return {};
  std::u16string key(name.substr(nDot));
  for (char16_t& c : key) c = lirabo::AsciiUpper(c);
  return key;
}

// A suffix a row may be made for: a dot and one label of 1..63 letters, digits or hyphens.
bool IsOneLabelSuffix(std::u16string_view suffix) {
  if (suffix.size() < 2 || suffix.size() > 64 || suffix[0] != u'.') return false;
  for (char16_t c : suffix.substr(1)) {
    const bool bOk = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                     (c >= u'0' && c <= u'9') || c == u'-';
    if (!bOk) return false;
  }
  return true;
}

const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

CRegistry& CRegistry::Get() {
  static CNoDestructor<CRegistry> registry;
  return registry.Get();
}

const CRegistryRow* CRegistry::RowFor(std::u16string_view name) const {
  if (const CRegistryRow* pRow = TableRowFor(name)) return pRow;
  const std::u16string key = LastLabelKey(name);
  if (key.empty()) return nullptr;
  lirabo::CMutexLock lock(m_mutex);
  const auto found = m_bySuffix.find(key);
  return found == m_bySuffix.end() ? nullptr : found->second;
}

const CRegistryRow* CRegistry::Add(const CRegistryRowText& text) {
  if (!IsOneLabelSuffix(text.m_strSuffix)) return nullptr;
  if (const CRegistryRow* pRow = TableRowFor(text.m_strSuffix)) return pRow;
  const std::u16string key = LastLabelKey(text.m_strSuffix);
  lirabo::CMutexLock lock(m_mutex);
  const auto found = m_bySuffix.find(key);
  if (found != m_bySuffix.end()) return found->second;
  CAddedRow& added = m_rows.emplace_back(CAddedRow{text, {}});
  added.m_text.m_strSuffix = key;
  const CRegistryRowText& own = added.m_text;
  added.m_row = CRegistryRow{
      own.m_strSuffix.c_str(),
      TextOrNull(own.m_strWhoisHost),
      own.m_nWhoisPort,
      TextOrNull(own.m_strDnsZone),
      TextOrNull(own.m_strRdapBase),
      TextOrNull(own.m_strRdapProbe),
      own.m_pWhoisReplyRule ? own.m_pWhoisReplyRule : &ReplyRuleForHost(own.m_strWhoisHost)};
  m_bySuffix.emplace(key, &added.m_row);
  return &added.m_row;
}

std::size_t CRegistry::AddedRows() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_rows.size();
}

const CRegistryRow* RegistryRowFor(std::u16string_view name) {
  return CRegistry::Get().RowFor(name);
}

int RegistryTableIndex(const CRegistryRow* pRow) {
  const std::less<const CRegistryRow*> before;
  if (before(pRow, std::begin(kRegistryTable)) || !before(pRow, std::end(kRegistryTable))) {
    return -1;
  }
  return static_cast<int>(pRow - std::begin(kRegistryTable));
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
