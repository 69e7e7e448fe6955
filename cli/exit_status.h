#pragma once
// The exit status of lirabo-cli, decided in one place.
//
// Before a run starts: 64 for wrong options, 2 for a refused pattern (or a list that cannot be
// read). After a run, the first that holds of: 130 / 143 stopped by a signal, 141 standard
// output closed by its reader, 3 no server answered, 1 available names not saved (or the
// output not written), 2 refused lines in a list; else 0.

#include "platform/console.h"

constexpr int kExitDone = 0;            // run completed, list or count printed
constexpr int kExitFailure = 1;         // available names not saved, output not written
constexpr int kExitInputError = 2;      // a pattern refused (before a run), refused list lines
constexpr int kExitNoAnswer = 3;        // no server answered
constexpr int kExitUsage = 64;          // wrong options (EX_USAGE)
constexpr int kExitInterrupt = 130;     // stopped by SIGINT (128 + 2)
constexpr int kExitOutputClosed = 141;  // the reader of standard output went away (128 + SIGPIPE)
constexpr int kExitTerminate = 143;     // stopped by SIGTERM (128 + 15)

// What a run came to, as far as its exit status is concerned.
struct CRunOutcome {
  lirabo::StopSignal m_nStop = lirabo::kNoStopSignal;  // the stop request that ended it
  bool m_bResultsRefused = false;    // the results folder refused a found name: the run stopped
  bool m_bOutputClosed = false;      // a line met a closed standard output
  bool m_bNoServerAnswered = false;  // names were asked and no server answered
  bool m_bNotSaved = false;          // available names not saved, or a line could not be written
  bool m_bRefusedLines = false;      // lines of a list were refused
};

// The status of a run that came to `outcome`: the first of the rule above that holds.
int ExitStatusOf(const CRunOutcome& outcome);
