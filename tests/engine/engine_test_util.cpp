// Test helpers of the engine suites.

#include "tests/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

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

CTempFolder::CTempFolder() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path path = base / ("lirabo-engine-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) {
      m_path = path.string();
      return;
    }
  }
}

CTempFolder::~CTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::vector<std::string> CTempFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path, bool* pExists) {
  std::ifstream in(path, std::ios::binary);
  if (pExists) *pExists = static_cast<bool>(in);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> ReadResultLines(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  while (nStart < bytes.size()) {
    const std::size_t nEnd = bytes.find("\r\n", nStart);
    if (nEnd == std::string::npos) {
      ADD_FAILURE() << "line without CR LF in " << path << ": " << bytes.substr(nStart);
      break;
    }
    lines.push_back(bytes.substr(nStart, nEnd - nStart));
    nStart = nEnd + 2;
  }
  return lines;
}

bool WaitUntil(const std::function<bool()>& fnDone, int nLimitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  while (!fnDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lirabo::test
