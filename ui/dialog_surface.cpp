// The dialog's status surface: thirteen lines under a small lock, painted by the UI thread.

#include "ui/dialog_surface.h"

#include <utility>

#include "ui/dialog_journal.h"

void CDialogSurface::SetPoster(std::function<void()> fnPost) {
  lirabo::CMutexLock lock(m_mutex);
  m_fnPost = std::move(fnPost);
  m_bPosted = false;
}

void CDialogSurface::Detach() {
  lirabo::CMutexLock lock(m_mutex);
  m_fnPost = nullptr;
}

void CDialogSurface::SetJournal(CDialogJournal* pJournal, std::uint64_t nEndedRun) {
  lirabo::CMutexLock lock(m_mutex);
  m_pJournal = pJournal;
  m_nEndedRun = nEndedRun;
}

void CDialogSurface::OnSaving(const CNameVerdict& verdict) {
  lirabo::CMutexLock lock(m_mutex);
  if (m_pJournal && (verdict.m_nRun == 0 || verdict.m_nRun > m_nEndedRun)) {
    m_pJournal->OnSaving(verdict);
  }
}

bool CDialogSurface::OnVerdict(const CNameVerdict& verdict, const std::u16string& /*text*/) {
  lirabo::CMutexLock lock(m_mutex);
  // A late verdict of a run that a restart ended is that run's, never the new one's.
  if (m_pJournal && (verdict.m_nRun == 0 || verdict.m_nRun > m_nEndedRun)) {
    m_pJournal->OnVerdict(verdict);
  }
  return false;
}

void CDialogSurface::BlankLine(int nLine) {
  if (nLine < 0 || nLine >= kLineCount) return;
  lirabo::CMutexLock lock(m_mutex);
  CLine& line = m_lines[static_cast<std::size_t>(nLine)];
  line.m_bInUse = true;
  line.m_strShown.clear();
  PostLocked();
}

void CDialogSurface::DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind) {
  // Every kind of line is drawn alike, at the left edge of the status lines.
  if (nLine < 0 || nLine >= kLineCount) return;
  std::size_t nShown = nCount <= 0 ? 0 : static_cast<std::size_t>(nCount);
  if (nShown > text.size()) nShown = text.size();
  lirabo::CMutexLock lock(m_mutex);
  CLine& line = m_lines[static_cast<std::size_t>(nLine)];
  line.m_bInUse = true;
  line.m_nX = CStatusGeometry::kStatusX;
  line.m_strShown.assign(text, 0, nShown);
  PostLocked();
}

CDialogSurface::CLines CDialogSurface::TakeLines() {
  lirabo::CMutexLock lock(m_mutex);
  m_bPosted = false;
  return m_lines;
}

CDialogSurface::CLines CDialogSurface::Lines() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_lines;
}

void CDialogSurface::PostLocked() {
  if (m_bPosted || !m_fnPost) return;
  m_bPosted = true;
  m_fnPost();
}
