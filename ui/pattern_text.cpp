// The pattern box's capitals.

#include "ui/pattern_text.h"

#include "platform/ascii.h"

std::u16string UpperCaseLetters(std::u16string text) {
  for (char16_t& c : text) c = lirabo::AsciiUpper(c);
  return text;
}
