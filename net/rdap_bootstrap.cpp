// IANA's RDAP bootstrap file for domains (RFC 9224): fetched, checked and kept in the cache.

#include "net/rdap_bootstrap.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "net/rdap_url.h"
#include "platform/ascii.h"
#include "platform/locked_file.h"

namespace {

constexpr char kCacheHeader[] = "lirabo-rdap-bootstrap 1";  // then " FETCHED\n" and the file
constexpr char kDefaultCacheName[] = "rdap-bootstrap-dns.json";
constexpr long kHttpOk = 200;
constexpr long kHttpNotModified = 304;

// FNV-1a of `text`, 64 bits, as 16 hexadecimal digits: the cache name of a source.
std::string HashText(const std::string& text) {
  std::uint64_t nHash = 14695981039346656037ull;
  for (unsigned char c : text) {
    nHash ^= c;
    nHash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nHash));
  return hex;
}

std::size_t OnBody(char* pData, std::size_t nSize, std::size_t nCount, void* pUser) {
  auto* pBody = static_cast<std::string*>(pUser);
  const std::size_t nBytes = nSize * nCount;
  if (pBody->size() + nBytes > CRdapBootstrap::kMaxBytes) return 0;  // ends the transfer
  pBody->append(pData, nBytes);
  return nBytes;
}

// The cached copy at `path`: its body and when it was fetched. False when there is none.
bool ReadCache(const std::string& path, std::string* pBody, std::int64_t* pFetched) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string header;
  if (!std::getline(in, header) || header.rfind(std::string(kCacheHeader) + " ", 0) != 0) {
    return false;
  }
  try {
    *pFetched = std::stoll(header.substr(sizeof kCacheHeader));
  } catch (const std::exception&) {
    return false;
  }
  std::string body(CRdapBootstrap::kMaxBytes + 1, '\0');
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  body.resize(static_cast<std::size_t>(in.gcount()));
  if (body.size() > CRdapBootstrap::kMaxBytes) return false;
  *pBody = std::move(body);
  return true;
}

// The first URL of `urls` that a bootstrap file may give, ending in '/'; empty when none.
std::string FirstPublicBase(const nlohmann::json& urls) {
  if (!urls.is_array()) return {};
  for (const nlohmann::json& url : urls) {
    if (!url.is_string()) continue;
    std::string text = url.get<std::string>();
    if (text.empty() || !IsPublicRdapBase(text)) continue;
    if (text.back() != '/') text.push_back('/');
    return text;
  }
  return {};
}

}  // namespace

bool ReadRdapBootstrap(const std::string& body,
                       std::unordered_map<std::string, std::string>* pBases) {
  const nlohmann::json file = nlohmann::json::parse(body, nullptr, false);
  if (!file.is_object() || !file.contains("services") || !file["services"].is_array()) {
    return false;
  }
  std::unordered_map<std::string, std::string> bases;
  for (const nlohmann::json& service : file["services"]) {
    if (!service.is_array() || service.size() < 2 || !service[0].is_array()) return false;
    const std::string base = FirstPublicBase(service[1]);
    if (base.empty()) continue;
    for (const nlohmann::json& tld : service[0]) {
      if (tld.is_string()) bases.emplace(lirabo::AsciiLower(tld.get<std::string>()), base);
    }
  }
  *pBases = std::move(bases);
  return true;
}

CRdapBootstrap::CRdapBootstrap(CRdapBootstrapOptions options) : m_options(std::move(options)) {}

std::string CRdapBootstrap::CachePath() const {
  if (m_options.m_strCacheFolder.empty()) return {};
  // The default source and every other each in a file of its own: an override never writes
  // into the default's copy.
  const std::string name = m_options.m_strUrl == kIanaRdapBootstrapUrl
                               ? std::string(kDefaultCacheName)
                               : "rdap-bootstrap-" + HashText(m_options.m_strUrl) + ".json";
  return (std::filesystem::path(m_options.m_strCacheFolder) / name).string();
}

std::int64_t CRdapBootstrap::Now() const {
  return m_options.m_fnNow ? m_options.m_fnNow() : static_cast<std::int64_t>(std::time(nullptr));
}

std::string CRdapBootstrap::BaseFor(const std::string& tld) {
  lirabo::CMutexLock lock(m_mutex);
  if (!m_bLoaded) Load();
  auto it = m_bases.find(lirabo::AsciiLower(tld));
  return it == m_bases.end() ? std::string() : it->second;
}

void CRdapBootstrap::Load() {
  m_bLoaded = true;
  std::string cached;
  std::int64_t nFetched = 0;
  std::unordered_map<std::string, std::string> bases;
  const bool bCached =
      ReadCache(CachePath(), &cached, &nFetched) && ReadRdapBootstrap(cached, &bases);
  const std::int64_t nNow = Now();
  if (bCached && nFetched <= nNow && nNow - nFetched < kFreshSeconds) {
    m_bases = std::move(bases);
    return;
  }
  std::string body;
  const long nStatus = Fetch(bCached ? nFetched : 0, &body);
  std::unordered_map<std::string, std::string> fresh;
  if (nStatus == kHttpNotModified && bCached) {
    Store(cached, nNow);  // the copy is current: a day more before it is asked again
  } else if (nStatus == kHttpOk && ReadRdapBootstrap(body, &fresh)) {
    Store(body, nNow);
    bases = std::move(fresh);
  }
  // With no answer, an old copy is better than none.
  m_bases = std::move(bases);
}

long CRdapBootstrap::Fetch(std::int64_t nSince, std::string* pBody) const {
  StartRdapCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> pEasy(curl_easy_init(), curl_easy_cleanup);
  if (!pEasy) return 0;
  CURL* p = pEasy.get();
  SetRdapTransportOptions(p, m_options.m_transport);
  curl_easy_setopt(p, CURLOPT_PROTOCOLS_STR, m_options.m_bExplicit ? "http,https" : "https");
  curl_easy_setopt(p, CURLOPT_URL, m_options.m_strUrl.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pHeaders(
      curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);
  curl_easy_setopt(p, CURLOPT_HTTPHEADER, pHeaders.get());
  curl_easy_setopt(p, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(p, CURLOPT_WRITEDATA, pBody);
  if (nSince > 0) {
    curl_easy_setopt(p, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
    curl_easy_setopt(p, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(nSince));
  }
  if (curl_easy_perform(p) != CURLE_OK) return 0;  // a longer file ends here too
  long nStatus = 0;
  curl_easy_getinfo(p, CURLINFO_RESPONSE_CODE, &nStatus);
  // A server that ignores the condition but sends an older Last-Modified: libcurl drops the
  // body and tells the condition unmet, as a 304 does.
  long nUnmet = 0;
  curl_easy_getinfo(p, CURLINFO_CONDITION_UNMET, &nUnmet);
  return nUnmet ? kHttpNotModified : nStatus;
}

int CRdapBootstrap::Store(const std::string& body, std::int64_t nFetched) const {
  namespace fs = std::filesystem;
  const std::string path = CachePath();
  if (path.empty()) return -1;
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  if (fs::create_directories(folder, ec)) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  const std::string temporary = path + "." + std::to_string(lirabo::CurrentProcessId()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    // Readable by the user alone before anything is in it.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
    out << kCacheHeader << ' ' << nFetched << '\n' << body;
    if (!out.flush()) return -1;
  }
  int nError = 0;
  if (lirabo::RenameOver(temporary, path, &nError) == 0) return 0;
  lirabo::RemoveFile(temporary, &nError);
  return -1;
}
