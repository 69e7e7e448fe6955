#pragma once
// The conversion loop of ToCodePage, the same on every system: each form of codepage only
// converts one character at a time.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace lirabo {

// True when every byte of bytes[0..nBytes) is ASCII.
inline bool AllAscii(const char* bytes, std::size_t nBytes) {
  for (std::size_t i = 0; i < nBytes; ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

// `text` in a character set: ASCII byte for byte (every set used here writes it so), an
// unpaired surrogate as '?', and every other character through
// `convertOne(const char16_t* pUnits, std::size_t nUnits, std::string& out)`, which appends the
// character (one unit, or a surrogate pair) and returns true, or returns false when the set
// lacks it: '?' then.
template <typename ConvertOne>
std::string ConvertCharacters(std::u16string_view text, ConvertOne&& convertOne) {
  std::size_t nAscii = 0;
  while (nAscii < text.size() && text[nAscii] < 0x80) ++nAscii;
  std::string out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nAscii));
  if (nAscii == text.size()) return out;
  out.reserve(text.size() * 2);
  for (std::size_t i = nAscii; i < text.size();) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t nUnits = CharacterUnits(text, i);
    if (nUnits == 0 || !convertOne(text.data() + i, nUnits, out)) out.push_back('?');
    i += nUnits == 0 ? 1 : nUnits;
  }
  return out;
}

}  // namespace lirabo
