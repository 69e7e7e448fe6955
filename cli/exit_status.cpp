// The exit status of lirabo-cli.

#include "cli/exit_status.h"

// Reduces a run's outcome to one status through early returns, so reordering the tests changes
// what scripts see.
int ExitStatusOf(const CRunOutcome& outcome) {
  if (outcome.m_nStop == lirabo::kStopTerminate) return kExitTerminate;
  if (outcome.m_nStop == lirabo::kStopInterrupt) return kExitInterrupt;
  if (outcome.m_bOutputClosed) return kExitOutputClosed;
  if (outcome.m_bNoServerAnswered) return kExitNoAnswer;
  // Tested before refused lines: a run with both returns 1, not 2.
  if (outcome.m_bNotSaved) return kExitFailure;
  if (outcome.m_bRefusedLines) return kExitInputError;
  return kExitDone;
}
