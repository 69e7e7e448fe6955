#pragma once
// The surface that status lines are drawn on: the dialog's window, a terminal, a test recorder.

#include <chrono>
#include <string>

#include "net/name_check.h"
#include "net/whois_check.h"

// Where the output routine puts status lines, window pixels (origin at the top-left corner of
// the whole window, title bar included). One copy for the engine and every surface.
struct CStatusGeometry {
  static constexpr int kLineCount = 13;    // line positions, from y = 200 down to y = 440
  static constexpr int kStatusX = 95;      // left edge of the text, and first run of the blank
  static constexpr int kFirstLineY = 200;  // y of the first position
  static constexpr int kLineStep = 20;     // pixels from one position to the next
  static constexpr int kBlankLastX = 293;  // the blank: 100 runs of two spaces, x = 95 ... 293
  static int LineY(int nSlot) { return kFirstLineY + kLineStep * nSlot; }
};

// What a run tells of one name with its verdict.
struct CNameVerdict {
  std::u16string m_strName;   // as the pattern gave it
  std::u16string m_strAsked;  // as it was put to the server
  Verdict m_nVerdict = Verdict::kNoVerdict;
  WhoisServer m_server;  // the server that answered (an RDAP base: its URL, port 0)
  VerdictSource m_nSource = VerdictSource::kWhois;  // the service that answered
  int m_nAttempts = 0;                              // attempts made, the one that answered included
  std::chrono::milliseconds m_elapsed{0};           // from the first attempt to the answer
};

class CStatusSurface {
 public:
  virtual ~CStatusSurface() = default;
  // Erases the status line at window y: the blank, 100 runs of two spaces from
  // CStatusGeometry::kStatusX to kBlankLastX.
  virtual void BlankLine(int nY) = 0;
  // Draws the first `nCount` characters of `text` at window (nX, nY). `text` is the whole
  // status text; the window shows only its first nCount characters.
  // Called from any thread, always under the output lock; must not block on the UI thread.
  virtual void DrawStatus(int nX, int nY, const std::u16string& text, int nCount) = 0;
  // A verdict of a run, `text` its whole status text. Called under the output lock just
  // before the verdict's status line would be blanked and drawn; true when the surface has
  // shown the verdict itself and wants no BlankLine / DrawStatus for it (the line position
  // moves on all the same). The default shows it as a status line.
  virtual bool OnVerdict(const CNameVerdict& verdict, const std::u16string& text) {
    (void)verdict;
    (void)text;
    return false;
  }
  // A notice about the run, such as a server that throttles or does not answer: `text`
  // whole, never saved. Called from any thread under the output lock, once per change of what
  // it tells. True when the surface has shown it itself; otherwise it is drawn whole (all its
  // characters) as the next status line.
  virtual bool OnNotice(const std::u16string& text) {
    (void)text;
    return false;
  }
};
