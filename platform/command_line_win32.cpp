// The command-line arguments on Windows: the UTF-16 command line, split as the C library
// splits it, in the program's character set.

#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include "platform/codepage.h"
#include "platform/command_line.h"

namespace lirabo {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int nWide = 0;
  LPWSTR* pWide = CommandLineToArgvW(GetCommandLineW(), &nWide);
  // Should the system's split disagree with the C library's, main's own arguments stand.
  if (pWide == nullptr || nWide != argc) {
    if (pWide) LocalFree(pWide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(nWide));
  for (int i = 0; i < nWide; ++i) {
    args.push_back(ToCodePage(reinterpret_cast<const char16_t*>(pWide[i])));
  }
  LocalFree(pWide);
  return args;
}

}  // namespace lirabo
