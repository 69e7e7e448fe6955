// The referral of IANA's WHOIS server: the reply read, its server named, the answers kept.

#include "net/iana_referral.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "net/socket_client.h"
#include "platform/locked_file.h"

namespace {

// The cache file's first line.
constexpr char kCacheHeader[] = "lirabo-referrals 1";
// The largest cache file read, bytes: a line per TLD of the root zone.
constexpr std::size_t kMostCacheBytes = 256 * 1024;

// Changes only the bytes A to Z, whatever the locale, so UTF-8 bytes above 127 pass through as
// they are.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The result is a view into the caller's text and lives no longer than it. A CR is cut only at the
// end, where splitting a CR LF reply at LF leaves it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A host name a referral may name: labels of letters, digits and hyphens (1..63 bytes, no
// hyphen at an end), at least two, the last beginning with a letter as every top-level domain
// does (so no IPv4 address in any form the resolver reads: 127.1, 127.0.0.0x1), not localhost.
bool IsReferredHost(const std::string& host) {
  // Expects small letters already: a capital fails the character test below, so callers lower the
  // host first.
  if (host.empty() || host.size() > 253 || host.find('.') == std::string::npos) return false;
  std::size_t nBegin = 0;
  bool bLastStartsWithLetter = false;
  for (;;) {
    // For the last label `find` gives npos, which `min` turns into the host's size. "a.bc" yields
    // [0,1) then [2,4); "a." yields an empty second label and is refused.
    const std::size_t nEnd = std::min(host.find('.', nBegin), host.size());
    const std::string_view label(host.data() + nBegin, nEnd - nBegin);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && c != '-') return false;
    }
    // Overwritten for each label, so after the loop it speaks of the last one.
    bLastStartsWithLetter = label.front() >= 'a' && label.front() <= 'z';
    if (nEnd == host.size()) break;
    nBegin = nEnd + 1;
  }
  const bool bLocal = host == "localhost" || host.ends_with(".localhost");
  return bLastStartsWithLetter && !bLocal;
}

// A referral question's receiver: the reply's bytes, at most kMaxReferralBytes.
class CReferralReply : public CSocketCallBack {
 public:
  int OnReceive(const char* chunk) override { return OnReceiveBytes(chunk, std::strlen(chunk)); }
  int OnReceiveBytes(const char* pData, std::size_t nLength) override {
    // Cannot wrap below zero, since no append takes the text past the limit. With 65,000 bytes
    // held and 1,000 arriving, the room is 536: those are kept and 1 is returned.
    const std::size_t nRoom = kMaxReferralBytes - m_strText.size();
    m_strText.append(pData, std::min(nLength, nRoom));
    return m_strText.size() >= kMaxReferralBytes ? 1 : 0;  // the rest is not read
  }
  const std::string& Text() const { return m_strText; }

 private:
  std::string m_strText;
};

}  // namespace

ReferralResult ParseReferralReply(std::string_view reply, std::string* pHost) {
  std::string whois;
  std::string refer;
  std::size_t nBegin = 0;
  // Ends at the first "refer:" with a value, wherever it stands, while a "whois:" value is only
  // remembered, since a later "refer:" outranks it. A key with an empty value counts as missing.
  while (nBegin < reply.size() && refer.empty()) {
    const std::size_t nEnd = std::min(reply.find('\n', nBegin), reply.size());
    const std::string_view line = Trimmed(reply.substr(nBegin, nEnd - nBegin));
    nBegin = nEnd + 1;
    const std::size_t nColon = line.find(':');
    if (nColon == std::string_view::npos) continue;
    const std::string key = Lower(Trimmed(line.substr(0, nColon)));
    const std::string value = Lower(Trimmed(line.substr(nColon + 1)));
    if (key == "refer") refer = value;
    if (key == "whois" && whois.empty()) whois = value;
  }
  // There is no falling back from a "refer:" value that is not a host name to the "whois:" one:
  // the result is then kNone, and `*pHost` is left untouched.
  const std::string host = refer.empty() ? whois : refer;
  if (!IsReferredHost(host)) return ReferralResult::kNone;
  *pHost = host;
  return ReferralResult::kServer;
}

std::string ReferralCachePath(const WhoisServer& server, const std::string& cacheFolder) {
  if (cacheFolder.empty()) return std::string();
  std::string name = "referrals";
  if (server.host != kIanaWhoisHost || server.port != 43) {
    name += "-" + server.host + "-" + std::to_string(server.port);
    // Also turns path separators into '_', so the name stays a single file in the folder. Host
    // "::1" on port 43 gives "referrals-__1-43".
    for (char& c : name) {
      const bool bKept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!bKept) c = '_';  // an IPv6 literal's colons
    }
  }
  return (std::filesystem::path(cacheFolder) / name).string();
}

void CIanaReferral::LoadOnce() {
  if (m_bLoaded || m_strCachePath.empty()) return;
  // Set before reading, so a missing or refused file is not tried again, and a later load cannot
  // overwrite newer answers in memory.
  m_bLoaded = true;
  std::ifstream in(m_strCachePath, std::ios::binary);
  // One byte over the limit, so that a file too large shows itself by filling the buffer and is
  // ignored whole, not read in part.
  std::string text(kMostCacheBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::istringstream lines(text);
  std::string line;
  if (text.size() > kMostCacheBytes || !std::getline(lines, line) || line != kCacheHeader) return;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string tld, host;
    std::int64_t nAt = 0;
    // Keys must be in the form lookups use, small letters without a dot; a line that breaks this
    // is skipped alone and the rest still count.
    if (!(words >> tld >> host >> nAt) || tld != Lower(tld) || tld.find('.') != std::string::npos) {
      continue;
    }
    // Save writes "-" for a TLD without a server, because an empty field would make the time read
    // as the host.
    if (host == "-") host.clear();
    if (!host.empty() && !IsReferredHost(host)) continue;  // nothing in the file is believed
    m_answers[tld] = CAnswer{host, nAt};
  }
}

void CIanaReferral::Save() {
  if (m_strCachePath.empty()) return;
  namespace fs = std::filesystem;
  std::ostringstream text;
  text << kCacheHeader << "\n";
  // Writes the whole map, expired answers included; their age is judged when they are looked up.
  for (const auto& [tld, answer] : m_answers) {
    text << tld << " " << (answer.m_strHost.empty() ? "-" : answer.m_strHost) << " " << answer.m_nAt
         << "\n";
  }
  // Errors collected here are not acted on: without a usable folder the stream below fails to open
  // and Save gives up, with the answers still in memory.
  std::error_code ec;
  const fs::path folder = fs::path(m_strCachePath).parent_path();
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, ec);  // 0700: the user's alone
  // The process ID keeps two running processes from writing the same temporary file; threads
  // sharing this object are kept apart by `m_mutex`.
  const std::string temporary =
      m_strCachePath + "." + std::to_string(lirabo::CurrentProcessId()) + ".tmp";
  {
    // The stream's block ends before the rename, so the file is closed by then.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush()) return;
  }
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);  // 0600
  int nError = 0;
  if (lirabo::RenameOver(temporary, m_strCachePath, &nError) != 0) {
    lirabo::RemoveFile(temporary, &nError);
  }
}

ReferralResult CIanaReferral::Ask(const std::string& tld, std::string* pHost) {
  CReferralReply reply;
  CSocketClient client;
  client.SetCallBack(&reply);
  // Counted before the query, so failed requests are included.
  ++m_nRequests;
  // RFC 3912: the question, CR LF; the server closes after its reply.
  const std::string request = tld + "\r\n";
  if (client.Query(m_server.host.c_str(), request.c_str(), m_server.port) != 0 ||
      reply.Text().empty()) {
    // An empty reply counts as no answer and is not kept, whereas a reply that names no server is
    // kNone and is kept.
    return ReferralResult::kNoAnswer;
  }
  return ParseReferralReply(reply.Text(), pHost);
}

bool CIanaReferral::Cached(const std::string& tld, std::int64_t nNow, ReferralResult* pResult,
                           std::string* pHost) {
  lirabo::CMutexLock lock(m_mutex);
  LoadOnce();
  const auto found = m_answers.find(Lower(tld));
  if (found == m_answers.end()) return false;
  const std::int64_t nAt = found->second.m_nAt;
  // A time in the future, as after the clock was set back, is not fresh. An answer of 1,000,000
  // serves until 1,604,799 and is stale at 1,604,800.
  if (nAt > nNow || nNow - nAt >= kReferralLifeSeconds) return false;
  *pHost = found->second.m_strHost;
  *pResult = pHost->empty() ? ReferralResult::kNone : ReferralResult::kServer;
  return true;
}

ReferralResult CIanaReferral::Lookup(const std::string& tld, std::int64_t nNow,
                                     std::string* pHost) {
  ReferralResult nResult = ReferralResult::kNone;
  if (Cached(tld, nNow, &nResult, pHost)) return nResult;
  // Cached has released the lock and already loaded the file, so the map is searched directly.
  // From here the lock is held through Ask and Save: a second caller for the same TLD waits, then
  // finds the answer.
  lirabo::CMutexLock lock(m_mutex);
  // Another lookup may have asked meanwhile.
  const auto found = m_answers.find(Lower(tld));
  if (found != m_answers.end() && found->second.m_nAt <= nNow &&
      nNow - found->second.m_nAt < kReferralLifeSeconds) {
    *pHost = found->second.m_strHost;
    return pHost->empty() ? ReferralResult::kNone : ReferralResult::kServer;
  }
  // A local host, so that `*pHost` stays as it was when the server gives no answer.
  std::string host;
  nResult = Ask(Lower(tld), &host);
  if (nResult == ReferralResult::kNoAnswer) return nResult;
  // Replaces a stale answer; for kNone the host is empty, which is how "no WHOIS server" is
  // remembered.
  m_answers[Lower(tld)] = CAnswer{host, nNow};
  Save();
  *pHost = host;
  return nResult;
}

int CIanaReferral::Requests() const {
  // Waits while a lookup is asking the server, as that holds the same lock.
  lirabo::CMutexLock lock(m_mutex);
  return m_nRequests;
}
