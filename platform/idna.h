#pragma once
// Internationalised domain names: a name typed in any script turned into the ASCII form that
// registries and their WHOIS servers know (RFC 5890, A-labels).

#include <string>

namespace lirabo {

enum class IdnaResult {
  kConverted,  // *pAscii holds the name's ASCII form
  kRefused,    // the name holds a character or a sequence that IDNA does not allow
  // Refusals that IDNA shares with the host-name rules, told apart where the library does:
  kLabelTooLong,  // a label over 63 bytes in its ASCII form
  kNameTooLong,   // the ASCII form over the DNS limit
  kHyphenAtEdge,  // a label that begins or ends with a hyphen
};

// Converts `name` label by label to its ASCII form: IDNA2008 (RFC 5891) with the UTS #46
// non-transitional mapping (so letters are lower-cased, full-width forms and the ideographic
// full stop mapped), the input normalised to NFC first. Labels that are ASCII already stay
// as they are apart from the mapping. The result is not checked against the host-name rules
// (label and name lengths, letters, digits and hyphens): the caller does that.
IdnaResult ToAsciiDomain(const std::u16string& name, std::string* pAscii);

// The other way: the name's A-labels (xn--...) decoded to their Unicode form, as UTF-8, the
// other labels as they are; a registry that shows Chinese names in its records writes this
// form. 0, or -1 when `ascii` holds an A-label that decodes to nothing valid.
int ToUnicodeDomain(const std::string& ascii, std::string* pUtf8);

}  // namespace lirabo
