#pragma once
// The one progress line a run keeps up to date on a terminal's standard error: names checked
// out of the total, available so far, names per second, time left.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/query_engine.h"
#include "platform/mutex.h"

// The words of the line in one language; UTF-8.
struct CProgressWords {
  const char* checked;
  const char* available;
  const char* rate;  // names per second
  const char* left;
  const char* days;
  const char* seconds;
  const char* noVerdict;  // attempts without a verdict, shown once there are any
};
// The words in English or, with `bChinese`, in Chinese.
const CProgressWords& ProgressWords(bool bChinese);

// The text of the progress line. `total` is the decimal count of the pattern's names (any
// size, "?" when unknown); `dElapsed` the seconds since the run began. UTF-8, in English or,
// with `bChinese`, in Chinese:
// "checked 120/10322  available 7  35.2 names/s  left 0:04:48"
// "已查询 120/10322  未注册 7  35.2 个/秒  剩余 0:04:48"
std::string FormatProgress(std::uint64_t nChecked, const std::string& total,
                           std::uint64_t nAvailable, double dElapsed, bool bChinese = false);

// Draws the line in place on `pErr` (carriage return, then the text padded with spaces over
// the previous one). Every member may be called from any thread.
class CProgressLine {
 public:
  // `fnSnapshot` gives the run's progress (the engine's Snapshot); it is called under the
  // line's own lock, from any thread. `nColumns`: the terminal's width (0 when unknown); the
  // line is kept one cell shorter so it never wraps. `bSharesScreen`: standard output goes to
  // the same screen, so the line is taken away before each status line is printed and drawn
  // again after it. `bChinese`: the line's words in Chinese (as the reasons of refusals
  // follow the user's language); it is written in `codeset` (nullptr: the locale's).
  CProgressLine(std::FILE* pErr, std::function<CRunSnapshot()> fnSnapshot, int nColumns,
                bool bSharesScreen, bool bChinese = false, const char* codeset = nullptr);
  CProgressLine(const CProgressLine&) = delete;
  CProgressLine& operator=(const CProgressLine&) = delete;

  // Draws the line afresh from a snapshot.
  void Redraw() EXCLUDES(m_mutex);
  // Takes the line away (blank and carriage return), so the terminal is as before it.
  void Clear() EXCLUDES(m_mutex);

  // Prints `line` (its LF included) on `pStream` and flushes it, in one piece with the
  // progress line: when the two share a screen (the line's own stream, or standard output
  // with bSharesScreen) the progress line is taken away first and, with `bDrawAgain`, drawn
  // afresh after it, all under the one lock that Redraw and Clear take, so a redraw from
  // another thread never lands between them on the same row. 0, or -1 when `line` could not
  // be written in full.
  int PrintAround(std::FILE* pStream, const std::string& line, bool bDrawAgain) EXCLUDES(m_mutex);

 private:
  std::string TextNow() const;  // the line's text from a snapshot
  void DrawLocked(const std::string& text) REQUIRES(m_mutex);
  void ClearLocked() REQUIRES(m_mutex);

  std::FILE* const m_pErr;
  const std::function<CRunSnapshot()> m_fnSnapshot;
  const std::size_t m_nMaxWidth;  // terminal cells; 0 = no limit
  const bool m_bSharesScreen;
  const bool m_bChinese;
  const char* const m_pCodeset;
  lirabo::CMutex m_mutex;
  std::size_t m_nShown GUARDED_BY(m_mutex) = 0;  // cells of the line now on screen
};
