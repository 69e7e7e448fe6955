// Text for a console on Windows: WriteConsoleW of the UTF-16 form. Through the C library a
// console takes no byte beyond ASCII once setlocale has chosen the user's locale (fwrite of a
// GBK line returns short with EINVAL), and a UTF-8 line would be shown in the console's code
// page.

#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/codepage.h"
#include "platform/console_write.h"

namespace lirabo {
namespace {

std::atomic<bool> g_bOutUtf8{false};
std::atomic<bool> g_bErrUtf8{false};

HANDLE FindConsole(std::FILE* pStream) {
  const auto nHandle = _get_osfhandle(_fileno(pStream));
  if (nHandle == -1) return nullptr;
  HANDLE hStream = reinterpret_cast<HANDLE>(nHandle);
  DWORD nMode = 0;
  return GetConsoleMode(hStream, &nMode) ? hStream : nullptr;
}

// The console behind `pStream`, or nullptr when it is a file, a pipe or no standard stream.
// Looked up once per stream: what a standard stream is connected to does not change.
HANDLE ConsoleOf(std::FILE* pStream) {
  static const HANDLE hOut = FindConsole(stdout);
  static const HANDLE hErr = FindConsole(stderr);
  if (pStream == stdout) return hOut;
  if (pStream == stderr) return hErr;
  return nullptr;
}

std::u16string TextOf(std::FILE* pStream, std::string_view bytes) {
  const bool bUtf8 = pStream == stdout ? g_bOutUtf8.load() : g_bErrUtf8.load();
  const std::string whole(bytes);
  return bUtf8 ? Utf16(whole) : FromCodePage(whole.c_str());
}

}  // namespace

void SetStreamBytes(std::FILE* pStream, StreamBytes nBytes) {
  if (pStream == stdout) g_bOutUtf8.store(nBytes == StreamBytes::kUtf8);
  if (pStream == stderr) g_bErrUtf8.store(nBytes == StreamBytes::kUtf8);
}

int WriteToConsole(std::FILE* pStream, std::string_view bytes) {
  HANDLE hConsole = ConsoleOf(pStream);
  if (hConsole == nullptr) return 1;
  // Whatever went through the stream's buffer comes first.
  if (std::fflush(pStream) != 0) return -1;
  const std::u16string text = TextOf(pStream, bytes);
  const wchar_t* pNext = reinterpret_cast<const wchar_t*>(text.data());
  DWORD nLeft = static_cast<DWORD>(text.size());
  while (nLeft > 0) {
    DWORD nWritten = 0;
    if (!WriteConsoleW(hConsole, pNext, nLeft, &nWritten, nullptr) || nWritten == 0) return -1;
    pNext += nWritten;
    nLeft -= nWritten;
  }
  return 0;
}

}  // namespace lirabo
