// The cells that text takes on a terminal, and a cut to a number of cells.

#include "cli/display_width.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

TEST(DisplayWidth, CellsAndCuts) {
  struct {
    const char* text;  // UTF-8
    std::size_t nCells;
    std::size_t nCutTo;
    const char* cut;  // the start that fits nCutTo cells
  } cases[] = {
      {"", 0, 5, ""},
      {"QARN0.COM", 9, 5, "QARN0"},
      {"已查询 42", 9, 5, "已查"},  // a wide character is never split
      {"已查询 42", 9, 4, "已查"},
      {"中文0.CN", 8, 3, "中"},
      {"ｑａｒｎ", 8, 3, "ｑ"},           // fullwidth forms
      {"e\xCC\x81x", 2, 1, "e\xCC\x81"},  // a combining mark stays with its base
      {"\xF0\xA0\x80\x80"
       "a",
       3, 2, "\xF0\xA0\x80\x80"},  // beyond the BMP: one pair, wide
      {"\xF0\xA0\x80\x80"
       "a",
       3, 1, ""},
      {"a\tb", 2, 2, "a\tb"},  // controls take no cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::u16string text = lirabo::Utf16(c.text);
    EXPECT_EQ(DisplayWidth(text), c.nCells);
    EXPECT_EQ(lirabo::Utf8(CutToWidth(text, c.nCutTo)), c.cut);
  }
}

}  // namespace
