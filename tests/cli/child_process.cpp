// Runs a program as a child process for the tests, through posix_spawn.

#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

// Spawns a program with redirected standard streams, gathers what it prints on reader threads, and
// reduces its end to one status number. Start prepares the pipes or pseudo-terminal, spawns the
// child, closes the parent's copies of the child's ends and then starts the threads. Wait polls
// for the exit and joins those threads, so none is still adding text when it returns. Input and
// line-limit settings have to be made before Start, which acts on them.
extern char** environ;

namespace lirabo::test {
namespace {

#ifdef LIRABO_TEST_LOCPATH
// The locales of the build (zh_CN.UTF-8, zh_CN.GBK) for this process's checks and, through its
// environment, for every child: with LOCPATH set the C library reads no locale installed on the
// machine but the folders of /usr/lib/locale (C.UTF-8).
[[maybe_unused]] const bool g_bLocalesSet = setenv("LOCPATH", LIRABO_TEST_LOCPATH, 1) == 0;
#endif

// The locale `name` can be set: the C library finds it where the children look for it.
bool LocaleExists(const std::string& name) {
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  freelocale(locale);
  return true;
}

// The test's environment without its locale settings and the user's folders, plus
// LC_ALL=`locale` and the children's own folders.
std::vector<std::string> ChildEnvironment(const std::string& locale) {
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    std::string entry = *p;
    if (entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0 ||
        entry.rfind("LC_", 0) == 0 || entry.rfind("XDG_CACHE_HOME=", 0) == 0 ||
        entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("XDG_STATE_HOME=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("LC_ALL=" + locale);
  const CChildHomes& homes = ChildHomes();
  env.push_back("XDG_CACHE_HOME=" + homes.cache);
  env.push_back("XDG_CONFIG_HOME=" + homes.config);
  env.push_back("XDG_STATE_HOME=" + homes.state);
  env.push_back("LIRABO_LOOPBACK_ONLY=1");  // no child reaches beyond this machine
  return env;
}

// The result points into `texts`, which must outlive it unchanged; the closing null marks the end
// of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// The kill comes before the joins, because the threads may be blocked on pipes the child holds
// open. After Wait the pid is -1, so a reaped process is not signalled again.
CChildProcess::~CChildProcess() {
  if (m_nPid > 0) {
    kill(m_nPid, SIGKILL);
    waitpid(m_nPid, nullptr, 0);
  }
  if (m_inWriter.joinable()) m_inWriter.join();
  if (m_fdInput >= 0) close(m_fdInput);
  if (m_outReader.joinable()) m_outReader.join();
  if (m_errReader.joinable()) m_errReader.join();
}

void CChildProcess::WriteInput(int fd) {
  // A child that ends before it has read everything must not end the test with SIGPIPE: the
  // signal stays pending on this thread, which then ends, and the write fails with EPIPE.
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
  const char* p = m_strInput.data();
  std::size_t nLeft = m_strInput.size();
  // A write may take only part of the text, so the pointer and the count advance by what was
  // taken.
  while (nLeft > 0) {
    const ssize_t n = write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has gone
    p += n;
    nLeft -= static_cast<std::size_t>(n);
  }
  if (m_bKeepInputOpen) {
    m_fdInput = fd;
  } else {
    close(fd);
  }
}

int CChildProcess::Start(const std::vector<std::string>& args, const std::string& folder,
                         const std::string& locale, bool bErrOnTerminal, int nColumns) {
  if (m_nPid > 0 || args.empty()) return -1;
  // A child in a locale that does not exist would run in C, and its output differ from what
  // the test expects for reasons that are not the program's: the test fails here instead.
  if (!LocaleExists(locale)) {
    const char* locpath = getenv("LOCPATH");
    ADD_FAILURE() << "the locale " << locale
                  << " does not exist (LOCPATH=" << (locpath != nullptr ? locpath : "unset")
                  << "): the children cannot run in it; the build makes zh_CN.UTF-8 and "
                     "zh_CN.GBK with localedef";
    return -1;
  }
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  int errRead = -1;
  int errWrite = -1;
  if (bErrOnTerminal) {
    errRead = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (errRead < 0 || grantpt(errRead) != 0 || unlockpt(errRead) != 0) return -1;
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(nColumns);
    size.ws_row = 24;
    ioctl(errRead, TIOCSWINSZ, &size);
    errWrite = open(ptsname(errRead), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) == 0) {
      errRead = errPipe[0];
      errWrite = errPipe[1];
    }
  }
  if (errRead < 0 || errWrite < 0) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int inPipe[2] = {-1, -1};
  if (m_bInput) {
    if (pipe2(inPipe, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  } else if (!m_strInputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, m_strInputFile.c_str(), O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The child starts with the signal mask and dispositions of a shell's child.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argTexts = args;
  std::vector<std::string> envTexts = ChildEnvironment(locale);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);
  pid_t nPid = -1;
  int nError = posix_spawn(&nPid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(outPipe[1]);
  close(errWrite);
  if (inPipe[0] >= 0) close(inPipe[0]);
  if (nError != 0) {
    close(outPipe[0]);
    close(errRead);
    if (inPipe[1] >= 0) close(inPipe[1]);
    return -1;
  }
  m_nPid = nPid;
  if (inPipe[1] >= 0) m_inWriter = std::thread([this, fd = inPipe[1]] { WriteInput(fd); });
  m_outReader = std::thread(
      [this, fd = outPipe[0], nLimit = m_nOutLineLimit] { ReadAll(fd, &m_strOut, nLimit); });
  m_errReader = std::thread([this, fd = errRead] { ReadAll(fd, &m_strErr, 0); });
  return 0;
}

void CChildProcess::ReadAll(int fd, std::string* pText, int nLineLimit) {
  char buffer[65536];
  bool bEnough = false;
  while (!bEnough) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of the pipe; EIO once a terminal's last writer has gone
    bEnough = Take(pText, std::string_view(buffer, static_cast<std::size_t>(n)), nLineLimit);
  }
  // The descriptor is closed before the waiters are told, so whoever wakes finds the reading end
  // already gone.
  close(fd);
  if (bEnough) MarkOutClosed();
}

int CChildProcess::Signal(int nSignal) {
  // This test matters beyond a missing child: kill with -1 would signal every process the test may
  // signal, and 0 its whole process group.
  if (m_nPid <= 0) return -1;
  return kill(m_nPid, nSignal) == 0 ? 0 : -1;
}

int CChildProcess::Wait(int nLimitMs) {
  // A repeated call returns the status stored by the first; before any start that is kWaitFailed.
  if (m_nPid <= 0) return m_nStatus;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  int nRaw = 0;
  pid_t nDone = 0;
  for (;;) {
    nDone = waitpid(m_nPid, &nRaw, WNOHANG);
    // waitpid gives 0 while the child runs. It is asked before the clock is, so even a limit of 0
    // notices a child that has already ended.
    if (nDone != 0 || std::chrono::steady_clock::now() >= deadline) break;
    usleep(5000);
  }
  bool bGuardKilled = false;
  if (nDone == 0) {
    kill(m_nPid, SIGKILL);
    waitpid(m_nPid, &nRaw, 0);
    bGuardKilled = true;
  }
  m_nPid = -1;
  // The writer is joined first because it is the thread that sets m_fdInput; reading that field
  // earlier could miss a descriptor left open.
  if (m_inWriter.joinable()) m_inWriter.join();
  if (m_fdInput >= 0) {
    close(m_fdInput);
    m_fdInput = -1;
  }
  if (m_outReader.joinable()) m_outReader.join();
  if (m_errReader.joinable()) m_errReader.join();
  // An exit with 3 gives 3, and an end by signal 15 gives 1015. A guard kill gives kWaitFailed,
  // not 1009.
  if (bGuardKilled || nDone < 0) {
    m_nStatus = kWaitFailed;
  } else if (WIFEXITED(nRaw)) {
    m_nStatus = WEXITSTATUS(nRaw);
  } else if (WIFSIGNALED(nRaw)) {
    m_nStatus = kSignalled + WTERMSIG(nRaw);
  }
  return m_nStatus;
}

CChildResult RunChildWithInput(const std::vector<std::string>& args, const std::string& folder,
                               const std::string& input) {
  CChildProcess child;
  child.SetInput(input);
  CChildResult result;
  // A failed start returns the untouched result: kWaitFailed and two empty texts.
  if (child.Start(args, folder) != 0) return result;
  result.nStatus = child.Wait();
  result.out = child.Out();
  result.err = child.Err();
  return result;
}

}  // namespace lirabo::test
