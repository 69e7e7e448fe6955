// The output routine: line positions, the blank, the short text, and real results files.

#include "engine/output_routine.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "engine/status_texts.h"
#include "platform/append_file.h"
#include "platform/codepage.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_files.h"

using lirabo::Utf16;
using lirabo::Utf8;
using lirabo::test::CRecordingSurface;
#ifndef _WIN32
using lirabo::test::CSmallDisk;
#endif
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::ReadResultLines;
using lirabo::test::SplitLines;
using lirabo::test::WriteFileBytes;

namespace {

std::string FilePath(const CTempFolder& folder, int nNumber, const std::string& codeset = "UTF-8") {
  return ResultFileName(folder.Path(), codeset, nNumber);
}

std::u16string Available(const std::string& name) { return Utf16(name) + kAvailableSuffix; }

// The system's error number for a results file in a folder that is not there.
#ifdef _WIN32
constexpr int kNoSuchFolder = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kNoSuchFolder = ENOENT;
#endif

// The status line that tells a save failed for the system's reason `nError`.
std::u16string SaveFailedLine(int nError) {
  return kSaveFailedText +
         (u"：" + lirabo::FromCodePage(lirabo::SystemErrorText(nError).c_str()) + u"！！！");
}

[[maybe_unused]] int CountSaveFailedLines(const std::vector<std::u16string>& texts) {
  return static_cast<int>(std::count_if(texts.begin(), texts.end(), [](const auto& text) {
    return text.rfind(kSaveFailedText, 0) == 0;
  }));
}

TEST(ShowResult, FileNameFollowsTheFormat) {
  EXPECT_EQ(ResultFileName(".", "UTF-8", 1), "./Lirabo 域名查询系统1.txt");
  EXPECT_EQ(ResultFileName(".", "UTF-8", 0), "./Lirabo 域名查询系统0.txt");
  EXPECT_EQ(ResultFileName("out", "UTF-8", 10002), "out/Lirabo 域名查询系统10002.txt");
#ifdef _WIN32
  // Windows names files in UTF-16: the name is the same whatever the code page of the lines.
  EXPECT_EQ(ResultFileName(".", "GBK", 3), "./Lirabo 域名查询系统3.txt");
  EXPECT_EQ(ResultFileName(".", "ISO-8859-1", 3), "./Lirabo 域名查询系统3.txt");
#else
  EXPECT_EQ(ResultFileName(".", "GBK", 3),
            "./Lirabo \xD3\xF2\xC3\xFB\xB2\xE9\xD1\xAF\xCF\xB5\xCD\xB3"
            "3.txt");
#endif
}

// The engine's own texts come with the kind of line they are, for a surface to place them.
TEST(ShowResult, ThirteenPositionsBlankFirstTextShortByTwo) {
  CRecordingSurface surface;
  COutputRoutine output;
  output.SetSurface(&surface);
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
  const StatusKind kinds[] = {StatusKind::kCompletion, StatusKind::kInputError};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    if (i < std::size(kinds)) {
      output.ShowResult(texts[i], 0, kinds[i]);
    } else {
      output.ShowResult(texts[i], 0);
    }
  }

  const auto events = surface.Events();
  ASSERT_EQ(events.size(), 2 * std::size(texts));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const int nExpectedLine = static_cast<int>(i % 13);  // 0..12, then 0 again
    const auto& blank = events[2 * i];
    const auto& draw = events[2 * i + 1];
    const int nLength = static_cast<int>(texts[i].size());
    EXPECT_TRUE(blank.bBlank) << "line " << i;
    EXPECT_EQ(blank.nLine, nExpectedLine) << "line " << i;
    EXPECT_FALSE(draw.bBlank) << "line " << i;
    EXPECT_EQ(draw.nLine, nExpectedLine) << "line " << i;
    EXPECT_EQ(draw.text, texts[i]) << "line " << i;
    EXPECT_EQ(draw.nKind, i < std::size(kinds) ? kinds[i] : StatusKind::kVerdict) << "line " << i;
    EXPECT_EQ(draw.nCount, nLength >= 2 ? nLength - 2 : 0)
        << "line " << i << ": " << Utf8(texts[i]);
  }
  // The verdict line shows the name, ten spaces and "未注册".
  EXPECT_EQ(events[5].text.substr(0, events[5].nCount), Utf16("QARN0.COM          未注册"));
  EXPECT_EQ(events[1].text.substr(0, events[1].nCount), Utf16("查询完成！"));
  EXPECT_EQ(output.NextLine(), static_cast<int>(std::size(texts) % 13));
}

TEST(ShowRefusal, TheInputErrorThenTheReasonWholeInTheLanguageOfTheNotices) {
  CPatternFault tld;  // ends in the two characters a status line never shows: kept as it is
  tld.m_nFault = PatternFault::kNoSuffix;
  tld.m_nSuffixFault = SuffixFault::kNoTopLevelDomain;
  tld.m_strName = u".COMX";
  CPatternFault control;  // a control character of the pattern, escaped; two spaces after it
  control.m_nFault = PatternFault::kNoSuffix;
  control.m_nSuffixFault = SuffixFault::kNoTopLevelDomain;
  control.m_strName = u".CO\nM\\";
  CPatternFault placeholder;
  placeholder.m_nFault = PatternFault::kBadPlaceholder;
  placeholder.m_nPosition = 5;
  struct {
    const CPatternFault* pFault;
    bool bChinese;
    const char16_t* shown;  // the reason line as drawn; null: no reason line
  } cases[] = {
      {&tld, true, u"原因：.COMX 不是顶级域名"},
      {&tld, false, u"Reason: .COMX is no top-level domain"},
      {&control, true, u"原因：.CO\\x0aM\\\\ 不是顶级域名"},
      {&placeholder, true, u"原因：第 5 个字符的“[”不是占位符 [1] 到 [9] 之一"},
      {nullptr, true, nullptr},
  };
  for (const auto& c : cases) {
    CRecordingSurface surface;
    COutputRoutine output;
    output.SetSurface(&surface);
    output.SetNoticesInChinese(c.bChinese);
    output.ShowRefusal(c.pFault);
    std::vector<std::u16string> shown;
    for (const auto& event : surface.Events()) {
      if (event.bBlank) continue;
      EXPECT_EQ(event.nKind, StatusKind::kInputError);
      shown.push_back(event.text.substr(0, static_cast<std::size_t>(event.nCount)));
    }
    std::vector<std::u16string> expected{u"输入错误 请检查！"};
    if (c.shown) expected.push_back(c.shown);
    EXPECT_EQ(shown, expected) << (c.shown ? Utf8(c.shown) : "no reason");
  }
}

TEST(ShowResult, NullSurfaceDrawsNothingButCountsOn) {
  CTempFolder folder;
  COutputRoutine output;
  output.SetFolder(folder.Path());
  output.SetCodeset("UTF-8");
  output.ShowResult(u"first", 0);
  output.ShowResult(Available("QARN0.COM"), 1);
  EXPECT_EQ(output.NextLine(), 2);
  EXPECT_EQ(ReadResultLines(FilePath(folder, 1)),
            std::vector<std::string>{"QARN0.COM          未注册域名"});
}

TEST(ShowResult, SaveFlagZeroTouchesNoFile) {
  CTempFolder folder;
  CRecordingSurface surface;
  COutputRoutine output;
  output.SetSurface(&surface);
  output.SetFolder(folder.Path());
  output.ShowResult(Available("QARN0.COM"), 0);
  output.ShowResult(kCompletionText, 0);
  EXPECT_TRUE(folder.Entries().empty());
  EXPECT_EQ(output.FileLines(), 0);
  EXPECT_EQ(output.FileNumber(), 0);
  EXPECT_EQ(surface.DrawCount(), 2);
}

TEST(ShowResult, SavedLineIsTheWholeTextInTheCodePageWithCrLf) {
  const std::string longName = std::string(120, 'L') + ".COM";  // far beyond 99 bytes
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
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset(c.codeset);
    output.ShowResult(c.text, 1);
    // On disk at once (flushed), while the file is still open.
    EXPECT_EQ(ReadFileBytes(FilePath(folder, 1, c.codeset)), c.expectedFileBytes)
        << Utf8(c.text) << " in " << c.codeset;
    EXPECT_EQ(folder.Entries().size(), 1u) << c.codeset;
#ifdef _WIN32
    // Even a code page without Chinese characters names the file whole, never with '?'.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{lirabo::test::ResultFileName(1)});
#endif
    EXPECT_EQ(output.FileNumber(), 1);
    EXPECT_EQ(output.FileLines(), 1);
  }
}

// Lines of a results file, as numbers: the lines written were "N".
int LineCount(const std::string& path, bool* pExists) {
  ReadFileBytes(path, pExists);
  return static_cast<int>(ReadResultLines(path).size());
}

TEST(ShowResult, TenThousandAndOneLinesPerFile) {
  struct {
    int nSaved;
    std::map<int, std::string> earlier;  // files left by an earlier start
    std::map<int, int> expectedLines;    // file number -> lines; -1: no such file
    int nFileNumber;
    int nFileLines;
    std::vector<int> written;  // the files this routine wrote to, in order
  } const cases[] = {
      {10000, {}, {{1, 10000}, {2, -1}}, 1, 10000, {1}},
      {10001, {}, {{1, 10001}, {2, -1}}, 1, 0, {1}},
      {10002, {}, {{1, 10001}, {2, 1}, {3, -1}}, 2, 1, {1, 2}},
      // A file with lines from an earlier start is passed over, never emptied, never listed.
      {10002, {{2, "old\r\n"}}, {{1, 10001}, {3, 1}, {4, -1}}, 3, 1, {1, 3}},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    for (const auto& [nNumber, bytes] : c.earlier) WriteFileBytes(FilePath(folder, nNumber), bytes);
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset("UTF-8");
    for (int i = 1; i <= c.nSaved; ++i) output.ShowResult(Utf16(std::to_string(i)), 1);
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
    EXPECT_EQ(output.FileNumber(), c.nFileNumber) << c.nSaved << " saved";
    EXPECT_EQ(output.FileLines(), c.nFileLines) << c.nSaved << " saved";
    std::vector<std::string> written;
    for (int nNumber : c.written) written.push_back(FilePath(folder, nNumber));
    EXPECT_EQ(output.WrittenFiles(), written) << c.nSaved << " saved";
  }
}

// The results files alone, on a folder that is not there yet: a line that cannot be written
// takes no number and waits with its reason; once the folder is there, a reopen creates the
// current number (0: nothing saved yet) empty, and the waiting line begins number 1, the one
// file written.
TEST(ResultFiles, WaitingLinesAndTheFreshFileRule) {
  CTempFolder parent;
  const std::string folder = parent.Path() + "/later";
  CResultFiles files;
  files.SetFolder(folder);
  files.SetCodeset("UTF-8");
  files.Save(Available("A.COM"));
  EXPECT_EQ(files.FileNumber(), 0);
  EXPECT_FALSE(files.IsOpen());
  EXPECT_EQ(files.SaveError(), lirabo::SystemErrorText(kNoSuchFolder));
  CUnsavedNames unsaved = files.Unsaved();
  EXPECT_EQ(unsaved.nCount, 1);
  EXPECT_EQ(unsaved.strFile, ResultFileName(folder, "UTF-8", 1));
  EXPECT_TRUE(files.Written().empty());

  std::filesystem::create_directory(folder);
  files.Reopen();
  EXPECT_EQ(files.FileNumber(), 1);
  EXPECT_EQ(files.FileLines(), 1);
  EXPECT_TRUE(files.SaveError().empty());
  EXPECT_EQ(files.Unsaved().nCount, 0);
  EXPECT_EQ(ReadFileBytes(ResultFileName(folder, "UTF-8", 0)), "");
  EXPECT_EQ(ReadResultLines(ResultFileName(folder, "UTF-8", 1)),
            std::vector<std::string>{"A.COM          未注册域名"});
  EXPECT_EQ(files.Written(), std::vector<std::string>{ResultFileName(folder, "UTF-8", 1)});
  files.Close();
  EXPECT_FALSE(files.IsOpen());
}

TEST(ShowResult, FilesOfAnEarlierStartAreKept) {
  struct {
    std::map<int, std::string> earlier;
    int nExpectedNumber;  // file that receives the first saved line
  } const cases[] = {
      {{{1, "QARN1.COM          未注册域名\r\n"}}, 2},
      // An empty file may be one that another run has just begun: passed over too.
      {{{1, "a\r\n"}, {2, ""}}, 3},
      {{{1, "a\r\n"}, {2, "b\r\n"}, {4, "d\r\n"}}, 3},
      {{{2, "b\r\n"}}, 1},
      {{{0, ""}, {1, "a\r\n"}}, 2},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    for (const auto& [nNumber, bytes] : c.earlier) WriteFileBytes(FilePath(folder, nNumber), bytes);
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset("UTF-8");
    output.ShowResult(Available("NEW.COM"), 1);
    output.ShowResult(Available("NEW2.COM"), 1);
    EXPECT_EQ(
        ReadResultLines(FilePath(folder, c.nExpectedNumber)),
        (std::vector<std::string>{"NEW.COM          未注册域名", "NEW2.COM          未注册域名"}))
        << "expected file " << c.nExpectedNumber;
    EXPECT_EQ(output.FileNumber(), c.nExpectedNumber);
    for (const auto& [nNumber, bytes] : c.earlier) {
      if (nNumber == c.nExpectedNumber) continue;
      EXPECT_EQ(ReadFileBytes(FilePath(folder, nNumber)), bytes) << "earlier file " << nNumber;
    }
  }
}

// The line of a failed save is in the language of the notices: Chinese by default, as the
// dialog shows it, English when the front end asks for it; the reason is the system's.
TEST(ShowResult, TheLineOfAFailedSaveIsInTheLanguageOfTheNotices) {
  const std::u16string reason =
      lirabo::FromCodePage(lirabo::SystemErrorText(kNoSuchFolder).c_str());
  struct {
    bool bSet;      // SetNoticesInChinese is called
    bool bChinese;  // with this
    std::u16string line;
  } const cases[] = {
      {false, false, u"结果文件写入失败：" + reason + u"！！！"},
      {true, true, u"结果文件写入失败：" + reason + u"！！！"},
      {true, false, u"the results file could not be written: " + reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bSet) + std::to_string(c.bChinese));
    CTempFolder parent;
    CRecordingSurface surface;
    COutputRoutine output;
    output.SetSurface(&surface);
    output.SetFolder(parent.Path() + "/missing");
    output.SetCodeset("UTF-8");
    if (c.bSet) output.SetNoticesInChinese(c.bChinese);
    output.ShowResult(Available("A.COM"), 1);
    EXPECT_EQ(surface.Texts(), (std::vector<std::u16string>{Available("A.COM"), c.line}));
    EXPECT_EQ(surface.Kinds()[1], StatusKind::kSaveFailure);
    output.Close();
  }
}

TEST(ShowResult, LinesKeptWhileNoFileCanBeOpenedComeFirst) {
  struct {
    bool bSaveAfter;  // one more saved line once the folder exists; otherwise exit writes them
  } const cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    CTempFolder parent;
    const std::string folder = parent.Path() + "/later";
    CRecordingSurface surface;
    COutputRoutine output;
    output.SetSurface(&surface);
    output.SetFolder(folder);
    output.SetCodeset("UTF-8");
    for (const char* name : {"A.COM", "B.COM", "C.COM"}) output.ShowResult(Available(name), 1);
    // The three verdicts, and once (not once per line) the line that tells saving failed.
    EXPECT_EQ(surface.Texts(),
              (std::vector<std::u16string>{Available("A.COM"), SaveFailedLine(kNoSuchFolder),
                                           Available("B.COM"), Available("C.COM")}));
    EXPECT_EQ(surface.Kinds()[1], StatusKind::kSaveFailure);
    EXPECT_EQ(output.FileNumber(), 0) << "no number used up";
    EXPECT_EQ(output.FileLines(), 0);
    EXPECT_FALSE(output.FileOpen());

    std::filesystem::create_directory(folder);
    std::vector<std::string> expected = {"A.COM          未注册域名", "B.COM          未注册域名",
                                         "C.COM          未注册域名"};
    if (c.bSaveAfter) {
      output.ShowResult(Available("D.COM"), 1);
      expected.push_back("D.COM          未注册域名");
    } else {
      output.Close();
    }
    EXPECT_EQ(ReadResultLines(ResultFileName(folder, "UTF-8", 1)), expected)
        << (c.bSaveAfter ? "next saved line" : "exit");
    EXPECT_EQ(output.FileNumber(), 1);
    EXPECT_EQ(output.FileLines(), 4 - (c.bSaveAfter ? 0 : 1));
  }
}

// A write that fails half-way (a file-size limit standing in for a full disk) leaves no torn
// line: the line is kept, and written once and whole when the file can grow again.
#ifndef _WIN32  // Windows has no per-process file-size limit to cut a write half-way
TEST(ShowResult, LineWhoseWriteFailsIsWrittenWholeLater) {
  CTempFolder folder;
  CRecordingSurface surface;
  COutputRoutine output;
  output.SetSurface(&surface);
  output.SetFolder(folder.Path());
  output.SetCodeset("UTF-8");
  output.ShowResult(Available("A.COM"), 1);  // 32 bytes in UTF-8 with its CR LF
  const std::string path = FilePath(folder, 1);
  ASSERT_EQ(ReadFileBytes(path).size(), 32u);

  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);  // a failed write, not a signal
  // Saves `name` while the file may hold no more than `nLimit` bytes.
  auto saveUnderLimit = [&](const std::string& name, rlim_t nLimit) {
    rlimit limited = saved;
    limited.rlim_cur = nLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    output.ShowResult(Available(name), 1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  };
  saveUnderLimit("BBBB.COM", 43);  // room for 11 more bytes: the line is cut there
  EXPECT_EQ(ReadFileBytes(path).size(), 32u) << "the torn part is cut off";
  EXPECT_EQ(output.FileLines(), 1);
  output.ShowResult(Available("C.COM"), 1);
  std::vector<std::string> expected = {"A.COM          未注册域名", "BBBB.COM          未注册域名",
                                       "C.COM          未注册域名"};
  EXPECT_EQ(ReadResultLines(path), expected);
  EXPECT_EQ(output.FileLines(), 3);

  // Failing again after saving worked again is told again; two lines failing in a row once.
  saveUnderLimit("D.COM", 100);
  saveUnderLimit("E.COM", 100);
  sigaction(SIGXFSZ, &previous, nullptr);
  output.ShowResult(Available("F.COM"), 1);
  expected.insert(expected.end(), {"D.COM          未注册域名", "E.COM          未注册域名",
                                   "F.COM          未注册域名"});
  EXPECT_EQ(ReadResultLines(path), expected);
  const std::u16string failed = SaveFailedLine(EFBIG);
  EXPECT_EQ(surface.Texts(),
            (std::vector<std::u16string>{Available("A.COM"), Available("BBBB.COM"), failed,
                                         Available("C.COM"), Available("D.COM"), failed,
                                         Available("E.COM"), Available("F.COM")}));
}
#endif

TEST(ShowResult, NothingIsDrawnOrSavedAfterShutdown) {
  CTempFolder folder;
  CRecordingSurface surface;
  COutputRoutine output;
  output.SetSurface(&surface);
  output.SetFolder(folder.Path());
  output.SetCodeset("UTF-8");
  output.ShowResult(Available("A.COM"), 1);
  output.Close();
  EXPECT_FALSE(output.FileOpen());
  output.ShowResult(Available("B.COM"), 1);
  output.ShowResult(kCompletionText, 0);
  output.Close();  // idempotent
  EXPECT_EQ(surface.DrawCount(), 1);
  EXPECT_EQ(ReadResultLines(FilePath(folder, 1)),
            std::vector<std::string>{"A.COM          未注册域名"});
  EXPECT_EQ(folder.Entries().size(), 1u);
}

TEST(ShowResult, ReopenKeepsFillingTheCurrentFile) {
  struct {
    bool bSaveFirst;
    std::vector<std::string> expectedEntries;
  } const cases[] = {
      {false, {"Lirabo 域名查询系统0.txt"}},  // nothing saved yet: file 0, empty
      {true, {"Lirabo 域名查询系统1.txt"}},
  };
  for (const auto& c : cases) {
    CTempFolder folder;
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset("UTF-8");
    if (c.bSaveFirst) output.ShowResult(Available("A.COM"), 1);
    output.Reopen();
    EXPECT_TRUE(output.FileOpen()) << c.bSaveFirst;
    EXPECT_EQ(folder.Entries(), c.expectedEntries) << c.bSaveFirst;
    EXPECT_EQ(ReadFileBytes(FilePath(folder, c.bSaveFirst ? 1 : 0)),
              c.bSaveFirst ? "A.COM          未注册域名\r\n" : "")
        << c.bSaveFirst;
    output.ShowResult(Available("B.COM"), 1);
    // File 0 never receives a line: the next saved line begins file 1.
    std::vector<std::string> expected;
    if (c.bSaveFirst) expected.push_back("A.COM          未注册域名");
    expected.push_back("B.COM          未注册域名");
    EXPECT_EQ(ReadResultLines(FilePath(folder, 1)), expected) << c.bSaveFirst;
    EXPECT_EQ(ReadFileBytes(FilePath(folder, 0)), "") << c.bSaveFirst;
  }
}

// A surface that looks into the results file at the moment each found name is shown.
class CFileCheckingSurface : public CRecordingSurface {
 public:
  explicit CFileCheckingSurface(std::string path) : m_strPath(std::move(path)) {}
  void DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind nKind) override {
    if (text.size() > 5 && text.substr(text.size() - 5) == u"未注册域名") {
      const std::vector<std::string> lines = SplitLines(ReadFileBytes(m_strPath));
      m_nMissing += std::count(lines.begin(), lines.end(), Utf8(text)) == 1 ? 0 : 1;
    }
    CRecordingSurface::DrawStatus(nLine, text, nCount, nKind);
  }
  int m_nMissing = 0;  // found names shown while their line was not (once) in the file

 private:
  std::string m_strPath;
};

TEST(ShowResult, FoundNameIsInTheFileBeforeItIsShown) {
  CTempFolder folder;
  CFileCheckingSurface surface(FilePath(folder, 1));
  COutputRoutine output;
  output.SetSurface(&surface);
  output.SetFolder(folder.Path());
  output.SetCodeset("UTF-8");
  for (const char* name : {"A.COM", "B.COM", "C.COM"}) output.ShowResult(Available(name), 1);
  EXPECT_EQ(surface.DrawCount(), 3);
  EXPECT_EQ(surface.m_nMissing, 0);
}

#ifndef _WIN32  // a disk that fills up (tmpfs or a file-size limit): POSIX only
// On a full disk a saved line uses up no file number and leaves no empty file: the file begun
// for it stays the current one, the lines wait in order, and go in once there is room (at the
// next saved line, or at exit), or, when there never is, the empty file is removed at exit.
TEST(ShowResult, FullDiskUsesUpNoNumberAndLeavesNoEmptyFile) {
  enum Then { kSaveAnother, kExitWithRoom, kExitStillFull };
  for (Then nThen : {kSaveAnother, kExitWithRoom, kExitStillFull}) {
    SCOPED_TRACE(nThen);
    CSmallDisk disk;
    ASSERT_FALSE(disk.Path().empty());
    CRecordingSurface surface;
    COutputRoutine output;
    output.SetSurface(&surface);
    output.SetFolder(disk.Path());
    output.SetCodeset("UTF-8");
    disk.Fill();
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
      const std::string name = "QARN" + std::to_string(i) + ".COM";
      output.ShowResult(Available(name), 1);
      expected.push_back(name + "          未注册域名");
    }
    const std::string path = ResultFileName(disk.Path(), "UTF-8", 1);
    EXPECT_EQ(disk.Entries(), std::vector<std::string>{lirabo::test::ResultFileName(1)});
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_EQ(output.FileNumber(), 1);
    // Told once, right after the first verdict that could not be saved.
    const std::vector<std::u16string> texts = surface.Texts();
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts[1], SaveFailedLine(disk.FullError()));
    EXPECT_EQ(CountSaveFailedLines(texts), 1);
    EXPECT_EQ(surface.Kinds()[1], StatusKind::kSaveFailure);
    const CUnsavedNames unsaved = output.UnsavedNames();
    EXPECT_EQ(unsaved.nCount, 10);
    EXPECT_EQ(unsaved.strFile, path);
    EXPECT_EQ(unsaved.strReason, lirabo::SystemErrorText(disk.FullError()));

    if (nThen != kExitStillFull) disk.MakeRoom();
    if (nThen == kSaveAnother) {
      output.ShowResult(Available("LATER.COM"), 1);
      expected.push_back("LATER.COM          未注册域名");
      EXPECT_EQ(output.UnsavedNames().nCount, 0);
    }
    output.Close();
    if (nThen == kExitStillFull) {
      EXPECT_TRUE(disk.Entries().empty()) << "no empty numbered file left behind";
      EXPECT_EQ(output.UnsavedNames().nCount, 10);
    } else {
      EXPECT_EQ(ReadResultLines(path), expected);
      EXPECT_EQ(disk.Entries(), std::vector<std::string>{lirabo::test::ResultFileName(1)});
      EXPECT_EQ(output.UnsavedNames().nCount, 0);
    }
  }
}
#endif

#ifndef _WIN32  // symbolic links need a privilege on Windows
// A results-file name that is a link is passed over like a folder: nothing is written, or
// created, outside the folder, and the link stays as it is.
TEST(ShowResult, LinkNamedLikeAResultsFileIsPassedOver) {
  struct {
    std::vector<int> links;  // numbers whose name is a link
    bool bTargetExists;      // the links point to an empty file elsewhere; otherwise nowhere
    bool bReopenFirst;       // a restart before anything is saved opens number 0
    int nExpectedNumber;
  } const cases[] = {
      {{1}, false, false, 2},
      {{1}, true, false, 2},
      {{1, 2}, false, false, 3},
      {{0, 1}, false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.links.size() << " links, target " << c.bTargetExists);
    CTempFolder folder;
    CTempFolder elsewhere;
    const std::string target = elsewhere.Path() + "/target.txt";
    if (c.bTargetExists) WriteFileBytes(target, "");
    for (int nNumber : c.links) std::filesystem::create_symlink(target, FilePath(folder, nNumber));
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset("UTF-8");
    if (c.bReopenFirst) output.Reopen();
    output.ShowResult(Available("A.COM"), 1);
    output.ShowResult(Available("B.COM"), 1);
    output.Close();
    EXPECT_EQ(ReadResultLines(FilePath(folder, c.nExpectedNumber)),
              (std::vector<std::string>{"A.COM          未注册域名", "B.COM          未注册域名"}));
    EXPECT_EQ(std::filesystem::exists(target), c.bTargetExists);
    if (c.bTargetExists) {
      EXPECT_EQ(ReadFileBytes(target), "");
    }
    for (int nNumber : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(FilePath(folder, nNumber))) << nNumber;
    }
  }
}
#endif

#ifndef _WIN32  // the racing processes are forked: POSIX only
// Two processes in one folder: one is held just before it creates results file 1 while the
// other creates it and fills it; the first then takes number 2. No line of either is lost,
// none is mixed into the other's file.
TEST(ShowResult, TwoProcessesRacingForTheNextNumberTakeTwoFiles) {
  CTempFolder folder;
  int held[2];
  int go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  auto lines = [](const std::string& prefix) {
    std::vector<std::string> v;
    for (int i = 0; i < 50; ++i)
      v.push_back(prefix + std::to_string(i) + ".COM          未注册域名");
    return v;
  };
  const pid_t nChild = fork();
  ASSERT_GE(nChild, 0);
  if (nChild == 0) {
    // The held process. Nothing here may use gtest; its status tells how it went.
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset("UTF-8");
    bool bHeld = false;
    output.SetBeforeCreate([&](const std::string&) {
      if (bHeld) return;
      bHeld = true;
      char c = 'h';
      if (write(held[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
    });
    for (int i = 0; i < 50; ++i)
      output.ShowResult(Available("CHILD" + std::to_string(i) + ".COM"), 1);
    output.Close();
    _exit(output.UnsavedNames().nCount == 0 ? 0 : 4);
  }
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);  // the child stands just before its create
  {
    COutputRoutine output;
    output.SetFolder(folder.Path());
    output.SetCodeset("UTF-8");
    for (int i = 0; i < 50; ++i)
      output.ShowResult(Available("PARENT" + std::to_string(i) + ".COM"), 1);
    output.Close();
    EXPECT_EQ(output.FileNumber(), 1);
  }
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int nStatus = 0;
  ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  for (int fd : {held[0], held[1], go[0], go[1]}) close(fd);
  EXPECT_EQ(ReadResultLines(FilePath(folder, 1)), lines("PARENT"));
  EXPECT_EQ(ReadResultLines(FilePath(folder, 2)), lines("CHILD"));
  EXPECT_EQ(folder.Entries().size(), 2u);
}
#endif

}  // namespace
