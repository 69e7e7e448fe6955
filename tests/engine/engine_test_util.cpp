// The recording status surface of the engine suites.

#include "tests/engine/engine_test_util.h"

#include "tests/support/wait_until.h"

namespace lirabo::test {

// Records status calls in the order they arrive, so that a test can inspect them later. The two
// drawing methods append to one list under the mutex, and the readers hand out copies taken under
// the same mutex, so they may be called while a run is still drawing.
void CRecordingSurface::BlankLine(int nLine) {
  lirabo::CMutexLock lock(m_mutex);
  CEvent event;
  event.bBlank = true;
  event.nLine = nLine;
  m_events.push_back(std::move(event));
}

void CRecordingSurface::DrawStatus(int nLine, const std::u16string& text, int nCount,
                                   StatusKind nKind) {
  lirabo::CMutexLock lock(m_mutex);
  CEvent event;
  event.nLine = nLine;
  event.text = text;
  event.nCount = nCount;
  event.nKind = nKind;
  m_events.push_back(std::move(event));
}

std::vector<CRecordingSurface::CEvent> CRecordingSurface::Events() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_events;
}

std::vector<std::u16string> CRecordingSurface::Texts() const {
  lirabo::CMutexLock lock(m_mutex);
  std::vector<std::u16string> texts;
  for (const CEvent& event : m_events) {
    // Blanked lines carry no text or kind, so they are skipped here and in Kinds, which keeps the
    // two lists parallel.
    if (!event.bBlank) texts.push_back(event.text);
  }
  return texts;
}

std::vector<StatusKind> CRecordingSurface::Kinds() const {
  lirabo::CMutexLock lock(m_mutex);
  std::vector<StatusKind> kinds;
  for (const CEvent& event : m_events) {
    if (!event.bBlank) kinds.push_back(event.nKind);
  }
  return kinds;
}

int CRecordingSurface::DrawCount() const { return static_cast<int>(Texts().size()); }

bool CRecordingSurface::WaitFor(
    const std::function<bool(const std::vector<std::u16string>&)>& fnDone, int nLimitMs) const {
  // Each check gets a fresh copy, and the mutex is free again before fnDone runs.
  return WaitUntil([&] { return fnDone(Texts()); }, nLimitMs);
}

}  // namespace lirabo::test
