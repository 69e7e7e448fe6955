#pragma once
// The placeholder grammar of a pattern: '[', one of '1' to '9', ']'. Read the same way in
// code-page bytes (the enumerator) and in UTF-16 (the checks of a typed pattern).

#include <cstddef>
#include <string_view>

// The length of a placeholder, in characters: "[1]".
constexpr std::size_t kPlaceholderLength = 3;

// Placeholder kinds: 1 a digit, 2 a lower-case letter, 3 a digit or lower-case letter (the
// wheels that names are made of); 4 to 9 stand for nothing.
constexpr bool IsWheelKind(int nKind) { return nKind >= 1 && nKind <= 3; }
constexpr bool StandsForNothing(int nKind) { return nKind >= 4 && nKind <= 9; }

// The kind (1 to 9) of the placeholder that begins at text[i]; 0 when text[i] is no '['. -1
// when it is a '[' that no placeholder follows: a malformed pattern. A byte of 0x80 or above is
// never the digit, whether char is signed or not.
template <typename Char>
constexpr int PlaceholderAt(std::basic_string_view<Char> text, std::size_t i) {
  if (i >= text.size() || text[i] != Char('[')) return 0;
  if (i + 2 >= text.size() || text[i + 2] != Char(']')) return -1;
  const Char chDigit = text[i + 1];
  if (chDigit < Char('1') || chDigit > Char('9')) return -1;
  return static_cast<int>(chDigit - Char('0'));
}

// `names` without the placeholders that stand for nothing at its end: where the names of a
// pattern end ("QARN.COM[7][4]" ends as "QARN.COM").
template <typename Char>
constexpr std::basic_string_view<Char> WithoutTrailingNothing(std::basic_string_view<Char> names) {
  while (names.size() >= kPlaceholderLength &&
         StandsForNothing(PlaceholderAt(names, names.size() - kPlaceholderLength))) {
    names.remove_suffix(kPlaceholderLength);
  }
  return names;
}
