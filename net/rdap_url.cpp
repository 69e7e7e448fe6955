// The parts of an RDAP URL that the check compares, read by libcurl's URL parser.

#include "net/rdap_url.h"

#include <curl/curl.h>

#include <memory>

#include "platform/ascii.h"

namespace {

// A URL as libcurl parses it; every part empty when it does not parse.
class CUrlParts {
 public:
  explicit CUrlParts(const std::string& url) : m_pUrl(curl_url(), curl_url_cleanup) {
    if (m_pUrl && curl_url_set(m_pUrl.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
      m_pUrl.reset();
    }
  }
  std::string Part(CURLUPart nPart, unsigned int nFlags = 0) const {
    if (!m_pUrl) return {};
    char* pText = nullptr;
    std::string text;
    if (curl_url_get(m_pUrl.get(), nPart, &pText, nFlags) == CURLUE_OK && pText) text = pText;
    curl_free(pText);
    return text;
  }
  // "scheme://host:port", the port always given, the rest in lower case; empty without a host.
  std::string Origin() const {
    const std::string host = Part(CURLUPART_HOST);
    if (host.empty()) return {};
    return lirabo::AsciiLower(Part(CURLUPART_SCHEME)) + "://" + lirabo::AsciiLower(host) + ":" +
           Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  }

 private:
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> m_pUrl;
};

}  // namespace

std::string RdapOriginOf(const std::string& url, bool* pHasExtras) {
  const CUrlParts parts(url);
  if (pHasExtras) {
    *pHasExtras = !parts.Part(CURLUPART_USER).empty() || !parts.Part(CURLUPART_QUERY).empty() ||
                  !parts.Part(CURLUPART_FRAGMENT).empty();
  }
  return parts.Origin();
}

bool IsUnderRdapBase(const std::string& url, const std::string& baseUrl) {
  const CUrlParts parts(url);
  const CUrlParts base(baseUrl);
  const std::string origin = parts.Origin();
  if (origin.empty() || origin != base.Origin()) return false;
  std::string basePath = base.Part(CURLUPART_PATH);
  if (basePath.empty() || basePath.back() != '/') basePath.push_back('/');
  return parts.Part(CURLUPART_PATH).rfind(basePath, 0) == 0;
}

bool IsPublicRdapBase(const std::string& url) {
  bool bExtras = false;
  const std::string origin = RdapOriginOf(url, &bExtras);
  if (origin.rfind("https://", 0) != 0 || bExtras) return false;
  std::string host = lirabo::AsciiLower(CUrlParts(url).Part(CURLUPART_HOST));
  if (!host.empty() && host.back() == '.') host.pop_back();
  // An IPv6 literal comes in brackets; an IPv4 one (in any of its forms, which the parser
  // writes as a dotted quad) is digits and dots alone.
  if (host.find_first_of("[]:") != std::string::npos) return false;
  if (host.find_first_not_of("0123456789.") == std::string::npos) return false;
  const std::string kLocal = "localhost";
  if (host == kLocal ||
      (host.size() > kLocal.size() &&
       host.compare(host.size() - kLocal.size() - 1, std::string::npos, "." + kLocal) == 0)) {
    return false;
  }
  return host.find('.') != std::string::npos;
}

std::string RdapBaseOrigin(const std::string& url, bool bExplicit) {
  bool bExtras = false;
  std::string origin = RdapOriginOf(url, &bExtras);
  if (origin.empty() || bExtras || url.back() != '/') return {};
  const bool bHttps = origin.rfind("https://", 0) == 0;
  const bool bHttp = origin.rfind("http://", 0) == 0;
  if (!bHttps && !(bHttp && bExplicit)) return {};
  return origin;
}
