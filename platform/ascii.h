#pragma once
// ASCII letter case, the same in every locale.

namespace lirabo {

// 'a' to 'z' become 'A' to 'Z'; every other code unit is returned as it is. A locale's own
// rules are not used: under a Turkish locale "i" would become U+0130, another name than the
// one typed.
constexpr char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace lirabo
