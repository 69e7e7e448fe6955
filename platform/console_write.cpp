// Text for a console on POSIX: a terminal takes the bytes themselves, in the locale's
// character set, so nothing is ever written here.

#include "platform/console_write.h"

namespace lirabo {

void SetStreamBytes(std::FILE*, StreamBytes) {}

int WriteToConsole(std::FILE*, std::string_view) { return 1; }

}  // namespace lirabo
