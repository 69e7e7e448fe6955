#pragma once
// The surface that status lines are drawn on: the dialog's window, a terminal, a test recorder.

#include <string>

class CStatusSurface {
 public:
  virtual ~CStatusSurface() = default;
  // Erases the status line at window y (pixels; origin at the top-left corner of the whole
  // window, title bar included): the blank, 100 runs of two spaces from x = 95 to x = 293.
  virtual void BlankLine(int nY) = 0;
  // Draws the first `nCount` characters of `text` at window (nX, nY). `text` is the whole
  // status text; the window shows only its first nCount characters.
  // Called from any thread, always under the output lock; must not block on the UI thread.
  virtual void DrawStatus(int nX, int nY, const std::u16string& text, int nCount) = 0;
};
