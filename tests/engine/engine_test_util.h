#pragma once
// Test helper of the engine suites: a status surface that records what it is handed.

#include <functional>
#include <string>
#include <vector>

#include "engine/status_surface.h"
#include "platform/mutex.h"

namespace lirabo::test {

// Records every blank and every drawn status line, from any thread.
class CRecordingSurface : public CStatusSurface {
 public:
  struct CEvent {
    bool bBlank = false;                      // a BlankLine; otherwise a DrawStatus
    int nLine = 0;                            // the line position
    std::u16string text;                      // DrawStatus: the whole text handed over
    int nCount = 0;                           // DrawStatus: characters to show
    StatusKind nKind = StatusKind::kVerdict;  // DrawStatus: what the line tells
  };

  void BlankLine(int nLine) override;
  void DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind nKind) override;

  std::vector<CEvent> Events() const;
  std::vector<std::u16string> Texts() const;  // the drawn texts, in order
  std::vector<StatusKind> Kinds() const;      // what each drawn text tells, in order
  int DrawCount() const;
  // Polls until `fnDone(Texts())` holds; false after `nLimitMs` (a guard against a hanging
  // test, not a measure).
  bool WaitFor(const std::function<bool(const std::vector<std::u16string>&)>& fnDone,
               int nLimitMs = 10000) const;

 private:
  mutable lirabo::CMutex m_mutex;
  std::vector<CEvent> m_events GUARDED_BY(m_mutex);
};

}  // namespace lirabo::test
