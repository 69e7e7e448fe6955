#pragma once
// Where a top-level domain's WHOIS server is: IANA's WHOIS server (RFC 3912) answers a query
// for a TLD with its record, whose "refer:" (or "whois:") line names the registry's server.
// The answers are kept a week in the user's cache folder, one file per referral server.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "net/net_types.h"
#include "platform/mutex.h"

// IANA's WHOIS server, asked when no other is given (--iana-whois).
inline constexpr char kIanaWhoisHost[] = "whois.iana.org";
// The longest referral reply read, bytes: a TLD's record is a few KiB.
constexpr std::size_t kMaxReferralBytes = 64 * 1024;
// How long a referral is kept, seconds: a registry moves its server seldom.
constexpr std::int64_t kReferralLifeSeconds = 7 * 24 * 60 * 60;

// What the referral says of a TLD.
enum class ReferralResult {
  kServer,    // the TLD's WHOIS server is named
  kNone,      // the TLD has no WHOIS server (its record names none, or names no host name)
  kNoAnswer,  // the referral server gave no answer: nothing is known, nothing is kept
};

// The WHOIS server that a referral reply names: the value of its first "refer:" line, else of
// its first "whois:" line (key in any case, at the start of a line, blanks around the value).
// Only a host name is taken: at least one dot, labels of letters, digits and hyphens, not an
// IP literal, not localhost; put in small letters. kServer with the host in `*pHost`, or kNone.
ReferralResult ParseReferralReply(std::string_view reply, std::string* pHost);

// The referrals of one referral server, asked when a TLD is first needed and kept in a cache
// file. Any thread: one lookup at a time asks the server, the others wait for it.
class CIanaReferral {
 public:
  // `server` is the referral server; `cachePath` its cache file (empty: nothing kept).
  CIanaReferral(WhoisServer server, std::string cachePath)
      : m_server(std::move(server)), m_strCachePath(std::move(cachePath)) {}
  CIanaReferral(const CIanaReferral&) = delete;
  CIanaReferral& operator=(const CIanaReferral&) = delete;

  // The WHOIS server of `tld` (one label, ASCII, any case, no dot): the cache's when it holds
  // a fresh answer, else the referral server's, which is then kept. `nNow`: seconds since 1970.
  ReferralResult Lookup(const std::string& tld, std::int64_t nNow, std::string* pHost)
      EXCLUDES(m_mutex);
  // The cache's answer alone, never asking: false when it holds none fresh.
  bool Cached(const std::string& tld, std::int64_t nNow, ReferralResult* pResult,
              std::string* pHost) EXCLUDES(m_mutex);
  // Requests sent to the referral server so far.
  int Requests() const EXCLUDES(m_mutex);

  const WhoisServer& Server() const { return m_server; }

 private:
  struct CAnswer {
    std::string m_strHost;  // empty: the TLD has no WHOIS server
    std::int64_t m_nAt = 0;
  };
  void LoadOnce() REQUIRES(m_mutex);
  void Save() REQUIRES(m_mutex);
  ReferralResult Ask(const std::string& tld, std::string* pHost) REQUIRES(m_mutex);

  const WhoisServer m_server;
  const std::string m_strCachePath;
  mutable lirabo::CMutex m_mutex;  // held over a lookup, so a TLD is asked once
  bool m_bLoaded GUARDED_BY(m_mutex) = false;
  std::map<std::string, CAnswer> m_answers GUARDED_BY(m_mutex);  // by TLD in small letters
  int m_nRequests GUARDED_BY(m_mutex) = 0;
};

// The cache file of referrals from `server` in the folder of the user's cache: "referrals"
// for IANA's on port 43, "referrals-HOST-PORT" for any other, so a run pointed elsewhere never
// writes into the default's. Empty when there is no cache folder.
std::string ReferralCachePath(const WhoisServer& server, const std::string& cacheFolder);
