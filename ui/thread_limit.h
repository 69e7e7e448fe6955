#pragma once
// Reads the thread-limit box's text the way the limit command has always read it: "%d".

#include <cstddef>
#include <string>

// The conversion buffer that the text goes through, bytes (the number's text must fit in it
// with its NUL; the rest of a longer text is cut off).
constexpr std::size_t kThreadTextBufferBytes = 100;

// Converts `text` to the code page into a zeroed 100-byte buffer (keeping at most its first
// 99 bytes) and reads a decimal int from the buffer as "%d" does: white space skipped, one
// optional sign, then the digits; whatever follows them is ignored. Stores the number in
// `*pValue` and returns 0. Returns -1 and leaves `*pValue` as it was when the text does not
// begin with a number or the number lies outside the range of a 32-bit int.
int ReadThreadLimit(const std::u16string& text, int* pValue);
