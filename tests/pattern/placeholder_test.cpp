// The placeholder grammar, read the same in code-page bytes and in UTF-16.

#include "pattern/placeholder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Placeholder, KindAtAPosition) {
  struct {
    std::string text;
    std::size_t i;
    int nKind;
  } const cases[] = {
      {"[1]", 0, 1},      {"[3]", 0, 3},      {"[9]", 0, 9},     {"A[2].COM", 1, 2},
      {"A[2].COM", 0, 0}, {"A[2].COM", 2, 0}, {"[0]", 0, -1},    {"[a]", 0, -1},
      {"[12]", 0, -1},    {"[1", 0, -1},      {"[", 0, -1},      {"[]", 0, -1},
      {"[1)", 0, -1},     {"\x8e[1]", 1, 1},  {"[\xb1]", 0, -1}, {"[1]", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.i));
    EXPECT_EQ(PlaceholderAt(std::string_view(c.text), c.i), c.nKind);
    // The same text as UTF-16 units (each byte a unit) reads the same.
    const std::u16string units(c.text.begin(), c.text.end());
    EXPECT_EQ(PlaceholderAt(std::u16string_view(units), c.i), c.nKind);
  }
  // A UTF-16 unit whose low byte is a digit is no digit.
  EXPECT_EQ(PlaceholderAt(std::u16string_view(u"[\u0131]"), 0), -1);
}

TEST(Placeholder, NamesEndBeforeThePlaceholdersThatStandForNothing) {
  struct {
    const char16_t* pattern;
    const char16_t* names;
  } const cases[] = {
      {u"QARN.COM", u"QARN.COM"},
      {u"QARN.COM[7]", u"QARN.COM"},
      {u"QARN.COM[4][9]", u"QARN.COM"},
      {u"QARN.COM[1]", u"QARN.COM[1]"},
      {u"QARN.COM[3][7]", u"QARN.COM[3]"},
      {u"[5]", u""},
      {u"[7]X[8]", u"[7]X"},
      {u"A[7", u"A[7"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutTrailingNothing(std::u16string_view(c.pattern)), c.names);
  }
  EXPECT_TRUE(IsWheelKind(1) && IsWheelKind(3) && !IsWheelKind(0) && !IsWheelKind(4));
  EXPECT_TRUE(StandsForNothing(4) && StandsForNothing(9) && !StandsForNothing(3));
}

}  // namespace
