// The status lines: thirteen positions in turn, each blanked before its text is drawn.

#include "engine/status_board.h"

void CStatusBoard::Draw(const std::u16string& text, StatusKind nKind) {
  if (m_pSurface) {
    m_pSurface->BlankLine(m_nLine);
    // The last two characters of a status text are never shown.
    const int nCount = text.size() >= 2 ? static_cast<int>(text.size()) - 2 : 0;
    m_pSurface->DrawStatus(m_nLine, text, nCount, nKind);
  }
  MoveOn();
}

bool CStatusBoard::OfferVerdict(const CNameVerdict& verdict, const std::u16string& text) {
  return m_pSurface && m_pSurface->OnVerdict(verdict, text);
}

void CStatusBoard::OfferSaving(const CNameVerdict& verdict) {
  if (m_pSurface) m_pSurface->OnSaving(verdict);
}

bool CStatusBoard::OfferNotice(const std::u16string& text) {
  return m_pSurface && m_pSurface->OnNotice(text);
}

void CStatusBoard::MoveOn() {
  // After the thirteenth position the next line goes to the first again, over the oldest.
  if (++m_nLine >= CStatusSurface::kLineCount) m_nLine = 0;
}
