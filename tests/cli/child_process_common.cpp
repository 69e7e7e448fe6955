// A child process of the tests: what it has written, and the waits on it, the same on every
// system beneath each system's own start, reading and end (child_process*.cpp).

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/cli/child_process.h"
#include "tests/support/test_files.h"

namespace lirabo::test {

// Runs on a reader's thread, with `pText` pointing at m_strOut or m_strErr, so the append needs
// the lock.
bool CChildProcess::Take(std::string* pText, std::string_view chunk, int nLineLimit) {
  lirabo::CMutexLock guard(m_mutex);
  pText->append(chunk);
  m_cv.SignalAll();
  // Counts over the whole text, not the chunk, so lines split between reads add up. The last chunk
  // is kept whole: with a limit of 1, "a\nb\n" leaves two lines and gives true.
  return nLineLimit > 0 && std::count(pText->begin(), pText->end(), '\n') >= nLineLimit;
}

void CChildProcess::MarkOutClosed() {
  lirabo::CMutexLock guard(m_mutex);
  m_bOutClosed = true;
  m_cv.SignalAll();
}

bool CChildProcess::WaitForOutClosed(int nLimitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  lirabo::CMutexLock guard(m_mutex);
  // Each Take signals m_cv too, so a wake-up alone does not mean the pipe was closed.
  while (!m_bOutClosed && std::chrono::steady_clock::now() < deadline) {
    m_cv.WaitUntil(m_mutex, deadline);
  }
  return m_bOutClosed;
}

std::string CChildProcess::Out() const {
  lirabo::CMutexLock guard(m_mutex);
  return m_strOut;
}

std::string CChildProcess::Err() const {
  lirabo::CMutexLock guard(m_mutex);
  return m_strErr;
}

bool CChildProcess::WaitForOut(const std::function<bool(const std::string&)>& fnReady,
                               int nLimitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  lirabo::CMutexLock guard(m_mutex);
  for (;;) {
    // Called with m_mutex held, so `fnReady` must not call Out() or Err() of this child. Tested
    // before the deadline, so even a limit of 0 looks once.
    if (fnReady(m_strOut)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    m_cv.WaitUntil(m_mutex, deadline);
  }
}

const CChildHomes& ChildHomes() {
  // Constructed before `homes`, and once only, so the folder exists when the lambda runs.
  static const CTempFolder folder;
  static const CChildHomes homes = [] {
    CChildHomes made;
    const std::string base =
        folder.Path() + static_cast<char>(std::filesystem::path::preferred_separator);
    made.cache = base + "cache";
    made.config = base + "config";
    made.state = base + "state";
    for (const std::string* pPath : {&made.cache, &made.config, &made.state}) {
      // Through u8string the bytes are taken as UTF-8, not in the ANSI code page of Windows.
      std::filesystem::create_directory(
          std::filesystem::path(std::u8string(pPath->begin(), pPath->end())));
    }
    return made;
  }();
  return homes;
}

CChildResult RunChild(const std::vector<std::string>& args, const std::string& folder,
                      const std::string& locale) {
  CChildProcess child;
  CChildResult result;
  if (child.Start(args, folder, locale) != 0) return result;
  // Wait comes first because it returns after the output is read whole; Out and Err taken earlier
  // could be cut short.
  result.nStatus = child.Wait();
  result.out = child.Out();
  result.err = child.Err();
  return result;
}

}  // namespace lirabo::test
