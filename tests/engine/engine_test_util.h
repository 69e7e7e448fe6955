#pragma once
// Test helpers of the engine suites: a recording status surface, a fresh temporary folder,
// and reading results files back.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/status_surface.h"

namespace lirabo::test {

// Records every blank and every drawn status line, from any thread.
class CRecordingSurface : public CStatusSurface {
 public:
  struct CEvent {
    bool bBlank = false;  // a BlankLine; otherwise a DrawStatus
    int nX = 0;
    int nY = 0;
    std::u16string text;  // DrawStatus: the whole text handed over
    int nCount = 0;       // DrawStatus: characters to show
  };

  void BlankLine(int nY) override;
  void DrawStatus(int nX, int nY, const std::u16string& text, int nCount) override;

  std::vector<CEvent> Events() const;
  std::vector<std::u16string> Texts() const;  // the drawn texts, in order
  int DrawCount() const;
  // Polls until `fnDone(Texts())` holds; false after `nLimitMs` (a guard against a hanging
  // test, not a measure).
  bool WaitFor(const std::function<bool(const std::vector<std::u16string>&)>& fnDone,
               int nLimitMs = 10000) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<CEvent> m_events;  // guarded by m_mutex
};

// A fresh, empty folder under the system's temporary folder, removed with everything in it.
class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string m_path;
};

// The whole content of a file, bytes; `pExists` (optional) tells whether it could be read.
std::string ReadFileBytes(const std::string& path, bool* pExists = nullptr);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The CR LF lines of a results file, without their line ends. Fails the test on a line that
// does not end CR LF.
std::vector<std::string> ReadResultLines(const std::string& path);

// Polls `fnDone` every millisecond; false after `nLimitMs` (a guard, not a measure).
bool WaitUntil(const std::function<bool()>& fnDone, int nLimitMs = 10000);

}  // namespace lirabo::test
