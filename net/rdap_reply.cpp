// How an RDAP reply about one domain name is read (RFC 9083 sections 5.3 and 6).

#include "net/rdap_reply.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "platform/ascii.h"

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

using lirabo::AsciiLower;
using lirabo::EqualIgnoringAsciiCase;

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

// What the reading rule needs of a body: whether it is one JSON object, and three of its
// top-level members (the last of each name, as a parser that keeps the last would read them).
// Read by the JSON library's event parser, so nothing else of the body is kept.
struct CTopLevel {
  bool bObject = false;
  bool bHasErrorCode = false;
  long nErrorCode = -1;  // errorCode as an integer or a string of digits; -1 for anything else
  bool bHasLdhName = false;
  bool bLdhNameIsString = false;
  std::string ldhName;
  bool bHasClass = false;
  bool bClassIsDomain = false;  // objectClassName is the string "domain"
};

class CTopLevelReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit CTopLevelReader(CTopLevel* pTop) : m_pTop(pTop) {}

  bool null() override { return Other(); }
  bool boolean(bool) override { return Other(); }
  bool number_integer(number_integer_t nValue) override { return Integer(nValue); }
  bool number_unsigned(number_unsigned_t nValue) override {
    return Integer(static_cast<long>(nValue));
  }
  bool number_float(number_float_t, const string_t&) override { return Other(); }
  bool string(string_t& value) override {
    if (m_nDepth == 0) return Other();
    if (m_nDepth == 1 && m_nKey == Key::kErrorCode) return DigitString(value);
    if (m_nDepth == 1 && m_nKey == Key::kLdhName) {
      m_pTop->bHasLdhName = true;
      m_pTop->bLdhNameIsString = true;
      m_pTop->ldhName = std::move(value);
    } else if (m_nDepth == 1 && m_nKey == Key::kClass) {
      m_pTop->bHasClass = true;
      m_pTop->bClassIsDomain = value == "domain";
    } else {
      return Other();
    }
    return true;
  }
  bool binary(binary_t&) override { return Other(); }
  bool start_object(std::size_t) override {
    if (m_nDepth == 0) m_bTopObject = true;
    if (m_nDepth == 1) Other();  // a member whose value is an object
    ++m_nDepth;
    return true;
  }
  bool key(string_t& key) override {
    if (m_nDepth == 1) {
      m_nKey = key == "errorCode"         ? Key::kErrorCode
               : key == "ldhName"         ? Key::kLdhName
               : key == "objectClassName" ? Key::kClass
                                          : Key::kOther;
    }
    return true;
  }
  bool end_object() override {
    --m_nDepth;
    return true;
  }
  bool start_array(std::size_t) override {
    if (m_nDepth <= 1) Other();
    ++m_nDepth;
    return true;
  }
  bool end_array() override {
    --m_nDepth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
  bool TopWasObject() const { return m_bTopObject; }

 private:
  enum class Key { kOther, kErrorCode, kLdhName, kClass };

  // A value of a top-level member that is not what the rule looks for there.
  bool Other() {
    if (m_nDepth != 1) return true;
    if (m_nKey == Key::kErrorCode) {
      m_pTop->bHasErrorCode = true;
      m_pTop->nErrorCode = -1;
    }
    if (m_nKey == Key::kLdhName) {
      m_pTop->bHasLdhName = true;
      m_pTop->bLdhNameIsString = false;
    }
    if (m_nKey == Key::kClass) {
      m_pTop->bHasClass = true;
      m_pTop->bClassIsDomain = false;
    }
    return true;
  }
  bool Integer(long nValue) {
    if (m_nDepth == 1 && m_nKey == Key::kErrorCode) {
      m_pTop->bHasErrorCode = true;
      m_pTop->nErrorCode = nValue;
      return true;
    }
    return Other();
  }
  // An errorCode written as a string: the same code when it is digits alone ("404"), as some
  // registries write it; any other string is a code of its own, never 404.
  bool DigitString(const std::string& value) {
    const bool bDigits = !value.empty() && value.size() <= 9 &&
                         value.find_first_not_of("0123456789") == std::string::npos;
    m_pTop->bHasErrorCode = true;
    m_pTop->nErrorCode = bDigits ? std::stol(value) : -1;
    return true;
  }

  CTopLevel* m_pTop;
  int m_nDepth = 0;
  bool m_bTopObject = false;
  Key m_nKey = Key::kOther;
};

// The body's top level; bObject false when it is not one JSON object.
CTopLevel TopLevelOf(const std::string& body) {
  CTopLevel top;
  CTopLevelReader reader(&top);
  const bool bParsed = nlohmann::json::sax_parse(body, &reader);
  const bool bObject = bParsed && reader.TopWasObject();
  if (!bObject) return CTopLevel{};
  top.bObject = true;
  return top;
}

bool IsRdapNotFound(const CRdapReply& reply) {
  if (!reply.m_bFromBase) return false;
  const bool bRdapType = MediaType(reply.m_strContentType) == "application/rdap+json";
  if (reply.m_strBody.empty()) return bRdapType;
  const CTopLevel top = TopLevelOf(reply.m_strBody);
  if (!top.bObject) return false;
  // An error object that names another code is not a "not found"; one that names none is,
  // when it is typed as RDAP and is no object of a name.
  if (top.bHasErrorCode) return top.nErrorCode == kHttpNotFound;
  return bRdapType && !top.bHasLdhName;
}

bool IsDomainObjectOf(const std::string& name, const std::string& body) {
  const CTopLevel top = TopLevelOf(body);
  if (!top.bObject) return false;
  if (top.bHasClass && !top.bClassIsDomain) return false;
  return top.bLdhNameIsString && EqualIgnoringAsciiCase(top.ldhName, name);
}

}  // namespace

bool IsBareNotFound(const CRdapReply& reply) {
  return !reply.m_bTransportFailed && reply.m_nStatus == kHttpNotFound && reply.m_bFromBase &&
         reply.m_strBody.empty() && reply.m_strContentType.empty();
}

bool SaysRateLimited(const std::string& body) {
  if (TopLevelOf(body).nErrorCode == kHttpTooManyRequests) return true;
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
    return reply.m_bFromBase && IsDomainObjectOf(name, reply.m_strBody)
               ? RdapOutcome::kRegistered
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
