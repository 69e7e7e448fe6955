#pragma once
// Inside platform/ only: the calls on an open results file that each form makes its own way
// (append_file.cpp, append_file_win32.cpp) beneath the appending they share (append_whole.cpp).

#include <cstddef>
#include <cstdint>

namespace lirabo::append_system {

// The system's error number for a file that is not open.
int NotOpenError();
// The size of the open file `nHandle` into `*pSize`, bytes: 0, or the system's error number.
int FileSize(std::intptr_t nHandle, std::uint64_t* pSize);
// One write of up to `nBytes` bytes at the file's end: how many were written, or 0 with the
// system's error number in `*pError` (never 0 then).
std::size_t WriteAtEnd(std::intptr_t nHandle, const char* pBytes, std::size_t nBytes, int* pError);
// Cuts the file back to `nSize` bytes, as well as the system lets it.
void CutBack(std::intptr_t nHandle, std::uint64_t nSize);

}  // namespace lirabo::append_system
