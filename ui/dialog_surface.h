#pragma once
// The dialog's status surface: keeps the thirteen status lines that the output routine sets
// from any thread, and asks the UI thread to paint them.

#include <array>
#include <functional>
#include <mutex>
#include <string>

#include "engine/status_surface.h"
#include "ui/status_geometry.h"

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
  void SetPoster(std::function<void()> fnPost);
  // After this nothing is posted any more, so the window can go away. Idempotent.
  void Detach();

  // CStatusSurface; any thread, never blocks on the UI thread.
  void BlankLine(int nLine) override;
  void DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind nKind) override;

  // The lines as they stand, for painting; allows the next post. Any thread.
  CLines TakeLines();
  // The lines as they stand, without touching the posting. Any thread.
  CLines Lines() const;

  static int LineY(int nSlot) { return CStatusGeometry::LineY(nSlot); }

 private:
  void PostLocked();

  mutable std::mutex m_mutex;
  CLines m_lines;                  // guarded by m_mutex
  std::function<void()> m_fnPost;  // guarded by m_mutex
  bool m_bPosted = false;          // guarded by m_mutex: a repaint is asked for, not yet taken
};
