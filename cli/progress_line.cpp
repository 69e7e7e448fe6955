// The progress line of a run on a terminal's standard error.

#include "cli/progress_line.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/stream_write.h"

namespace {

// "H:MM:SS", or whole days once that no longer fits 100 hours.
std::string FormatDuration(double dSeconds) {
  if (!std::isfinite(dSeconds) || dSeconds < 0) return "--:--:--";
  if (dSeconds >= 1e12) return ">1e12 s";
  long long nSeconds = std::llround(dSeconds);
  char text[48];
  if (nSeconds >= 100LL * 3600) {
    std::snprintf(text, sizeof text, "%lld days", nSeconds / 86400);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60,
                  nSeconds % 60);
  }
  return text;
}

}  // namespace

std::string FormatProgress(std::uint64_t nChecked, const std::string& total,
                           std::uint64_t nAvailable, double dElapsed) {
  char text[160];
  double dRate = dElapsed > 0 ? static_cast<double>(nChecked) / dElapsed : 0.0;
  std::string left = "--:--:--";
  char* pEnd = nullptr;
  // The total may exceed every integer type; a long double holds it closely enough here.
  long double dTotal = std::strtold(total.c_str(), &pEnd);
  if (pEnd != total.c_str() && *pEnd == '\0' && dRate > 0) {
    long double dLeft = dTotal - static_cast<long double>(nChecked);
    left = FormatDuration(static_cast<double>((dLeft < 0 ? 0 : dLeft) / dRate));
  }
  std::snprintf(text, sizeof text, "checked %llu/%s  available %llu  %.1f names/s  left %s",
                static_cast<unsigned long long>(nChecked), total.c_str(),
                static_cast<unsigned long long>(nAvailable), dRate, left.c_str());
  return text;
}

CProgressLine::CProgressLine(std::FILE* pErr, std::function<CRunSnapshot()> fnSnapshot,
                             int nColumns, bool bSharesScreen)
    : m_pErr(pErr),
      m_fnSnapshot(std::move(fnSnapshot)),
      m_nMaxWidth(nColumns > 1 ? static_cast<std::size_t>(nColumns - 1) : 0),
      m_bSharesScreen(bSharesScreen) {}

std::string CProgressLine::TextNow() const {
  const CRunSnapshot snapshot = m_fnSnapshot();
  const std::chrono::duration<double> elapsed = snapshot.m_elapsed;
  const std::string total = snapshot.m_strTotal.empty() ? std::string("?") : snapshot.m_strTotal;
  std::string text =
      FormatProgress(snapshot.m_nChecked, total, snapshot.m_nAvailable, elapsed.count());
  // Attempts without a verdict (throttled, refused, timed out) once there are any.
  if (snapshot.m_nNoVerdict > 0) {
    text += "  no verdict " + std::to_string(snapshot.m_nNoVerdict);
  }
  return text;
}

void CProgressLine::Redraw() {
  // The text is made under the lock too, so a draw never puts older counts over newer ones.
  std::lock_guard<std::mutex> guard(m_mutex);
  DrawLocked(TextNow());
}

void CProgressLine::Clear() {
  std::lock_guard<std::mutex> guard(m_mutex);
  ClearLocked();
}

int CProgressLine::PrintAround(std::FILE* pStream, const std::string& line, bool bDrawAgain) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const bool bSameScreen = m_bSharesScreen || pStream == m_pErr;
  if (bSameScreen) ClearLocked();
  const int nResult = lirabo::WriteFlushed(pStream, line);
  if (bSameScreen && bDrawAgain) DrawLocked(TextNow());
  return nResult;
}

void CProgressLine::DrawLocked(const std::string& text) {
  // The text is ASCII: one character per cell.
  std::string line =
      m_nMaxWidth != 0 && text.size() > m_nMaxWidth ? text.substr(0, m_nMaxWidth) : text;
  std::size_t nShown = line.size();
  if (line.size() < m_nShown) line.append(m_nShown - line.size(), ' ');
  line.insert(line.begin(), '\r');
  lirabo::WriteFlushed(m_pErr, line);  // a progress line that cannot be drawn is only lost
  m_nShown = nShown;
}

void CProgressLine::ClearLocked() {
  if (m_nShown == 0) return;
  std::string blank = "\r" + std::string(m_nShown, ' ') + "\r";
  lirabo::WriteFlushed(m_pErr, blank);
  m_nShown = 0;
}
