#pragma once
// Writing to a stdio stream with one test of success: every byte taken, and, where asked, the
// stream's buffer handed to the system. A console takes the bytes as text.

#include <cstdio>
#include <string_view>

namespace lirabo {

// Writes all of `bytes` to `pStream`. 0, or -1 when the stream took fewer.
int WriteAll(std::FILE* pStream, std::string_view bytes);
// As WriteAll, then flushes the stream. 0, or -1 when a byte could not be written or flushed.
int WriteFlushed(std::FILE* pStream, std::string_view bytes);
// printf into a string, then WriteAll: what every message of a front end goes through, so a
// console shows it as text (platform/console_write.h). 0, or -1.
int PrintTo(std::FILE* pStream, const char* pFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace lirabo
