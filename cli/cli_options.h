#pragma once
// The command line of lirabo-cli: what to do, with which pattern, worker limit and server.

#include <string>

#include "net/whois_check.h"

// What the command line asks for.
enum CliMode {
  kCliRun,      // query every name of the pattern
  kCliList,     // print every name of the pattern, no query
  kCliCount,    // print how many names the pattern stands for, no query
  kCliHelp,     // print the usage on standard output
  kCliVersion,  // print the version
};

struct CCliOptions {
  CliMode m_nMode = kCliRun;
  std::string m_strPattern;  // as given, in the locale's character set
  bool m_bAscii = false;     // --list --ascii: each name as it is asked (A-labels)
  int m_nThreads = 20;       // the worker limit to put in force (positive)
  bool m_bServer = false;    // true when --server was given
  WhoisServer m_server;      // every name to this server when m_bServer
  // Seconds without an answer to any query of the run before it ends with kExitNoAnswer;
  // 0: never.
  int m_nGiveUpAfter = 120;
};

// Exit statuses of the program.
constexpr int kExitDone = 0;         // run completed, list or count printed
constexpr int kExitFailure = 1;      // output could not be written
constexpr int kExitInputError = 2;   // the pattern was refused
constexpr int kExitNoAnswer = 3;     // no query was answered for --give-up-after seconds
constexpr int kExitUsage = 64;       // wrong options (EX_USAGE)
constexpr int kExitInterrupt = 130;  // stopped by SIGINT (128 + 2)
constexpr int kExitTerminate = 143;  // stopped by SIGTERM (128 + 15)

// Reads argv[1..nArgs-1]. Returns 0 and fills `*pOptions`, or -1 with a one-line reason in
// `*pError` (the caller prints it with the usage and exits kExitUsage).
//   lirabo-cli [--threads N] [--server HOST[:PORT]] [--give-up-after SECONDS] [--] PATTERN
//   lirabo-cli --list [--ascii] PATTERN | --count PATTERN | --help | --version
int ParseCliOptions(int nArgs, const char* const* ppArgs, CCliOptions* pOptions,
                    std::string* pError);

// The usage text (several lines, each ending in LF).
std::string CliUsage();
