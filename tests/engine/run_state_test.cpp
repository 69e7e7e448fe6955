// The run state's defaults, the limit in force, the query command's tests and the pattern
// checks shared by every front end.

#include <gtest/gtest.h>

#include "engine/query_engine.h"
#include "net/registry_table.h"
#include "platform/codepage.h"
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
  struct {
    const char* pattern;
    bool bAccepted;
  } const cases[] = {
      {"QARN[1].COM", true},
      {"QARN.CC", true},
      {"A.NET", true},
      {"域名.CN", true},
      // .COM.CN and .NET.CN names are .CN names.
      {"QARN[1].COM.CN", true},
      {"X.NET.CN", true},
      // Placeholders that stand for nothing add nothing to the end of a name.
      {"QARN.COM[7]", true},
      {"QARN.COM[4][9]", true},
      // The suffix must end the names: one elsewhere in the pattern does not count.
      {"QARN[1].COMX", false},
      {"AB.CNC", false},
      {".COM.X", false},
      {"X[1].COM.HK", false},
      {"QARN.COM[1]", false},
      {"QARN.COM[3]", false},
      {"QARN[1].com", false},
      {"QARN.Net", false},
      {"QARN", false},
      {"", false},
      {"COM", false},
      {"QARNCOM", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasAcceptedSuffix(Utf16(c.pattern)), c.bAccepted) << c.pattern;
  }
  // Every suffix of the registry table, and only at the end.
  for (const CRegistryRow& row : kRegistryTable) {
    const std::u16string suffix(row.m_pSuffix);
    EXPECT_TRUE(HasAcceptedSuffix(u"QARN[1]" + suffix)) << Utf8(suffix);
    EXPECT_FALSE(HasAcceptedSuffix(u"QARN" + suffix + u"X")) << Utf8(suffix);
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
  struct {
    std::u16string pattern;
    CQueryEngine::QueryResult expected;
    int nLines;  // status lines drawn
  } const cases[] = {
      {u"", CQueryEngine::kQueryIgnored, 0},
      {u"qarn[1].com", CQueryEngine::kQueryRefused, 1},
      {u"QARN[1]", CQueryEngine::kQueryRefused, 1},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    engine.SetResultFolder(folder.Path());
    EXPECT_EQ(engine.Query(c.pattern), c.expected) << Utf8(c.pattern);
    const auto texts = surface.Texts();
    ASSERT_EQ(static_cast<int>(texts.size()), c.nLines) << Utf8(c.pattern);
    if (c.nLines == 1) {
      EXPECT_EQ(texts[0], kInputErrorText);
      EXPECT_EQ(surface.Kinds(), std::vector<StatusKind>{StatusKind::kInputError});
    }
    EXPECT_EQ(engine.Snapshot().m_nPhase, RunPhase::kIdle) << Utf8(c.pattern);
    EXPECT_EQ(engine.WaitForRun(), RunResult::kStopped) << Utf8(c.pattern);
    EXPECT_TRUE(folder.Entries().empty()) << Utf8(c.pattern);
  }
}

}  // namespace
