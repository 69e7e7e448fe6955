// Console services on POSIX: the locale variables, isatty, TIOCGWINSZ, sigaction and
// pthread_sigmask.

#include "platform/console.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lirabo {
namespace {

// The first stop request; written only by the handler, read by the main loop.
std::atomic<int> g_nStopSignal{kNoStopSignal};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Every value other than kConsoleOut selects standard error.
int Descriptor(ConsoleStream stream) {
  return stream == kConsoleOut ? STDOUT_FILENO : STDERR_FILENO;
}

extern "C" void OnStopSignal(int nSignal) {
  // The exchange succeeds only while no request is recorded, so the first one stands: SIGINT
  // followed by SIGTERM leaves kStopInterrupt. A failed exchange overwrites nExpected, which is
  // therefore a fresh local on each call.
  int nExpected = kNoStopSignal;
  g_nStopSignal.compare_exchange_strong(nExpected,
                                        nSignal == SIGTERM ? kStopTerminate : kStopInterrupt);
}

int IgnoreSignal(int nSignal) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return sigaction(nSignal, &action, nullptr) == 0 ? 0 : -1;
}

// SIG_BLOCK and SIG_UNBLOCK add or remove just these two signals and leave the rest of the
// thread's mask alone. pthread_sigmask returns an error number, not -1, hence the test against 0.
int ChangeStopSignalMask(int nHow) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return pthread_sigmask(nHow, &set, nullptr) == 0 ? 0 : -1;
}

}  // namespace

bool UserLanguageIsChinese() {
  for (const char* pName : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* pValue = std::getenv(pName);
    // The first non-empty variable decides alone: LC_ALL=en_US.UTF-8 with LANG=zh_CN.GBK gives
    // false, while an empty LC_ALL passes the choice on.
    if (pValue != nullptr && *pValue != '\0') return std::strncmp(pValue, "zh", 2) == 0;
  }
  return false;
}

bool IsTerminal(ConsoleStream stream) { return isatty(Descriptor(stream)) == 1; }

int TerminalColumns(ConsoleStream stream) {
  if (!IsTerminal(stream)) return 0;
  struct winsize size = {};
  if (ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  // A terminal that reports no size leaves 0 here, which callers already take as unknown.
  return size.ws_col;
}

int InstallStopSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, nullptr) != 0) return -1;
  // On failure here the SIGINT handler installed above stays in place.
  if (sigaction(SIGTERM, &action, nullptr) != 0) return -1;
  return 0;
}

int IgnoreBrokenPipe() { return IgnoreSignal(SIGPIPE); }

int IgnoreFileSizeSignal() { return IgnoreSignal(SIGXFSZ); }

bool ReaderHasGone() { return errno == EPIPE; }

// Nothing resets the flag, so a recorded request is returned on every later call.
StopSignal PendingStopSignal() { return static_cast<StopSignal>(g_nStopSignal.load()); }

int BlockStopSignals() { return ChangeStopSignalMask(SIG_BLOCK); }

int UnblockStopSignals() { return ChangeStopSignalMask(SIG_UNBLOCK); }

}  // namespace lirabo
