// The dialog program as a process on Windows (under wine): its window found by its caption,
// driven through the system's own messages to its controls (the text of the pattern box, the
// clicks of the query and exit buttons), against the loopback server; it must end with
// status 0. The program under test is the test build of app/ that takes the WHOIS server from
// the environment (LIRABO_TEST_WHOIS_SERVER).

#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/cli/child_process.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/test_files.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CChildProcess;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::ResultFileName;
using lirabo::test::SplitLines;
using lirabo::test::WaitUntil;

constexpr int kIdDomain = 1000;
constexpr int kIdQuery = 1002;
constexpr int kIdExit = 1005;

// The program's dialog: the top-level window whose caption begins with the program's name.
HWND FindDialog(DWORD nProcess) {
  struct CSearch {
    DWORD nProcess;
    HWND hFound;
  } search = {nProcess, nullptr};
  EnumWindows(
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        auto* pSearch = reinterpret_cast<CSearch*>(lParam);
        DWORD nOwner = 0;
        GetWindowThreadProcessId(hWnd, &nOwner);
        wchar_t caption[128] = {};
        GetWindowTextW(hWnd, caption, 128);
        if (nOwner == pSearch->nProcess && IsWindowVisible(hWnd) &&
            std::wstring(caption).rfind(L"Lirabo ", 0) == 0) {
          pSearch->hFound = hWnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

// Clicks button `nId` as the system does for a user's click, without the mouse.
void Click(HWND hDialog, int nId) { SendMessageW(GetDlgItem(hDialog, nId), BM_CLICK, 0, 0); }

TEST(AppProcessWindows, RunsAPatternAndEndsWithStatusZero) {
  CTempFolder folder;
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN3.COM", "QARN7.COM"});
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  SetEnvironmentVariableA("LIRABO_TEST_WHOIS_SERVER", address.c_str());

  CChildProcess app;
  ASSERT_EQ(app.Start({LIRABO_GUI_TEST_APP}, folder.Path()), 0);
  HWND hDialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (hDialog = FindDialog(app.Pid())) != nullptr; }, 60000));
  // The template's controls are the system's own windows, under their template ids.
  for (int nId : {kIdDomain, 1001, kIdQuery, 1003, 1004, kIdExit}) {
    EXPECT_NE(GetDlgItem(hDialog, nId), nullptr) << "control " << nId;
  }

  // Typed, a character at a time as the keyboard sends them: the box turns the letters into
  // capitals.
  for (wchar_t c : std::wstring(L"qarn[1].com")) {
    SendMessageW(GetDlgItem(hDialog, kIdDomain), WM_CHAR, c, 1);
  }
  wchar_t text[64] = {};
  EXPECT_TRUE(WaitUntil([&] {
    // The control's own text (GetWindowText gives none for a control of another process).
    SendMessageW(GetDlgItem(hDialog, kIdDomain), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    return std::wstring(text) == L"QARN[1].COM";
  })) << lirabo::Utf8(std::u16string(text, text + std::wcslen(text)));
  Click(hDialog, kIdQuery);
  const std::string path = folder.Path() + "/" + ResultFileName(1);
  ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 10; }, 30000));
  // Both available names saved, in the code page (GBK) with CR LF, once the run is over.
  std::set<std::string> expected;
  for (const char* name : {"QARN3.COM", "QARN7.COM"}) {
    expected.insert(lirabo::ToCodePage(lirabo::Utf16(std::string(name) + "          未注册域名")));
  }
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(path));
    return std::set<std::string>(lines.begin(), lines.end()) == expected;
  }));

  Click(hDialog, kIdExit);
  EXPECT_EQ(app.Wait(30000), 0);
  const std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.size(), 2 * (std::string("QARN3.COM").size() + 10 + 10 + 2));
  EXPECT_EQ(bytes.find("\r\r"), std::string::npos);
}

}  // namespace
