// Surrogate pairs: how many units a character takes, its code point, unpaired surrogates.

#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16, CharactersAndTheirUnits) {
  struct {
    std::u16string text;
    std::size_t i;
    std::size_t nUnits;    // CharacterUnits
    char32_t chExpected;   // CodePointAt
    std::size_t nAtUnits;  // its *pUnits
  } const cases[] = {
      {u"A", 0, 1, U'A', 1},
      {u"域", 0, 1, U'域', 1},
      {u"\U0001F600", 0, 2, U'\U0001F600', 2},
      {u"x\U00010000", 1, 2, U'\U00010000', 2},
      {u"\U0010FFFF", 0, 2, U'\U0010FFFF', 2},
      {u"\U0001F600", 1, 0, 0xDE00, 1},                     // a low surrogate on its own
      {std::u16string{0xD800}, 0, 0, 0xD800, 1},            // a high one at the end
      {std::u16string{0xD800, u'a'}, 0, 0, 0xD800, 1},      // not followed by a low one
      {std::u16string{0xDBFF, 0xDFFF}, 0, 2, 0x10FFFF, 2},  // the edges of both ranges
      {std::u16string{0xD7FF, 0xDC00}, 0, 1, 0xD7FF, 1},    // below the high range
      {std::u16string{0xE000}, 0, 1, 0xE000, 1},            // above the low range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at " << c.i << ", first unit " << int(c.text[0]));
    EXPECT_EQ(lirabo::CharacterUnits(c.text, c.i), c.nUnits);
    std::size_t nUnits = 99;
    EXPECT_EQ(lirabo::CodePointAt(c.text, c.i, &nUnits), c.chExpected);
    EXPECT_EQ(nUnits, c.nAtUnits);
  }
  EXPECT_EQ(lirabo::CharacterUnits(u"A", 1), 0u);  // past the end
}

TEST(Utf16, UnpairedSurrogates) {
  struct {
    std::u16string text;
    bool bUnpaired;
  } const cases[] = {
      {u"", false},
      {u"QARN.COM", false},
      {u"中文\U0001F600.CN", false},
      {std::u16string{u'a', 0xD800}, true},
      {std::u16string{0xDC00, u'a'}, true},
      {std::u16string{0xD800, 0xD800, 0xDC00}, true},
      {std::u16string{0xD800, 0xDC00, 0xDC00}, true},
      {std::u16string{0xD800, 0xDC00, 0xD800, 0xDC00}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lirabo::HasUnpairedSurrogate(c.text), c.bUnpaired) << c.text.size() << " units";
  }
}

}  // namespace
