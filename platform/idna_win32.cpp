// Internationalised domain names on Windows: IdnToAscii (normaliz.dll).

#include <windows.h>

#include "platform/codepage.h"
#include "platform/idna.h"
#include "platform/utf16.h"

namespace lirabo {
namespace {

// The longest ASCII form IdnToAscii may give, in UTF-16 units, with room to spare.
constexpr int kAsciiUnits = 512;

}  // namespace

IdnaResult ToAsciiDomain(const std::u16string& name, std::string* pAscii) {
  if (pAscii == nullptr || name.empty() || HasUnpairedSurrogate(name)) return IdnaResult::kRefused;
  wchar_t ascii[kAsciiUnits];
  const int nUnits = IdnToAscii(0, reinterpret_cast<const wchar_t*>(name.data()),
                                static_cast<int>(name.size()), ascii, kAsciiUnits);
  if (nUnits <= 0) {
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? IdnaResult::kNameTooLong
                                                       : IdnaResult::kRefused;
  }
  // Labels that were ASCII already keep their case here; the mapping of the other form makes
  // every letter small, so the same name is asked on every system.
  std::string result;
  for (int i = 0; i < nUnits; ++i) {
    const wchar_t c = ascii[i];
    if (c == 0) break;
    if (c >= 0x80) return IdnaResult::kRefused;
    result.push_back(c >= L'A' && c <= L'Z' ? static_cast<char>(c - L'A' + L'a')
                                            : static_cast<char>(c));
  }
  *pAscii = std::move(result);
  return IdnaResult::kConverted;
}

int ToUnicodeDomain(const std::string& ascii, std::string* pUtf8) {
  if (pUtf8 == nullptr || ascii.empty() || ascii.size() >= kAsciiUnits) return -1;
  for (char c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) return -1;
  }
  const std::u16string wide(ascii.begin(), ascii.end());  // ASCII: one unit per byte
  wchar_t unicode[kAsciiUnits];
  const int nUnits = IdnToUnicode(0, reinterpret_cast<const wchar_t*>(wide.data()),
                                  static_cast<int>(wide.size()), unicode, kAsciiUnits);
  if (nUnits <= 0) return -1;
  *pUtf8 = Utf8(
      std::u16string(reinterpret_cast<const char16_t*>(unicode), static_cast<std::size_t>(nUnits)));
  return 0;
}

}  // namespace lirabo
