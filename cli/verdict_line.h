#pragma once
// The line lirabo-cli prints for one verdict, in each output form.

#include <string>

#include "cli/cli_options.h"
#include "engine/status_surface.h"

// A server as HOST:PORT, an IPv6 address in brackets ([::1]:43); an RDAP base by its URL.
std::string ServerText(const ServiceId& server);

// The word of a verdict in the machine-readable forms: "available", "registered", "invalid".
const char* VerdictWord(Verdict nVerdict);

// The line for `verdict` (with its LF): kText the status text `text` in the locale's set;
// kTsv "NAME<TAB>WORD"; kJsonl {"name", "ascii", "verdict", "server", "attempts", "ms"}. The
// machine-readable forms are UTF-8 whatever the locale.
std::string VerdictLine(OutputFormat nFormat, const CNameVerdict& verdict,
                        const std::u16string& text);
