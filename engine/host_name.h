#pragma once
// The name put to a WHOIS server for a name of the pattern: the name itself when it is ASCII,
// its A-label form (RFC 5890) when it holds any other character, and none at all when it is
// no valid host name.

#include <string>

// Why a name is no valid host name (RFC 1123 section 2.1, RFC 5890 / 5891).
enum class HostNameFault {
  kNone,          // a valid host name
  kEmptyLabel,    // two dots in a row, or a dot at the start or the end
  kLabelTooLong,  // a label over 63 bytes in its ASCII form
  kHyphenAtEdge,  // a label that begins or ends with a hyphen
  kNameTooLong,   // over 253 bytes in its ASCII form
  kBadCharacter,  // a character other than letters, digits, hyphens and dots, or one that
                  // IDNA does not allow
};

// Host-name limits, bytes of the ASCII form (RFC 1035 section 2.3.4, without the root dot).
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::size_t kMaxHostNameBytes = 253;

// Checks `name` and gives in `*pAscii` what is asked for it: an ASCII name unchanged (case as
// typed), any other name converted label by label to A-labels (IDNA2008 with the UTS #46
// mapping, so in lower case). kNone when the name is valid; otherwise `*pAscii` is left alone.
HostNameFault ToQueryName(const std::u16string& name, std::string* pAscii);

// The host-name rules alone, on an ASCII name: labels of letters, digits and hyphens, 1 to 63
// bytes, no hyphen at either end, 253 bytes at most.
HostNameFault CheckAsciiHostName(const std::string& name);
