// How an RDAP reply about one domain name is read (RFC 9083 sections 5.3 and 6).

#include "net/rdap_reply.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpForbidden = 403;
constexpr long kHttpNotFound = 404;
constexpr long kHttpUnprocessable = 422;
constexpr long kHttpTooManyRequests = 429;

// Phrases of a 403 or 422 body that say a rate limit was hit, matched with ASCII letter case
// ignored anywhere in the body. Each is specific to rate limits: a body that forbids the
// request for another reason stays kNotUnderstood.
constexpr const char* kRateLimitPhrases[] = {
    "rate limit", "rate-limit", "ratelimit",      "too many requests",
    "quota",      "slow down",  "limit exceeded", "exceeded the allowed number",
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view phrase) {
  for (std::size_t i = 0; i + phrase.size() <= text.size(); ++i) {
    if (EqualIgnoringAsciiCase(text.substr(i, phrase.size()), phrase)) return true;
  }
  return false;
}

// The media type of a Content-Type value, without parameters or spaces, in lower case.
std::string MediaType(const std::string& contentType) {
  std::string type;
  for (char c : contentType) {
    if (c == ';') break;
    if (c != ' ' && c != '\t') type.push_back(AsciiLower(c));
  }
  return type;
}

// The body as a JSON object; a null value when it is not one.
nlohmann::json ObjectOf(const std::string& body) {
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return nlohmann::json();
  return value;
}

// The object's errorCode when it is a number; -1 when it gives none.
long ErrorCode(const nlohmann::json& object) {
  auto it = object.find("errorCode");
  if (it == object.end() || !it->is_number_integer()) return -1;
  return it->get<long>();
}

bool IsRdapNotFound(const CRdapReply& reply) {
  if (!reply.m_bFromBaseHost) return false;
  const bool bRdapType = MediaType(reply.m_strContentType) == "application/rdap+json";
  if (bRdapType && reply.m_strBody.empty()) return true;
  const nlohmann::json object = ObjectOf(reply.m_strBody);
  if (!object.is_object()) return false;
  const long nCode = ErrorCode(object);
  if (nCode == kHttpNotFound) return true;
  // An RDAP-typed object that names no code of its own; one that names another code is not
  // a "not found".
  return bRdapType && nCode == -1 && !object.contains("ldhName");
}

bool IsDomainObjectOf(const std::string& name, const std::string& body) {
  const nlohmann::json object = ObjectOf(body);
  if (!object.is_object()) return false;
  auto itClass = object.find("objectClassName");
  if (itClass != object.end() && (!itClass->is_string() || *itClass != "domain")) return false;
  auto itName = object.find("ldhName");
  if (itName == object.end() || !itName->is_string()) return false;
  return EqualIgnoringAsciiCase(itName->get<std::string>(), name);
}

}  // namespace

bool SaysRateLimited(const std::string& body) {
  const nlohmann::json object = ObjectOf(body);
  if (object.is_object() && ErrorCode(object) == kHttpTooManyRequests) return true;
  for (const char* pPhrase : kRateLimitPhrases) {
    if (ContainsIgnoringAsciiCase(body, pPhrase)) return true;
  }
  return false;
}

RdapOutcome JudgeRdapReply(const std::string& name, const CRdapReply& reply) {
  if (reply.m_bTransportFailed) {
    return reply.m_bTlsFailed ? RdapOutcome::kTlsFailure : RdapOutcome::kFailed;
  }
  const long nStatus = reply.m_nStatus;
  if (nStatus == kHttpNotFound) {
    return IsRdapNotFound(reply) ? RdapOutcome::kAvailable : RdapOutcome::kNotUnderstood;
  }
  if (nStatus == kHttpOk) {
    return IsDomainObjectOf(name, reply.m_strBody) ? RdapOutcome::kRegistered
                                                   : RdapOutcome::kNotUnderstood;
  }
  if (nStatus == kHttpTooManyRequests) return RdapOutcome::kThrottled;
  if ((nStatus == kHttpForbidden || nStatus == kHttpUnprocessable) &&
      SaysRateLimited(reply.m_strBody)) {
    return RdapOutcome::kThrottled;
  }
  if (nStatus >= 500 && nStatus <= 599) return RdapOutcome::kServerError;
  return RdapOutcome::kNotUnderstood;
}

const char* RdapOutcomeName(RdapOutcome nOutcome) {
  switch (nOutcome) {
    case RdapOutcome::kAvailable:
      return "available";
    case RdapOutcome::kRegistered:
      return "registered";
    case RdapOutcome::kThrottled:
      return "throttled";
    case RdapOutcome::kServerError:
      return "server error";
    case RdapOutcome::kNotUnderstood:
      return "not understood";
    case RdapOutcome::kFailed:
      return "failed";
    case RdapOutcome::kTlsFailure:
      return "TLS failure";
    case RdapOutcome::kBaseRefused:
      return "base refused";
    case RdapOutcome::kStopped:
      return "stopped";
    case RdapOutcome::kHeld:
      return "held";
  }
  return "?";
}
