#pragma once
// UTF-16 surrogate pairs: a character beyond U+FFFF is a high surrogate (U+D800 to U+DBFF)
// followed by a low one (U+DC00 to U+DFFF); a surrogate outside such a pair is no character.

#include <cstddef>
#include <string_view>

namespace lirabo {

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// How many UTF-16 units the character that begins at text[i] takes: 2 for a pair, 1 for any
// other unit, 0 for an unpaired surrogate (and for i past the end).
constexpr std::size_t CharacterUnits(std::u16string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  const char16_t c = text[i];
  if (!IsSurrogate(c)) return 1;
  return IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 0;
}

// The code point that begins at text[i] (a pair as one; an unpaired surrogate as itself),
// and in `*pUnits` how many units it takes (1 or 2).
constexpr char32_t CodePointAt(std::u16string_view text, std::size_t i, std::size_t* pUnits) {
  if (CharacterUnits(text, i) == 2) {
    *pUnits = 2;
    return 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
  }
  *pUnits = 1;
  return text[i];
}

// True when `text` holds a surrogate that is no part of a pair.
constexpr bool HasUnpairedSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t nUnits = CharacterUnits(text, i);
    if (nUnits == 0) return true;
    i += nUnits;
  }
  return false;
}

}  // namespace lirabo
