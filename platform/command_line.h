#pragma once
// The program's command-line arguments in the program's character set (CurrentCodeset).

#include <string>
#include <vector>

namespace lirabo {

// The arguments `argv[0..argc)` as main was given them, in CurrentCodeset(): on POSIX the
// bytes themselves; on Windows the system's own UTF-16 command line, converted, so that an
// argument the ANSI code page cannot spell (a Chinese pattern under code page 1252, where the
// program's set is UTF-8) arrives whole. Called after ChooseCodeset.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace lirabo
