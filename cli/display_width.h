#pragma once
// How many terminal cells text takes: East Asian wide and fullwidth characters two, combining
// marks and controls none, every other character one.

#include <cstddef>
#include <string>

// The cells that `text` takes on a terminal.
std::size_t DisplayWidth(const std::u16string& text);

// The longest start of `text` that takes at most `nCells` cells, cut between characters (a
// surrogate pair and a character's combining marks stay whole).
std::u16string CutToWidth(const std::u16string& text, std::size_t nCells);
