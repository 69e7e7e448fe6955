#pragma once
// The status lines: the position of the next one and the surface they are drawn on. One
// thread at a time (the output routine holds its lock around every call).

#include <string>

#include "engine/status_surface.h"

class CStatusBoard {
 public:
  CStatusBoard() = default;
  CStatusBoard(const CStatusBoard&) = delete;
  CStatusBoard& operator=(const CStatusBoard&) = delete;

  void SetSurface(CStatusSurface* pSurface) { m_pSurface = pSurface; }  // not owned; may be null

  // Draws `text` at the next position: the line blanked first, then all of the text but its
  // last two characters (all of a shorter text but nothing). The position moves on.
  void Draw(const std::u16string& text, StatusKind nKind);
  // Offers a verdict or a notice to the surface; true when it has shown it itself. Either
  // way, call Draw or MoveOn next.
  bool OfferVerdict(const CNameVerdict& verdict, const std::u16string& text);
  // Tells the surface that an available name's results line is about to be written.
  void OfferSaving(const CNameVerdict& verdict);
  bool OfferNotice(const std::u16string& text);
  // A line that the surface has shown itself: only the position moves on.
  void MoveOn();

  int NextLine() const { return m_nLine; }

 private:
  CStatusSurface* m_pSurface = nullptr;
  // The position of the next status line, 0 to 12; it goes on across runs for the life of
  // the engine.
  int m_nLine = 0;
};
