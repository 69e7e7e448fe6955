#pragma once
// lirabo-cli --verbose: a line on standard error for every attempt (WHOIS, RDAP and the DNS
// pre-check), with the first lines of a reply that was not understood.

#include <string>

#include "cli/console_surface.h"
#include "net/attempt_log.h"

// "lirabo-cli: NAME: HOST:PORT: OUTCOME" for WHOIS, "lirabo-cli: NAME: RDAP URL: OUTCOME (HTTP
// STATUS)" and "lirabo-cli: NAME: DNS HOST:PORT: OUTCOME (HOW ITS REPLY READ)"; after a reply
// (or an RDAP body) not understood its first
// CReplyReader::kHeadLines lines, each on a line of its own, indented, control bytes escaped
// (\x1b) so that what a registry sent cannot steer the terminal. Ends with a line end.
std::string AttemptLines(const CAttemptRecord& record);

// Prints AttemptLines of each attempt through the console surface (around the progress line).
class CAttemptLines : public CAttemptLog {
 public:
  explicit CAttemptLines(CConsoleSurface& surface) : m_surface(surface) {}
  void OnAttempt(const CAttemptRecord& record) override;

 private:
  CConsoleSurface& m_surface;
};
