// Names in any script to their ASCII form: published A-labels (RFC 3492 section 7.1, the
// IANA root zone's Chinese top-level domains), the UTS #46 mapping, and what IDNA refuses.

#include "platform/idna.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

using lirabo::IdnaResult;
using lirabo::ToAsciiDomain;
using lirabo::Utf16;

TEST(Idna, KnownALabels) {
  struct {
    const char* name;  // UTF-8
    const char* ascii;
  } const cases[] = {
      // RFC 3492 7.1 (B), (C), (L), (O): the Punycode of the label, mapped to lower case.
      {"他们为什么不说中文", "xn--ihqwcrb4cv8a8dqg056pqjye"},
      {"他們爲什麽不說中文", "xn--ihqwctvzc91f659drss3x8bo0yb"},
      {"3年B組金八先生", "xn--3b-ww4c5e180e575a65lsy2b"},
      {"ひとつ屋根の下2", "xn--2-u9tlzr9756bt3uc0v"},
      // Chinese top-level domains as delegated in the root zone.
      {"中国", "xn--fiqs8s"},
      {"中國", "xn--fiqz9s"},
      {"公司", "xn--55qx5d"},
      {"网络", "xn--io0a7i"},
      // Whole names: label by label, ASCII labels lower-cased by the mapping.
      {"中文0.CN", "xn--0-kq6a406e.cn"},
      {"公司.中国", "xn--55qx5d.xn--fiqs8s"},
      {"bücher.COM", "xn--bcher-kva.com"},
      // UTS #46: full-width letters and the ideographic full stop are mapped.
      {"ＱＡＲＮ.COM", "qarn.com"},
      {"中国。CN", "xn--fiqs8s.cn"},
  };
  for (const auto& c : cases) {
    std::string ascii = "unchanged";
    EXPECT_EQ(ToAsciiDomain(Utf16(c.name), &ascii), IdnaResult::kConverted) << c.name;
    EXPECT_EQ(ascii, c.ascii) << c.name;
  }
}

TEST(Idna, RefusedNames) {
  struct {
    std::u16string name;
    IdnaResult expected;
  } const cases[] = {
      {Utf16("A\xEF\xBF\xBD.COM"), IdnaResult::kRefused},                         // U+FFFD
      {std::u16string(u"A") + char16_t(0xD800) + u".COM", IdnaResult::kRefused},  // unpaired
#ifndef _WIN32
      // IDNA2008 as libidn2 has it. The IdnToAscii of wine follows IDNA2003, which allows
      // symbols and leaves ASCII characters and hyphens to the caller: the engine's host-name
      // rules refuse those names on every system.
      {Utf16("☕.COM"), IdnaResult::kRefused},    // a symbol IDNA2008 disallows
      {Utf16("中?.COM"), IdnaResult::kRefused},  // no host-name character
      {Utf16("中文-.CN"), IdnaResult::kHyphenAtEdge},
      {Utf16("-中文.CN"), IdnaResult::kHyphenAtEdge},
#endif
  };
  for (const auto& c : cases) {
    std::string ascii = "unchanged";
    EXPECT_EQ(ToAsciiDomain(c.name, &ascii), c.expected) << lirabo::Utf8(c.name);
    EXPECT_EQ(ascii, "unchanged") << lirabo::Utf8(c.name);
  }
  EXPECT_EQ(ToAsciiDomain(u"A.COM", nullptr), IdnaResult::kRefused);
}

}  // namespace
