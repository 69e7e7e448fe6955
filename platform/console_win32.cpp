// Console services on Windows: the user's interface language, _isatty,
// GetConsoleScreenBufferInfo and a console control handler for Ctrl-C, Ctrl-Break and the
// closing of the console window.

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/console.h"

namespace lirabo {
namespace {

// The first stop request; written only by the handler, read by the main loop.
std::atomic<int> g_nStopSignal{kNoStopSignal};

HANDLE StreamHandle(ConsoleStream stream) {
  return GetStdHandle(stream == kConsoleOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// Runs on a thread of its own that the system starts for each event. Ctrl-C and Ctrl-Break
// are the interrupt; closing the console window, logging off and shutting down are the polite
// kill. The handler only records the request: the main loop stops the run in order.
BOOL WINAPI OnConsoleControl(DWORD nEvent) {
  int nStop = kNoStopSignal;
  switch (nEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      nStop = kStopInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      nStop = kStopTerminate;
      break;
    default:
      return FALSE;
  }
  int nExpected = kNoStopSignal;
  g_nStopSignal.compare_exchange_strong(nExpected, nStop);
  return TRUE;
}

}  // namespace

bool UserLanguageIsChinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

bool IsTerminal(ConsoleStream stream) {
  return _isatty(stream == kConsoleOut ? _fileno(stdout) : _fileno(stderr)) != 0;
}

int TerminalColumns(ConsoleStream stream) {
  if (!IsTerminal(stream)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int InstallStopSignalHandlers() { return SetConsoleCtrlHandler(OnConsoleControl, TRUE) ? 0 : -1; }

// Windows has no SIGPIPE: a write to a pipe whose reader has gone already fails.
int IgnoreBrokenPipe() { return 0; }

bool ReaderHasGone() {
  // A pipe whose reader has closed fails WriteFile with ERROR_NO_DATA ("the pipe is being
  // closed") or ERROR_BROKEN_PIPE; the run-time library does not always map them to EPIPE.
  const DWORD nError = GetLastError();
  return errno == EPIPE || nError == ERROR_NO_DATA || nError == ERROR_BROKEN_PIPE;
}

// Windows has no file-size signal: a write that finds no room simply fails.
int IgnoreFileSizeSignal() { return 0; }

StopSignal PendingStopSignal() { return static_cast<StopSignal>(g_nStopSignal.load()); }

// Console control events arrive on a thread the system starts for them, never on a worker:
// there is nothing to mask.
int BlockStopSignals() { return 0; }
int UnblockStopSignals() { return 0; }

}  // namespace lirabo
