// Runs a program as a child process for the tests, through CreateProcessW with pipes.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>

#include "tests/cli/child_process.h"

namespace lirabo::test {
namespace {

std::wstring Wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One argument quoted as the C run-time's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t nSlashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++nSlashes;
      continue;
    }
    out.append(c == L'"' ? nSlashes * 2 + 1 : nSlashes, L'\\');
    nSlashes = 0;
    out.push_back(c);
  }
  out.append(nSlashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// A locale setting, or the folder of the user's own files that a child is given its own of.
bool IsReplacedEntry(const std::wstring& entry) {
  std::wstring upper = entry;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  return upper.rfind(L"LANG=", 0) == 0 || upper.rfind(L"LANGUAGE=", 0) == 0 ||
         upper.rfind(L"LC_", 0) == 0 || upper.rfind(L"LOCALAPPDATA=", 0) == 0 ||
         upper.rfind(L"APPDATA=", 0) == 0;
}

// The test's environment without its locale settings and the user's LOCALAPPDATA and APPDATA,
// plus LC_ALL=`locale` and the children's own cache and settings folders, as a block of
// NUL-terminated entries ended by one more NUL. The child's ANSI code page is the test's
// whatever the locale given: under wine that of the locale wine itself was started in.
std::wstring ChildEnvironment(const std::string& locale) {
  std::wstring block;
  wchar_t* pStrings = GetEnvironmentStringsW();
  for (const wchar_t* p = pStrings; p && *p; p += std::wcslen(p) + 1) {
    std::wstring entry = p;
    if (IsReplacedEntry(entry)) continue;
    block += entry;
    block.push_back(L'\0');
  }
  if (pStrings) FreeEnvironmentStringsW(pStrings);
  block += L"LC_ALL=" + Wide(locale);
  block.push_back(L'\0');
  block += L"LANG=" + Wide(locale);
  block.push_back(L'\0');
  block += L"LOCALAPPDATA=" + Wide(ChildHomes().cache);
  block.push_back(L'\0');
  block += L"APPDATA=" + Wide(ChildHomes().config);
  block.push_back(L'\0');
  block += L"LIRABO_LOOPBACK_ONLY=1";  // no child reaches beyond this machine
  block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A pipe whose write end the child inherits; the read end becomes a C run-time descriptor.
bool MakePipe(int* pReadFd, HANDLE* pWrite) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE hRead = nullptr;
  if (!CreatePipe(&hRead, pWrite, &inherit, 0)) return false;
  SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
  *pReadFd = _open_osfhandle(reinterpret_cast<intptr_t>(hRead), _O_RDONLY | _O_BINARY);
  return *pReadFd >= 0;
}

}  // namespace

CChildProcess::~CChildProcess() {
  if (m_hProcess) {
    TerminateProcess(m_hProcess, 1);
    WaitForSingleObject(m_hProcess, INFINITE);
    CloseHandle(m_hProcess);
  }
  if (m_outReader.joinable()) m_outReader.join();
  if (m_errReader.joinable()) m_errReader.join();
}

int CChildProcess::Start(const std::vector<std::string>& args, const std::string& folder,
                         const std::string& locale, bool bErrOnTerminal, int /*nColumns*/) {
  // Windows has no pseudo-terminal to hand a child as its standard error.
  if (m_hProcess || args.empty() || bErrOnTerminal) return -1;
  int nOutFd = -1, nErrFd = -1;
  HANDLE hOutWrite = nullptr, hErrWrite = nullptr;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE hNull = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  if (!MakePipe(&nOutFd, &hOutWrite) || !MakePipe(&nErrFd, &hErrWrite)) return -1;

  std::wstring commandLine;
  for (const std::string& arg : args) {
    if (!commandLine.empty()) commandLine.push_back(L' ');
    commandLine += Quoted(Wide(arg));
  }
  std::wstring environment = ChildEnvironment(locale);
  std::wstring program = Wide(args[0]);
  std::wstring directory = Wide(folder);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = hNull;
  startup.hStdOutput = hOutWrite;
  startup.hStdError = hErrWrite;
  PROCESS_INFORMATION info = {};
  BOOL bStarted = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                 directory.c_str(), &startup, &info);
  CloseHandle(hOutWrite);
  CloseHandle(hErrWrite);
  if (hNull != INVALID_HANDLE_VALUE) CloseHandle(hNull);
  if (!bStarted) {
    _close(nOutFd);
    _close(nErrFd);
    return -1;
  }
  CloseHandle(info.hThread);
  m_hProcess = info.hProcess;
  m_nPid = static_cast<int>(info.dwProcessId);
  m_outReader = std::thread(
      [this, fd = nOutFd, nLimit = m_nOutLineLimit] { ReadAll(fd, &m_strOut, nLimit); });
  m_errReader = std::thread([this, fd = nErrFd] { ReadAll(fd, &m_strErr, 0); });
  return 0;
}

// The standard streams of a Windows program are in text mode, which ends every line with
// CR LF: the reader gives each CR LF back as the LF that the program wrote, so the tests read
// the same text on every platform. A lone CR is kept.
void CChildProcess::ReadAll(int fd, std::string* pText, int nLineLimit) {
  char buffer[65536];
  std::string text;  // one read's text, each CR LF as LF
  bool bEnough = false;
  bool bHeldCr = false;  // a CR at the end of the last read, which an LF may follow
  while (!bEnough) {
    const int n = _read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // the end of the pipe: its last writer has gone
    text.clear();
    for (int i = 0; i < n; ++i) {
      if (bHeldCr && buffer[i] != '\n') text.push_back('\r');
      bHeldCr = buffer[i] == '\r';
      if (!bHeldCr) text.push_back(buffer[i]);
    }
    bEnough = Take(pText, text, nLineLimit);
  }
  if (bHeldCr) Take(pText, "\r", 0);
  _close(fd);
  if (bEnough) MarkOutClosed();
}

// Windows has no signals to send; a console's Ctrl-C reaches only processes of that console.
int CChildProcess::Signal(int /*nSignal*/) { return -1; }

int CChildProcess::Wait(int nLimitMs) {
  if (!m_hProcess) return m_nStatus;
  bool bGuardKilled = false;
  if (WaitForSingleObject(m_hProcess, static_cast<DWORD>(nLimitMs)) != WAIT_OBJECT_0) {
    TerminateProcess(m_hProcess, 1);
    WaitForSingleObject(m_hProcess, INFINITE);
    bGuardKilled = true;
  }
  DWORD nExit = 0;
  const bool bHaveExit = GetExitCodeProcess(m_hProcess, &nExit);
  CloseHandle(m_hProcess);
  m_hProcess = nullptr;
  m_nPid = -1;
  if (m_outReader.joinable()) m_outReader.join();
  if (m_errReader.joinable()) m_errReader.join();
  m_nStatus = bGuardKilled || !bHaveExit ? kWaitFailed : static_cast<int>(nExit);
  return m_nStatus;
}

}  // namespace lirabo::test
