// Internationalised domain names on Windows: IdnToAscii (normaliz.dll).

#include <windows.h>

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

}  // namespace lirabo
