#pragma once
// The words every part of the checks shares, at the bottom of net/: what a check tells of a
// name, the three kinds of server it asks (a WHOIS server, an RDAP base, a DNS server), one
// name for any of them (ServiceId), and what one attempt to a server brought.

#include <string>
#include <variant>

// What a check tells of a name. kNoVerdict: no answer about the name (the check gave up, or a
// reply said nothing about it); never shown or saved as registered. kInvalidName is never a
// check's: the engine gives it to a name that is no valid host name and so is asked of no
// server (shown once, counted as checked, never saved).
enum class Verdict { kAvailable, kRegistered, kNoVerdict, kInvalidName };

constexpr unsigned short kWhoisPort = 43;  // RFC 3912
constexpr unsigned short kDnsPort = 53;    // RFC 1035 4.2

// A WHOIS server (RFC 3912): its host (a name, or an IPv4 or IPv6 literal) and TCP port.
struct WhoisServer {
  std::string host;
  unsigned short port = 43;
};

// A registry's RDAP service: "{m_strUrl}domain/{name}" is asked about a name.
struct RdapBase {
  std::string m_strUrl;        // ends with '/'
  std::string m_strProbeName;  // a name its registry surely has; the base is believed once it
                               // has answered 200 with this name's domain object
  bool m_bExplicit = false;    // given by the user: plain http is allowed
  // Found in the RDAP bootstrap file (a row made at run time), not written in the table: its
  // names are asked while its probe is not believed, a 404 then being no verdict.
  bool m_bFound = false;
};

// A DNS server: what the pre-check sends to is an IPv4 or IPv6 literal (a name given by the
// user is resolved once, before the run).
struct DnsServer {
  std::string host;
  unsigned short port = kDnsPort;
};

// A top-level domain as a service of its own: what the server-state table names when no
// registry service is known for the TLD (its names are asked of none). "m_strName" is its
// text with its dot, in capitals: ".ORG".
struct TopLevelDomain {
  std::string m_strName;
};

// Which kind of server a ServiceId names.
enum class ServiceKind { kWhois, kRdap, kDns, kTopLevelDomain };

// One server of any kind, as the dispatcher's window, the pacing gates and the server-state
// table key them: a WHOIS server by host and port, an RDAP base by its URL (its probe name
// and whether the user gave it are no part of it), a DNS server by address and port, a
// top-level domain with no service known by its name. Two servers of different kinds are
// never the same service, whatever their texts.
class ServiceId {
 public:
  ServiceId() = default;  // a WHOIS server of no host
  // Implicit: where a server of a kind is, the service it is.
  ServiceId(const WhoisServer& server) : m_server(server) {}  // NOLINT(google-explicit-constructor)
  ServiceId(const RdapBase& base) : m_server(CRdapUrl{base.m_strUrl}) {}  // NOLINT
  ServiceId(const DnsServer& server) : m_server(server) {}                // NOLINT
  ServiceId(const TopLevelDomain& tld) : m_server(tld) {}                 // NOLINT

  ServiceKind Kind() const { return static_cast<ServiceKind>(m_server.index()); }
  // The server as its own kind; null when it is of another.
  const WhoisServer* Whois() const { return std::get_if<WhoisServer>(&m_server); }
  const DnsServer* Dns() const { return std::get_if<DnsServer>(&m_server); }
  // The base's URL; null when the service is no RDAP base.
  const std::string* RdapUrl() const;

  // The host of a WHOIS or DNS server, the URL of an RDAP base, the name of a top-level domain.
  const std::string& Host() const;
  // The port of a WHOIS or DNS server; false for an RDAP base, whose URL holds its port, and
  // for a top-level domain.
  bool HasPort() const { return Kind() == ServiceKind::kWhois || Kind() == ServiceKind::kDns; }
  unsigned short Port() const;  // 0 for an RDAP base and a top-level domain
  // "HOST:PORT" (an IPv6 literal in brackets) for a WHOIS or DNS server, the URL for a base,
  // the name for a top-level domain (".ORG").
  std::string Text() const;
  // A text that no other service has, ordered as Text() is: the key of tables of services.
  std::string Key() const;

  friend bool operator==(const ServiceId& a, const ServiceId& b) { return a.Key() == b.Key(); }

 private:
  struct CRdapUrl {
    std::string m_strUrl;
  };
  std::variant<WhoisServer, CRdapUrl, DnsServer, TopLevelDomain> m_server;
};

// What one attempt to a server brought, as the state table reads it.
enum class AttemptCause {
  kAnswered,       // a reply with a verdict about the name
  kThrottled,      // a reply holding a throttle or error phrase
  kQuotaUsedUp,    // a reply saying the server's daily quota for this client is used up
  kNotUnderstood,  // a reply with no verdict in it (another name, both ways, unknown form)
  kNoReply,        // closed without a byte, timed out, or the connection failed otherwise
  kUnreachable,    // no connection made: no route to the server, or connecting timed out
  kCutOff,         // bytes came, but the reply did not end (timed out or failed midway)
  kNotResolved,    // the host name did not resolve
  kRefused,        // the connection was refused
  kBaseRefused,    // an RDAP base answered its probe with something else than the probe name
  kTlsFailed,      // the TLS handshake, certificate or host name check failed
};
