#pragma once
// Runs a program as a child process for the tests: its standard output and standard error
// read through pipes (or standard error through a pseudo-terminal), the output pipe closed by
// the reader early if asked, a signal sent to it, its exit status awaited with a guard so a
// test never hangs.

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace lirabo::test {

class CChildProcess {
 public:
  // What Wait gives: the program's own exit status, or kSignalled + N when signal N ended it
  // (kept apart from statuses such as 130 that a program gives itself), or kWaitFailed.
  static constexpr int kSignalled = 1000;
  static constexpr int kWaitFailed = -1;  // not started, or killed by the guard

  // The locale children run in. On Windows it sets no child's ANSI code page: a child has the
  // system's, the test's own (under wine that of the locale wine was started in, zh_CN.UTF-8 by
  // the test preset: code page 936, GBK, as on a Chinese Windows).
#ifdef _WIN32
  static constexpr const char* kDefaultLocale = "zh_CN.UTF-8";
#else
  static constexpr const char* kDefaultLocale = "C.UTF-8";
#endif

  CChildProcess() = default;
  ~CChildProcess();  // kills a child still running and joins the readers
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts `args` (args[0] is the program's path) in `folder` with standard input from
  // /dev/null and the environment of the test with every LANG / LC_ variable replaced by
  // `locale` (set as LC_ALL) and its own folders in place of the user's (ChildHomes). With
  // `bErrOnTerminal` standard error is a pseudo-terminal of `nColumns` columns instead of a pipe.
  // 0, or -1.
  int Start(const std::vector<std::string>& args, const std::string& folder,
            const std::string& locale = kDefaultLocale, bool bErrOnTerminal = false,
            int nColumns = 80);

  // Before Start: standard input is a pipe that is given `text` and then closed, or, with
  // `bKeepOpen`, left open (the child waits for more) until the child has ended.
  void SetInput(std::string text, bool bKeepOpen = false) {
    m_bInput = true;
    m_strInput = std::move(text);
    m_bKeepInputOpen = bKeepOpen;
  }

  // Before Start: standard input is the file at `path`, opened by the child (a FIFO's open
  // waits there for its writer). POSIX only.
  void SetInputFile(std::string path) { m_strInputFile = std::move(path); }

  // Before Start: the reader of standard output closes its end of the pipe as soon as it
  // holds `nLines` whole lines, as `head -n` does; later writes of the child then fail.
  void CloseOutAfterLines(int nLines) { m_nOutLineLimit = nLines; }
  // Waits until the reader has closed its end (see CloseOutAfterLines); false after
  // `nLimitMs` (a guard, not a measure).
  bool WaitForOutClosed(int nLimitMs = 10000) EXCLUDES(m_mutex);

  // What the child has written so far.
  std::string Out() const EXCLUDES(m_mutex);
  std::string Err() const EXCLUDES(m_mutex);
  // Waits until `fnReady(Out())` holds; false after `nLimitMs` (a guard, not a measure).
  bool WaitForOut(const std::function<bool(const std::string&)>& fnReady, int nLimitMs = 10000)
      EXCLUDES(m_mutex);

  int Signal(int nSignal);            // 0 or -1
  int Pid() const { return m_nPid; }  // the child's process id; -1 when none runs
  // Waits for the child to end and for its output to be read whole. After `nLimitMs` the
  // child is killed and kWaitFailed returned.
  int Wait(int nLimitMs = 20000);

 private:
  // Reads `fd` to its end into `*pText` (for standard output, at most `nLineLimit` lines when
  // that is not 0), then closes it. Each system's own.
  void ReadAll(int fd, std::string* pText, int nLineLimit);
  // Adds `chunk` to `*pText` and tells the waiters; true when `*pText` then holds
  // `nLineLimit` lines (never with 0), so the reader stops.
  bool Take(std::string* pText, std::string_view chunk, int nLineLimit) EXCLUDES(m_mutex);
  // The reader of standard output has closed its end early (CloseOutAfterLines).
  void MarkOutClosed() EXCLUDES(m_mutex);

  int m_nPid = -1;
  void* m_hProcess = nullptr;  // Windows: the child's process handle
  int m_nStatus = kWaitFailed;
  void WriteInput(int fd);

  int m_nOutLineLimit = 0;  // 0: standard output is read to its end
  bool m_bInput = false;    // standard input is a pipe fed m_strInput (else /dev/null)
  std::string m_strInput;
  bool m_bKeepInputOpen = false;
  std::string m_strInputFile;  // standard input opened from this file (else a pipe or /dev/null)
  int m_fdInput = -1;  // the write end kept open (m_bKeepInputOpen), closed once the child ends
  mutable lirabo::CMutex m_mutex;
  lirabo::CCondVar m_cv;
  std::string m_strOut GUARDED_BY(m_mutex);
  std::string m_strErr GUARDED_BY(m_mutex);
  bool m_bOutClosed GUARDED_BY(m_mutex) = false;  // the reader closed the output pipe
  std::thread m_outReader;
  std::thread m_errReader;
  std::thread m_inWriter;
};

// The folders every child keeps its own files in, in place of the user's: XDG_CACHE_HOME,
// XDG_CONFIG_HOME and XDG_STATE_HOME (on Windows LOCALAPPDATA and APPDATA), so no test reads
// or writes the user's learned rates or anything else. Made under a temporary folder of the
// test process at the first call (the first start), removed at the process's end.
struct CChildHomes {
  std::string cache;
  std::string config;
  std::string state;
};
const CChildHomes& ChildHomes();

// Runs `args` to the end and gives its exit status, standard output and standard error.
struct CChildResult {
  int nStatus = CChildProcess::kWaitFailed;
  std::string out;
  std::string err;
};
CChildResult RunChild(const std::vector<std::string>& args, const std::string& folder,
                      const std::string& locale = CChildProcess::kDefaultLocale);
// As above, with `input` on its standard input.
CChildResult RunChildWithInput(const std::vector<std::string>& args, const std::string& folder,
                               const std::string& input);

}  // namespace lirabo::test
