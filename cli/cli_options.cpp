// The command line of lirabo-cli: a strict reading of its one fixed grammar.

#include "cli/cli_options.h"

#include <climits>
#include <cstring>

namespace {

// A positive decimal integer that fits an int: digits only, no sign, no space.
int ParsePositive(const char* text, int* pValue) {
  if (*text == '\0') return -1;
  long long nValue = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    nValue = nValue * 10 + (*p - '0');
    if (nValue > INT_MAX) return -1;
  }
  if (nValue < 1) return -1;
  *pValue = static_cast<int>(nValue);
  return 0;
}

int Fail(std::string* pError, const std::string& reason) {
  *pError = reason;
  return -1;
}

// A value of one of the run's options. 0, or -1 with the reason in `*pError`.
int ParseRunValue(int nOption, const char* value, CCliOptions* pOptions, std::string* pError) {
  switch (nOption) {
    case 0:
      if (ParsePositive(value, &pOptions->m_nThreads) != 0) {
        return Fail(pError, std::string("--threads needs a positive integer, not: ") + value);
      }
      return 0;
    case 1:
      if (ParseWhoisServer(value, &pOptions->m_server) != 0) {
        return Fail(pError,
                    std::string("--server needs HOST[:PORT] or [IPV6][:PORT], not: ") + value);
      }
      pOptions->m_bServer = true;
      return 0;
    default:
      if (std::strcmp(value, "0") == 0) {
        pOptions->m_nGiveUpAfter = 0;  // never give up
        return 0;
      }
      if (ParsePositive(value, &pOptions->m_nGiveUpAfter) != 0) {
        return Fail(pError,
                    std::string("--give-up-after needs a number of seconds, not: ") + value);
      }
      return 0;
  }
}

// One option of a run at ppArgs[*pIndex]; a value it takes moves *pIndex on. `pGiven` says
// which of the three options were given already. 0, or -1 with the reason in `*pError`.
int ParseRunOption(int nArgs, const char* const* ppArgs, int* pIndex, CCliOptions* pOptions,
                   bool* pGiven, std::string* pError) {
  static const char* const kOptions[] = {"--threads", "--server", "--give-up-after"};
  const char* arg = ppArgs[*pIndex];
  int nOption = 0;
  while (nOption < 3 && std::strcmp(arg, kOptions[nOption]) != 0) ++nOption;
  if (nOption == 3) return Fail(pError, std::string("unknown option: ") + arg);
  if (pGiven[nOption]) return Fail(pError, std::string(arg) + " given twice");
  if (*pIndex + 1 >= nArgs) return Fail(pError, std::string(arg) + " needs a value");
  pGiven[nOption] = true;
  return ParseRunValue(nOption, ppArgs[++*pIndex], pOptions, pError);
}

// A run: options in any order, each once, then an optional "--", then the pattern.
int ParseRun(int nArgs, const char* const* ppArgs, CCliOptions* pOptions, std::string* pError) {
  bool given[3] = {false, false, false};
  bool bPattern = false;
  bool bOptionsEnded = false;
  for (int i = 1; i < nArgs; ++i) {
    const char* arg = ppArgs[i];
    const bool bOption = !bOptionsEnded && arg[0] == '-' && arg[1] != '\0';
    if (!bOption) {
      if (bPattern) return Fail(pError, std::string("unexpected argument: ") + arg);
      pOptions->m_strPattern = arg;
      bPattern = true;
      bOptionsEnded = true;  // nothing may follow the pattern
    } else if (std::strcmp(arg, "--") == 0) {
      bOptionsEnded = true;
    } else if (ParseRunOption(nArgs, ppArgs, &i, pOptions, given, pError) != 0) {
      return -1;
    }
  }
  if (!bPattern) return Fail(pError, "no pattern given");
  return 0;
}

// --list [--ascii] PATTERN or --count PATTERN. The argument after the option is the pattern,
// whatever it begins with.
int ParseListOrCount(int nArgs, const char* const* ppArgs, CCliOptions* pOptions,
                     std::string* pError) {
  const char* first = ppArgs[1];
  pOptions->m_nMode = first[2] == 'l' ? kCliList : kCliCount;
  pOptions->m_bAscii =
      pOptions->m_nMode == kCliList && nArgs == 4 && std::strcmp(ppArgs[2], "--ascii") == 0;
  if (nArgs != (pOptions->m_bAscii ? 4 : 3)) {
    return Fail(pError, std::string(first) + " takes exactly one PATTERN");
  }
  pOptions->m_strPattern = ppArgs[nArgs - 1];
  return 0;
}

}  // namespace

int ParseCliOptions(int nArgs, const char* const* ppArgs, CCliOptions* pOptions,
                    std::string* pError) {
  CCliOptions options;
  if (nArgs < 2) return Fail(pError, "no pattern given");
  const char* first = ppArgs[1];

  // The forms that stand alone.
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0) {
    if (nArgs != 2) return Fail(pError, std::string(first) + " takes no other argument");
    options.m_nMode = first[2] == 'h' ? kCliHelp : kCliVersion;
    *pOptions = options;
    return 0;
  }
  if (std::strcmp(first, "--list") == 0 || std::strcmp(first, "--count") == 0) {
    if (ParseListOrCount(nArgs, ppArgs, &options, pError) != 0) return -1;
  } else if (ParseRun(nArgs, ppArgs, &options, pError) != 0) {
    return -1;
  }
  if (options.m_strPattern.empty()) return Fail(pError, "the pattern is empty");
  *pOptions = options;
  return 0;
}

std::string CliUsage() {
  return "usage: lirabo-cli [--threads N] [--server HOST[:PORT]] [--give-up-after SECONDS] [--] "
         "PATTERN\n"
         "       lirabo-cli --list [--ascii] PATTERN\n"
         "       lirabo-cli --count PATTERN\n"
         "       lirabo-cli --help | --version\n";
}
