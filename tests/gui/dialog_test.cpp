// The real dialog, driven against the loopback WHOIS server with results files in a temporary
// folder: under an X display through wxUIActionSimulator (synthetic mouse and keyboard input),
// on Windows through the messages that typed keys and clicks send to the controls.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/uiaction.h>

#ifdef __WXMSW__
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/engine_setup.h"
#include "engine/journal_resume.h"
#include "engine/name_source.h"
#include "engine/query_engine.h"
#include "platform/codepage.h"
#include "platform/mutex.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/test_files.h"
#ifdef LIRABO_RDAP
#include "tests/support/rdap_server.h"
#endif
#include "tests/support/whois_server.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRefusingPort;
using lirabo::test::CReplyScript;
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::ResultFileName;
using lirabo::test::SplitLines;
using lirabo::test::WaitUntil;

// ShowModal's result when the scenario itself had to end the dialog.
constexpr int kEndedByTest = 9999;

// The status lines as the window shows them.
const std::u16string kShownCompletion = u"查询完成！";
const std::u16string kShownInputError = u"输入错误 请检查！";
std::u16string ShownAvailable(const std::string& name) {
  return lirabo::Utf16(name) + u"          未注册";
}
std::u16string ShownRegistered(const std::string& name) {
  return lirabo::Utf16(name) + u"          已注册";
}
// A saved line as the results file holds it: in the code page.
std::string SavedLine(const std::string& name) {
  return lirabo::ToCodePage(lirabo::Utf16(name + "          未注册域名"));
}

void Pump() {
  wxYield();
  wxMilliSleep(2);
}

bool PumpUntil(const std::function<bool()>& fnDone, int nLimitMs = 10000) {
  return WaitUntil(fnDone, Pump, nLimitMs);
}

// Runs the event loop for `nMs` milliseconds, for input that has no effect to wait for.
void Settle(int nMs = 50) {
  const wxLongLong end = wxGetLocalTimeMillis() + nMs;
  while (wxGetLocalTimeMillis() < end) Pump();
}

// True in a Windows program that wine runs.
bool RunsUnderWine() {
#ifdef __WXMSW__
  HMODULE hNtdll = ::GetModuleHandleW(L"ntdll.dll");
  return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Keys go through the system's keyboard input, which wine under Xvfb (no window manager, so
// no window holds the keyboard focus) does not hand to the dialog: typed characters and clicks
// are sent to the controls as messages, but a key such as Escape has no such form.
#define SkipKeysUnderWine()                                                                    \
  do {                                                                                         \
    if (RunsUnderWine()) GTEST_SKIP() << "wine under Xvfb hands no pressed key to the dialog"; \
  } while (0)

class DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    ASSERT_TRUE(m_server.IsRunning());
    ASSERT_NE(m_refusingPort.Port(), 0);
    MakeDialog();
  }

  void TearDown() override {
    m_pDialog.reset();
    m_pEngine.reset();
  }

  // A fresh engine and dialog, with the results in the test's folder and every name put to
  // the loopback server; the pane's start page a refused port's (`bRefusedStartPage`) or the
  // build's.
  void MakeDialog(bool bRefusedStartPage = true) {
    m_pDialog.reset();
    m_pEngine = std::make_unique<CQueryEngine>();
    m_pEngine->SetWhoisServer(WhoisServer{CLoopbackWhoisServer::Host(), m_server.Port()});
    m_pEngine->SetResultFolder(m_folder.Path());
    m_pDialog = std::make_unique<RAvIrezuvaVar>(*m_pEngine);
    if (bRefusedStartPage) m_pDialog->SetStartPage(wxString::FromUTF8(m_refusingPort.StartPage()));
    // No message box: a test that meets a stopped run says how it answers.
    m_pDialog->SetResumeAsker([this](const std::u16string& question) {
      m_lstAsked.push_back(question);
      return m_nResumeAnswer;
    });
    m_lstAsked.clear();
    m_clicks.clear();
    for (int nId : {kIdQuery, kIdConfirm, kIdMinimize, kIdExit}) {
      Button(nId)->Bind(wxEVT_BUTTON, [this, nId](wxCommandEvent& event) {
        ++m_clicks[nId];
        event.Skip();  // on to the dialog's own handler
      });
    }
  }

  // Runs the dialog modally with `fnScenario` inside its loop; returns ShowModal's result.
  int RunModal(const std::function<void()>& fnScenario) {
    m_pDialog->CallAfter([this, &fnScenario] {
      // The window is up and its initialisation has run before any input is sent.
      PumpUntil([this] { return m_pDialog->IsShownOnScreen(); });
      Settle(100);
      fnScenario();
      // Not when the scenario ended it: on MSW the dialog stays modal until this callback is
      // left, but its return code is set.
      if (m_pDialog->IsModal() && m_pDialog->GetReturnCode() == 0) {
        m_pDialog->EndModal(kEndedByTest);
      }
    });
    return m_pDialog->ShowModal();
  }

  wxButton* Button(int nId) { return wxStaticCast(m_pDialog->FindWindow(nId), wxButton); }

  void EndEachWay(const std::vector<std::pair<std::string, int>>& cases);

  // Moves the pointer onto `pWindow`, so the keyboard input of the display reaches it.
  void PointAt(wxWindow* pWindow) {
#ifndef __WXMSW__
    wxRect rect = pWindow->GetScreenRect();
    m_sim.MouseMove(rect.GetPosition() + rect.GetSize() / 2);
    Settle(20);
#else
    (void)pWindow;  // messages go to the control itself
#endif
  }

  // Clicks a button and waits until the dialog has handled the click.
  void Click(int nId) {
    const int nBefore = m_clicks[nId];
#ifdef __WXMSW__
    ::PostMessageW(static_cast<HWND>(Button(nId)->GetHWND()), BM_CLICK, 0, 0);
#else
    PointAt(Button(nId));
    m_sim.MouseClick();
#endif
    EXPECT_TRUE(PumpUntil([&] { return m_clicks[nId] > nBefore || !m_pDialog->IsModal(); }))
        << "button " << nId;
  }

  // Types `text` at the caret of the focused `pBox`, as the keyboard would.
  void Type(wxTextCtrl* pBox, const std::string& text) {
#ifdef __WXMSW__
    // A typed character reaches an edit control as WM_CHAR, through the dialog's message loop.
    for (char16_t c : lirabo::Utf16(text)) {
      ::PostMessageW(static_cast<HWND>(pBox->GetHWND()), WM_CHAR, c, 1);
    }
#else
    (void)pBox;
    m_sim.Text(text.c_str());
#endif
  }

  // Types `text` into `pBox` (after emptying it) and waits until the box shows `shown`.
  void TypeInto(wxTextCtrl* pBox, const std::string& text, const wxString& shown) {
    pBox->ChangeValue(wxEmptyString);
    pBox->SetFocus();
    PointAt(pBox);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == pBox; }));
    Type(pBox, text);
    EXPECT_TRUE(PumpUntil([&] { return pBox->GetValue() == shown; }, 5000))
        << "typed \"" << text << "\", the box shows \"" << pBox->GetValue().utf8_string() << "\"";
  }

  // Presses Enter or Escape in `pWindow`, which has the focus.
  void PressKey(wxWindow* pWindow, int nKey) {
#ifdef __WXMSW__
    // Through the system's keyboard input: the dialog's keys (Escape, Enter) come from its
    // keyboard hook, which posted key messages never reach.
    const WPARAM nVirtual = nKey == WXK_RETURN ? VK_RETURN : VK_ESCAPE;
    pWindow->SetFocus();
    ::SetForegroundWindow(static_cast<HWND>(m_pDialog->GetHWND()));
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = static_cast<WORD>(nVirtual);
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, keys, sizeof(INPUT));
#else
    PointAt(pWindow);
    m_sim.Char(nKey);
#endif
  }

  // Pastes the clipboard at the caret of `pBox`, as Ctrl+V does.
  void Paste(wxTextCtrl* pBox) {
#ifdef __WXMSW__
    // What Ctrl+V in an edit control comes to (the modifier's state cannot be posted).
    ::PostMessageW(static_cast<HWND>(pBox->GetHWND()), WM_PASTE, 0, 0);
#else
    (void)pBox;
    m_sim.Char('v', wxMOD_CONTROL);
#endif
  }

  // The status lines as the dialog last painted them, in their positions' order.
  std::vector<std::u16string> PaintedTexts() {
    std::vector<std::u16string> texts;
    for (const auto& line : m_pDialog->PaintedLines()) {
      if (line.m_bInUse) texts.push_back(line.m_strShown);
    }
    return texts;
  }

  int CountPainted(const std::u16string& text) {
    int n = 0;
    for (const auto& shown : PaintedTexts()) n += shown == text ? 1 : 0;
    return n;
  }

  bool CompletionPainted() { return CountPainted(kShownCompletion) > 0; }

  std::string ResultFile(int nNumber) { return m_folder.Path() + "/" + ResultFileName(nNumber); }

  // Serves the names in `available` as available and every other as registered.
  void ServeAvailable(std::set<std::string> available, int nLatencyMs = 0) {
    m_server.ServeAvailableNames(std::move(available), nLatencyMs);
  }

  CTempFolder m_folder;
  CLoopbackWhoisServer m_server;
  // The questions of the stopped runs met, and the answer each gets.
  std::vector<std::u16string> m_lstAsked;
  RAvIrezuvaVar::ResumeAnswer m_nResumeAnswer = RAvIrezuvaVar::ResumeAnswer::kRestart;
  CRefusingPort m_refusingPort;  // where the start page is looked for: it never loads
  std::unique_ptr<CQueryEngine> m_pEngine;
  std::unique_ptr<RAvIrezuvaVar> m_pDialog;
  std::map<int, int> m_clicks;  // handled clicks of each button
  wxUIActionSimulator m_sim;
};

TEST_F(DialogTest, StartsWithThePatternBoxFocusedAndTheTemplatesLayout) {
  RunModal([&] {
    EXPECT_EQ(wxWindow::FindFocus(), m_pDialog->DomainBox());
    EXPECT_TRUE(m_pDialog->DomainBox()->GetValue().empty());
    EXPECT_TRUE(m_pDialog->ThreadsBox()->GetValue().empty());
    EXPECT_EQ(m_pEngine->MaxThreads(), 20);
    EXPECT_EQ(m_pDialog->RequestedThreads(), 20);
    EXPECT_EQ(m_pDialog->GetTitle().utf8_string(),
              "Lirabo 域名查询系统 官方网站 " + std::string(LIRABO_SITE));
    EXPECT_FALSE(m_pDialog->HasFlag(wxSYSTEM_MENU));
    EXPECT_FALSE(m_pDialog->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(m_pDialog->HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(m_pDialog->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(m_pDialog->GetFont().GetFaceName().utf8_string(), "宋体");
    EXPECT_EQ(m_pDialog->GetFont().GetPointSize(), 9);
    EXPECT_EQ(m_pDialog->GetClientSize(), m_pDialog->ConvertDialogToPixels(wxSize(551, 333)));
    EXPECT_EQ(m_pDialog->GetDefaultItem(), nullptr);

    struct {
      int nId;
      const char* text;
      wxPoint dlu;
      wxSize dluSize;
    } controls[] = {
        {kIdDomain, "", {60, 32}, {116, 15}},         {kIdThreads, "", {60, 67}, {115, 15}},
        {kIdQuery, "查询", {187, 26}, {43, 25}},      {kIdConfirm, "确定", {187, 62}, {43, 25}},
        {kIdMinimize, "最小化", {248, 26}, {43, 25}}, {kIdExit, "退出", {248, 62}, {43, 25}},
        {kIdExplorer, nullptr, {304, 7}, {240, 319}},
    };
    for (const auto& c : controls) {
      wxWindow* pControl = m_pDialog->FindWindow(c.nId);
      ASSERT_NE(pControl, nullptr) << "control " << c.nId;
      EXPECT_EQ(pControl->GetPosition(), m_pDialog->ConvertDialogToPixels(c.dlu))
          << "control " << c.nId;
      EXPECT_EQ(pControl->GetSize(), m_pDialog->ConvertDialogToPixels(c.dluSize))
          << "control " << c.nId;
      if (c.text) {
        EXPECT_EQ(pControl->GetLabel().utf8_string(), c.text) << "control " << c.nId;
      }
    }
    // The tab order is the template's: pattern box, thread-limit box, the four buttons, the
    // browser pane.
    std::vector<int> order;
    for (wxWindow* pChild : m_pDialog->GetChildren()) {
      if (pChild->GetId() >= kIdDomain && pChild->GetId() <= kIdExplorer) {
        order.push_back(pChild->GetId());
      }
    }
    EXPECT_EQ(order, (std::vector<int>{kIdDomain, kIdThreads, kIdQuery, kIdConfirm, kIdMinimize,
                                       kIdExit, kIdExplorer}));
    // The labels, in template order.
    std::vector<std::string> labels;
    for (wxWindow* pChild : m_pDialog->GetChildren()) {
      if (pChild->GetId() < kIdDomain || pChild->GetId() > kIdExplorer) {
        labels.push_back(pChild->GetLabel().utf8_string());
      }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "[1]表示数字 [2]表示字母 [3]表示数字加字母 比如 QARN[1].COM", "域名",
                          "最大线程数", "默认为20", "结果保存在当前文件夹"}));
  });
}

TEST_F(DialogTest, LettersTypedOrInsertedBecomeCapitalsWithTheCaretKept) {
  RunModal([&] {
    wxTextCtrl* pBox = m_pDialog->DomainBox();
    TypeInto(pBox, "qarn[1].com", "QARN[1].COM");
    EXPECT_EQ(m_pDialog->Pattern(), u"QARN[1].COM");
    EXPECT_EQ(pBox->GetInsertionPoint(), 11);
    // Text put in at the caret in the middle of the box, as a program would.
    pBox->SetInsertionPoint(4);
    pBox->WriteText("ab");
    EXPECT_EQ(m_pDialog->Pattern(), u"QARNAB[1].COM");
    EXPECT_TRUE(PumpUntil([&] { return pBox->GetValue() == "QARNAB[1].COM"; }))
        << pBox->GetValue().utf8_string();
    EXPECT_EQ(pBox->GetInsertionPoint(), 6);
    // Pasted from the clipboard with Ctrl+V, at the caret.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject("xy"));
    wxTheClipboard->Close();
    pBox->SetInsertionPoint(0);
    Paste(pBox);
    EXPECT_TRUE(PumpUntil([&] { return pBox->GetValue() == "XYQARNAB[1].COM"; }))
        << pBox->GetValue().utf8_string();
    EXPECT_EQ(pBox->GetInsertionPoint(), 2);
    EXPECT_EQ(m_pDialog->Pattern(), u"XYQARNAB[1].COM");
  });
}

TEST_F(DialogTest, EnterInThePatternBoxMakesANewLine) {
  SkipKeysUnderWine();
  RunModal([&] {
    wxTextCtrl* pBox = m_pDialog->DomainBox();
    TypeInto(pBox, "qarn[1].com", "QARN[1].COM");
    // Enter in the pattern box makes a new line in it and does not end the dialog.
    pBox->SetInsertionPointEnd();
    PressKey(pBox, WXK_RETURN);
    Type(pBox, "net");
    EXPECT_TRUE(PumpUntil([&] { return pBox->GetValue() == "QARN[1].COM\nNET"; }))
        << pBox->GetValue().utf8_string();
    EXPECT_TRUE(m_pDialog->IsModal());
  });
}

TEST_F(DialogTest, QueryShowsEveryVerdictAndSavesTheAvailableNames) {
  ServeAvailable({"QARN3.COM", "QARN7.COM"});
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    std::vector<std::u16string> painted = PaintedTexts();
    ASSERT_EQ(painted.size(), 11u);
    EXPECT_EQ(painted.back(), kShownCompletion);  // the completion line comes last
    std::multiset<std::u16string> verdicts(painted.begin(), painted.end() - 1);
    std::multiset<std::u16string> expected;
    for (int i = 0; i < 10; ++i) {
      std::string name = "QARN" + std::to_string(i) + ".COM";
      expected.insert(i == 3 || i == 7 ? ShownAvailable(name) : ShownRegistered(name));
    }
    EXPECT_EQ(verdicts, expected);
    // Only the available names, whole, CR LF, in results file 1 of the current folder.
    std::vector<std::string> saved = SplitLines(ReadFileBytes(ResultFile(1)));
    std::multiset<std::string> savedSet(saved.begin(), saved.end());
    EXPECT_EQ(savedSet,
              (std::multiset<std::string>{SavedLine("QARN3.COM"), SavedLine("QARN7.COM")}));
    EXPECT_EQ(m_server.RequestCount(), 10);
  });
}

// What the settings file says, as the application gives it to the dialog: its notes are the
// first status lines; a refused line is shown, and shown again at a query, which asks nothing;
// with a give-up time, a run that has no answer for that long stops, the give-up message of
// its silent server its last status line.
TEST_F(DialogTest, TheSettingsFileIsToldAndARefusedOneAsksNothing) {
  m_pDialog->SetSettings({u"设置文件：.CN 使用 whois.example.cn"},
                         u"设置文件 /x/lirabo.conf:2：bogus", 0);
  RunModal([&] {
    ASSERT_TRUE(PumpUntil([&] { return PaintedTexts().size() == 2; }));
    // A status line leaves out its text's last two characters, which the dialog adds.
    EXPECT_EQ(PaintedTexts()[0], u"设置文件：.CN 使用 whois.example.cn");
    EXPECT_EQ(PaintedTexts()[1], u"设置文件 /x/lirabo.conf:2：bogus");
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CountPainted(u"设置文件 /x/lirabo.conf:2：bogus") == 2; }));
    EXPECT_EQ(m_server.Connections(), 0);
  });
}

// The settings file read again at each query, as the program reads it (the fixture's server
// beneath it, as the test build's is): a file changed while the dialog runs sends the next
// run's names where it now says, its new notes shown; a refused line asks nothing until the
// file is mended; its limit is read at the start only, the box's afterwards.
TEST_F(DialogTest, ASettingsFileChangedWhileTheDialogRunsTakesEffectAtTheNextRun) {
  CLoopbackWhoisServer first;
  CLoopbackWhoisServer second;
  ASSERT_TRUE(first.IsRunning() && second.IsRunning());
  first.ServeAvailableNames({"QARN3.COM"});
  second.ServeAvailableNames({"QARN3.COM"});
  CTempFolder config;
  const std::string path = config.Path() + "/lirabo.conf";
  const auto serverLine = [](const CLoopbackWhoisServer& server) {
    return "server .COM=127.0.0.1:" + std::to_string(server.Port()) + "\n";
  };
  const auto note = [](const CLoopbackWhoisServer& server) {
    return u"设置文件：.COM 使用 127.0.0.1:" + lirabo::Utf16(std::to_string(server.Port()));
  };
  lirabo::test::WriteFileBytes(path, serverLine(first) + "threads 7\n");
  const std::vector<std::string> beneath = {"--server=127.0.0.1:" +
                                            std::to_string(m_server.Port())};
  m_pDialog->SetSettingsReader([&] {
    const CDialogSettings read = ReadDialogSettings(path, beneath);
    RAvIrezuvaVar::CSettings settings;
    settings.m_lstNotes = read.m_lstNotes;
    settings.m_strRefusal = lirabo::Utf16(read.m_strRefusal);
    settings.m_nThreads = read.m_nThreads;
    settings.m_lstRunOptions = read.m_lstOptions;
    return settings;
  });
  CEngineSettings inForce(*m_pEngine);
  m_pDialog->SetSettingsApplier(
      [&](const std::vector<std::string>& options, int* pGiveUpAfter, std::string* pError) {
        return inForce.PutInForce(options, pGiveUpAfter, pError);
      });
  // Queries and waits until the run it starts has completed.
  const auto queryToTheEnd = [&] {
    const std::uint64_t nBefore = m_pEngine->Snapshot().m_nRun;
    Click(kIdQuery);
    return PumpUntil([&] {
      const CRunSnapshot snapshot = m_pEngine->Snapshot();
      return snapshot.m_nRun > nBefore && snapshot.m_nPhase == RunPhase::kCompleted &&
             CompletionPainted();
    });
  };
  RunModal([&] {
    ASSERT_TRUE(PumpUntil([&] { return !PaintedTexts().empty(); }));
    EXPECT_EQ(PaintedTexts()[0], note(first));
    EXPECT_EQ(m_pEngine->MaxThreads(), 7);
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    ASSERT_TRUE(queryToTheEnd());
    EXPECT_EQ(first.RequestCount(), 10);
    // Changed while the dialog runs: the next run goes by the new file, and says so first.
    lirabo::test::WriteFileBytes(path, serverLine(second) + "threads 9\n");
    ASSERT_TRUE(queryToTheEnd());
    EXPECT_EQ(second.RequestCount(), 10);
    EXPECT_EQ(first.RequestCount(), 10);
    EXPECT_EQ(CountPainted(note(second)), 1);
    EXPECT_EQ(m_pEngine->MaxThreads(), 7) << "the limit is the file's at the start only";
    // A refused line: shown, and nothing asked (neither its server nor the one beneath).
    lirabo::test::WriteFileBytes(path, serverLine(first) + "bogus 1\n");
    Click(kIdQuery);
    const std::u16string refused = lirabo::Utf16(path + ":2: ");
    const auto refusals = [&] {
      int n = 0;
      for (const std::u16string& line : PaintedTexts()) n += line.rfind(refused, 0) == 0 ? 1 : 0;
      return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return refusals() == 1; }));
    // Mended: asked again, of the server it names.
    lirabo::test::WriteFileBytes(path, serverLine(first));
    ASSERT_TRUE(queryToTheEnd());
    EXPECT_EQ(first.RequestCount(), 20);
    EXPECT_EQ(second.RequestCount(), 10) << "the refused query asked nothing";
    // Its notes again, after the refusal (the first run's lines have scrolled away).
    EXPECT_EQ(CountPainted(note(first)), 1);
  });
  EXPECT_EQ(m_server.RequestCount(), 0) << "the file's server in place of the one beneath";
}

TEST_F(DialogTest, AGiveUpTimeStopsARunThatHasNoAnswer) {
  m_server.SetDefaultScript(CReplyScript::CloseWithoutReply());
  m_pDialog->SetSettings({}, u"", 0, 1);  // give-up-after 1
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    // Every attempt fails at once; a second later the run stops, its last line the give-up
    // message of the server's state or, before any server is in a state at fault (silent
    // takes 10 s), the dialog's own.
    const auto gaveUp = [&] {
      const std::vector<std::u16string> painted = PaintedTexts();
      return !painted.empty() &&
             (painted.back().find(u"no answer from ") == 0 ||
              painted.back() == u"1 秒没有任何回复，查询已停止") &&
             m_pEngine->Snapshot().m_nPhase == RunPhase::kStopped;
    };
    ASSERT_TRUE(PumpUntil(gaveUp, 30000)) << lirabo::Utf8(PaintedTexts().back());
    EXPECT_FALSE(CompletionPainted());
  });
}

// A query that the settings refuse (a line of the file refused) leaves the run going on as it
// was: it still gives up at the time its own settings gave.
TEST_F(DialogTest, AQueryTheSettingsRefuseLeavesTheRunGoingOnItsGiveUp) {
  m_server.SetDefaultScript(CReplyScript::CloseWithoutReply());
  bool bRefused = false;
  m_pDialog->SetSettingsReader([&] {
    RAvIrezuvaVar::CSettings settings;
    // Nothing of a refused file is in force: no give-up of its own.
    settings.m_nGiveUpAfter = bRefused ? 0 : 1;
    if (bRefused) settings.m_strRefusal = u"设置文件 lirabo.conf:1：bogus";
    return settings;
  });
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    bRefused = true;
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CountPainted(u"设置文件 lirabo.conf:1：bogus") == 1; }));
    ASSERT_TRUE(
        PumpUntil([&] { return m_pEngine->Snapshot().m_nPhase == RunPhase::kStopped; }, 30000));
    EXPECT_FALSE(CompletionPainted());
  });
}

// Any top-level domain of the build's list is a run: .ORG names go where the build sends them.
TEST_F(DialogTest, QueryOfATopLevelDomainBeyondTheFourIsARun) {
  ServeAvailable({"QARN3.ORG"});
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].org", "QARN[1].ORG");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    std::vector<std::u16string> painted = PaintedTexts();
    ASSERT_EQ(painted.size(), 11u);
    std::multiset<std::u16string> verdicts(painted.begin(), painted.end() - 1);
    std::multiset<std::u16string> expected;
    for (int i = 0; i < 10; ++i) {
      std::string name = "QARN" + std::to_string(i) + ".ORG";
      expected.insert(i == 3 ? ShownAvailable(name) : ShownRegistered(name));
    }
    EXPECT_EQ(verdicts, expected);
    EXPECT_EQ(SplitLines(ReadFileBytes(ResultFile(1))),
              std::vector<std::string>{SavedLine("QARN3.ORG")});
  });
}

#ifdef LIRABO_RDAP
TEST_F(DialogTest, QueryAsksRdapBesideWhoisAndShowsAndSavesTheSameVerdicts) {
  // The dialog asks as lirabo-cli does by default: each attempt to WHOIS or RDAP, whichever
  // has room first, so not every name goes to the WHOIS server.
  using lirabo::test::CLoopbackRdapServer;
  using lirabo::test::CRdapScript;
  using lirabo::test::RdapReplyKind;
  CLoopbackRdapServer rdap;
  ASSERT_TRUE(rdap.IsRunning());
  rdap.SetDefault(CRdapScript{RdapReplyKind::kFound});
  rdap.SetScript("QARN3.COM", CRdapScript{RdapReplyKind::kNotFound});
  rdap.SetScript("QARN7.COM", CRdapScript{RdapReplyKind::kNotFound});
  ServeAvailable({"QARN3.COM", "QARN7.COM"});
  CRdapBaseChoice choice;
  choice.m_strAll = rdap.BaseUrl();
  m_pEngine->SetRdapBases(choice);
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    std::vector<std::u16string> painted = PaintedTexts();
    ASSERT_EQ(painted.size(), 11u);
    std::multiset<std::u16string> verdicts(painted.begin(), painted.end() - 1);
    std::multiset<std::u16string> expected;
    int nOverRdap = 0;
    for (int i = 0; i < 10; ++i) {
      std::string name = "QARN" + std::to_string(i) + ".COM";
      expected.insert(i == 3 || i == 7 ? ShownAvailable(name) : ShownRegistered(name));
      nOverRdap += rdap.RequestsFor(name);
    }
    EXPECT_EQ(verdicts, expected);
    std::vector<std::string> saved = SplitLines(ReadFileBytes(ResultFile(1)));
    EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()),
              (std::multiset<std::string>{SavedLine("QARN3.COM"), SavedLine("QARN7.COM")}));
    // Each name asked once, of one of the two; the first over RDAP.
    EXPECT_EQ(m_server.RequestCount() + nOverRdap, 10);
    EXPECT_GE(nOverRdap, 1);
    EXPECT_LT(m_server.RequestCount(), 10);
  });
}
#endif

TEST_F(DialogTest, CaptionFollowsTheRunAndAThrottlingServerIsToldOnce) {
  // The first request of every name gets CNNIC's throttle text; QARN0 is then answered at
  // once, the others only when the test opens the gate.
  const int nGate = m_server.NewGate();
  lirabo::CMutex mutex;
  std::set<std::string> asked;  // guarded by mutex
  m_server.SetScriptFor([&](const std::string& name, int) {
    {
      lirabo::CMutexLock lock(mutex);
      if (asked.insert(name).second) return CReplyScript::Text("Queried interval is too short.\n");
    }
    CReplyScript script = CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(name));
    if (name != "QARN0.COM") script.chunks.front().nGate = nGate;
    return script;
  });
  const wxString plain = m_pDialog->GetTitle();
  const std::u16string notice =
      lirabo::Utf16(std::string(CLoopbackWhoisServer::Host()) + ":" +
                    std::to_string(m_server.Port()) + " 限制查询频率，已减速");
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "QARN[1].COM", "QARN[1].COM");
    Click(kIdQuery);
    // The progress, and beside it the server the run is paced for, at the rate it found.
    const wxString going =
        plain + wxString::FromUTF8("  已查询 1/10  未注册 0 · " +
                                   std::string(CLoopbackWhoisServer::Host()) + ":" +
                                   std::to_string(m_server.Port()) + " 限速 ");
    EXPECT_TRUE(PumpUntil([&] {
      const wxString title = m_pDialog->GetTitle();
      return title.StartsWith(going) && title.EndsWith(wxString::FromUTF8("/秒"));
    })) << m_pDialog->GetTitle().utf8_string();
    // The notice is shown whole, once, like a status line.
    EXPECT_TRUE(PumpUntil([&] { return CountPainted(notice) == 1; }));
    m_server.OpenGate(nGate);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    EXPECT_TRUE(PumpUntil([&] { return m_pDialog->GetTitle() == plain; }))
        << m_pDialog->GetTitle().utf8_string();
    EXPECT_EQ(CountPainted(notice), 1);
    EXPECT_EQ(CountPainted(ShownRegistered("QARN5.COM")), 1);
  });
  // Never saved: no name was available, and the notice is no line of a results file.
  EXPECT_TRUE(SplitLines(ReadFileBytes(ResultFile(1))).empty());
}

// The run of QueryShowsEveryVerdictAndSavesTheAvailableNames, driven through the dialog's own
// events instead of the display's input (which cannot be relied on everywhere, as under
// wine): the verdicts painted, the available names saved in the code page with CR LF, and
// the exit button ending the dialog through the engine's shutdown.
TEST_F(DialogTest, RunThroughTheDialogsOwnEventsSavesInTheCodePageAndExits) {
  ServeAvailable({"QARN3.COM", "QARN7.COM"});
  const auto press = [this](int nId) {
    wxCommandEvent event(wxEVT_BUTTON, nId);
    event.SetEventObject(Button(nId));
    Button(nId)->GetEventHandler()->ProcessEvent(event);
  };
  const int nResult = RunModal([&] {
    m_pDialog->DomainBox()->SetValue(wxT("qarn[1].com"));  // as typed: wxEVT_TEXT follows
    ASSERT_TRUE(PumpUntil([&] { return m_pDialog->DomainBox()->GetValue() == "QARN[1].COM"; }));
    press(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    EXPECT_EQ(CountPainted(ShownAvailable("QARN3.COM")), 1);
    EXPECT_EQ(CountPainted(ShownRegistered("QARN0.COM")), 1);
    std::vector<std::string> saved = SplitLines(ReadFileBytes(ResultFile(1)));
    std::multiset<std::string> savedSet(saved.begin(), saved.end());
    std::multiset<std::string> expected;
    for (const char* name : {"QARN3.COM", "QARN7.COM"}) {
      expected.insert(SavedLine(name));
    }
    EXPECT_EQ(savedSet, expected);
    press(kIdExit);
    EXPECT_TRUE(m_pEngine->Snapshot().m_bShutDown);
  });
  EXPECT_EQ(nResult, wxID_CANCEL);
  EXPECT_TRUE(m_pEngine->Snapshot().m_bShutDown);
}

TEST_F(DialogTest, PatternsThatAreNotRunOrAreRefused) {
  // A refused pattern: the input-error line, then the reason as lirabo-cli gives it in
  // Chinese, whole (a reason ending in "！！" loses them, as every status text does).
  struct {
    const char* typed;       // empty: the box is left empty
    const char* shown;       // what the box shows
    bool bRunStarted;        // a dispatcher was started (the run itself refuses)
    const char16_t* reason;  // the reason line as drawn after the input error; null: no line
  } cases[] = {
      {"", "", false, nullptr},  // empty box: nothing at all
      {"qarn[1].orgx", "QARN[1].ORGX", false, u"原因：.ORGX 不是顶级域名"},
      {"qarn[1]com", "QARN[1]COM", false, u"原因：.QARN[1]COM 不是顶级域名"},  // no dot before COM
      {"qarn[0].com", "QARN[0].COM", true,
       u"原因：第 5 个字符的“[”不是占位符 [1] 到 [9] 之一"},  // malformed placeholder
      {"qarn.com[0]", "QARN.COM[0]", false, u"原因：.COM[0] 不是顶级域名"},  // ends in [0]
      {"a.qarn[1].com", "A.QARN[1].COM", false,
       u"原因：域名必须正好比公共后缀 .COM 多一段"},  // two labels below .COM
      {"a-[7].com", "A-[7].COM", true,
       u"原因：模式给出的域名都不是有效的域名，例如 A-.COM：有一段以连字符开头或结尾"},
      {"qarn[1.cn", "QARN[1.CN", true,
       u"原因：第 5 个字符的“[”不是占位符 [1] 到 [9] 之一"},  // unclosed bracket
  };
  for (const auto& c : cases) {
    MakeDialog();
    RunModal([&] {
      if (*c.typed) TypeInto(m_pDialog->DomainBox(), c.typed, wxString::FromUTF8(c.shown));
      Click(kIdQuery);
      if (c.bRunStarted) {
        // The run refuses the pattern itself: its error line, and no completion line.
        EXPECT_NE(m_pEngine->Snapshot().m_nPhase, RunPhase::kIdle) << c.typed;
        EXPECT_EQ(m_pEngine->WaitForRun(), RunResult::kRejected) << c.typed;
      } else {
        EXPECT_EQ(m_pEngine->Snapshot().m_nPhase, RunPhase::kIdle) << c.typed;
      }
      if (c.reason) {
        ASSERT_TRUE(PumpUntil([&] { return PaintedTexts().size() >= 2; })) << c.typed;
        EXPECT_EQ(PaintedTexts(), (std::vector<std::u16string>{kShownInputError, c.reason}))
            << c.typed;
      } else {
        EXPECT_TRUE(m_pDialog->Surface().Lines()[0].m_strShown.empty()) << c.typed;
        EXPECT_FALSE(m_pDialog->Surface().Lines()[0].m_bInUse) << c.typed;
      }
      EXPECT_EQ(m_server.Connections(), 0) << c.typed;
      EXPECT_TRUE(m_folder.Entries().empty()) << c.typed;
    });
  }
}

TEST_F(DialogTest, TypedLimitTakesEffectOnlyWhenConfirmedAndOnlyAboveZero) {
  struct {
    const char* text;
    bool bPasted;    // put in whole (one change) rather than typed key by key
    int nRequested;  // m_nRequestedThreads afterwards
    int nInForce;    // the limit in force after confirming
  } cases[] = {
      {"  35abc", false, 35, 35},
      {"0", false, 0, 35},
      {"-5", false, -5, 35},
      {"abc", false, -5, 35},         // no number: the last number read stays
      {"99999999999", true, -5, 35},  // outside the int range: the last number read stays
      {"2", false, 2, 2},
  };
  // Replies wait until three connections are open at once, however slowly the workers start,
  // and then overlap for a while: the peak is the limit plus one, never more.
  m_server.ServeAvailability([](const std::string&) { return false; }, 20,
                             m_server.NewGateOpenAt(3));
  RunModal([&] {
    for (const auto& c : cases) {
      const int nBefore = m_pEngine->MaxThreads();
      if (c.bPasted) {
        m_pDialog->ThreadsBox()->SetValue(c.text);
      } else {
        TypeInto(m_pDialog->ThreadsBox(), c.text, c.text);
      }
      EXPECT_EQ(m_pDialog->RequestedThreads(), c.nRequested) << c.text;
      EXPECT_EQ(m_pEngine->MaxThreads(), nBefore) << c.text << ": not before confirming";
      Click(kIdConfirm);
      EXPECT_EQ(m_pEngine->MaxThreads(), c.nInForce) << c.text;
    }
    // The limit in force: with 2, one more worker than the limit runs at once, never more.
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    EXPECT_EQ(m_server.PeakConnections(), 3);
    EXPECT_EQ(m_server.RequestCount(), 10);
  });
}

TEST_F(DialogTest, QueryInTheMiddleOfARunRestartsWithTheNewPattern) {
  m_server.ServeAvailability([](const std::string&) { return true; }, 300);
  RunModal([&] {
    TypeInto(m_pDialog->ThreadsBox(), "2", "2");
    Click(kIdConfirm);
    TypeInto(m_pDialog->DomainBox(), "aa[1].com", "AA[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return m_server.Connections() >= 3; }));
    m_pDialog->DomainBox()->SetValue("bb[1].com");  // as pasted: one change
    EXPECT_TRUE(PumpUntil([&] { return m_pDialog->DomainBox()->GetValue() == "BB[1].COM"; }));
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    EXPECT_EQ(CountPainted(kShownCompletion), 1);  // the stopped run shows none

    std::multiset<std::string> requestedA;
    int nRequestedB = 0;
    for (const std::string& request : m_server.Requests()) {
      std::string name = request.substr(0, request.find("\r\n"));
      if (name.rfind("AA", 0) == 0) requestedA.insert(name);
      if (name.rfind("BB", 0) == 0) ++nRequestedB;
    }
    EXPECT_LT(requestedA.size(), 10u);  // the first run was ended before its last names
    EXPECT_EQ(nRequestedB, 10);
    // Every name that was put to the server is saved once: the first run's names that were
    // under way, and all of the new run's.
    std::multiset<std::string> expected;
    for (const std::string& name : requestedA) expected.insert(SavedLine(name));
    for (int i = 0; i < 10; ++i) expected.insert(SavedLine("BB" + std::to_string(i) + ".COM"));
    std::vector<std::string> saved = SplitLines(ReadFileBytes(ResultFile(1)));
    EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()), expected);
  });
}

// Ends the dialog each way that `cases` names, each on a dialog of its own.
void DialogTest::EndEachWay(const std::vector<std::pair<std::string, int>>& cases) {
  for (const auto& wayAndResult : cases) {
    // Named, not bound: the lambda below takes it, and clang 14 cannot capture a binding.
    const std::string& way = wayAndResult.first;
    const int nExpected = wayAndResult.second;
    MakeDialog();
    int nResult = RunModal([&] {
      if (way == "escape") {
        PressKey(m_pDialog->DomainBox(), WXK_ESCAPE);
      } else if (way == "escape in the browser pane") {
        wxWindow* pPane = m_pDialog->FindWindow(kIdExplorer);
        pPane->SetFocus();
        PressKey(pPane, WXK_ESCAPE);
      } else if (way == "enter in the thread-limit box") {
        TypeInto(m_pDialog->ThreadsBox(), "5", "5");
        PressKey(m_pDialog->ThreadsBox(), WXK_RETURN);
      } else if (way == "exit button") {
        Click(kIdExit);
      } else {
        m_pDialog->Close();
      }
      // Ended: on MSW the dialog stays modal until this callback is left, its return code set.
      EXPECT_TRUE(PumpUntil([&] { return !m_pDialog->IsModal() || m_pDialog->GetReturnCode(); }))
          << way;
    });
    EXPECT_EQ(nResult, nExpected) << way;
    EXPECT_TRUE(m_pEngine->Snapshot().m_bShutDown) << way;
  }
}

TEST_F(DialogTest, EveryWayOutEndsTheDialogThroughTheEnginesShutdown) {
  EndEachWay({{"exit button", wxID_CANCEL}, {"window manager close", wxID_CANCEL}});
}

TEST_F(DialogTest, EscapeAndEnterEndTheDialogThroughTheEnginesShutdown) {
  SkipKeysUnderWine();
  EndEachWay({{"escape", wxID_CANCEL},
              {"escape in the browser pane", wxID_CANCEL},
              {"enter in the thread-limit box", wxID_OK}});
}

TEST_F(DialogTest, ExitDuringARunWithAHangingCheckKeepsEveryFoundName) {
  m_server.SetScriptFor([](const std::string& request, int) {
    if (request == "QARN5.COM") return CReplyScript::NeverReply();
    if (request == "QARN3.COM" || request == "QARN7.COM") {
      return CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
    }
    return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(request));
  });
  int nResult = RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    // Nine verdicts come; the tenth check hangs and keeps the run open.
    ASSERT_TRUE(PumpUntil([&] { return PaintedTexts().size() == 9u; }));
    EXPECT_FALSE(CompletionPainted());
    Click(kIdExit);
  });
  EXPECT_EQ(nResult, wxID_CANCEL);
  EXPECT_TRUE(m_pEngine->Snapshot().m_bShutDown);  // the results file is closed
  std::vector<std::string> saved = SplitLines(ReadFileBytes(ResultFile(1)));
  EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()),
            (std::multiset<std::string>{SavedLine("QARN3.COM"), SavedLine("QARN7.COM")}));
}

// The status lines keep below every control, whatever the window's DPI (the pixels of their
// places are given at 96 DPI and scaled to the window's).
TEST_F(DialogTest, StatusLinesLieBelowEveryControlAtTheWindowsDpi) {
  RunModal([&] {
    const wxRect area = m_pDialog->StatusArea();
    const wxPoint first = m_pDialog->StatusPoint(wxPoint(95, CDialogSurface::LineY(0)));
    EXPECT_GE(first.y, area.GetTop());
    for (wxWindow* pChild : m_pDialog->GetChildren()) {
      if (pChild->GetId() == kIdExplorer) continue;  // beside the status area, not above it
      const wxRect rect = pChild->GetRect();
      EXPECT_LT(rect.GetBottom(), first.y) << pChild->GetLabel().utf8_string();
      EXPECT_LE(rect.GetRight(), area.GetRight()) << pChild->GetLabel().utf8_string();
    }
  });
}

TEST_F(DialogTest, StatusLinesArePaintedAndSurviveARepaint) {
  ServeAvailable({"QARN1.COM"});
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    Settle(100);
    // What the screen shows at each line position: a white strip with dark text in it.
    auto lineLooks = [&](int nSlot, int* pWhite, int* pDark) {
      wxPoint client = m_pDialog->StatusPoint(wxPoint(95, CDialogSurface::LineY(nSlot)));
      wxPoint screen = m_pDialog->ClientToScreen(client);
      const int nWidth = 150;
      const int nHeight = 12;
      wxBitmap bitmap(nWidth, nHeight);
      wxMemoryDC memory(bitmap);
      wxScreenDC screenDc;
      memory.Blit(0, 0, nWidth, nHeight, &screenDc, screen.x, screen.y);
      memory.SelectObject(wxNullBitmap);
      wxImage image = bitmap.ConvertToImage();
      *pWhite = *pDark = 0;
      for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
          int nSum = image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
          if (nSum == 3 * 255) ++*pWhite;
          if (nSum < 3 * 96) ++*pDark;
        }
      }
    };
    for (int nPass = 0; nPass < 2; ++nPass) {
      for (int nSlot = 0; nSlot < CDialogSurface::kLineCount; ++nSlot) {
        int nWhite = 0;
        int nDark = 0;
        lineLooks(nSlot, &nWhite, &nDark);
        if (nSlot <= 10) {
          EXPECT_GT(nWhite, 150 * 12 / 2) << "line " << nSlot << ", pass " << nPass;
          // Text: dark pixels (a dozen at least, in the thinner glyphs of wine's fonts).
          EXPECT_GT(nDark, 8) << "line " << nSlot << ", pass " << nPass;
        } else {
          EXPECT_EQ(nWhite, 0) << "line " << nSlot << " was never drawn, pass " << nPass;
          EXPECT_EQ(nDark, 0) << "line " << nSlot << " was never drawn, pass " << nPass;
        }
      }
      // The whole window repaints; the lines are painted again with it.
      m_pDialog->Refresh();
      m_pDialog->Update();
      Settle(100);
    }
  });
}

TEST_F(DialogTest, BrowserPaneFallsBackToTheBundledStartPage) {
  if (RunsUnderWine()) {
    GTEST_SKIP() << "wine here has no HTML engine for the pane (mshtml is off: Gecko is offline)";
  }
  RunModal([&] {
    CExplorer1& browser = m_pDialog->Browser();
    ASSERT_NE(browser.GetWebView(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return browser.IsShowingFallback(); }));
    // The bundled page, in Chinese, is what the pane shows (asked of the page itself).
    std::string shown;
    auto pageText = [&] {
      wxString text;
      if (!browser.GetWebView()->RunScript("document.body ? document.body.innerText : ''", &text)) {
        return std::string();
      }
      return text.utf8_string();
    };
    ASSERT_TRUE(PumpUntil([&] {
      shown = pageText();
      return shown.find("模式写法") != std::string::npos;
    })) << shown;
    EXPECT_NE(shown.find("结果保存在哪里"), std::string::npos) << shown;
    EXPECT_NE(shown.find("QARN[1].COM"), std::string::npos) << shown;
    // The window and its commands work as usual.
    TypeInto(m_pDialog->ThreadsBox(), "7", "7");
    Click(kIdConfirm);
    EXPECT_EQ(m_pEngine->MaxThreads(), 7);
  });
}

// A build that names no start page (the default) shows the bundled page in the pane with no
// navigation: the dialog asks nothing of the network before the user does.
TEST_F(DialogTest, WithoutAStartPageThePaneShowsTheBundledPageAndAsksNothing) {
  if (RunsUnderWine()) {
    GTEST_SKIP() << "wine here has no HTML engine for the pane (mshtml is off: Gecko is offline)";
  }
  // The build's own start page when it names none; else the empty one set as it would be.
  MakeDialog(false);
  if (!std::string(LIRABO_START_PAGE).empty()) m_pDialog->SetStartPage(wxString());
  CExplorer1& browser = m_pDialog->Browser();
  ASSERT_NE(browser.GetWebView(), nullptr);
  std::vector<std::string> navigations;  // every address the pane set out for
  browser.GetWebView()->Bind(wxEVT_WEBVIEW_NAVIGATING, [&](wxWebViewEvent& event) {
    navigations.push_back(event.GetURL().utf8_string());
    event.Skip();
  });
  RunModal([&] {
    EXPECT_TRUE(browser.IsShowingFallback());
    std::string shown;
    ASSERT_TRUE(PumpUntil([&] {
      wxString text;
      if (browser.GetWebView()->RunScript("document.body ? document.body.innerText : ''", &text)) {
        shown = text.utf8_string();
      }
      return shown.find("模式写法") != std::string::npos;
    })) << shown;
    EXPECT_EQ(browser.GetWebView()->GetCurrentURL(), "about:blank");
    for (const std::string& url : navigations) EXPECT_EQ(url, "about:blank");
  });
}

TEST_F(DialogTest, TheMainIconAtItsThreeSizes) {
  wxIconBundle icons = LoadMainIcon();
  for (int nSize : {48, 32, 16}) {
    wxIcon icon = icons.GetIcon(wxSize(nSize, nSize), wxIconBundle::FALLBACK_NONE);
    ASSERT_TRUE(icon.IsOk()) << nSize;
    EXPECT_EQ(icon.GetWidth(), nSize);
    EXPECT_EQ(icon.GetHeight(), nSize);
  }
  EXPECT_EQ(m_pDialog->OnQueryDragIcon().GetWidth(), 32);
  RunModal([&] { EXPECT_EQ(m_pDialog->GetIcons().GetIconCount(), 3u); });
}

}  // namespace

// --- The journal of a dialog run, and going on with a stopped run ---

namespace {

// The journals in `folder`, by name.
std::vector<std::string> JournalNames(const CTempFolder& folder) {
  std::vector<std::string> names;
  for (const std::string& entry : folder.Entries()) {
    if (entry.size() > 8 && entry.compare(entry.size() - 8, 8, ".journal") == 0) {
      names.push_back(entry);
    }
  }
  return names;
}

// The names of QARN[1][1].COM, in the run's order (a placeholder may stand for nothing: 110).
std::vector<std::string> PatternNames() {
  std::vector<std::string> names;
  CPatternNames source(u"QARN[1][1].COM");
  if (source.Open(nullptr) != 0) return names;
  std::u16string name;
  while (source.Next(&name, [] { return false; }) == NameStep::kName) {
    names.push_back(lirabo::Utf8(name));
  }
  return names;
}

// The names the server was asked, in the order it was asked them.
std::vector<std::string> AskedNames(const CLoopbackWhoisServer& server) {
  std::vector<std::string> names;
  for (std::string request : server.Requests()) {
    while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) {
      request.pop_back();
    }
    names.push_back(request);
  }
  return names;
}

// Every third name is available.
std::set<std::string> AvailableNames() {
  std::set<std::string> available;
  const std::vector<std::string> names = PatternNames();
  for (std::size_t i = 0; i < names.size(); i += 3) available.insert(names[i]);
  return available;
}

}  // namespace

// A run stopped by Escape at about half keeps its journal; the dialog started again offers it
// and, with `nAnswer`, goes on with it or starts over. Returns the requests of both runs.
class DialogResumeTest : public DialogTest {
 protected:
  static constexpr int kLimit = 3;  // the thread limit in force: names in flight at the stop

  static constexpr std::size_t kAnswered = 55;  // names answered before the stop: half

  // The first run, stopped by Escape at half: the first kAnswered names of the order are
  // answered, every later one hangs, so the run waits with its workers in flight.
  void RunAndStopAtHalf() {
    const std::vector<std::string> names = PatternNames();
    ASSERT_EQ(names.size(), 110u);
    const std::set<std::string> answered(names.begin(), names.begin() + kAnswered);
    const std::set<std::string> available = AvailableNames();
    m_server.SetScriptFor([answered, available](const std::string& request, int) {
      if (!answered.count(request)) return CReplyScript::NeverReply();
      return CReplyScript::Text(available.count(request)
                                    ? CLoopbackWhoisServer::NoMatchReply(request)
                                    : CLoopbackWhoisServer::RegisteredReply(request));
    });
    m_pDialog->SetRunOptions({"--server=127.0.0.1:" + std::to_string(m_server.Port())});
    const int nResult = RunModal([&] {
      TypeInto(m_pDialog->ThreadsBox(), std::to_string(kLimit), std::to_string(kLimit));
      Click(kIdConfirm);
      TypeInto(m_pDialog->DomainBox(), "qarn[1][1].com", "QARN[1][1].COM");
      Click(kIdQuery);
      ASSERT_TRUE(PumpUntil([&] {
        return m_pEngine->Snapshot().m_nChecked == kAnswered &&
               m_server.RequestCount() > static_cast<int>(kAnswered);
      }));
      PressKey(m_pDialog->DomainBox(), WXK_ESCAPE);
      PumpUntil([&] { return !m_pDialog->IsModal(); });
    });
    EXPECT_EQ(nResult, wxID_CANCEL);
    EXPECT_TRUE(m_lstAsked.empty());
    const std::vector<std::string> journals = JournalNames(m_folder);
    ASSERT_EQ(journals.size(), 1u) << "the stopped run keeps its journal";
    EXPECT_EQ(journals[0].rfind("lirabo-", 0), 0u) << journals[0];
    EXPECT_NE(journals[0].rfind("lirabo-cli-", 0), 0u) << journals[0];
    m_firstRequests = AskedNames(m_server);
    m_server.ServeAvailableNames(available);
    m_server.ResetCounts();
  }

  // The dialog started again in the same folder, the stopped run answered with `nAnswer`,
  // until the run it starts completes.
  void StartAgainAndAnswer(RAvIrezuvaVar::ResumeAnswer nAnswer) {
    MakeDialog();
    m_nResumeAnswer = nAnswer;
    RunModal([&] {
      ASSERT_TRUE(PumpUntil([&] { return !m_lstAsked.empty(); }));
      ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
      EXPECT_EQ(m_pEngine->WaitForRun(), RunResult::kCompleted);
      EXPECT_EQ(m_pDialog->DomainBox()->GetValue(), wxString(L"QARN[1][1].COM"));
      PumpUntil([&] { return m_pDialog->Journal() == nullptr; });
    });
    ASSERT_EQ(m_lstAsked.size(), 1u);
    const std::u16string& question = m_lstAsked[0];
    EXPECT_EQ(question.rfind(u"上次的查询 QARN[1][1].COM 没有完成（已查询 ", 0), 0u)
        << lirabo::Utf8(question);
    EXPECT_NE(question.find(u"（已查询 55 / 110）。继续上次的查询吗？"), std::u16string::npos)
        << lirabo::Utf8(question);
    EXPECT_TRUE(JournalNames(m_folder).empty()) << "a completed run leaves no journal";
  }

  // Every available name once, across the results files of both runs.
  void ExpectEveryFoundNameSavedOnce() {
    std::multiset<std::string> saved;
    for (int nFile = 1; nFile <= 3; ++nFile) {
      for (const std::string& line : SplitLines(ReadFileBytes(ResultFile(nFile)))) {
        saved.insert(line);
      }
    }
    std::multiset<std::string> expected;
    for (const std::string& name : AvailableNames()) expected.insert(SavedLine(name));
    EXPECT_EQ(saved, expected);
  }

  std::vector<std::string> m_firstRequests;
};

// A new query of the pattern of the run going on: the dialog's own journal is no other
// process's, so the new run keeps a journal of its own, and the ended run's goes once the new
// run has begun.
TEST_F(DialogTest, ANewQueryOfTheSamePatternKeepsAJournalOfItsOwn) {
  m_server.SetDefaultScript(CReplyScript::NeverReply());  // the first run goes on
  m_pDialog->SetRunOptions({"--server=127.0.0.1:" + std::to_string(m_server.Port())});
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return m_server.RequestCount() > 0; }));
    ASSERT_NE(m_pDialog->Journal(), nullptr);
    ASSERT_EQ(JournalNames(m_folder).size(), 1u);
    const std::uint64_t nRun = m_pEngine->Snapshot().m_nRun;
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return m_pEngine->Snapshot().m_nRun > nRun; }));
    // The new run's journal (its name may be the ended one's, made in the same second).
    ASSERT_TRUE(PumpUntil([&] { return m_pDialog->Journal() != nullptr; }));
    EXPECT_EQ(JournalNames(m_folder).size(), 1u);
    for (const std::u16string& line : PaintedTexts()) {
      EXPECT_EQ(line.find(u"的记录正由进程"), std::u16string::npos) << lirabo::Utf8(line);
    }
  });
}

TEST_F(DialogResumeTest, ContinueAsksNoNameTwiceButThoseInFlightAtTheStop) {
  SkipKeysUnderWine();
  RunAndStopAtHalf();
  StartAgainAndAnswer(RAvIrezuvaVar::ResumeAnswer::kContinue);
  std::map<std::string, int> asked;
  for (const std::string& name : m_firstRequests) ++asked[name];
  for (const std::string& name : AskedNames(m_server)) ++asked[name];
  int nTwice = 0;
  for (const std::string& name : PatternNames()) {
    EXPECT_GE(asked[name], 1) << name << " was never asked";
    EXPECT_LE(asked[name], 2) << name;
    if (asked[name] == 2) ++nTwice;
  }
  EXPECT_EQ(asked.size(), 110u);
  EXPECT_LE(nTwice, kLimit + 1) << "only the names in flight at the stop are asked again";
  EXPECT_EQ(AskedNames(m_server).size(), 110u - kAnswered) << "the hanging ones and the rest";
  ExpectEveryFoundNameSavedOnce();
  // The stopped run's limit in force, and in the box, which a confirm puts in force.
  EXPECT_EQ(m_pEngine->MaxThreads(), kLimit);
  EXPECT_EQ(m_pDialog->RequestedThreads(), kLimit);
  EXPECT_EQ(m_pDialog->ThreadsBox()->GetValue(), wxString::Format(L"%d", kLimit));
}

// A results file of the stopped run that is gone is told as the run goes on (its names are not
// asked again, as lirabo-cli --resume has it).
TEST_F(DialogResumeTest, AResultsFileGoneIsToldAsTheRunGoesOn) {
  SkipKeysUnderWine();
  RunAndStopAtHalf();
  ASSERT_TRUE(std::filesystem::remove(ResultFile(1)));
  m_server.SetDefaultScript(CReplyScript::NeverReply());  // the run's lines stay in view
  m_server.SetScriptFor(nullptr);
  MakeDialog();
  m_nResumeAnswer = RAvIrezuvaVar::ResumeAnswer::kContinue;
  const std::u16string told = u"上次的查询的结果文件 " +
                              lirabo::FromCodePage(AbsolutePath(ResultFile(1)).c_str()) +
                              u" 已不在，其中的域名不再查询";
  RunModal([&] {
    ASSERT_TRUE(PumpUntil([&] { return CountPainted(told) == 1; }))
        << (PaintedTexts().empty() ? std::string() : lirabo::Utf8(PaintedTexts().back()));
    EXPECT_NE(m_pDialog->Journal(), nullptr) << "the run goes on";
  });
}

TEST_F(DialogResumeTest, RestartAsksFromTheFirstNameAndLeavesNoJournal) {
  SkipKeysUnderWine();
  RunAndStopAtHalf();
  StartAgainAndAnswer(RAvIrezuvaVar::ResumeAnswer::kRestart);
  const std::vector<std::string> requests = AskedNames(m_server);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.size(), 110u) << "every name asked again";
  EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()).size(), 110u);
  // From the first name: among the first that the limit in force (the new dialog's own, not
  // the stopped run's) and one more worker took.
  const std::vector<std::string> first(requests.begin(),
                                       requests.begin() + m_pEngine->MaxThreads() + 1);
  EXPECT_NE(std::find(first.begin(), first.end(), PatternNames().front()), first.end());
}

#ifdef LIRABO_CLI_PROGRAM
// The dialog's journal is the one lirabo-cli keeps: lirabo-cli --resume in the folder finds it,
// goes on with its settings (its server, its limit) and asks only what the dialog had not.
TEST_F(DialogResumeTest, LiraboCliResumeGoesOnWithTheDialogsJournal) {
  SkipKeysUnderWine();
  RunAndStopAtHalf();
  const std::string command = "cd '" + m_folder.Path() + "' && " + LIRABO_CLI_PROGRAM +
                              " --resume --no-config >/dev/null 2>&1; echo $?";
  std::string status;
  if (FILE* pPipe = popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pPipe)) status += buffer;
    pclose(pPipe);
  }
  EXPECT_EQ(status, "0\n");
  std::map<std::string, int> asked;
  for (const std::string& name : m_firstRequests) ++asked[name];
  for (const std::string& name : AskedNames(m_server)) ++asked[name];
  EXPECT_EQ(asked.size(), 110u) << "every name asked by one of the two programs";
  EXPECT_EQ(AskedNames(m_server).size(), 110u - kAnswered) << "the dialog's verdicts kept";
  ExpectEveryFoundNameSavedOnce();
  EXPECT_TRUE(JournalNames(m_folder).empty()) << "the completed run removed it";
}
#endif

// A user with no stopped run is asked nothing, and a run that completes leaves no journal; a
// journal is kept while the run goes.
TEST_F(DialogTest, ACompletedRunLeavesNoJournalAndNothingIsAsked) {
  ServeAvailable({"QARN3.COM"});
  RunModal([&] {
    TypeInto(m_pDialog->DomainBox(), "qarn[1].com", "QARN[1].COM");
    Click(kIdQuery);
    ASSERT_TRUE(PumpUntil([&] { return CompletionPainted(); }));
    PumpUntil([&] { return m_pDialog->Journal() == nullptr; });
    EXPECT_EQ(m_pDialog->Journal(), nullptr);
  });
  EXPECT_TRUE(m_lstAsked.empty());
  EXPECT_TRUE(JournalNames(m_folder).empty());
}
