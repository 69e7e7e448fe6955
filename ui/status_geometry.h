#pragma once
// Where the dialog draws the thirteen status lines, window pixels (origin at the top-left
// corner of the whole window, title bar included).

#include "engine/status_surface.h"

struct CStatusGeometry {
  static constexpr int kLineCount = CStatusSurface::kLineCount;  // y = 200 down to y = 440
  static constexpr int kStatusX = 95;      // left edge of the text, and first run of the blank
  static constexpr int kFirstLineY = 200;  // y of the first position
  static constexpr int kLineStep = 20;     // pixels from one position to the next
  static constexpr int kBlankRuns = 100;   // the blank: 100 runs of two spaces ...
  static constexpr int kBlankLastX = 293;  // ... at x = 95, 97, ..., 293

  // The y of line position `nLine` (0 to 12).
  static constexpr int LineY(int nLine) { return kFirstLineY + kLineStep * nLine; }
  // The line position at window y, or -1 when y is none of the thirteen.
  static constexpr int SlotOf(int nY) {
    const int nOffset = nY - kFirstLineY;
    if (nOffset < 0 || nOffset % kLineStep != 0) return -1;
    return nOffset / kLineStep < kLineCount ? nOffset / kLineStep : -1;
  }
  // The x of run `nRun` (0 to 99) of the blank: two spaces each.
  static constexpr int BlankRunX(int nRun) { return kStatusX + 2 * nRun; }
};
