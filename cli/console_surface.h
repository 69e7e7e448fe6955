#pragma once
// The status surface of lirabo-cli: every status text printed whole, one per line, in the
// locale's character set; verdicts and the completion line on standard output, the
// input-error line and the line of a failed save on standard error.

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/progress_line.h"
#include "engine/status_surface.h"

class CConsoleSurface : public CStatusSurface {
 public:
  // `pProgress` may be null (no progress line). All must outlive the engine's Shutdown. With
  // `bBufferOut` (standard output is a pipe or a file, not a terminal) lines on standard
  // output go through the stream's buffer and reach the reader at each Flush, instead of one
  // write per line.
  CConsoleSurface(std::FILE* pOut, std::FILE* pErr, CProgressLine* pProgress,
                  bool bBufferOut = false);

  // A terminal has no line positions to erase.
  void BlankLine(int nY) override;
  // Prints `text` whole (not only its first nCount characters): the input-error line on
  // standard error, every other line on standard output.
  void DrawStatus(int nX, int nY, const std::u16string& text, int nCount) override;
  // Prints the verdict's status text whole on standard output, the progress line drawn again
  // under it.
  bool OnVerdict(const std::u16string& name, Verdict verdict, const std::u16string& text) override;
  // Prints the notice whole on standard error, the progress line drawn again under it.
  bool OnNotice(const std::u16string& text) override;

  // Hands the lines buffered for standard output to the system. The front end calls it at
  // least every 100 ms while a run goes and once at its end. Any thread.
  void Flush();

  // True when a line could not be written in full.
  bool WriteFailed() const { return m_bWriteFailed.load(); }

 private:
  // Prints `text` as one line, around the progress line if there is one; with `bDrawAgain`
  // the progress line is drawn again after it.
  void PrintLine(std::FILE* pStream, const std::u16string& text, bool bDrawAgain);

  std::FILE* const m_pOut;
  std::FILE* const m_pErr;
  CProgressLine* const m_pProgress;
  const bool m_bBufferOut;
  std::atomic<bool> m_bOutPending{false};  // lines in the buffer of m_pOut since the last Flush
  std::atomic<bool> m_bWriteFailed{false};
};
