// The progress line of a run on a terminal's standard error.

#include "cli/progress_line.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "cli/display_width.h"
#include "platform/codepage.h"
#include "platform/stream_write.h"

namespace {

constexpr CProgressWords kEnglish = {"checked", "available", "names/s",   "left",
                                     "days",    "s",         "no verdict"};
constexpr CProgressWords kChinese = {"已查询", "未注册", "个/秒", "剩余", "天", "秒", "无结论"};

const CProgressWords& WordsOf(bool bChinese) { return bChinese ? kChinese : kEnglish; }

// "H:MM:SS", or whole days once that no longer fits 100 hours.
std::string FormatDuration(double dSeconds, const CProgressWords& words) {
  if (!std::isfinite(dSeconds) || dSeconds < 0) return "--:--:--";
  if (dSeconds >= 1e12) return std::string(">1e12 ") + words.seconds;
  long long nSeconds = std::llround(dSeconds);
  char text[48];
  if (nSeconds >= 100LL * 3600) {
    std::snprintf(text, sizeof text, "%lld %s", nSeconds / 86400, words.days);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60,
                  nSeconds % 60);
  }
  return text;
}

}  // namespace

const CProgressWords& ProgressWords(bool bChinese) { return WordsOf(bChinese); }

std::string FormatProgress(std::uint64_t nChecked, const std::string& total,
                           std::uint64_t nAvailable, double dElapsed, bool bChinese) {
  const CProgressWords& words = WordsOf(bChinese);
  char text[200];
  double dRate = dElapsed > 0 ? static_cast<double>(nChecked) / dElapsed : 0.0;
  std::string left = "--:--:--";
  char* pEnd = nullptr;
  // The total may exceed every integer type; a long double holds it closely enough here.
  long double dTotal = std::strtold(total.c_str(), &pEnd);
  if (pEnd != total.c_str() && *pEnd == '\0' && dRate > 0) {
    long double dLeft = dTotal - static_cast<long double>(nChecked);
    left = FormatDuration(static_cast<double>((dLeft < 0 ? 0 : dLeft) / dRate), words);
  }
  std::snprintf(text, sizeof text, "%s %llu/", words.checked,
                static_cast<unsigned long long>(nChecked));
  std::string line = text + total;  // the total may be longer than any fixed buffer
  std::snprintf(text, sizeof text, "  %s %llu  %.1f %s  %s %s", words.available,
                static_cast<unsigned long long>(nAvailable), dRate, words.rate, words.left,
                left.c_str());
  return line + text;
}

CProgressLine::CProgressLine(std::FILE* pErr, std::function<CRunSnapshot()> fnSnapshot,
                             int nColumns, bool bSharesScreen, bool bChinese, const char* codeset)
    : m_pErr(pErr),
      m_fnSnapshot(std::move(fnSnapshot)),
      m_nMaxWidth(nColumns > 1 ? static_cast<std::size_t>(nColumns - 1) : 0),
      m_bSharesScreen(bSharesScreen),
      m_bChinese(bChinese),
      m_pCodeset(codeset) {}

std::string CProgressLine::TextNow() const {
  const CRunSnapshot snapshot = m_fnSnapshot();
  const std::chrono::duration<double> elapsed = snapshot.m_elapsed;
  const std::string total = snapshot.m_strTotal.empty() ? std::string("?") : snapshot.m_strTotal;
  std::string text = FormatProgress(snapshot.m_nChecked, total, snapshot.m_nAvailable,
                                    elapsed.count(), m_bChinese);
  // Attempts without a verdict (throttled, refused, timed out) once there are any.
  if (snapshot.m_nNoVerdict > 0) {
    text += std::string("  ") + WordsOf(m_bChinese).noVerdict + " " +
            std::to_string(snapshot.m_nNoVerdict);
  }
  return text;
}

void CProgressLine::Redraw() {
  // The text is made under the lock too, so a draw never puts older counts over newer ones.
  lirabo::CMutexLock guard(m_mutex);
  DrawLocked(TextNow());
}

void CProgressLine::Clear() {
  lirabo::CMutexLock guard(m_mutex);
  ClearLocked();
}

int CProgressLine::PrintAround(std::FILE* pStream, const std::string& line, bool bDrawAgain) {
  lirabo::CMutexLock guard(m_mutex);
  const bool bSameScreen = m_bSharesScreen || pStream == m_pErr;
  if (bSameScreen) ClearLocked();
  const int nResult = lirabo::WriteFlushed(pStream, line);
  if (bSameScreen && bDrawAgain) DrawLocked(TextNow());
  return nResult;
}

void CProgressLine::DrawLocked(const std::string& text) {
  // Cut by the cells the text takes, not by its bytes: a Chinese character takes two cells
  // and, in GBK or UTF-8, two or three bytes.
  std::u16string shown = lirabo::Utf16(text);
  if (m_nMaxWidth != 0) shown = CutToWidth(shown, m_nMaxWidth);
  const std::size_t nShown = DisplayWidth(shown);
  std::string line = "\r" + lirabo::ToCodePage(shown, m_pCodeset);
  if (nShown < m_nShown) line.append(m_nShown - nShown, ' ');
  lirabo::WriteFlushed(m_pErr, line);  // a progress line that cannot be drawn is only lost
  m_nShown = nShown;
}

void CProgressLine::ClearLocked() {
  if (m_nShown == 0) return;
  std::string blank = "\r" + std::string(m_nShown, ' ') + "\r";
  lirabo::WriteFlushed(m_pErr, blank);
  m_nShown = 0;
}
