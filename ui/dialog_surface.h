#pragma once
// The dialog's status surface: keeps the thirteen status lines that the output routine sets
// from any thread, and asks the UI thread to paint them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/status_surface.h"
#include "platform/mutex.h"
#include "ui/status_geometry.h"

class CDialogJournal;  // ui/dialog_journal.h

class CDialogSurface : public CStatusSurface {
 public:
  static constexpr int kLineCount = CStatusGeometry::kLineCount;

  // One line position. A position that was never blanked is not painted at all.
  struct CLine {
    bool m_bInUse = false;      // blanked at least once: painted as a white strip
    int m_nX = 0;               // window x of the text
    std::u16string m_strShown;  // the characters shown (the text's first `count`)
  };
  using CLines = std::array<CLine, kLineCount>;

  CDialogSurface() = default;
  CDialogSurface(const CDialogSurface&) = delete;
  CDialogSurface& operator=(const CDialogSurface&) = delete;

  // `fnPost` asks the UI thread to repaint the status lines; it must return at once (it posts,
  // e.g. through CallAfter). It is called under the surface's lock, at most once until the UI
  // thread has taken the lines with TakeLines(). Null: nothing is posted.
  void SetPoster(std::function<void()> fnPost) EXCLUDES(m_mutex);
  // After this nothing is posted any more, so the window can go away. Idempotent.
  void Detach() EXCLUDES(m_mutex);
  // The journal of the run going on (not owned; null: none), told of each verdict as the
  // surface is. The UI thread sets it before the run starts and takes it away before the
  // journal goes.
  // Verdicts of the run `nEndedRun` (CRun::m_nSerial) and of earlier ones, which a restart
  // ended, are not the journal's.
  void SetJournal(CDialogJournal* pJournal, std::uint64_t nEndedRun = 0) EXCLUDES(m_mutex);

  // CStatusSurface; any thread, never blocks on the UI thread.
  void BlankLine(int nLine) override EXCLUDES(m_mutex);
  void DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind nKind) override
      EXCLUDES(m_mutex);
  // The journal's records: an available name about to be saved; each verdict (drawn as a
  // status line all the same).
  void OnSaving(const CNameVerdict& verdict) override EXCLUDES(m_mutex);
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string& text) override
      EXCLUDES(m_mutex);

  // The lines as they stand, for painting; allows the next post. Any thread.
  CLines TakeLines() EXCLUDES(m_mutex);
  // The lines as they stand, without touching the posting. Any thread.
  CLines Lines() const EXCLUDES(m_mutex);

  static int LineY(int nSlot) { return CStatusGeometry::LineY(nSlot); }

 private:
  void PostLocked() REQUIRES(m_mutex);

  mutable lirabo::CMutex m_mutex;
  CLines m_lines GUARDED_BY(m_mutex);
  std::function<void()> m_fnPost GUARDED_BY(m_mutex);
  bool m_bPosted GUARDED_BY(m_mutex) = false;  // a repaint is asked for, not yet taken
  CDialogJournal* m_pJournal GUARDED_BY(m_mutex) = nullptr;
  std::uint64_t m_nEndedRun GUARDED_BY(m_mutex) = 0;  // SetJournal
};
