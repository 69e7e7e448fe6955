// The command-line arguments on POSIX: the bytes main was given, in the locale's set.

#include "platform/command_line.h"

namespace lirabo {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace lirabo
