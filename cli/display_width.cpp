// Terminal cells of text, from the East Asian Width property (UAX #11) of its characters.

#include "cli/display_width.h"

#include <cstdint>

#include "platform/utf16.h"

namespace {

struct CRange {
  char32_t first;
  char32_t last;
};

// Wide (W) and fullwidth (F) characters: two cells. The blocks of UAX #11 whose characters are
// all wide, which is what a terminal draws as two cells.
constexpr CRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks and format characters: no cell of their own.
constexpr CRange kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

template <std::size_t N>
bool InRanges(char32_t c, const CRange (&ranges)[N]) {
  for (const CRange& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

std::size_t CellsOf(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;  // controls
  if (InRanges(c, kZero)) return 0;
  return InRanges(c, kWide) ? 2 : 1;
}

// The character at `*pIndex`, which moves past it (a pair of surrogates is one character).
char32_t TakeCharacter(const std::u16string& text, std::size_t* pIndex) {
  std::size_t nUnits = 1;
  const char32_t c = lirabo::CodePointAt(text, *pIndex, &nUnits);
  *pIndex += nUnits;
  return c;
}

}  // namespace

std::size_t DisplayWidth(const std::u16string& text) {
  std::size_t nCells = 0;
  for (std::size_t i = 0; i < text.size();) nCells += CellsOf(TakeCharacter(text, &i));
  return nCells;
}

std::u16string CutToWidth(const std::u16string& text, std::size_t nCells) {
  std::size_t nUsed = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t nNext = i;
    const std::size_t nCellsOf = CellsOf(TakeCharacter(text, &nNext));
    if (nUsed + nCellsOf > nCells) break;
    nUsed += nCellsOf;
    i = nNext;
  }
  return text.substr(0, i);
}
