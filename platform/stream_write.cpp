// Writing to a stdio stream with one test of success.

#include "platform/stream_write.h"

#include <cstdarg>
#include <string>

#include "platform/console_write.h"

namespace lirabo {

// Bytes go first to the console writer, and only its result 1 passes them on to fwrite; any other
// result is returned as it stands. Flushed and formatted output both take this path.
int WriteAll(std::FILE* pStream, std::string_view bytes) {
  if (bytes.empty()) return 0;
  const int nConsole = WriteToConsole(pStream, bytes);
  if (nConsole != 1) return nConsole;
  return std::fwrite(bytes.data(), 1, bytes.size(), pStream) == bytes.size() ? 0 : -1;
}

int WriteFlushed(std::FILE* pStream, std::string_view bytes) {
  if (WriteAll(pStream, bytes) != 0) return -1;
  return std::fflush(pStream) == 0 ? 0 : -1;
}

int PrintTo(std::FILE* pStream, const char* pFormat, ...) {
  std::va_list args;
  va_start(args, pFormat);
  std::va_list again;
  va_copy(again, args);
  const int nLength = std::vsnprintf(nullptr, 0, pFormat, args);
  va_end(args);
  if (nLength < 0) {
    va_end(again);
    return -1;
  }
  // The measured length leaves out the terminating NUL that vsnprintf writes: "abc" measures 3,
  // needs 4 bytes, and is cut back to 3.
  std::string text(static_cast<std::size_t>(nLength) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), pFormat, again);
  va_end(again);
  text.pop_back();
  return WriteAll(pStream, text);
}

}  // namespace lirabo
