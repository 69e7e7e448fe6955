// The pattern box's capitals.

#include "ui/pattern_text.h"

std::u16string UpperCaseLetters(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}
