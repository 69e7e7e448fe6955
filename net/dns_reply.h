#pragma once
// What a TLD server's reply to an NS query (RFC 1035, sent without recursion) tells of a name:
// only a referral, the zone handing the name on to its own name servers, says it is
// delegated. Every other reply leaves the name to the registry's WHOIS server.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a reply was read. Only kReferral is a verdict (registered).
enum class DnsReply {
  kReferral,       // not authoritative, no answer, NS records owned by exactly the name asked
  kNameError,      // NXDOMAIN (RCODE 3): not in the zone, which says nothing of the registry
  kServerFailure,  // SERVFAIL (RCODE 2)
  kRefused,        // REFUSED (RCODE 5)
  kOtherCode,      // any other nonzero RCODE, or an opcode that is not a query's
  kTruncated,      // TC set: to be asked again over TCP
  kAnswer,         // records in the answer section: a cache or the zone itself, not a referral
  kAuthoritative,  // AA set without an answer: the zone's own data (no delegation)
  kNoReferral,     // no NS record in the authority section (or an SOA there: a negative reply)
  kOtherOwner,     // an NS record in the authority section owned by another name
  kWrongId,        // the ID is not the query's
  kWrongQuestion,  // not exactly one question, or not NS/IN of the name asked
  kMalformed,      // not a DNS reply, or cut short, or a name that breaks RFC 1035's rules
};

// Reads the reply `pReply[0..nLength)` to the NS query for `name` (dotted, an optional
// trailing dot, ASCII letter case ignored as RFC 4343 says). `nId`: the query's ID, or none
// when the resolver library matched the ID already.
DnsReply ReadNsReply(const std::uint8_t* pReply, std::size_t nLength,
                     std::optional<std::uint16_t> nId, std::string_view name);

// The text of a reply kind, for logs and test output ("referral", "NXDOMAIN", ...).
const char* DnsReplyText(DnsReply nReply);

// The records of `nType` in the answer section of a reply (a resolver's, recursion asked):
// for NS (2) the name servers' names, dotted; for A (1) the addresses as dotted quads. Empty
// when the reply holds none or does not parse.
std::vector<std::string> ReadAnswerRecords(const std::uint8_t* pReply, std::size_t nLength,
                                           std::uint16_t nType);
