#pragma once
// The console services a terminal front end needs: the user's language, whether a stream is a
// terminal, its width, the stop signals (Ctrl-C, a polite kill) turned into a flag that the
// main loop polls, and broken pipes and the file-size limit turned into failed writes.

namespace lirabo {

enum ConsoleStream {
  kConsoleOut = 1,  // standard output
  kConsoleErr = 2,  // standard error
};

// True when `stream` is connected to a terminal.
bool IsTerminal(ConsoleStream stream);

// The width of the terminal behind `stream`, in character cells; 0 when unknown or no terminal.
int TerminalColumns(ConsoleStream stream);

// True when the user reads Chinese: the language of the locale's messages (LC_ALL, else
// LC_MESSAGES, else LANG, as POSIX orders them) is zh. English is the front end's other
// language.
bool UserLanguageIsChinese();

// The stop requests a front end honours.
enum StopSignal {
  kNoStopSignal = 0,
  kStopInterrupt = 1,  // Ctrl-C (SIGINT)
  kStopTerminate = 2,  // a polite kill (SIGTERM)
};

// Installs handlers for SIGINT and SIGTERM that only record the first request (async-signal
// safe: one lock-free atomic store). Interrupted system calls are restarted. 0, or -1.
int InstallStopSignalHandlers();

// Ignores SIGPIPE for the whole process: a write to a pipe whose reader has gone then fails
// (EPIPE) instead of ending the process, so the front end can still save what it holds and
// end in order. 0, or -1.
int IgnoreBrokenPipe();

// True when the stdio write or flush that has just failed found the reader of its pipe gone,
// rather than failing otherwise (a full disk). Asked right after the failure, on its thread.
bool ReaderHasGone();

// Ignores SIGXFSZ for the whole process: a write beyond the file-size limit (ulimit -f) then
// fails (EFBIG) like a full disk instead of ending the process mid-line, so a results file
// keeps only whole lines and the names not saved are reported. 0, or -1.
int IgnoreFileSizeSignal();

// The first stop request received since the handlers were installed, or kNoStopSignal.
StopSignal PendingStopSignal();

// Blocks the two stop signals in the calling thread; threads it starts afterwards inherit the
// mask, so a front end blocks them while it starts its workers and then unblocks them in its
// main thread alone: requests then always reach the main thread. 0, or -1.
int BlockStopSignals();
// Unblocks them in the calling thread; a request that came meanwhile is delivered now. 0, or -1.
int UnblockStopSignals();

}  // namespace lirabo
