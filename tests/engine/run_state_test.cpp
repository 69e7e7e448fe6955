// The run state's defaults, the limit in force, the query command's tests and the pattern
// checks shared by every front end.

#include <gtest/gtest.h>

#include "engine/query_engine.h"
#include "engine/suffix_test.h"
#include "net/public_suffixes.h"
#include "platform/codepage.h"
#include "platform/idna.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/test_files.h"

using lirabo::Utf16;
using lirabo::Utf8;
using lirabo::test::CRecordingSurface;
using lirabo::test::CTempFolder;

namespace {

TEST(RunState, DefaultsOfANewEngine) {
  CTempFolder folder;
  CRecordingSurface surface;
  CQueryEngine engine(&surface);
  engine.SetResultFolder(folder.Path());
  EXPECT_EQ(engine.MaxThreads(), 20);
  EXPECT_TRUE(engine.WrittenFiles().empty());
  EXPECT_EQ(engine.UnsavedNames().nCount, 0);
  // Nothing has run: an idle, empty snapshot.
  const CRunSnapshot snapshot = engine.Snapshot();
  EXPECT_EQ(snapshot.m_nPhase, RunPhase::kIdle);
  EXPECT_EQ(snapshot.m_nInFlight, 0);
  EXPECT_EQ(snapshot.m_nAllInFlight, 0);
  EXPECT_EQ(snapshot.m_nChecked, 0u);
  EXPECT_EQ(snapshot.m_nFileNumber, 0);
  EXPECT_TRUE(snapshot.m_strTotal.empty());
  EXPECT_FALSE(snapshot.m_bShutDown);
  EXPECT_EQ(engine.WaitForRun(), RunResult::kStopped);  // no run started
  // No file is opened and nothing is drawn until something is shown or saved.
  engine.Shutdown();
  EXPECT_TRUE(folder.Entries().empty());
  EXPECT_TRUE(surface.Events().empty());
  EXPECT_TRUE(engine.Snapshot().m_bShutDown);
}

TEST(RunState, ConfirmTakesOnlyPositiveLimits) {
  struct {
    int nRequested;
    int nExpected;  // limit in force afterwards, starting from 20
  } const cases[] = {{35, 35}, {1, 1}, {0, 20}, {-5, 20}, {2147483647, 2147483647}};
  for (const auto& c : cases) {
    CQueryEngine engine;
    engine.Confirm(c.nRequested);
    EXPECT_EQ(engine.MaxThreads(), c.nExpected) << "requested " << c.nRequested;
  }
}

TEST(QueryCommand, SuffixTest) {
  // A name is accepted when it is exactly one label below a public suffix of the ICANN section
  // of the build's Public Suffix List, ASCII case ignored, an IDN suffix as typed or as its
  // A-label; where four suffixes alone were taken, every top-level domain of the list is.
  struct {
    const char* pattern;
    SuffixFault nFault;
    const char* suffix;  // as the finding gives it: the public suffix, or the one refused
  } const cases[] = {
      {"QARN[1].COM", SuffixFault::kNone, ".COM"},
      {"QARN.CC", SuffixFault::kNone, ".CC"},
      {"A.NET", SuffixFault::kNone, ".NET"},
      {"域名.CN", SuffixFault::kNone, ".CN"},
      {"QARN[1].ORG", SuffixFault::kNone, ".ORG"},
      {"QARN[1].io", SuffixFault::kNone, ".io"},
      {"QARN[1].com", SuffixFault::kNone, ".com"},
      {"QARN.Net", SuffixFault::kNone, ".Net"},
      {"QARN[1].XN--FIQS8S", SuffixFault::kNone, ".XN--FIQS8S"},
      {"QARN[1].中国", SuffixFault::kNone, ".中国"},
      {"QARN[1].COM.CN", SuffixFault::kNone, ".COM.CN"},
      {"X.NET.CN", SuffixFault::kNone, ".NET.CN"},
      {"QARN[1].CO.UK", SuffixFault::kNone, ".CO.UK"},
      {"X[1].COM.HK", SuffixFault::kNone, ".COM.HK"},
      {"QARN[1].UK", SuffixFault::kNone, ".UK"},
      // An exception rule ("!city.kawasaki.jp") makes its name one below "kawasaki.jp".
      {"CITY.KAWASAKI.JP", SuffixFault::kNone, ".KAWASAKI.JP"},
      // Placeholders that stand for nothing add nothing to the end of a name.
      {"QARN.COM[7]", SuffixFault::kNone, ".COM"},
      {"QARN.COM[4][9]", SuffixFault::kNone, ".COM"},
      // More than one label below the suffix: asked of the .COM registry, these names would be
      // "available" when only QARN1.COM can be registered.
      {"A.QARN1.COM", SuffixFault::kNotOneLabelBelow, ".COM"},
      {"A.QARN[1].COM", SuffixFault::kNotOneLabelBelow, ".COM"},
      {"COM", SuffixFault::kNotOneLabelBelow, ".COM"},
      {"CO.UK", SuffixFault::kNotOneLabelBelow, ".CO.UK"},
      {"QARN.CK", SuffixFault::kNotOneLabelBelow, ".QARN.CK"},  // "*.ck": a wildcard's name
      // The last label is no top-level domain.
      {"QARN[1].COMX", SuffixFault::kNoTopLevelDomain, ".COMX"},
      {"AB.CNC", SuffixFault::kNoTopLevelDomain, ".CNC"},
      {".COM.X", SuffixFault::kNoTopLevelDomain, ".X"},
      {"QARN", SuffixFault::kNoTopLevelDomain, ".QARN"},
      {"QARNCOM", SuffixFault::kNoTopLevelDomain, ".QARNCOM"},
      {"QARN[1]", SuffixFault::kNoTopLevelDomain, ".QARN[1]"},
      // A malformed "[" is text here (the run refuses it): the suffix is still found.
      {"嶽[0].CN", SuffixFault::kNone, ".CN"},
      {"QARN[1.COM", SuffixFault::kNone, ".COM"},
      // A placeholder inside the suffix: the names would be of many registries, or of none.
      {"QARN.[2][2]", SuffixFault::kPlaceholderInSuffix, ".[2][2]"},
      {"QARN.COM[1]", SuffixFault::kPlaceholderInSuffix, ".COM[1]"},
      {"QARN.COM[3]", SuffixFault::kPlaceholderInSuffix, ".COM[3]"},
      {"QARN.C[4]OM", SuffixFault::kPlaceholderInSuffix, ".C[4]OM"},
      {"X[1].KAWASAKI.JP", SuffixFault::kPlaceholderInSuffix, ".X[1].KAWASAKI.JP"},  // "*."
      // An empty last label.
      {"QARN[1].", SuffixFault::kEmptyLastLabel, ""},
      {"QARN.COM.", SuffixFault::kEmptyLastLabel, ""},
      {"", SuffixFault::kEmptyLastLabel, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    CSuffixFinding finding;
    EXPECT_EQ(TestSuffix(Utf16(c.pattern), &finding), c.nFault);
    EXPECT_EQ(finding.m_nFault, c.nFault);
    EXPECT_EQ(Utf8(finding.m_strSuffix), c.suffix);
    EXPECT_EQ(HasAcceptedSuffix(Utf16(c.pattern)), c.nFault == SuffixFault::kNone);
  }
  // The public suffix in A-labels, small letters: what a registry is found by.
  struct {
    const char* pattern;
    const char* ascii;
  } const found[] = {{"QARN[1].COM.CN", "com.cn"},
                     {"QARN[1].中国", "xn--fiqs8s"},
                     {"QARN.Net", "net"},
                     {"A.CO.UK", "co.uk"}};
  for (const auto& c : found) {
    CSuffixFinding finding;
    ASSERT_EQ(TestSuffix(Utf16(c.pattern), &finding), SuffixFault::kNone) << c.pattern;
    EXPECT_EQ(finding.m_strAscii, c.ascii) << c.pattern;
  }
  // Every top-level domain of the build's list, and only at the end.
  ASSERT_GT(TopLevelDomainCount(), 1000u);
  for (std::size_t i = 0; i < TopLevelDomainCount(); ++i) {
    const std::u16string tld = Utf16(TopLevelDomainAt(i));
    const std::u16string pattern = u"QARN[1]." + tld;
    // A top-level domain of wildcards alone ("*.ck") takes no names one label below it.
    const bool bWildcardOnly = PublicSuffixLabels(TopLevelDomainAt(i)) == 0;
    EXPECT_EQ(HasAcceptedSuffix(pattern), !bWildcardOnly) << Utf8(tld);
    EXPECT_FALSE(HasAcceptedSuffix(u"QARN." + tld + u"Q0Q")) << Utf8(tld);
    // An A-label of the list is the one IDNA makes of its U-label (the table's Punycode is
    // the build's own): the suffix typed in its script is the same top-level domain.
    if (tld.rfind(u"xn--", 0) != 0) continue;
    std::string unicode;
    ASSERT_EQ(lirabo::ToUnicodeDomain(TopLevelDomainAt(i), &unicode), 0) << Utf8(tld);
    std::string ascii;
    ASSERT_EQ(lirabo::ToAsciiDomain(Utf16(unicode), &ascii), lirabo::IdnaResult::kConverted);
    EXPECT_EQ(ascii, TopLevelDomainAt(i)) << unicode;
    EXPECT_EQ(HasAcceptedSuffix(u"QARN[1]." + Utf16(unicode)), !bWildcardOnly) << unicode;
  }
}

TEST(QueryCommand, EncodePatternChecks) {
  const std::string k99(95, 'A');  // + ".COM" = 99 bytes
  struct {
    std::u16string pattern;
    const char* codeset;
    int nExpected;
    std::string bytes;  // when accepted
  } const cases[] = {
      {u"QARN[1].COM", "UTF-8", 0, "QARN[1].COM"},
      {Utf16(k99 + ".COM"), "UTF-8", 0, k99 + ".COM"},
      {Utf16(k99 + "A.COM"), "UTF-8", -1, ""},  // 100 bytes: no room for the NUL
      {Utf16("域名[1].CN"), "GBK", 0, "\xD3\xF2\xC3\xFB[1].CN"},
      // 33 characters of three bytes in UTF-8 are 99 bytes; of two in GBK, 66.
      {std::u16string(33, u'域'), "UTF-8", 0, Utf8(std::u16string(33, u'域'))},
      {std::u16string(34, u'域'), "UTF-8", -1, ""},
      {std::u16string(34, u'域'), "GBK", 0, lirabo::ToCodePage(std::u16string(34, u'域'), "GBK")},
      {u"QA\r\nRN.COM", "UTF-8", -1, ""},
      {u"QA\tRN.COM", "UTF-8", -1, ""},
      {std::u16string(u"QA") + char16_t(0x1F) + u".COM", "UTF-8", -1, ""},
      {std::u16string(u"QA") + char16_t(0) + u".COM", "UTF-8", -1, ""},
      {u"QA RN.COM", "UTF-8", 0, "QA RN.COM"},
      // A character the code page cannot write is refused, not sent as '?'.
      {Utf16("Aก.COM"), "GBK", -1, ""},
      {Utf16("Aก.COM"), "UTF-8", 0, "Aก.COM"},
      {std::u16string(u"A") + char16_t(0xD800) + u".COM", "UTF-8", -1, ""},
      {u"", "UTF-8", 0, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = "unchanged";
    EXPECT_EQ(EncodePattern(c.pattern, &bytes, c.codeset), c.nExpected)
        << Utf8(c.pattern) << " in " << c.codeset;
    EXPECT_EQ(bytes, c.nExpected == 0 ? c.bytes : std::string("unchanged"))
        << Utf8(c.pattern) << " in " << c.codeset;
  }
  EXPECT_EQ(EncodePattern(u"QARN.COM", nullptr), -1);
  std::string bytes;
  EXPECT_EQ(EncodePattern(u"QARN.COM", &bytes), 0);
  EXPECT_EQ(bytes, "QARN.COM");
}

TEST(QueryCommand, EmptyAndRefusedPatternsStartNothing) {
  // A refused pattern: the input-error line, then its reason (the suffix test's, in Chinese).
  struct {
    std::u16string pattern;
    CQueryEngine::QueryResult expected;
    const char16_t* reason;  // the reason line's text; null: no line at all
  } const cases[] = {
      {u"", CQueryEngine::kQueryIgnored, nullptr},
      {u"qarn[1].comx", CQueryEngine::kQueryRefused, u"原因：.comx 不是顶级域名！！"},
      {u"A.QARN[1].COM", CQueryEngine::kQueryRefused,
       u"原因：域名必须正好比公共后缀 .COM 多一段  "},
      {u"A..[1].CN", CQueryEngine::kQueryRefused, nullptr},
      {u"QARN.[2][2]", CQueryEngine::kQueryRefused, nullptr},
      {u"QARN[1]", CQueryEngine::kQueryRefused, u"原因：.QARN[1] 不是顶级域名！！"},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    engine.SetResultFolder(folder.Path());
    EXPECT_EQ(engine.Query(c.pattern), c.expected) << Utf8(c.pattern);
    const auto texts = surface.Texts();
    if (c.expected == CQueryEngine::kQueryIgnored) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 2u) << Utf8(c.pattern);
      EXPECT_EQ(texts[0], kInputErrorText);
      if (c.reason) {
        EXPECT_EQ(texts[1], c.reason) << Utf8(texts[1]);
      }
      EXPECT_EQ(texts[1].rfind(u"原因：", 0), 0u) << Utf8(texts[1]);
      EXPECT_EQ(surface.Kinds(), std::vector<StatusKind>(2, StatusKind::kInputError));
    }
    EXPECT_EQ(engine.Snapshot().m_nPhase, RunPhase::kIdle) << Utf8(c.pattern);
    EXPECT_EQ(engine.WaitForRun(), RunResult::kStopped) << Utf8(c.pattern);
    EXPECT_TRUE(folder.Entries().empty()) << Utf8(c.pattern);
  }
}

}  // namespace
