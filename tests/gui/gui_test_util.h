#pragma once
// Helpers of the GUI tests: a fresh temporary folder, reading a results file, and waiting
// with the event loop running.

#include <functional>
#include <string>
#include <vector>

namespace lirabo::test {

// A fresh, empty folder under the system's temporary folder, removed with all it holds when
// the object goes.
class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;
  const std::string& Path() const { return m_strPath; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string m_strPath;
};

// A loopback TCP port that refuses every connection: bound, never listening, for as long as
// the object lives. (A browser engine blocks well-known ports such as 1 or 9 without even
// reporting an error, so those cannot stand for an unreachable page.)
class CRefusingPort {
 public:
  CRefusingPort();
  ~CRefusingPort();
  CRefusingPort(const CRefusingPort&) = delete;
  CRefusingPort& operator=(const CRefusingPort&) = delete;
  unsigned short Port() const { return m_nPort; }  // 0 when no port could be bound
  // "127.0.0.1:PORT/lirabo/start.html": a start page that cannot be loaded.
  std::string StartPage() const;

 private:
  int m_fd = -1;
  unsigned short m_nPort = 0;
};

// The whole content of `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The lines of `text` split at CR LF; a final line without CR LF is returned as it is.
std::vector<std::string> SplitCrLf(const std::string& text);

// The UTF-8 name of results file `nNumber`: "Lirabo 域名查询系统N.txt".
std::string ResultFileName(int nNumber);

// Polls `fnDone` every few milliseconds, `fnBetween` running between polls (the event loop,
// a sleep); false when `nLimitMs` passed first (a guard against a hanging test, not a measure).
bool WaitUntil(const std::function<bool()>& fnDone, const std::function<void()>& fnBetween,
               int nLimitMs = 10000);

}  // namespace lirabo::test
