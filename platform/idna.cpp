// Internationalised domain names through GNU libidn2 (IDNA2008, UTS #46).

#include "platform/idna.h"

#include <idn2.h>

#include "platform/codepage.h"
#include "platform/utf16.h"

namespace lirabo {
namespace {

// Frees what libidn2 allocated, on every path.
class CIdn2String {
 public:
  CIdn2String() = default;
  ~CIdn2String() { idn2_free(m_psz); }
  CIdn2String(const CIdn2String&) = delete;
  CIdn2String& operator=(const CIdn2String&) = delete;
  char** Out() { return &m_psz; }
  const char* Get() const { return m_psz; }

 private:
  char* m_psz = nullptr;
};

}  // namespace

IdnaResult ToAsciiDomain(const std::u16string& name, std::string* pAscii) {
  if (pAscii == nullptr) return IdnaResult::kRefused;
  // An unpaired surrogate would become '?' in UTF-8 and so another name: refused instead.
  if (HasUnpairedSurrogate(name)) return IdnaResult::kRefused;
  // No IDN2_USE_STD3_ASCII_RULES: with it this libidn2 drops some ASCII characters (A_B
  // becomes ab) instead of refusing them, so another name would be asked. The caller checks
  // the ASCII result against the host-name rules itself.
  CIdn2String ascii;
  const int nResult =
      idn2_to_ascii_8z(Utf8(name).c_str(), ascii.Out(), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  switch (nResult) {
    case IDN2_OK:
      break;
    case IDN2_TOO_BIG_LABEL:
    case IDN2_PUNYCODE_BIG_OUTPUT:  // the A-label would not fit the 63 bytes of a label
      return IdnaResult::kLabelTooLong;
    case IDN2_TOO_BIG_DOMAIN:
      return IdnaResult::kNameTooLong;
    case IDN2_HYPHEN_STARTEND:
      return IdnaResult::kHyphenAtEdge;
    default:
      return IdnaResult::kRefused;
  }
  if (ascii.Get() == nullptr) return IdnaResult::kRefused;
  *pAscii = ascii.Get();
  return IdnaResult::kConverted;
}

int ToUnicodeDomain(const std::string& ascii, std::string* pUtf8) {
  if (pUtf8 == nullptr) return -1;
  CIdn2String unicode;
  if (idn2_to_unicode_8z8z(ascii.c_str(), unicode.Out(), 0) != IDN2_OK || !unicode.Get()) {
    return -1;
  }
  *pUtf8 = unicode.Get();
  return 0;
}

}  // namespace lirabo
