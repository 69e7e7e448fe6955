#pragma once
// The registry table: one row per suffix with what the program knows of its registry.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/net_types.h"
#include "net/reply_rule.h"
#include "platform/mutex.h"

// The start rate of a registry whose row gives none, per second.
constexpr double kStartPerSecond = 5;

// One registry: the suffix its names end in and the servers that answer for them. A column
// that a row leaves empty (nullptr) is a source that registry does not offer. The rows of the
// table below are written by hand; the registry (CRegistry) adds rows of the same type at run
// time, and a row, once made, never changes and never moves: a name carries a pointer to its
// row from the dispatcher to the reader of its replies.
struct CRegistryRow {
  const char16_t* m_pSuffix;    // upper case, with its dot: u".COM"
  const char* m_pWhoisHost;     // the WHOIS server (RFC 3912) of its names
  unsigned short m_nWhoisPort;  // TCP port of m_pWhoisHost
  // The TLD's zone apex for the DNS pre-check ("com": its name servers are looked up at the
  // start of a run and asked about each name without recursion).
  const char* m_pDnsZone;
  // The registry's RDAP service (RFC 9082): "{base}domain/{name}" is asked; https only.
  const char* m_pRdapBase;
  // A name the registry surely has: the base is believed only once it has answered with this
  // name's domain object, so a wrong base or a server saying 404 to all makes nothing available.
  const char* m_pRdapProbe;
  // How the replies of m_pWhoisHost are read (net/reply_rule.h), its wordings and its throttle
  // phrases: a name carries its row to the reader of its replies, so they are read by the rule
  // of the row it was given, never looked up by the host that answered.
  const CReplyRule* m_pWhoisReplyRule;
  // The rate a gate of the registry's servers starts at while no rate is learned for it (per
  // second), raised as the server answers until its limit is found (net/server_pacing.h); 0:
  // wide open, as a server given in place of the registry's starts.
  double m_dStartPerSecond = kStartPerSecond;
};

// Reading rule: first match wins, matched against the end of the name, ASCII letter case
// ignored (names from the dialog are upper case, letter placeholders put lower case before
// the suffix, and users expect .cn to go where .CN goes). A name that matches no row has no
// WHOIS server in the table. The order of the rows is also the order in which help texts and
// the documents name the suffixes.
inline constexpr CRegistryRow kRegistryTable[] = {
    {u".COM", "whois.internic.net", kWhoisPort, "com", "https://rdap.verisign.com/com/v1/",
     "VERISIGN.COM", &kVerisignReplyRule},
    {u".CN", "whois.cnnic.cn", kWhoisPort, "cn", nullptr, nullptr,  // no public RDAP service
     &kCnnicReplyRule},
    {u".NET", "whois.internic.net", kWhoisPort, "net", "https://rdap.verisign.com/net/v1/",
     "VERISIGN.NET", &kVerisignReplyRule},
    {u".CC", "ccwhois.verisign-grs.com", kWhoisPort, "cc", "https://tld-rdap.verisign.com/cc/v1/",
     "NIC.CC", &kVerisignReplyRule},
};

// The row of a name sent to a WHOIS server given in place of its registry's (a server for
// every name or for a suffix, on the command line or by the build): such a server may stand in
// for any registry, so its replies are read by the generic rule, whatever host it has.
// Its gate starts wide open: the server is the user's choice, not a registry's that the
// program found.
inline constexpr CRegistryRow kWhoisOverrideRow = {nullptr, nullptr, kWhoisPort,       nullptr,
                                                   nullptr, nullptr, &kOtherReplyRule, 0};

// The columns of a row made at run time, as text; empty: the registry does not offer it.
struct CRegistryRowText {
  std::u16string m_strSuffix;  // one label with its dot, any ASCII case: u".ORG"
  std::string m_strWhoisHost;
  unsigned short m_nWhoisPort = kWhoisPort;
  std::string m_strDnsZone;
  std::string m_strRdapBase;
  std::string m_strRdapProbe;
  // How the replies of m_strWhoisHost are read: a rule of static storage (reply_rule.h);
  // nullptr: the rule of that host (ReplyRuleForHost: the host table's, else the generic one).
  const CReplyRule* m_pWhoisReplyRule = nullptr;
};

// Every registry the process knows: the table's rows, and the rows made at run time for the
// top-level domains the table has no row for (found by the run that first needs them). One
// per process, never destroyed, so a row's address stays valid as long as any worker may hold
// it, across the engine's runs. Rows are added while workers read; a row is found by its name's
// last label in a hash map, never by a scan of the added rows. Any thread.
class CRegistry {
 public:
  static CRegistry& Get();

  CRegistry() = default;
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // The row of `name`: the table's by the table's reading rule, else the row made at run time
  // for the name's last label (ASCII case ignored, so ABC.COM.XX goes to .XX's row); nullptr
  // when there is neither.
  const CRegistryRow* RowFor(std::u16string_view name) const EXCLUDES(m_mutex);

  // Adds the row of `text` (its suffix one label, a dot and 1..63 letters, digits or hyphens;
  // kept in upper case) and returns it; a suffix that already has a row (the table's, or one
  // added before) keeps that row, which is returned. nullptr for a suffix of another form.
  const CRegistryRow* Add(const CRegistryRowText& text) EXCLUDES(m_mutex);

  // How many rows were made at run time.
  std::size_t AddedRows() const EXCLUDES(m_mutex);

 private:
  struct CAddedRow {
    CRegistryRowText m_text;  // the row's columns point into these strings
    CRegistryRow m_row;
  };

  mutable lirabo::CMutex m_mutex;
  // A deque moves no element when it grows: the rows' addresses and their text stay put.
  std::deque<CAddedRow> m_rows GUARDED_BY(m_mutex);
  std::unordered_map<std::u16string, const CRegistryRow*> m_bySuffix GUARDED_BY(m_mutex);
};

// The row of `name` in the process's registry (CRegistry::RowFor); nullptr when none.
const CRegistryRow* RegistryRowFor(std::u16string_view name);

// The position of `pRow` in kRegistryTable; -1 for a row made at run time or a row outside
// the table (kWhoisOverrideRow).
int RegistryTableIndex(const CRegistryRow* pRow);

// True when `names` ends in a row's suffix exactly as written (upper case): the suffix test
// of a pattern, which comes in capitals.
bool EndsInRegistrySuffix(std::u16string_view names);

// The suffixes in the table's order, as UTF-8 text: ".COM, .CN, .NET or .CC" with
// `pBetween` = ", " and `pBeforeLast` = " or ".
std::string RegistrySuffixList(const char* pBetween, const char* pBeforeLast);
