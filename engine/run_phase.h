#pragma once
// The life of a run, in one word, and how a wait for it ended.

// The life of a run.
enum class RunPhase {
  kIdle,         // no run has been started
  kDispatching,  // names are being handed to workers
  kDraining,     // every name is handed out; the run's workers are finishing
  kStopping,     // asked to stop (restart, exit); the dispatcher has not ended yet
  kCompleted,    // the completion line was shown
  kRejected,     // the run refused the pattern (its input-error line was shown)
  kStopped,      // stopped from outside, or no dispatcher could be started
};

// How a wait for the latest run ended.
enum class RunResult {
  kGoing,      // a bounded wait ran out: the run goes on
  kCompleted,  // the completion line was shown
  kRejected,   // the run refused the pattern
  kStopped,    // stopped from outside, or no run was started
};
