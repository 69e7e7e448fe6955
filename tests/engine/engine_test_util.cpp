// The recording status surface of the engine suites.

#include "tests/engine/engine_test_util.h"

#include "tests/support/wait_until.h"

namespace lirabo::test {

void CRecordingSurface::BlankLine(int nY) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CEvent event;
  event.bBlank = true;
  event.nY = nY;
  m_events.push_back(std::move(event));
}

void CRecordingSurface::DrawStatus(int nX, int nY, const std::u16string& text, int nCount) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CEvent event;
  event.nX = nX;
  event.nY = nY;
  event.text = text;
  event.nCount = nCount;
  m_events.push_back(std::move(event));
}

std::vector<CRecordingSurface::CEvent> CRecordingSurface::Events() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

std::vector<std::u16string> CRecordingSurface::Texts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::u16string> texts;
  for (const CEvent& event : m_events) {
    if (!event.bBlank) texts.push_back(event.text);
  }
  return texts;
}

int CRecordingSurface::DrawCount() const { return static_cast<int>(Texts().size()); }

bool CRecordingSurface::WaitFor(
    const std::function<bool(const std::vector<std::u16string>&)>& fnDone, int nLimitMs) const {
  return WaitUntil([&] { return fnDone(Texts()); }, nLimitMs);
}

}  // namespace lirabo::test
