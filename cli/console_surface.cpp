// The status surface of lirabo-cli.

#include "cli/console_surface.h"

#include "engine/query_engine.h"
#include "platform/codepage.h"
#include "platform/stream_write.h"

CConsoleSurface::CConsoleSurface(std::FILE* pOut, std::FILE* pErr, CProgressLine* pProgress,
                                 bool bBufferOut)
    : m_pOut(pOut), m_pErr(pErr), m_pProgress(pProgress), m_bBufferOut(bBufferOut) {}

void CConsoleSurface::BlankLine(int) {}

void CConsoleSurface::DrawStatus(int, int, const std::u16string& text, int) {
  // The engine calls this under its output lock, so lines never mix.
  if (text == kInputErrorText || text.rfind(kSaveFailedText, 0) == 0) {
    PrintLine(m_pErr, text, false);
    return;
  }
  // After the completion line the progress line is not drawn again.
  PrintLine(m_pOut, text, text != kCompletionText);
}

bool CConsoleSurface::OnVerdict(const std::u16string&, Verdict, const std::u16string& text) {
  // The engine has counted the verdict already, so the progress line drawn again right after
  // it includes it.
  PrintLine(m_pOut, text, true);
  return true;
}

bool CConsoleSurface::OnNotice(const std::u16string& text) {
  PrintLine(m_pErr, text, true);
  return true;
}

void CConsoleSurface::PrintLine(std::FILE* pStream, const std::u16string& text, bool bDrawAgain) {
  std::string line = lirabo::ToCodePage(text);
  line.push_back('\n');
  if (pStream == m_pOut && m_bBufferOut) {
    // No terminal shares this stream with the progress line: into the buffer, out at the next
    // Flush (the stream takes its own lock, so a Flush on another thread never tears a line).
    if (lirabo::WriteAll(pStream, line) != 0) m_bWriteFailed.store(true);
    m_bOutPending.store(true);
    return;
  }
  // Flushed per line: a terminal shows each verdict as it comes.
  const int nResult = m_pProgress != nullptr ? m_pProgress->PrintAround(pStream, line, bDrawAgain)
                                             : lirabo::WriteFlushed(pStream, line);
  if (nResult != 0) m_bWriteFailed.store(true);
}

void CConsoleSurface::Flush() {
  if (!m_bOutPending.exchange(false)) return;
  if (std::fflush(m_pOut) != 0) m_bWriteFailed.store(true);
}
