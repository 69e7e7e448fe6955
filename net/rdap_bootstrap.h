#pragma once
// IANA's RDAP bootstrap file for domains (RFC 9224): which RDAP base serves each top-level
// domain. Fetched with a plain conditional GET on the RDAP check's libcurl settings the first
// time a run needs a TLD the registry table has no row for, and kept in the user's cache
// folder, one file per source, asked again (If-Modified-Since) once it is a day old.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "net/rdap_transfers.h"
#include "platform/mutex.h"

inline constexpr char kIanaRdapBootstrapUrl[] = "https://data.iana.org/rdap/dns.json";

struct CRdapBootstrapOptions {
  std::string m_strUrl = kIanaRdapBootstrapUrl;  // where the file is fetched
  bool m_bExplicit = false;      // given by the user (--rdap-bootstrap): plain http is allowed
  std::string m_strCacheFolder;  // the user's cache folder; empty: nothing kept
  CRdapOptions m_transport;      // the CA file and the time-out, as RDAP's
  // Seconds since 1970, now: the cache's clock (null: the system's).
  std::function<std::int64_t()> m_fnNow;
};

// The bases of a bootstrap file by TLD (small letters, no dot), each ending in '/'. A TLD whose
// URLs are all refused (IsPublicRdapBase) has none. False, and nothing kept, when `body` is no
// bootstrap file (no "services" array of [[TLDs], [URLs]] entries).
bool ReadRdapBootstrap(const std::string& body,
                       std::unordered_map<std::string, std::string>* pBases);

class CRdapBootstrap {
 public:
  static constexpr std::size_t kMaxBytes = 1 << 20;     // a longer file is refused
  static constexpr std::int64_t kFreshSeconds = 86400;  // a cached copy is asked again after this

  explicit CRdapBootstrap(CRdapBootstrapOptions options);
  CRdapBootstrap(const CRdapBootstrap&) = delete;
  CRdapBootstrap& operator=(const CRdapBootstrap&) = delete;

  // The base of `tld` (ASCII, without its dot, any case); empty when the file names none, or
  // when no file could be had (no cached copy, and the fetch failed or was refused). The first
  // call reads the cache and fetches when it has no fresh copy; the others use what it found.
  // Any thread: a call made while the file is fetched waits for it.
  std::string BaseFor(const std::string& tld) EXCLUDES(m_mutex);

  // Where the file of this source is kept ("" without a cache folder).
  std::string CachePath() const;

 private:
  // Reads the cached copy and fetches the file when the copy is missing or old: the bases
  // found, or none.
  void Load() REQUIRES(m_mutex);
  // A GET of the source; `nSince` (> 0): If-Modified-Since that time. The HTTP status (0: none
  // came, or the reply was refused), the body into `*pBody`.
  long Fetch(std::int64_t nSince, std::string* pBody) const;
  int Store(const std::string& body, std::int64_t nFetched) const;
  std::int64_t Now() const;

  const CRdapBootstrapOptions m_options;
  lirabo::CMutex m_mutex;
  bool m_bLoaded GUARDED_BY(m_mutex) = false;
  std::unordered_map<std::string, std::string> m_bases GUARDED_BY(m_mutex);  // by TLD
};
