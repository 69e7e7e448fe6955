#pragma once
// The status surface of lirabo-cli: every verdict printed as one line in the chosen form, the
// completion line after them (text form), the input-error line, the line of a failed save and
// notices on standard error.

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/journal_keeper.h"
#include "cli/progress_line.h"
#include "engine/status_surface.h"

class CConsoleSurface : public CStatusSurface {
 public:
  // `pProgress` may be null (no progress line). All must outlive the engine's Shutdown. With
  // `bBufferOut` (standard output is a pipe or a file, not a terminal) lines on standard
  // output go through the stream's buffer and reach the reader at each Flush, instead of one
  // write per line. `nFormat` and `bAvailableOnly` as the options say; in the default (text,
  // every verdict) standard output holds the status texts whole, then the completion line.
  CConsoleSurface(std::FILE* pOut, std::FILE* pErr, CProgressLine* pProgress,
                  bool bBufferOut = false, OutputFormat nFormat = OutputFormat::kText,
                  bool bAvailableOnly = false);

  // A terminal has no line positions to erase.
  void BlankLine(int nLine) override;
  // Prints `text` whole (not only its first nCount characters): the input-error line and the
  // line of a failed save on standard error, the completion line on standard output when only
  // the text form's lines go there (not with --available-only, not in tsv or jsonl).
  void DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind nKind) override;
  // Prints the verdict's line on standard output (none for a name that is not available with
  // --available-only), the progress line drawn again under it.
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string& text) override;
  // Tells the recorder (the run's journal) that an available name is about to be saved.
  void OnSaving(const CNameVerdict& verdict) override;
  // Prints the notice whole on standard error, the progress line drawn again under it.
  bool OnNotice(const std::u16string& text) override;

  // Tells `pRecorder` (null: none) of every verdict as it is reported, and again once its
  // line is written. With a recorder, lines on standard output are written one at a time,
  // never held in the buffer, so a name the journal has done is one its reader got. Before
  // the run.
  void SetRecorder(CVerdictRecorder* pRecorder) { m_pRecorder = pRecorder; }

  // Hands the lines buffered for standard output to the system. The front end calls it at
  // least every 100 ms while a run goes and once at its end. Any thread.
  void Flush();

  // Prints `line` (bytes with their LF) on standard error, around the progress line. Any thread.
  void Notice(const std::string& line);

  // True when a line for standard output could not be written in full.
  bool WriteFailed() const { return m_bWriteFailed.load(); }
  // True when that was because its reader had gone (a closed pipe).
  bool OutputClosed() const { return m_bOutputClosed.load(); }

 private:
  // Prints `line` on `pStream`, around the progress line if there is one; with `bDrawAgain`
  // the progress line is drawn again after it. False when it could not be written whole.
  bool PrintLine(std::FILE* pStream, const std::string& line, bool bDrawAgain);
  // Records a failed write to standard output; errno tells whether its reader had gone.
  void NoteFailedWrite();

  std::FILE* const m_pOut;
  std::FILE* const m_pErr;
  CProgressLine* const m_pProgress;
  const bool m_bBufferOut;
  std::atomic<bool> m_bOutPending{false};  // lines in the buffer of m_pOut since the last Flush
  const OutputFormat m_nFormat;
  const bool m_bAvailableOnly;
  std::atomic<bool> m_bWriteFailed{false};
  std::atomic<bool> m_bOutputClosed{false};
  CVerdictRecorder* m_pRecorder = nullptr;
};
