#pragma once
// ASCII letter case, the same in every locale: the case of host names, protocol words and
// character-set names, where a locale's rules have no place.

#include <cstddef>
#include <string>
#include <string_view>

namespace lirabo {

// 'a' to 'z' become 'A' to 'Z'; every other code unit is returned as it is. A locale's own
// rules are not used: under a Turkish locale "i" would become U+0130, another name than the
// one typed.
constexpr char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// 'A' to 'Z' become 'a' to 'z'; every other code unit is returned as it is.
constexpr char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with 'A' to 'Z' as 'a' to 'z'.
inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Whether `a` and `b` are the same text once ASCII letters are taken in one case.
template <class Char>
constexpr bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a,
                                      std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualIgnoringAsciiCase<char>(a, b);
}
constexpr bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualIgnoringAsciiCase<char16_t>(a, b);
}

// Whether `text` ends in `suffix`, ASCII letters taken in one case.
constexpr bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  return suffix.size() <= text.size() &&
         EqualIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}
constexpr bool EndsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view suffix) {
  return suffix.size() <= text.size() &&
         EqualIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace lirabo
