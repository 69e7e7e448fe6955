#pragma once
// A fixed conversion buffer for the tests: a text in the code page, whole or not at all.

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace lirabo::test {

// Like lirabo::ToCodePage, into a caller's buffer of `nCapacity` bytes that is first zeroed.
// Returns the number of bytes written (without the terminating NUL, which always follows
// them), or -1 when the converted text does not fit with its NUL; then the buffer is left all
// zero.
inline int ToCodePageBuffer(const std::u16string& text, char* pBuffer, std::size_t nCapacity,
                            const char* codeset = nullptr) {
  if (!pBuffer || nCapacity == 0) return -1;
  std::memset(pBuffer, 0, nCapacity);
  const std::string bytes = lirabo::ToCodePage(text, codeset);
  if (bytes.size() + 1 > nCapacity) return -1;
  std::memcpy(pBuffer, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

}  // namespace lirabo::test
