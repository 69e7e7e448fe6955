#pragma once
// How an RDAP reply (RFC 9083) about one domain name is read: a status code and a JSON body
// decide, never wording meant for people.

#include <string>

// What one RDAP request told of a name, or why it told nothing.
enum class RdapOutcome {
  kAvailable,      // the registry's own 404 (an RDAP error object) from under the base's URL
  kRegistered,     // 200 with a domain object whose ldhName is the name asked
  kThrottled,      // 429, or 403/422 whose body says a rate limit was hit: paced, asked again
  kServerError,    // 5xx: asked again
  kNotUnderstood,  // any other reply (HTML, another name, a 404 that is not RDAP's): asked again
  kFailed,         // no reply at all: not resolved, refused, closed, timed out
  kTlsFailure,     // the TLS handshake failed or the certificate or host name did not verify
  kBaseRefused,    // the base has not given its registry's own name: it is not asked
  kStopped,        // the check was told to stop before the reply came
  kHeld,           // not sent: its server holds requests (a Retry-After) until HeldUntil
};

// A reply as the transfer left it.
struct CRdapReply {
  long m_nStatus = 0;            // HTTP status of the last response; 0 when none came
  std::string m_strContentType;  // as sent, parameters included; empty when none was sent
  std::string m_strBody;
  // The URL that gave the last response lies under the base's URL: its scheme, host, port and
  // path (a redirect may have led elsewhere, on the same host too).
  bool m_bFromBase = true;
  bool m_bTransportFailed = false;  // no response: m_nStatus means nothing then
  bool m_bTlsFailed = false;        // of which a TLS failure
  bool m_bRefused = false;          // of which a refused connection
  bool m_bNotResolved = false;      // of which a host name that did not resolve
};

// True for outcomes that are a verdict about the name.
constexpr bool IsRdapVerdict(RdapOutcome nOutcome) {
  return nOutcome == RdapOutcome::kAvailable || nOutcome == RdapOutcome::kRegistered;
}

// Reads `reply` to a request for `name` (ASCII; A-labels for other names):
// Only a reply from under the base's URL (m_bFromBase) is a verdict; any other 200 or 404 is
// kNotUnderstood.
// - 404 with a body that is a JSON error object whose errorCode is 404 (a number, or a string
//   of those digits), or typed application/rdap+json with no body or an object that names no
//   code: kAvailable. A 404 of anything else (an error object of
//   another code, a web server's page, an empty body of no type) is kNotUnderstood.
// - 200 with a JSON object whose ldhName equals `name` with ASCII letter case ignored (and
//   whose objectClassName, if given, is "domain"): kRegistered. Any other 200: kNotUnderstood.
// - 429, or 403/422 whose body says a rate limit was hit: kThrottled. 5xx: kServerError.
// Every other status: kNotUnderstood.
RdapOutcome JudgeRdapReply(const std::string& name, const CRdapReply& reply);

// True for a 404 from under the base's URL with neither body nor Content-Type: some registries
// answer so for a name they do not have, and so may any web server for any path. It tells
// "not found" only from a base that gives the same to a name no registry has.
bool IsBareNotFound(const CRdapReply& reply);

// True when `body` says that a rate limit was hit (a JSON error object with errorCode 429, or
// one of a few phrases, ASCII letter case ignored).
bool SaysRateLimited(const std::string& body);

// The text of an outcome, for messages and test output.
const char* RdapOutcomeName(RdapOutcome nOutcome);
