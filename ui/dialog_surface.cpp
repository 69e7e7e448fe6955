// The dialog's status surface: thirteen lines under a small lock, painted by the UI thread.

#include "ui/dialog_surface.h"

#include <utility>

void CDialogSurface::SetPoster(std::function<void()> fnPost) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fnPost = std::move(fnPost);
  m_bPosted = false;
}

void CDialogSurface::Detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fnPost = nullptr;
}

int CDialogSurface::SlotOf(int nY) {
  int nOffset = nY - CStatusGeometry::kFirstLineY;
  if (nOffset < 0 || nOffset % CStatusGeometry::kLineStep != 0) return -1;
  int nSlot = nOffset / CStatusGeometry::kLineStep;
  return nSlot < kLineCount ? nSlot : -1;
}

void CDialogSurface::BlankLine(int nY) {
  int nSlot = SlotOf(nY);
  if (nSlot < 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  CLine& line = m_lines[static_cast<std::size_t>(nSlot)];
  line.m_bInUse = true;
  line.m_strShown.clear();
  PostLocked();
}

void CDialogSurface::DrawStatus(int nX, int nY, const std::u16string& text, int nCount) {
  int nSlot = SlotOf(nY);
  if (nSlot < 0) return;
  std::size_t nShown = nCount <= 0 ? 0 : static_cast<std::size_t>(nCount);
  if (nShown > text.size()) nShown = text.size();
  std::lock_guard<std::mutex> lock(m_mutex);
  CLine& line = m_lines[static_cast<std::size_t>(nSlot)];
  line.m_bInUse = true;
  line.m_nX = nX;
  line.m_strShown.assign(text, 0, nShown);
  PostLocked();
}

CDialogSurface::CLines CDialogSurface::TakeLines() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bPosted = false;
  return m_lines;
}

CDialogSurface::CLines CDialogSurface::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

void CDialogSurface::PostLocked() {
  if (m_bPosted || !m_fnPost) return;
  m_bPosted = true;
  m_fnPost();
}
