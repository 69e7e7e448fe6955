// ASCII case: only 'A' to 'Z' and 'a' to 'z' change, whatever the locale; the code units next
// to them in ASCII ('@', '[', '`', '{') and every letter beyond ASCII stay as they are.

#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Ascii, OnlyTheAsciiLettersChangeCase) {
  const struct {
    char16_t c;
    char16_t upper;
    char16_t lower;
  } cases[] = {
      {u'a', u'A', u'a'},
      {u'z', u'Z', u'z'},
      {u'A', u'A', u'a'},
      {u'Z', u'Z', u'z'},
      {u'@', u'@', u'@'},
      {u'[', u'[', u'['},
      {u'`', u'`', u'`'},
      {u'{', u'{', u'{'},
      {u'0', u'0', u'0'},
      {u'-', u'-', u'-'},
      {u'\u0130', u'\u0130', u'\u0130'},  // İ
      {u'\u00e9', u'\u00e9', u'\u00e9'},  // é
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(lirabo::AsciiUpper(c.c), c.upper);
    EXPECT_EQ(lirabo::AsciiLower(c.c), c.lower);
    if (c.c < 0x80) {
      EXPECT_EQ(lirabo::AsciiUpper(static_cast<char>(c.c)), static_cast<char>(c.upper));
      EXPECT_EQ(lirabo::AsciiLower(static_cast<char>(c.c)), static_cast<char>(c.lower));
    }
  }
  EXPECT_EQ(lirabo::AsciiLower(std::string_view("WHOIS.Example-1.COM\xc3\x89")),
            "whois.example-1.com\xc3\x89");  // the bytes of É stay
}

TEST(Ascii, ComparesAndEndsIgnoringAsciiCaseAlone) {
  const struct {
    const char16_t* pText;
    const char16_t* pOther;
    bool bEqual;
    bool bEndsWith;  // pText ends in pOther
  } cases[] = {
      {u"QARN1.COM", u"qarn1.com", true, true},
      {u"QARN1.COM", u".com", false, true},
      {u"QARN1.COM", u".Com", false, true},
      {u"QARN1.COM", u".CN", false, false},
      {u"COM", u"QARN1.COM", false, false},  // the suffix longer than the text
      {u"", u"", true, true},
      {u"A.COM", u"", false, true},
      {u"A@COM", u"A`COM", false, false},            // '@' is not '`'
      {u"\u0130.COM", u"i.com", false, false},       // İ is not I
      {u"\u00c9.COM", u"\u00e9.com", false, false},  // É and é: not ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);  // the case's place in the table
    EXPECT_EQ(lirabo::EqualIgnoringAsciiCase(std::u16string_view(c.pText), c.pOther), c.bEqual);
    EXPECT_EQ(lirabo::EqualIgnoringAsciiCase(std::u16string_view(c.pOther), c.pText), c.bEqual);
    EXPECT_EQ(lirabo::EndsWithIgnoringAsciiCase(std::u16string_view(c.pText), c.pOther),
              c.bEndsWith);
  }
  EXPECT_TRUE(lirabo::EqualIgnoringAsciiCase(std::string_view("Retry-After"), "retry-after"));
  EXPECT_FALSE(lirabo::EqualIgnoringAsciiCase(std::string_view("Retry-After"), "retry-afte"));
  EXPECT_TRUE(lirabo::EndsWithIgnoringAsciiCase(std::string_view("whois.NIC.cn"), ".nic.CN"));
  EXPECT_FALSE(lirabo::EndsWithIgnoringAsciiCase(std::string_view("whois.nic.cn"), "xnic.cn"));
}

}  // namespace
