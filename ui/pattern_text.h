#pragma once
// The pattern box's capitals: the letters a to z become A to Z, and nothing else changes.

#include <string>

// Upper-cases the ASCII letters of `text` only, whatever the locale (lirabo::AsciiUpper).
std::u16string UpperCaseLetters(std::u16string text);
