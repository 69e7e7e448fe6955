#pragma once
// The pattern box's capitals: the letters a to z become A to Z, and nothing else changes.

#include <string>

// Upper-cases the ASCII letters of `text` only. A locale's own rules are not used: under a
// Turkish locale "i" would become U+0130, sending another name than the one typed.
std::u16string UpperCaseLetters(std::u16string text);
