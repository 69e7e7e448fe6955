// The status surface of lirabo-cli.

#include "cli/console_surface.h"

#include <cerrno>

#include "cli/verdict_line.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/stream_write.h"

CConsoleSurface::CConsoleSurface(std::FILE* pOut, std::FILE* pErr, CProgressLine* pProgress,
                                 bool bBufferOut, OutputFormat nFormat, bool bAvailableOnly)
    : m_pOut(pOut),
      m_pErr(pErr),
      m_pProgress(pProgress),
      m_bBufferOut(bBufferOut),
      m_nFormat(nFormat),
      m_bAvailableOnly(bAvailableOnly) {}

void CConsoleSurface::BlankLine(int) {}

void CConsoleSurface::DrawStatus(int, const std::u16string& text, int, StatusKind nKind) {
  // The engine calls this under its output lock, so lines never mix.
  const std::string line = lirabo::ToCodePage(text) + "\n";
  if (nKind == StatusKind::kInputError || nKind == StatusKind::kSaveFailure) {
    PrintLine(m_pErr, line, false);
    return;
  }
  // Standard output holds only the per-name lines unless it is today's plain text.
  if (m_nFormat != OutputFormat::kText || m_bAvailableOnly) return;
  // After the completion line the progress line is not drawn again.
  PrintLine(m_pOut, line, nKind != StatusKind::kCompletion);
}

void CConsoleSurface::OnSaving(const CNameVerdict& verdict) {
  if (m_pRecorder) m_pRecorder->OnSaving(verdict);
}

bool CConsoleSurface::OnVerdict(const CNameVerdict& verdict, const std::u16string& text) {
  // The journal is told of the verdict now and has it done only once its line is written, so
  // a stop at any moment, SIGKILL too, leaves no name done whose line the reader did not get.
  const bool bRecord = m_pRecorder && m_pRecorder->OnReported(verdict);
  bool bShown = true;
  if (m_bAvailableOnly && verdict.m_nVerdict != Verdict::kAvailable) {
    if (m_pProgress) m_pProgress->Redraw();
  } else {
    // The engine has counted the verdict already, so the progress line drawn again right
    // after it includes it.
    bShown = PrintLine(m_pOut, VerdictLine(m_nFormat, verdict, text), true);
  }
  // A line not written leaves its name not done: a resumed run asks it again.
  if (bRecord && bShown) m_pRecorder->OnShown(verdict.m_nPosition);
  return true;
}

bool CConsoleSurface::OnNotice(const std::u16string& text) {
  PrintLine(m_pErr, lirabo::ToCodePage(text) + "\n", true);
  return true;
}

void CConsoleSurface::Notice(const std::string& line) { PrintLine(m_pErr, line, true); }

bool CConsoleSurface::PrintLine(std::FILE* pStream, const std::string& line, bool bDrawAgain) {
  // Once the reader of standard output has gone, nothing more is written there.
  if (pStream == m_pOut && m_bOutputClosed.load()) return false;
  errno = 0;
  if (pStream == m_pOut && m_bBufferOut && !m_pRecorder) {
    // No terminal shares this stream with the progress line, and no journal waits for the
    // line: into the buffer, out at the next Flush (the stream takes its own lock, so a Flush
    // on another thread never tears a line).
    if (lirabo::WriteAll(pStream, line) != 0) NoteFailedWrite();
    m_bOutPending.store(true);
    return true;
  }
  // Flushed per line: a terminal shows each verdict as it comes, a journal has it done.
  const int nResult = m_pProgress != nullptr ? m_pProgress->PrintAround(pStream, line, bDrawAgain)
                                             : lirabo::WriteFlushed(pStream, line);
  if (nResult == 0) return true;
  if (pStream == m_pOut) NoteFailedWrite();
  return false;
}

void CConsoleSurface::NoteFailedWrite() {
  // A reader that has gone (a closed pipe) is told apart from a write that failed otherwise.
  if (lirabo::ReaderHasGone()) m_bOutputClosed.store(true);
  m_bWriteFailed.store(true);
}

void CConsoleSurface::Flush() {
  if (!m_bOutPending.exchange(false)) return;
  errno = 0;
  if (std::fflush(m_pOut) != 0) NoteFailedWrite();
}
