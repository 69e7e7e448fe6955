// The parts of an RDAP URL that the check compares, read by libcurl's URL parser.

#include "net/rdap_url.h"

#include <curl/curl.h>

#include <memory>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string RdapOriginOf(const std::string& url, bool* pHasExtras) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> pUrl(curl_url(), curl_url_cleanup);
  if (!pUrl || curl_url_set(pUrl.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart nPart, unsigned int nFlags) {
    char* pText = nullptr;
    std::string text;
    if (curl_url_get(pUrl.get(), nPart, &pText, nFlags) == CURLUE_OK && pText) text = pText;
    curl_free(pText);
    return text;
  };
  if (pHasExtras) {
    *pHasExtras = !part(CURLUPART_USER, 0).empty() || !part(CURLUPART_QUERY, 0).empty() ||
                  !part(CURLUPART_FRAGMENT, 0).empty();
  }
  const std::string host = part(CURLUPART_HOST, 0);
  if (host.empty()) return {};
  return Lower(part(CURLUPART_SCHEME, 0)) + "://" + Lower(host) + ":" +
         part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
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
