// The output routine: line positions, the blank, the short text, and real results files.

#include "engine/result_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>

#include "engine/query_engine.h"
#include "engine/run_state.h"
#include "platform/codepage.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/test_files.h"

using lirabo::Utf16;
using lirabo::Utf8;
using lirabo::test::CRecordingSurface;
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::ReadResultLines;
using lirabo::test::WriteFileBytes;

namespace {

// The codeset moves to the last place so that it can default to UTF-8. It must match the engine's
// SetCodeset, because the codeset also decides the bytes of the file name.
std::string FilePath(const CTempFolder& folder, int nNumber, const std::string& codeset = "UTF-8") {
  return ResultFileName(folder.Path(), codeset, nNumber);
}

// The suffix is ten spaces and five characters, so a saved line ends in 未注册域名 while the drawn
// line, two characters shorter, ends in 未注册.
std::u16string Available(const std::string& name) { return Utf16(name) + kAvailableSuffix; }

TEST(ShowResult, FileNameFollowsTheFormat) {
  EXPECT_EQ(ResultFileName(".", "UTF-8", 1), "./Lirabo 域名查询系统1.txt");
  EXPECT_EQ(ResultFileName(".", "UTF-8", 0), "./Lirabo 域名查询系统0.txt");
  EXPECT_EQ(ResultFileName("out", "UTF-8", 10002), "out/Lirabo 域名查询系统10002.txt");
  // In GBK each Chinese character of the name is two bytes. The literal is split before the 3
  // because a hex escape takes in every hex digit that follows it, and \xB3 would swallow the
  // digit.
  EXPECT_EQ(ResultFileName(".", "GBK", 3),
            "./Lirabo \xD3\xF2\xC3\xFB\xB2\xE9\xD1\xAF\xCF\xB5\xCD\xB3"
            "3.txt");
}

TEST(ShowResult, ThirteenPositionsBlankFirstTextShortByTwo) {
  CRecordingSurface surface;
  CQueryEngine engine(&surface);
  // Fifteen texts are two more than the positions, so the last two show the wrap. The lengths 2, 1
  // and 0 sit on and below the point where dropping two characters leaves nothing.
  const std::u16string texts[] = {
      kCompletionText,
      kInputErrorText,
      Available("QARN0.COM"),
      u"ab",
      u"a",
      u"",
      u"0123456789",
      u"x",
      u"y",
      u"z",
      u"w",
      u"v",
      u"thirteen",
      u"fourteen",
      u"fifteen",
  };
  // The save flag stays 0 because no result folder has been set on this engine.
  for (const auto& text : texts) engine.ShowResult(text, 0);

  const auto events = surface.Events();
  // Each call records two events, first the blank and then the draw at the same height. A wrong
  // total stops the test here, since the loop below indexes by pairs.
  ASSERT_EQ(events.size(), 2 * std::size(texts));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const int nExpectedY = 200 + 20 * static_cast<int>(i % 13);  // 200..440, then 200 again
    const auto& blank = events[2 * i];
    const auto& draw = events[2 * i + 1];
    const int nLength = static_cast<int>(texts[i].size());
    EXPECT_TRUE(blank.bBlank) << "line " << i;
    EXPECT_EQ(blank.nY, nExpectedY) << "line " << i;
    EXPECT_FALSE(draw.bBlank) << "line " << i;
    EXPECT_EQ(draw.nX, 95) << "line " << i;
    EXPECT_EQ(draw.nY, nExpectedY) << "line " << i;
    EXPECT_EQ(draw.text, texts[i]) << "line " << i;
    // The count passed to the draw is clamped at zero: ten characters give 8, "ab" gives 0, and
    // "a" gives 0 rather than -1. The text itself is handed over whole.
    EXPECT_EQ(draw.nCount, nLength >= 2 ? nLength - 2 : 0)
        << "line " << i << ": " << Utf8(texts[i]);
  }
  // The verdict line shows the name, ten spaces and "未注册".
  EXPECT_EQ(events[5].text.substr(0, events[5].nCount), Utf16("QARN0.COM          未注册"));
  // The draw of text i is event 2 * i + 1, so the first text is event 1 and the verdict line, the
  // third text, is event 5.
  EXPECT_EQ(events[1].text.substr(0, events[1].nCount), Utf16("查询完成！"));
  // The offset belongs to the next line and is relative to 200. After fifteen lines it is 20 * 2 =
  // 40; it goes back to 0 after the thirteenth line.
  EXPECT_EQ(engine.TEST_State().g_nLineOffset, 20 * static_cast<int>(std::size(texts) % 13));
}

TEST(ShowResult, NullSurfaceDrawsNothingButCountsOn) {
  CTempFolder folder;
  CQueryEngine engine;
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.ShowResult(u"first", 0);
  engine.ShowResult(Available("QARN0.COM"), 1);
  // Both calls move the offset by 20 although there is nothing to draw on. Only the second has the
  // save flag, so the file below holds one line.
  EXPECT_EQ(engine.TEST_State().g_nLineOffset, 40);
  EXPECT_EQ(ReadResultLines(FilePath(folder, 1)),
            std::vector<std::string>{"QARN0.COM          未注册域名"});
}

TEST(ShowResult, SaveFlagZeroTouchesNoFile) {
  CTempFolder folder;
  CRecordingSurface surface;
  CQueryEngine engine(&surface);
  engine.SetResultFolder(folder.Path());
  engine.ShowResult(Available("QARN0.COM"), 0);
  engine.ShowResult(kCompletionText, 0);
  EXPECT_TRUE(folder.Entries().empty());
  EXPECT_EQ(engine.TEST_State().g_nFileLines, 0);
  EXPECT_EQ(engine.Snapshot().m_nFileNumber, 0);
  // Blanks are not part of DrawCount, so two calls count as 2 although they record four events.
  EXPECT_EQ(surface.DrawCount(), 2);
}

TEST(ShowResult, SavedLineIsTheWholeTextInTheCodePageWithCrLf) {
  const std::string longName = std::string(120, 'L') + ".COM";  // far beyond 99 bytes
  // The ISO-8859-1 row shows that saving does not refuse a character the code page lacks: each of
  // the five becomes one question mark. The long row is 124 characters before its suffix and must
  // not be cut.
  struct {
    const char* codeset;
    std::u16string text;
    std::string expectedFileBytes;
  } const cases[] = {
      {"UTF-8", Available("QARN0.COM"), "QARN0.COM          未注册域名\r\n"},
      {"GBK", Available("QARN0.COM"),
       "QARN0.COM          \xCE\xB4\xD7\xA2\xB2\xE1\xD3\xF2\xC3\xFB\r\n"},
      {"ISO-8859-1", Available("QARN0.COM"), "QARN0.COM          ?????\r\n"},
      {"UTF-8", Available(longName), longName + "          未注册域名\r\n"},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    CQueryEngine engine;
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset(c.codeset);
    engine.ShowResult(c.text, 1);
    // On disk at once (flushed), while the file is still open.
    EXPECT_EQ(ReadFileBytes(FilePath(folder, 1, c.codeset)), c.expectedFileBytes)
        << Utf8(c.text) << " in " << c.codeset;
    // A single entry shows that no second file was made under a name encoded in another way.
    EXPECT_EQ(folder.Entries().size(), 1u) << c.codeset;
    EXPECT_EQ(engine.Snapshot().m_nFileNumber, 1);
    EXPECT_EQ(engine.TEST_State().g_nFileLines, 1);
  }
}

// Lines of a results file, as numbers: the lines written were "N".
int LineCount(const std::string& path, bool* pExists) {
  // The bytes are dropped; this call is only for pExists, which tells a missing file from an empty
  // one where a count of lines could not.
  ReadFileBytes(path, pExists);
  return static_cast<int>(ReadResultLines(path).size());
}

TEST(ShowResult, TenThousandAndOneLinesPerFile) {
  // The rows stand on both sides of the limit. The 10001st line still goes into file 1 and sets
  // the line count to 0, but the file number stays 1 and file 2 does not exist until another line
  // is saved.
  struct {
    int nSaved;
    std::map<int, std::string> earlier;  // files left by an earlier start
    std::map<int, int> expectedLines;    // file number -> lines; -1: no such file
    int nFileNumber;
    int nFileLines;
  } const cases[] = {
      {10000, {}, {{1, 10000}, {2, -1}}, 1, 10000},
      {10001, {}, {{1, 10001}, {2, -1}}, 1, 0},
      {10002, {}, {{1, 10001}, {2, 1}, {3, -1}}, 2, 1},
      // A file with lines from an earlier start is passed over, never emptied.
      {10002, {{2, "old\r\n"}}, {{1, 10001}, {3, 1}, {4, -1}}, 3, 1},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    for (const auto& [nNumber, bytes] : c.earlier) WriteFileBytes(FilePath(folder, nNumber), bytes);
    CQueryEngine engine;
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset("UTF-8");
    // Each line is its own number, so the last line of one file and the first of the next show
    // exactly where the split fell.
    for (int i = 1; i <= c.nSaved; ++i) engine.ShowResult(Utf16(std::to_string(i)), 1);
    for (const auto& [nNumber, nLines] : c.expectedLines) {
      bool bExists = false;
      const int nCount = LineCount(FilePath(folder, nNumber), &bExists);
      if (nLines < 0) {
        EXPECT_FALSE(bExists) << c.nSaved << " saved, file " << nNumber;
      } else {
        EXPECT_TRUE(bExists) << c.nSaved << " saved, file " << nNumber;
        EXPECT_EQ(nCount, nLines) << c.nSaved << " saved, file " << nNumber;
      }
    }
    for (const auto& [nNumber, bytes] : c.earlier) {
      EXPECT_EQ(ReadFileBytes(FilePath(folder, nNumber)), bytes) << "earlier file " << nNumber;
    }
    if (c.nSaved == 10002) {
      // The line after the 10001st begins the next file.
      EXPECT_EQ(ReadResultLines(FilePath(folder, c.nFileNumber)),
                std::vector<std::string>{"10002"});
      EXPECT_EQ(ReadResultLines(FilePath(folder, 1)).back(), "10001");
    }
    EXPECT_EQ(engine.Snapshot().m_nFileNumber, c.nFileNumber) << c.nSaved << " saved";
    EXPECT_EQ(engine.TEST_State().g_nFileLines, c.nFileLines) << c.nSaved << " saved";
  }
}

TEST(ShowResult, FilesOfAnEarlierStartAreKept) {
  // The first number from 1 upwards whose file is missing or empty is taken. With 1, 2 and 4
  // filled, that is the gap at 3, not 5. File 0 is not a candidate even when it is empty.
  struct {
    std::map<int, std::string> earlier;
    int nExpectedNumber;  // file that receives the first saved line
  } const cases[] = {
      {{{1, "QARN1.COM          未注册域名\r\n"}}, 2},
      {{{1, "a\r\n"}, {2, ""}}, 2},  // an empty file is taken
      {{{1, "a\r\n"}, {2, "b\r\n"}, {4, "d\r\n"}}, 3},
      {{{2, "b\r\n"}}, 1},
      {{{0, ""}, {1, "a\r\n"}}, 2},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    for (const auto& [nNumber, bytes] : c.earlier) WriteFileBytes(FilePath(folder, nNumber), bytes);
    CQueryEngine engine;
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset("UTF-8");
    engine.ShowResult(Available("NEW.COM"), 1);
    // The second line must join the first: the file is chosen once and not searched for again
    // while it is being filled.
    engine.ShowResult(Available("NEW2.COM"), 1);
    EXPECT_EQ(
        ReadResultLines(FilePath(folder, c.nExpectedNumber)),
        (std::vector<std::string>{"NEW.COM          未注册域名", "NEW2.COM          未注册域名"}))
        << "expected file " << c.nExpectedNumber;
    EXPECT_EQ(engine.Snapshot().m_nFileNumber, c.nExpectedNumber);
    for (const auto& [nNumber, bytes] : c.earlier) {
      // The chosen file can be one of the earlier ones, as with the empty file 2, and its bytes
      // have then rightly changed.
      if (nNumber == c.nExpectedNumber) continue;
      EXPECT_EQ(ReadFileBytes(FilePath(folder, nNumber)), bytes) << "earlier file " << nNumber;
    }
  }
}

TEST(ShowResult, LinesKeptWhileNoFileCanBeOpenedComeFirst) {
  struct {
    bool bSaveAfter;  // one more saved line once the folder exists; otherwise exit writes them
  } const cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    CTempFolder parent;
    // The folder is named but not yet created, so every attempt to open a results file in it
    // fails.
    const std::string folder = parent.Path() + "/later";
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    engine.SetResultFolder(folder);
    engine.SetCodeset("UTF-8");
    for (const char* name : {"A.COM", "B.COM", "C.COM"}) engine.ShowResult(Available(name), 1);
    EXPECT_EQ(surface.DrawCount(), 3);
    EXPECT_EQ(engine.Snapshot().m_nFileNumber, 0) << "no number used up";
    EXPECT_EQ(engine.TEST_State().g_nFileLines, 0);
    EXPECT_EQ(engine.TEST_State().m_pResultFile, nullptr);

    std::filesystem::create_directory(folder);
    std::vector<std::string> expected = {"A.COM          未注册域名", "B.COM          未注册域名",
                                         "C.COM          未注册域名"};
    if (c.bSaveAfter) {
      // This save finds the folder, and the three waiting lines must go in ahead of the new one,
      // in the order they were shown.
      engine.ShowResult(Available("D.COM"), 1);
      expected.push_back("D.COM          未注册域名");
    } else {
      engine.Shutdown();
    }
    EXPECT_EQ(ReadResultLines(ResultFileName(folder, "UTF-8", 1)), expected)
        << (c.bSaveAfter ? "next saved line" : "exit");
    EXPECT_EQ(engine.Snapshot().m_nFileNumber, 1);
    // Lines written late count like any others: four with D.COM, three when Shutdown writes them.
    // Shutdown leaves the count as it was.
    EXPECT_EQ(engine.TEST_State().g_nFileLines, 4 - (c.bSaveAfter ? 0 : 1));
  }
}

// A write that fails half-way (a file-size limit standing in for a full disk) leaves no torn
// line: the line is kept, and written once and whole when the file can grow again.
TEST(ShowResult, LineWhoseWriteFailsIsWrittenWholeLater) {
  CTempFolder folder;
  CQueryEngine engine;
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.ShowResult(Available("A.COM"), 1);  // 32 bytes in UTF-8 with its CR LF
  const std::string path = FilePath(folder, 1);
  // The size is 5 bytes of name, 10 spaces, 15 bytes for five characters of three bytes, and 2 for
  // CR LF. The limit below is worked out from it.
  ASSERT_EQ(ReadFileBytes(path).size(), 32u);

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit returns an
  // error that the engine can handle.
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);  // a failed write, not a signal
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  rlimit limited = saved;
  // The next line needs 8 + 10 + 15 + 2 = 35 bytes, so only the name and three of its spaces would
  // fit.
  limited.rlim_cur = 43;  // room for 11 more bytes: the next line is cut there
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  engine.ShowResult(Available("BBBB.COM"), 1);
  // The limit holds for the whole process, so it is lifted before the checks, whose own output
  // could otherwise run into it.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(ReadFileBytes(path).size(), 32u) << "the torn part is cut off";
  // A line is counted only once it is written whole, so the failed one leaves the count at 1.
  EXPECT_EQ(engine.TEST_State().g_nFileLines, 1);
  // Saving C.COM also writes the line that was kept, before its own, which brings the count to 3.
  engine.ShowResult(Available("C.COM"), 1);
  const std::vector<std::string> expected = {
      "A.COM          未注册域名", "BBBB.COM          未注册域名", "C.COM          未注册域名"};
  EXPECT_EQ(ReadResultLines(path), expected);
  EXPECT_EQ(engine.TEST_State().g_nFileLines, 3);
}

TEST(ShowResult, NothingIsDrawnOrSavedAfterShutdown) {
  CTempFolder folder;
  CRecordingSurface surface;
  CQueryEngine engine(&surface);
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.ShowResult(Available("A.COM"), 1);
  engine.Shutdown();
  EXPECT_EQ(engine.TEST_State().m_pResultFile, nullptr);
  // Shutdown is final for the output routine: a later line with the save flag neither draws nor
  // opens a file again.
  engine.ShowResult(Available("B.COM"), 1);
  engine.ShowResult(kCompletionText, 0);
  engine.Shutdown();  // idempotent
  EXPECT_EQ(surface.DrawCount(), 1);
  EXPECT_EQ(ReadResultLines(FilePath(folder, 1)),
            std::vector<std::string>{"A.COM          未注册域名"});
  EXPECT_EQ(folder.Entries().size(), 1u);
}

TEST(ShowResult, ReopenKeepsFillingTheCurrentFile) {
  struct {
    const char* mode;
    bool bSaveFirst;
    std::vector<std::string> expectedEntries;
  } const cases[] = {
      {"a+", false, {"Lirabo 域名查询系统0.txt"}},  // nothing saved yet: file 0, empty
      {"a", false, {"Lirabo 域名查询系统0.txt"}},
      {"a", true, {"Lirabo 域名查询系统1.txt"}},
      {"a+", true, {"Lirabo 域名查询系统1.txt"}},
  };
  // Both modes append, so reopening must keep A.COM where it was saved first. With nothing saved
  // the file number is still 0, and the reopen creates that file.
  for (const auto& c : cases) {
    CTempFolder folder;
    CQueryEngine engine;
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset("UTF-8");
    if (c.bSaveFirst) engine.ShowResult(Available("A.COM"), 1);
    ReopenResultFile(engine.TEST_State(), c.mode);
    EXPECT_NE(engine.TEST_State().m_pResultFile, nullptr) << c.mode;
    EXPECT_EQ(folder.Entries(), c.expectedEntries) << c.mode;
    EXPECT_EQ(ReadFileBytes(FilePath(folder, c.bSaveFirst ? 1 : 0)),
              c.bSaveFirst ? "A.COM          未注册域名\r\n" : "")
        << c.mode;
    engine.ShowResult(Available("B.COM"), 1);
    // File 0 never receives a line: the next saved line begins file 1.
    std::vector<std::string> expected;
    if (c.bSaveFirst) expected.push_back("A.COM          未注册域名");
    expected.push_back("B.COM          未注册域名");
    EXPECT_EQ(ReadResultLines(FilePath(folder, 1)), expected) << c.mode;
    // This holds for every row: where a line was saved first, file 0 was never created, and a
    // missing file also reads as empty.
    EXPECT_EQ(ReadFileBytes(FilePath(folder, 0)), "") << c.mode;
  }
}

}  // namespace
