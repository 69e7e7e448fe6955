// The dialog's parts that need no display: the thread-limit read, the browser address, the
// status surface, the named semaphore steps, and the built-in resources.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fontconfig/fontconfig.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pattern_check.h"
#include "net/run_defaults.h"
#include "platform/codepage.h"
#include "tests/support/test_files.h"
#include "ui/dialog_journal.h"
#include "ui/dialog_surface.h"
#include "ui/explorer.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"
#include "ui/status_geometry.h"
#include "ui/thread_limit.h"

namespace {

using lirabo::Utf16;

TEST(PatternText, OnlyTheLettersAToZBecomeCapitals) {
  const struct {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {u"qarn[1].com", u"QARN[1].COM"},
      {u"Lirabo[2].Cn", u"LIRABO[2].CN"},
      {u"i", u"I"},                            // never U+0130, whatever the locale
      {u"\u00e9a\u57dfz", u"\u00e9A\u57dfZ"},  // other characters stay as typed
      {u"AB\r\ncd", u"AB\r\nCD"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCaseLetters(c.text), c.expected) << lirabo::Utf8(c.text);
  }
}

// The note under the thread-limit box names the box's value until a number is typed, which is
// the worker limit of net/run_defaults.h; the note's text is the dialog's own and stays.
TEST(ThreadLimit, TheNoteUnderTheBoxGivesTheDefaultLimit) {
  EXPECT_EQ(std::wstring(RAvIrezuvaVar::kLimitNote),
            L"默认为" + std::to_wstring(kDefaultWorkerLimit));
}

TEST(ThreadLimit, ReadsAsPercentD) {
  constexpr int kBefore = 77;
  struct {
    std::u16string text;
    int nResult;
    int nExpected;
  } cases[] = {
      {u"35", 0, 35},
      {u"  35abc", 0, 35},
      {u"\t\n 12", 0, 12},
      {u"0", 0, 0},
      {u"-5", 0, -5},
      {u"+8", 0, 8},
      {u"007", 0, 7},
      {u"", -1, kBefore},
      {u"abc", -1, kBefore},
      {u"x35", -1, kBefore},
      {u"-", -1, kBefore},
      {u"- 5", -1, kBefore},
      {u"３５", -1, kBefore},  // full-width digits are not digits
      {u"2147483647", 0, INT_MAX},
      {u"-2147483648", 0, INT_MIN},
      {u"2147483648", -1, kBefore},
      {u"-2147483649", -1, kBefore},
      {u"99999999999999999999", -1, kBefore},
      {u"12 34", 0, 12},
  };
  for (const auto& c : cases) {
    int nValue = kBefore;
    EXPECT_EQ(ReadThreadLimit(c.text, &nValue), c.nResult) << "text: " << lirabo::Utf8(c.text);
    EXPECT_EQ(nValue, c.nExpected) << "text: " << lirabo::Utf8(c.text);
  }
}

TEST(ThreadLimit, LongTextIsCutAtTheBufferNeverReadBeyond) {
  constexpr int kBefore = 20;
  const std::u16string k98Spaces(98, u' ');
  struct {
    std::u16string text;
    int nExpected;
  } cases[] = {
      // The number at the start of a text far longer than the buffer is still read.
      {u"42" + std::u16string(5000, u'x'), 42},
      // 98 spaces and "7": the digit is the 99th byte, the last that fits before the NUL.
      {k98Spaces + u"7", 7},
      // 98 spaces and "78": only "7" is inside the buffer.
      {k98Spaces + u"78", 7},
      // 99 spaces and then digits: nothing of the number is inside the buffer.
      {std::u16string(99, u' ') + u"5", kBefore},
      // A run of digits longer than the buffer is out of range, not read on past the cut.
      {std::u16string(200, u'9'), kBefore},
      // Many leading zeros: the 99 bytes kept are all zeros.
      {std::u16string(150, u'0') + u"5", 0},
  };
  for (const auto& c : cases) {
    int nValue = kBefore;
    ReadThreadLimit(c.text, &nValue);
    EXPECT_EQ(nValue, c.nExpected) << "text of " << c.text.size() << " characters";
  }
}

TEST(Explorer, AddressGetsHttpsWhenItHasNoScheme) {
  struct {
    const char* address;
    const char* expected;
  } cases[] = {
      {"lirabo.example.org/start.html", "https://lirabo.example.org/start.html"},
      {"127.0.0.1:8080/start.html", "https://127.0.0.1:8080/start.html"},
      {"localhost:8080", "https://localhost:8080"},
      {"http://lirabo.example.org/", "http://lirabo.example.org/"},  // refused when navigated
      {"https://lirabo.example.org/", "https://lirabo.example.org/"},
      {"about:blank", "about:blank"},
      {"file:///tmp/x.html", "file:///tmp/x.html"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressWithScheme(c.address).utf8_string(), c.expected) << "address: " << c.address;
  }
}

// The pane keeps to the start page's site over https; another https site is opened elsewhere,
// anything else refused.
TEST(Explorer, NavigationsAreJudgedAgainstTheStartPagesSite) {
  const char* kStart = "lirabo.example.org/start.html";
  struct {
    const char* url;
    PaneNavigation expected;
  } cases[] = {
      {"https://lirabo.example.org/start.html", PaneNavigation::kOnSite},
      {"https://LIRABO.example.org/other.html?x=1#y", PaneNavigation::kOnSite},
      {"https://lirabo.example.org:443/", PaneNavigation::kOnSite},
      {"https://lirabo.example.org", PaneNavigation::kOnSite},
      {"about:blank", PaneNavigation::kOnSite},
      {"https://lirabo.example.org:8443/", PaneNavigation::kElsewhere},
      {"https://example.com/", PaneNavigation::kElsewhere},
      {"https://lirabo.example.org.evil.test/", PaneNavigation::kElsewhere},
      {"https://lirabo.example.org@evil.test/", PaneNavigation::kElsewhere},
      {"https://evil.test\\@lirabo.example.org/", PaneNavigation::kElsewhere},
      {"http://lirabo.example.org/start.html", PaneNavigation::kRefused},
      {"file:///etc/passwd", PaneNavigation::kRefused},
      {"javascript:alert(1)", PaneNavigation::kRefused},
      {"data:text/html,<script>1</script>", PaneNavigation::kRefused},
      {"about:config", PaneNavigation::kRefused},
      {"https://", PaneNavigation::kRefused},
      {"ftp://lirabo.example.org/", PaneNavigation::kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyNavigation(c.url, kStart), c.expected) << "url: " << c.url;
  }
  // A start page given with its scheme, and one on a port of its own.
  EXPECT_EQ(ClassifyNavigation("https://a.test/x", "https://a.test/start.html"),
            PaneNavigation::kOnSite);
  EXPECT_EQ(ClassifyNavigation("https://127.0.0.1:4443/x", "127.0.0.1:4443/start.html"),
            PaneNavigation::kOnSite);
  EXPECT_EQ(ClassifyNavigation("https://127.0.0.1/x", "127.0.0.1:4443/start.html"),
            PaneNavigation::kElsewhere);
}

#ifdef _WIN32
// The pane's engine runs in its newest mode: the program's entry of the feature-control key,
// as the IE engine reads it for the program's file name.
TEST(Explorer, TheIeEngineIsAskedForItsNewestMode) {
  ASSERT_EQ(UseNewestBrowserEngine(), 0);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  const wchar_t* pName = wcsrchr(path, L'\\');
  pName = pName ? pName + 1 : path;
  DWORD nMode = 0;
  DWORD nBytes = sizeof nMode;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
                         L"FEATURE_BROWSER_EMULATION",
                         pName, RRF_RT_REG_DWORD, nullptr, &nMode, &nBytes),
            ERROR_SUCCESS);
  EXPECT_EQ(nMode, 11000u);
}
#endif

TEST(Explorer, ClassIdIsTheWebBrowserControls) {
  EXPECT_EQ(CExplorer1::GetClsid().utf8_string(), "{8856F961-340A-11D0-A96B-00C04FD705A2}");
}

// The thirteen line positions on the window: y = 200 for the first, 440 for the thirteenth,
// 20 pixels apart; the text at x = 95; the blank of 100 runs of two spaces from x = 95 to 293.
TEST(StatusGeometry, ThirteenLinesFromY200To440AndTheBlankFromX95To293) {
  struct {
    int nY;
    int nSlot;  // -1: not a line position
  } const cases[] = {
      {200, 0}, {220, 1}, {240, 2}, {440, 12}, {460, -1}, {210, -1}, {180, -1}, {0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CStatusGeometry::SlotOf(c.nY), c.nSlot) << "y = " << c.nY;
    if (c.nSlot >= 0) {
      EXPECT_EQ(CStatusGeometry::LineY(c.nSlot), c.nY) << "line " << c.nSlot;
    }
  }
  EXPECT_EQ(CStatusGeometry::kStatusX, 95);
  EXPECT_EQ(CStatusGeometry::kBlankRuns, 100);
  EXPECT_EQ(CStatusGeometry::BlankRunX(0), 95);
  EXPECT_EQ(CStatusGeometry::BlankRunX(CStatusGeometry::kBlankRuns - 1), 293);
  EXPECT_EQ(CStatusGeometry::kBlankLastX, 293);
}

TEST(DialogSurface, KeepsThirteenLinesShortenedAsAsked) {
  CDialogSurface surface;
  struct {
    int nLine;
    std::u16string text;
    int nCount;
    StatusKind nKind;
    bool bKept;  // a line position: kept; otherwise nothing kept
    std::u16string shown;
  } cases[] = {
      {0, u"QARN0.COM          已注册域名", 22, StatusKind::kVerdict, true,
       u"QARN0.COM          已注册"},
      {1, u"查询完成！！！", 5, StatusKind::kCompletion, true, u"查询完成！"},
      {12, u"输入错误 请检查！！！", 9, StatusKind::kInputError, true, u"输入错误 请检查！"},
      {2, u"A", 0, StatusKind::kVerdict, true, u""},
      {3, u"AB", 5, StatusKind::kNotice, true, u"AB"},  // a count beyond the text: all of it
      {13, u"X", 1, StatusKind::kVerdict, false, u""},
      {-1, u"X", 1, StatusKind::kVerdict, false, u""},
  };
  for (const auto& c : cases) {
    surface.BlankLine(c.nLine);
    surface.DrawStatus(c.nLine, c.text, c.nCount, c.nKind);
    if (!c.bKept) continue;
    const CDialogSurface::CLines lines = surface.Lines();
    const CDialogSurface::CLine& line = lines[static_cast<std::size_t>(c.nLine)];
    EXPECT_TRUE(line.m_bInUse) << "line " << c.nLine;
    EXPECT_EQ(line.m_nX, 95) << "line " << c.nLine;
    EXPECT_EQ(line.m_strShown, c.shown) << "line " << c.nLine;
  }
  int nInUse = 0;
  for (const auto& line : surface.Lines()) nInUse += line.m_bInUse ? 1 : 0;
  EXPECT_EQ(nInUse, 5);
}

TEST(DialogSurface, BlankClearsTheLineAndPostsOnceUntilTaken) {
  CDialogSurface surface;
  int nPosts = 0;
  surface.SetPoster([&] { ++nPosts; });
  surface.DrawStatus(5, u"QARN1.COM          未注册域名", 22, StatusKind::kVerdict);
  surface.DrawStatus(6, u"QARN2.COM          未注册域名", 22, StatusKind::kVerdict);
  EXPECT_EQ(nPosts, 1);  // the UI thread has not taken the first yet
  CDialogSurface::CLines lines = surface.TakeLines();
  EXPECT_EQ(lines[5].m_strShown, u"QARN1.COM          未注册");
  surface.BlankLine(5);
  EXPECT_EQ(nPosts, 2);
  EXPECT_TRUE(surface.Lines()[5].m_bInUse);
  EXPECT_TRUE(surface.Lines()[5].m_strShown.empty());
  surface.TakeLines();
  surface.Detach();
  surface.DrawStatus(7, u"QARN3.COM          未注册域名", 22, StatusKind::kVerdict);
  EXPECT_EQ(nPosts, 2);  // detached: the line is kept, nothing posted
  EXPECT_EQ(surface.Lines()[7].m_strShown, u"QARN3.COM          未注册");
}

TEST(DialogGeometry, WindowPointsMapToTheClientArea) {
  struct {
    wxPoint window;
    wxPoint client;
  } cases[] = {
      {{95, 200}, {92, 178}},
      {{95, 440}, {92, 418}},
      {{0, 0}, {-3, -22}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RAvIrezuvaVar::ClientFromWindow(c.window), c.client)
        << "window " << c.window.x << "," << c.window.y;
  }
}

// The semaphore steps against a semaphore of this test's own, so a running copy of the
// program or a parallel test is not disturbed.
class KillSemaphore : public testing::Test {
 protected:
#ifdef _WIN32
  // A Windows semaphore goes with its last handle: nothing to remove.
  void SetUp() override {
    m_strName = "m_KillSemaphore_test_" + std::to_string(GetCurrentProcessId());
  }
#else
  void SetUp() override {
    m_strName = "m_KillSemaphore_test_" + std::to_string(getpid());
    sem_unlink(("/" + m_strName).c_str());
  }
  void TearDown() override { sem_unlink(("/" + m_strName).c_str()); }
#endif
  std::string m_strName;
};

TEST_F(KillSemaphore, EveryCopyTakesItAndLeavesTheCountAtZero) {
  // The first copy finds the count at 1 and takes it; each later copy finds it at 0, gives
  // one back and takes it again. The count stays 0 while a copy runs.
  std::vector<std::unique_ptr<lirabo::CNamedSemaphore>> copies(3);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    TakeKillSemaphore(m_strName, &copies[i]);
    ASSERT_TRUE(copies[i] && copies[i]->IsValid()) << "copy " << i;
    lirabo::CNamedSemaphore probe(m_strName, 1);
    EXPECT_EQ(probe.Wait(0), lirabo::CNamedSemaphore::kTimeout) << "copy " << i;
  }
  // A second initialisation in one process keeps the handle it has.
  lirabo::CNamedSemaphore* pFirst = copies[0].get();
  TakeKillSemaphore(m_strName, &copies[0]);
  EXPECT_EQ(copies[0].get(), pFirst);
}

TEST(Resources, VersionTextIsTheProjects) {
  EXPECT_EQ(VersionText(), "1.0.0.1");
  EXPECT_EQ(VersionText(), LIRABO_PROJECT_VERSION);
}

TEST(Resources, StartPageExplainsThePatternsAndTheResults) {
  const std::string page = StartPageHtml();
  for (const char* pText : {"<meta charset=\"utf-8\">", "[1]", "[2]", "[3]", "QARN[1].COM",
                            "结果保存在哪里", "Lirabo 域名查询系统1.txt", "10001"}) {
    EXPECT_NE(page.find(pText), std::string::npos) << "missing: " << pText;
  }
  // Nothing from outside: no script, no address of another host.
  for (const char* pText : {"<script", "http://", "https://", "src="}) {
    EXPECT_EQ(page.find(pText), std::string::npos) << "found: " << pText;
  }
}

#ifndef _WIN32  // Windows has SimSun itself: the dialog loads no font alias there
TEST(Resources, FontAliasMakesSongTheInstalledUMing) {
  ASSERT_EQ(LoadFontAlias(), 0);
  for (const char* pFamily : {"宋体", "SimSun"}) {
    FcPattern* pPattern = FcNameParse(reinterpret_cast<const FcChar8*>(pFamily));
    ASSERT_NE(pPattern, nullptr);
    FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
    FcDefaultSubstitute(pPattern);
    FcResult result = FcResultNoMatch;
    FcPattern* pMatch = FcFontMatch(nullptr, pPattern, &result);
    ASSERT_NE(pMatch, nullptr) << pFamily;
    FcChar8* pName = nullptr;
    ASSERT_EQ(FcPatternGetString(pMatch, FC_FAMILY, 0, &pName), FcResultMatch) << pFamily;
    EXPECT_STREQ(reinterpret_cast<const char*>(pName), "AR PL UMing CN") << pFamily;
    FcPatternDestroy(pMatch);
    FcPatternDestroy(pPattern);
  }
}
#endif

TEST(ProgressCaption, ShowsTheRunsProgressOnlyWhileItGoes) {
  const wxString plain = wxString::FromUTF8("Lirabo 域名查询系统");
  const wxString going = plain + wxString::FromUTF8("  已查询 3/110  未注册 1");
  struct {
    RunPhase nPhase;
    bool bShutDown;
    wxString expected;
  } cases[] = {
      {RunPhase::kIdle, false, plain},      {RunPhase::kDispatching, false, going},
      {RunPhase::kDraining, false, going},  {RunPhase::kStopping, false, going},
      {RunPhase::kCompleted, false, plain}, {RunPhase::kRejected, false, plain},
      {RunPhase::kStopped, false, plain},   {RunPhase::kDispatching, true, plain},
  };
  for (const auto& c : cases) {
    CRunSnapshot snapshot;
    snapshot.m_nPhase = c.nPhase;
    snapshot.m_bShutDown = c.bShutDown;
    snapshot.m_strTotal = "110";
    snapshot.m_nChecked = 3;
    snapshot.m_nAvailable = 1;
    EXPECT_EQ(ProgressCaption(plain, snapshot).utf8_string(), c.expected.utf8_string())
        << static_cast<int>(c.nPhase);
  }
}

TEST(ProgressCaption, ShowsThePacedServerBesideTheProgress) {
  const wxString plain = wxString::FromUTF8("Lirabo 域名查询系统");
  const wxString going = plain + wxString::FromUTF8("  已查询 42/110  未注册 4");
  struct {
    bool bPaced;
    WhoisServer server;
    double dRate;
    RunPhase nPhase;
    const char* expected;  // after the progress
  } const cases[] = {
      {false, {}, 0, RunPhase::kDispatching, ""},
      {true, {"whois.cnnic.cn", 43}, 38.2, RunPhase::kDispatching, " · whois.cnnic.cn 限速 38/秒"},
      {true, {"127.0.0.1", 4344}, 9.5, RunPhase::kDraining, " · 127.0.0.1:4344 限速 9.5/秒"},
      {true, {"whois.cnnic.cn", 43}, 38, RunPhase::kCompleted, nullptr},  // no run: plain
  };
  for (const auto& c : cases) {
    CRunSnapshot snapshot;
    snapshot.m_nPhase = c.nPhase;
    snapshot.m_strTotal = "110";
    snapshot.m_nChecked = 42;
    snapshot.m_nAvailable = 4;
    snapshot.m_bPaced = c.bPaced;
    snapshot.m_pacedServer = c.server;
    snapshot.m_dPacedRate = c.dRate;
    const wxString expected = c.expected ? going + wxString::FromUTF8(c.expected) : plain;
    EXPECT_EQ(ProgressCaption(plain, snapshot).utf8_string(), expected.utf8_string());
  }
}

}  // namespace

// The stopped run a dialog offers: a journal of one pattern whose results folder is the
// dialog's (where the journal is found), there and taking files; not one whose folder is gone
// or another (lirabo-cli --journal FILE elsewhere: the dialog's results could not go on there),
// nor one of a list, nor one another holder has.
TEST(StoppedRun, OfferedOnlyWhenItsResultsFolderIsThereAndItCanGoOn) {
  lirabo::test::CTempFolder folder;
  lirabo::test::CTempFolder results;
  ASSERT_FALSE(folder.Path().empty());
  struct {
    const char* what;
    std::string resultsFolder;
    bool bList;
    const char* option;  // beside --threads=5; null: none
    bool bOffered;
  } cases[] = {
      {"its folder the dialog's", folder.Path(), false, nullptr, true},
      {"its folder another", results.Path(), false, nullptr, false},
      {"its folder gone", results.Path() + "/gone", false, nullptr, false},
      {"a list's run", folder.Path(), true, nullptr, false},
      {"a run under suffixes given apart", folder.Path(), false, "--suffixes=COM,NET", false},
  };
  for (const auto& c : cases) {
    CJournalRun run;
    run.m_strFolder = c.resultsFolder;
    run.m_lstOptions = {"--threads=5"};
    if (c.option) run.m_lstOptions.push_back(c.option);
    run.m_lstPatterns = {"QARN[1].COM"};
    run.m_bList = c.bList;
    if (c.bList) run.m_strList = folder.Path() + "/names.txt";
    CJournalProgress progress;
    progress.m_nLow = 4;
    const std::string path = folder.Path() + "/lirabo-test.journal";
    CRunJournal journal;
    std::string error;
    ASSERT_EQ(journal.Create(path, run, progress, &error), 0) << error;
    CStoppedRun held;  // while this journal holds it, nobody else is offered it
    EXPECT_FALSE(FindStoppedRun(folder.Path(), std::u16string(), &held)) << c.what;
    journal.Release();
    CStoppedRun stopped;
    EXPECT_EQ(FindStoppedRun(folder.Path(), std::u16string(), &stopped), c.bOffered) << c.what;
    if (c.bOffered) {
      EXPECT_EQ(stopped.m_strPattern, u"QARN[1].COM");
      EXPECT_EQ(ResumeQuestion(stopped),
                u"上次的查询 QARN[1].COM 没有完成（已查询 4 / 10）。继续上次的查询吗？");
      CStoppedRun other;  // of another pattern: not offered at its query command
      EXPECT_FALSE(FindStoppedRun(folder.Path(), u"QARN[2].COM", &other));
    }
    stopped.m_pJournal.reset();
    std::filesystem::remove(path);
  }
  EXPECT_EQ(GroupedDigits("11110"), "11,110");
  EXPECT_EQ(GroupedDigits("4210"), "4,210");
  EXPECT_EQ(GroupedDigits("110"), "110");
}

#ifndef _WIN32
namespace {

// Whether this thread can make a file in `folder`.
bool CanMakeFileIn(const std::string& folder) {
  const std::string probe = folder + "/probe";
  std::FILE* pFile = std::fopen(probe.c_str(), "wb");
  if (!pFile) return false;
  std::fclose(pFile);
  std::remove(probe.c_str());
  return true;
}

// While it lives, the calling thread writes only where the permission bits let it: an account
// that may write anywhere (root) gives up that capability for the thread's effective set and
// takes it back at the end. Nothing for an account without it.
class CPermissionBitsHold {
 public:
  CPermissionBitsHold() {
#ifdef __linux__
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    m_bLowered = syscall(SYS_capset, &m_header, lowered) == 0;
#endif
  }
  ~CPermissionBitsHold() {
#ifdef __linux__
    if (m_bLowered) syscall(SYS_capset, &m_header, m_saved);
#endif
  }
  CPermissionBitsHold(const CPermissionBitsHold&) = delete;
  CPermissionBitsHold& operator=(const CPermissionBitsHold&) = delete;

 private:
#ifdef __linux__
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_bLowered = false;
#endif
};

}  // namespace

// A stopped run whose results folder takes no files (read-only) is not offered; the same
// journal is, once its folder takes files again.
TEST(StoppedRun, NotOfferedWhileItsResultsFolderIsReadOnly) {
  lirabo::test::CTempFolder results;  // the journal's folder too, as the dialog's is
  ASSERT_FALSE(results.Path().empty());
  CJournalRun run;
  run.m_strFolder = results.Path();
  run.m_lstOptions = {"--threads=5"};
  run.m_lstPatterns = {"QARN[1].COM"};
  CJournalProgress progress;
  progress.m_nLow = 4;
  {
    CRunJournal journal;
    std::string error;
    ASSERT_EQ(journal.Create(results.Path() + "/lirabo-test.journal", run, progress, &error), 0)
        << error;
    journal.Release();
  }
  ASSERT_EQ(chmod(results.Path().c_str(), 0555), 0);
  {
    CPermissionBitsHold hold;
    if (CanMakeFileIn(results.Path())) {
      chmod(results.Path().c_str(), 0700);
      GTEST_SKIP() << "this account writes into a read-only folder and cannot give that up";
    }
    CStoppedRun stopped;
    EXPECT_FALSE(FindStoppedRun(results.Path(), std::u16string(), &stopped));
    EXPECT_FALSE(FindStoppedRun(results.Path(), u"QARN[1].COM", &stopped));
  }
  ASSERT_EQ(chmod(results.Path().c_str(), 0700), 0);
  CStoppedRun stopped;
  EXPECT_TRUE(FindStoppedRun(results.Path(), std::u16string(), &stopped));
  EXPECT_EQ(stopped.m_strPattern, u"QARN[1].COM");
}
#endif
