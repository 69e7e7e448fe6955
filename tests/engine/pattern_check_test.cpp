// A pattern as typed: the name asked for each name (ASCII as typed, A-labels otherwise, none
// for an invalid host name), the placeholders found as characters in every code page, the
// patterns that can give no valid name, undecodable input, and the reasons of each refusal.

#include "engine/pattern_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "pattern/domain_pattern.h"
#include "platform/codepage.h"

using lirabo::Utf16;
using lirabo::Utf8;

namespace {

// Every name of a built pattern, in the order of Next, as raw bytes.
std::vector<std::string> NamesOf(CDomainPattern& domains) {
  // Next ends the list with a null pointer, while an empty name is a non-null pointer to an empty
  // string. The two stay distinct here: "[7]" gives a vector holding one empty name, and an empty
  // pattern gives an empty vector. Each name is copied into a std::string before the following
  // call, so the result does not depend on how long a returned pointer stays good.
  std::vector<std::string> names;
  while (const char* pName = domains.Next()) names.emplace_back(pName);
  return names;
}

// `n` different Chinese characters, far apart in the code chart, so that their A-label is long.
std::u16string DistinctHanLabel(int n) {
  std::u16string label;
  // The step of 997 keeps the characters within the CJK Unified Ideographs block, which ends at
  // 0x9FFF: for n = 20 the last one is 0x4E00 + 997 * 19 = 0x97FF. More than 22 characters would
  // run past the block and test something else.
  for (int i = 0; i < n; ++i) label.push_back(static_cast<char16_t>(0x4E00 + 997 * i));
  return label;
}

TEST(HostName, NameAskedForEachName) {
  // 63 characters is the longest label DNS allows, so one more letter gives kLabelTooLong. The
  // whole name has its own limit of 253: three such labels, 57 letters, three dots and ".COM" make
  // 189 + 57 + 3 + 4 = 253 and pass, while four full labels make 252 + 3 + 4 = 259 and are refused
  // although no single label is too long.
  const std::string k63(63, 'A');
  struct {
    std::u16string name;
    HostNameFault expected;
    // Once one label needs an A-label, the ASCII labels come back in small letters too: the .CN of
    // 中文0.CN becomes .cn, whereas qarn0a.CN keeps its capitals.
    std::string ascii;  // when valid
  } const cases[] = {
      // ASCII names are asked as typed, case and all.
      {u"QARN0.COM", HostNameFault::kNone, "QARN0.COM"},
      {u"qarn0a.CN", HostNameFault::kNone, "qarn0a.CN"},
      {u"A-B.COM.CN", HostNameFault::kNone, "A-B.COM.CN"},
      {Utf16(k63 + ".COM"), HostNameFault::kNone, k63 + ".COM"},
      // Any other name label by label as A-labels.
      {Utf16("中文0.CN"), HostNameFault::kNone, "xn--0-kq6a406e.cn"},
      {Utf16("品牌QARN.COM"), HostNameFault::kNone, "xn--qarn-kb2gw87m.com"},
      {Utf16("他们为什么不说中文.CN"), HostNameFault::kNone, "xn--ihqwcrb4cv8a8dqg056pqjye.cn"},
      // Invalid host names.
      {u".COM", HostNameFault::kEmptyLabel, ""},
      {u"A..COM", HostNameFault::kEmptyLabel, ""},
      {u"A.COM.", HostNameFault::kEmptyLabel, ""},
      {Utf16("中..CN"), HostNameFault::kEmptyLabel, ""},
      {Utf16(k63 + "A.COM"), HostNameFault::kLabelTooLong, ""},
#ifndef _WIN32  // IdnToAscii refuses an over-long label without saying why
      {DistinctHanLabel(20) + u".CN", HostNameFault::kLabelTooLong, ""},
#else
      {DistinctHanLabel(20) + u".CN", HostNameFault::kBadCharacter, ""},
#endif
      {DistinctHanLabel(18) + u".CN", HostNameFault::kNone,
       "xn--4gqu8gq5d73ep1f60gorh5tinnj46jm7k3wllwm2inkho19ojtp0qq.cn"},
      {u"-A.COM", HostNameFault::kHyphenAtEdge, ""},
      {u"A-.COM", HostNameFault::kHyphenAtEdge, ""},
      {Utf16("中文-.CN"), HostNameFault::kHyphenAtEdge, ""},
      {Utf16(k63 + "." + k63 + "." + k63 + "." + k63 + ".COM"), HostNameFault::kNameTooLong, ""},
      {Utf16(k63 + "." + k63 + "." + k63 + "." + std::string(57, 'A') + ".COM"),
       HostNameFault::kNone, k63 + "." + k63 + "." + k63 + "." + std::string(57, 'A') + ".COM"},
      {u"A_B.COM", HostNameFault::kBadCharacter, ""},
      {u"A B.COM", HostNameFault::kBadCharacter, ""},
      {u"A0].COM", HostNameFault::kBadCharacter, ""},
      {Utf16("A_中.COM"), HostNameFault::kBadCharacter, ""},
#ifndef _WIN32  // IDNA2008 only: the IdnToAscii of wine (IDNA2003) allows symbols
      {Utf16("☕.COM"), HostNameFault::kBadCharacter, ""},
#endif
      {Utf16("中?.COM"), HostNameFault::kBadCharacter, ""},
      {Utf16("-中文.CN"), HostNameFault::kHyphenAtEdge, ""},
      {Utf16("A\xEF\xBF\xBD.COM"), HostNameFault::kBadCharacter, ""},
  };
  for (const auto& c : cases) {
    // The marker text shows that a refusal leaves the caller's string as it was, neither cleared
    // nor half written.
    std::string ascii = "unchanged";
    EXPECT_EQ(ToQueryName(c.name, &ascii), c.expected) << Utf8(c.name);
    EXPECT_EQ(ascii, c.expected == HostNameFault::kNone ? c.ascii : "unchanged") << Utf8(c.name);
  }
}

// The same pattern is built in two code pages and must give the same names. In GBK a search byte
// by byte would take the second byte of 嶽 for the start of a placeholder, so even 嶽.CN, which has
// none, would be misread; that case guards against it.
TEST(PatternText, PlaceholdersAreCharactersInEveryCodePage) {
  // 嶽 is 8E 5B in GBK: its trail byte is the code of '['.
  struct {
    const char* pattern;  // UTF-8
    const char* codeset;
    std::vector<std::string> names;  // UTF-8
  } const cases[] = {
      {"嶽[1].CN",
       "GBK",
       {"嶽0.CN", "嶽1.CN", "嶽2.CN", "嶽3.CN", "嶽4.CN", "嶽5.CN", "嶽6.CN", "嶽7.CN", "嶽8.CN",
        "嶽9.CN"}},
      {"嶽[1].CN",
       "UTF-8",
       {"嶽0.CN", "嶽1.CN", "嶽2.CN", "嶽3.CN", "嶽4.CN", "嶽5.CN", "嶽6.CN", "嶽7.CN", "嶽8.CN",
        "嶽9.CN"}},
      {"嶽.CN", "GBK", {"嶽.CN"}},
      {"A[2]嶽[7].CN", "GBK", {}},  // checked by count below
      {"QARN[7].COM", "GBK", {"QARN.COM"}},
      {"[7]", "UTF-8", {""}},
      {"", "UTF-8", {}},
  };
  for (const auto& c : cases) {
    CDomainPattern domains;
    ASSERT_EQ(BuildPattern(Utf16(c.pattern), &domains, c.codeset, nullptr), 0)
        << c.pattern << " in " << c.codeset;
    std::vector<std::string> names;
    for (const std::string& name : NamesOf(domains)) {
      // Names come out as bytes of the pattern's code page, so they are converted back to UTF-8 to
      // be compared with one list of expected names whatever the codeset.
      names.push_back(Utf8(lirabo::FromCodePage(name.c_str(), c.codeset)));
    }
    // The std::string makes this a comparison of text; two plain char pointers would be compared
    // by address. [2] stands for a to z and [7] for nothing, which gives 26 * 1 names. The count
    // is asserted first because front() and back() need a vector that is not empty.
    if (std::string(c.pattern) == "A[2]嶽[7].CN") {
      ASSERT_EQ(names.size(), 26u);
      EXPECT_EQ(names.front(), "Aa嶽.CN");
      EXPECT_EQ(names.back(), "Az嶽.CN");
      continue;
    }
    EXPECT_EQ(names, c.names) << c.pattern << " in " << c.codeset;
  }
}

TEST(PatternText, BuildRefusals) {
  struct {
    std::u16string pattern;
    const char* codeset;
    PatternFault expected;
    // Counting by bytes would give other numbers: in 嶽[1].CN[1 the second faulty "[" is character
    // 8, but byte 9 in GBK, where 嶽 takes two bytes.
    std::size_t nPosition;  // characters, the first is 1 (0: not checked)
    // A whole code point, so that 😀, which is two units in UTF-16, is reported as one character
    // and not as half of a surrogate pair.
    char32_t chCharacter;
  } const cases[] = {
      {u"QARN[0].COM", "UTF-8", PatternFault::kBadPlaceholder, 5, U'['},
      {Utf16("嶽[1].CN[1"), "GBK", PatternFault::kBadPlaceholder, 8, U'['},
      {Utf16("中文[a].CN"), "UTF-8", PatternFault::kBadPlaceholder, 3, U'['},
      {u"A[12].COM", "UTF-8", PatternFault::kBadPlaceholder, 2, U'['},
      {u"A[", "UTF-8", PatternFault::kBadPlaceholder, 2, U'['},
      {u"QA\r\nRN.COM", "UTF-8", PatternFault::kControlCharacter, 3, U'\r'},
      {Utf16("中文\t.CN"), "GBK", PatternFault::kControlCharacter, 3, U'\t'},
      {Utf16("Aก.COM"), "GBK", PatternFault::kNotInCodeset, 2, U'ก'},
      {Utf16("😀A.COM"), "GBK", PatternFault::kNotInCodeset, 1, U'😀'},
      {Utf16(std::string(96, 'A') + ".COM"), "UTF-8", PatternFault::kTooLong, 0, 0},
      {std::u16string(34, u'域'), "UTF-8", PatternFault::kTooLong, 0, 0},
  };
  for (const auto& c : cases) {
    CDomainPattern domains;
    CPatternFault fault;
    EXPECT_EQ(BuildPattern(c.pattern, &domains, c.codeset, &fault), -1) << Utf8(c.pattern);
    EXPECT_EQ(fault.m_nFault, c.expected) << Utf8(c.pattern);
    // The length refusals concern the pattern as a whole, so they have no single character to
    // check.
    if (c.nPosition != 0) {
      EXPECT_EQ(fault.m_nPosition, c.nPosition) << Utf8(c.pattern);
      EXPECT_EQ(fault.m_chCharacter, c.chCharacter) << Utf8(c.pattern);
    }
    // After a refusal the object must yield no name at all, not the names of the part read before
    // the fault.
    EXPECT_EQ(domains.Next(), nullptr) << Utf8(c.pattern) << ": nothing built";
  }
  CPatternFault fault;
  CDomainPattern domains;
  // The limit is on encoded bytes, not characters: 34 characters of three bytes are 102 in UTF-8,
  // over the 99 allowed, but 34 * 2 = 68 in GBK. The second call also shows that the same pattern
  // object and fault can be used again after a refusal.
  EXPECT_EQ(BuildPattern(std::u16string(34, u'域'), &domains, "UTF-8", &fault), -1);
  EXPECT_EQ(fault.m_nBytes, 102u);
  EXPECT_EQ(BuildPattern(std::u16string(34, u'域'), &domains, "GBK", &fault), 0);
}

// A pattern is refused only when none of its names can be valid, so an invalid first name is not
// enough: [1]-[1].COM starts with 0-.COM, yet 0-0.COM is fine. In -[1].COM the hyphen stays at the
// front whatever the placeholder gives, so that one is refused.
TEST(PatternText, PatternsWhoseFixedTextGivesOnlyInvalidNames) {
  struct {
    const char* pattern;
    bool bRefused;
    const char* firstName;  // when refused
    HostNameFault nFault;
  } const cases[] = {
      {"QARN[1].COM", false, "", HostNameFault::kNone},
      {"中文[1].CN", false, "", HostNameFault::kNone},
      // Some names valid, others not: a later placeholder fills the label.
      {"A.[1].[1].COM", false, "", HostNameFault::kNone},  // A.0..COM first, A.0.0.COM later
      {"[1]-[1].COM", false, "", HostNameFault::kNone},    // 0-.COM first, 0-0.COM later
      {"-[1].COM", true, "-0.COM", HostNameFault::kHyphenAtEdge},
      {"A-[7].COM", true, "A-.COM", HostNameFault::kHyphenAtEdge},
      {"A..[1].COM", true, "A..0.COM", HostNameFault::kEmptyLabel},
      {".COM", true, ".COM", HostNameFault::kEmptyLabel},
      {"A_[1].COM", true, "A_0.COM", HostNameFault::kBadCharacter},
      {"A[1]].COM", true, "A0].COM", HostNameFault::kBadCharacter},
#ifndef _WIN32  // IDNA2008 only: the IdnToAscii of wine (IDNA2003) allows symbols
      {"☕[2].COM", true, "☕a.COM", HostNameFault::kBadCharacter},
#endif
      {"中文[1]-.CN", true, "中文0-.CN", HostNameFault::kHyphenAtEdge},
      {"", false, "", HostNameFault::kNone},
  };
  for (const auto& c : cases) {
    CPatternFault fault;
    EXPECT_EQ(CheckPatternNames(Utf16(c.pattern), &fault), c.bRefused ? -1 : 0) << c.pattern;
    if (!c.bRefused) continue;
    EXPECT_EQ(fault.m_nFault, PatternFault::kOnlyInvalidNames) << c.pattern;
    // The example shown to the user is the first name the pattern gives, with its placeholders
    // filled in: A-[7].COM is reported as A-.COM, since [7] stands for nothing.
    EXPECT_EQ(Utf8(fault.m_strName), c.firstName) << c.pattern;
    EXPECT_EQ(fault.m_nHostFault, c.nFault) << c.pattern;
  }
  // A label of 62 letters takes one digit; more only for names of more placeholders.
  const std::string k62(62, 'A');
  EXPECT_EQ(CheckPatternNames(Utf16(k62 + "[1].COM"), nullptr), 0);
  // Two digits would make a label of 64, but the names in which the later placeholder is still
  // empty have 63, so the pattern has valid names.
  EXPECT_EQ(CheckPatternNames(Utf16(k62 + "[1][1].COM"), nullptr), 0);
  // Here the fixed text alone fills the label with 63 letters, and the first digit already makes
  // it 64 in every name.
  EXPECT_EQ(CheckPatternNames(Utf16(k62 + "A[1].COM"), nullptr), -1);
}

// A typed U+FFFD must be read as text, so bad bytes cannot be recognised by looking for that
// character in the decoded result. It is refused later as a host name character, by ToQueryName.
TEST(PatternText, UndecodableBytesAreRefused) {
  struct {
    std::string bytes;
    const char* codeset;
    int nExpected;
    std::u16string text;  // when read
  } const cases[] = {
      {"A\xFF.COM", "UTF-8", -1, u""},
      {"A\xE4\xB8.COM", "UTF-8", -1, u""},  // a sequence cut short
      {"\xE4\xB8\xAD.CN", "UTF-8", 0, u"中.CN"},
      {"\xE5\xB6\xBD.CN", "UTF-8", 0, u"嶽.CN"},
      {"\x8E\x5B[1].CN", "GBK", 0, u"嶽[1].CN"},
      {"\x8E\xFF.CN", "GBK", -1, u""},
      {"A\xEF\xBF\xBD.COM", "UTF-8", 0, u"A\uFFFD.COM"},  // U+FFFD itself, typed
  };
  for (const auto& c : cases) {
    std::u16string text = u"unchanged";
    CPatternFault fault;
    EXPECT_EQ(DecodePattern(c.bytes, &text, c.codeset, &fault), c.nExpected) << c.bytes;
    EXPECT_EQ(text, c.nExpected == 0 ? c.text : u"unchanged") << c.bytes;
    if (c.nExpected != 0) {
      EXPECT_EQ(fault.m_nFault, PatternFault::kInvalidBytes) << c.bytes;
      // The codeset is kept in the fault because PatternFaultText names it in the reason.
      EXPECT_EQ(fault.m_strCodeset, c.codeset) << c.bytes;
    }
  }
}

// Some patterns have two faults, and the reason given shows which check comes first. QARN[1].
// would also give only invalid names, but the suffix test reports it. The pattern of 96 letters
// has a label over 63 as well, but its length of 100 bytes is reported, so the names are checked
// after the pattern is built.
TEST(PatternText, RunChecksInOrderAndEachReasonInBothLanguages) {
  struct {
    std::u16string pattern;
    const char* english;
    const char* chinese;
  } const cases[] = {
      // The suffix test: each way a suffix fails it, naming the label or suffix as typed.
      {u"QARN[1].COMX", "Reason: .COMX is no top-level domain", "原因：.COMX 不是顶级域名！！"},
      {u"A.QARN[1].COM", "Reason: the names must be exactly one label below the public suffix .COM",
       "原因：域名必须正好比公共后缀 .COM 多一段"},
      {u"QARN.[2][2]", "Reason: the suffix .[2][2] holds a placeholder: a suffix is written out",
       "原因：后缀 .[2][2] 中有占位符：后缀必须写全"},
      {u"QARN[1].", "Reason: the last label of the names is empty", "原因：域名的最后一段是空的"},
      {u"QARN[0].COM", "Reason: the \"[\" at character 5 is not one of the placeholders [1] to [9]",
       "原因：第 5 个字符的“[”不是占位符 [1] 到 [9] 之一"},
      {u"QA\tRN.COM", "Reason: character 3 is a control character (U+0009)",
       "原因：第 3 个字符是控制字符（U+0009）"},
      {Utf16(std::string(96, 'A') + ".COM"),
       "Reason: the pattern is 100 bytes long in UTF-8, over the 99 allowed",
       "原因：模式长 100 个字节（UTF-8），最多 99 个"},
      {u"A-[7].COM",
       "Reason: no name of the pattern is a valid host name: A-.COM: a label begins or ends "
       "with a hyphen",
       "原因：模式给出的域名都不是有效的域名，例如 A-.COM：有一段以连字符开头或结尾"},
      {u"A_[1].COM",
       "Reason: no name of the pattern is a valid host name: A_0.COM: it holds a character "
       "that a host name may not hold",
       "原因：模式给出的域名都不是有效的域名，例如 A_0.COM：含有域名中不能用的字符"},
  };
  for (const auto& c : cases) {
    CPatternFault fault;
    EXPECT_EQ(CheckRunPattern(c.pattern, "UTF-8", &fault), -1) << Utf8(c.pattern);
    EXPECT_EQ(Utf8(PatternFaultText(fault, false)), c.english);
    EXPECT_EQ(Utf8(PatternFaultText(fault, true)), c.chinese);
  }
  CPatternFault fault;
  // An assertion, since the texts below are made from the fault that this call fills in.
  ASSERT_EQ(CheckRunPattern(Utf16("Aก.COM"), "GBK", &fault), -1);
  EXPECT_EQ(Utf8(PatternFaultText(fault, false)),
            "Reason: character 2 (U+0E01) cannot be written in the character set GBK");
  EXPECT_EQ(Utf8(PatternFaultText(fault, true)),
            "原因：第 2 个字符（U+0E01）不能用字符集 GBK 表示");
  // The output string may be null when the bytes are refused; the reason is still filled in.
  ASSERT_EQ(DecodePattern("A\xFF.COM", nullptr, "UTF-8", &fault), -1);
  EXPECT_EQ(Utf8(PatternFaultText(fault, false)),
            "Reason: the pattern is no valid text in the character set UTF-8");
  EXPECT_EQ(Utf8(PatternFaultText(fault, true)), "原因：模式不是字符集 UTF-8 的有效文字");
  EXPECT_EQ(CheckRunPattern(Utf16("嶽[1].COM.CN"), "GBK", &fault), 0);
  // The fault is optional for a caller that needs only the result.
  EXPECT_EQ(CheckRunPattern(u"QARN[1].COM", "UTF-8", nullptr), 0);
}

}  // namespace
