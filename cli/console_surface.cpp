// The status surface of lirabo-cli.

#include "cli/console_surface.h"

#include "engine/query_engine.h"
#include "platform/codepage.h"

namespace {

bool EndsWith(const std::u16string& text, const char16_t* suffix) {
  std::u16string_view tail(suffix);
  return text.size() >= tail.size() &&
         std::u16string_view(text).substr(text.size() - tail.size()) == tail;
}

}  // namespace

CConsoleSurface::CConsoleSurface(std::FILE* pOut, std::FILE* pErr, CRunTally* pTally,
                                 CProgressLine* pProgress)
    : m_pOut(pOut), m_pErr(pErr), m_pTally(pTally), m_pProgress(pProgress) {}

void CConsoleSurface::BlankLine(int) {}

void CConsoleSurface::DrawStatus(int, int, const std::u16string& text, int) {
  // The engine calls this under its output lock, so lines never mix and the tally moves in
  // step with what has been printed. The tally is counted first, so the progress line drawn
  // again right after the verdict already counts it.
  if (text == kInputErrorText) {
    PrintLine(m_pErr, text, false);
    return;
  }
  if (EndsWith(text, kAvailableSuffix)) {
    m_pTally->m_nAvailable.fetch_add(1);
    m_pTally->m_nChecked.fetch_add(1);
  } else if (EndsWith(text, kRegisteredSuffix)) {
    m_pTally->m_nChecked.fetch_add(1);
  }
  // After the completion line the progress line is not drawn again.
  PrintLine(m_pOut, text, text != kCompletionText);
}

void CConsoleSurface::PrintLine(std::FILE* pStream, const std::u16string& text, bool bDrawAgain) {
  std::string line = lirabo::ToCodePage(text);
  line.push_back('\n');
  // Flushed per line: a reader of a pipe sees each verdict as it comes.
  int nResult;
  if (m_pProgress != nullptr) {
    nResult = m_pProgress->PrintAround(pStream, line, bDrawAgain);
  } else {
    nResult = std::fwrite(line.data(), 1, line.size(), pStream) == line.size() &&
                      std::fflush(pStream) == 0
                  ? 0
                  : -1;
  }
  if (nResult != 0) m_bWriteFailed.store(true);
}
