// The name put to a WHOIS server: host-name rules on ASCII names, A-labels for the others.

#include "engine/host_name.h"

#include "platform/idna.h"

namespace {

// Plain ASCII ranges, so the locale plays no part and a byte of 0x80 or more fails even where char
// is signed.
bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Judges the bytes from nBegin up to, not including, nEnd. The empty test must come first, since
// the hyphen test reads the label's first and last byte. When several rules are broken the earlier
// test decides: 64 bytes that begin with a hyphen give kLabelTooLong.
HostNameFault CheckLabel(const std::string& name, std::size_t nBegin, std::size_t nEnd) {
  if (nBegin == nEnd) return HostNameFault::kEmptyLabel;
  for (std::size_t i = nBegin; i < nEnd; ++i) {
    if (!IsLetterOrDigit(name[i]) && name[i] != '-') return HostNameFault::kBadCharacter;
  }
  if (nEnd - nBegin > kMaxLabelBytes) return HostNameFault::kLabelTooLong;
  if (name[nBegin] == '-' || name[nEnd - 1] == '-') return HostNameFault::kHyphenAtEdge;
  return HostNameFault::kNone;
}

// The rules that hold for the labels as typed, whatever the IDNA library makes of them: no
// empty label and no hyphen at either end of one.
HostNameFault CheckTypedLabels(const std::u16string& name) {
  std::size_t nBegin = 0;
  for (;;) {
    const std::size_t nDot = name.find(u'.', nBegin);
    const std::size_t nEnd = nDot == std::u16string::npos ? name.size() : nDot;
    if (nBegin == nEnd) return HostNameFault::kEmptyLabel;
    if (name[nBegin] == u'-' || name[nEnd - 1] == u'-') return HostNameFault::kHyphenAtEdge;
    if (nDot == std::u16string::npos) return HostNameFault::kNone;
    nBegin = nDot + 1;
  }
}

}  // namespace

// Walks the labels from dot to dot and stops at the first fault. For "a." the second pass begins
// at 2, the name's size, finds no dot and meets an empty label; an empty name fails the same way
// on the first pass.
HostNameFault CheckAsciiHostName(const std::string& name) {
  std::size_t nBegin = 0;
  for (;;) {
    const std::size_t nDot = name.find('.', nBegin);
    const std::size_t nEnd = nDot == std::string::npos ? name.size() : nDot;
    const HostNameFault nFault = CheckLabel(name, nBegin, nEnd);
    if (nFault != HostNameFault::kNone) return nFault;
    if (nDot == std::string::npos) break;
    nBegin = nDot + 1;
  }
  // The whole length is looked at last, so a fault in a label is reported before kNameTooLong.
  return name.size() > kMaxHostNameBytes ? HostNameFault::kNameTooLong : HostNameFault::kNone;
}

HostNameFault ToQueryName(const std::u16string& name, std::string* pAscii) {
  bool bAscii = true;
  // One character of 0x80 or above sends the whole name through the conversion, its ASCII labels
  // included.
  for (char16_t c : name) bAscii = bAscii && c < 0x80;
  std::string ascii;
  if (bAscii) {
    // Each UTF-16 unit is below 0x80 here, so narrowing it to a byte loses nothing.
    ascii.assign(name.begin(), name.end());
  } else if (const HostNameFault nTyped = CheckTypedLabels(name); nTyped != HostNameFault::kNone) {
    return nTyped;
  } else {
    switch (lirabo::ToAsciiDomain(name, &ascii)) {
      case lirabo::IdnaResult::kConverted:
        break;
      case lirabo::IdnaResult::kLabelTooLong:
        return HostNameFault::kLabelTooLong;
      case lirabo::IdnaResult::kNameTooLong:
        return HostNameFault::kNameTooLong;
      case lirabo::IdnaResult::kHyphenAtEdge:
        return HostNameFault::kHyphenAtEdge;
      case lirabo::IdnaResult::kRefused:
        return HostNameFault::kBadCharacter;
    }
  }
  // Both paths meet here: a converted name must pass the same label and length rules as one typed
  // in ASCII.
  const HostNameFault nFault = CheckAsciiHostName(ascii);
  if (nFault == HostNameFault::kNone && pAscii != nullptr) *pAscii = std::move(ascii);
  return nFault;
}
