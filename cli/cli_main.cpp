// lirabo-cli: the headless front end of the query system, on the same engine as the dialog.

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "cli/console_surface.h"
#include "cli/name_lister.h"
#include "cli/progress_line.h"
#include "engine/query_engine.h"
#include "platform/codepage.h"
#include "platform/console.h"

#ifndef LIRABO_VERSION
#define LIRABO_VERSION "1.0.0.1"
#endif

namespace {

// How often the main loop looks for the end of the run and for a stop request, milliseconds.
constexpr int kPollMs = 20;
// How often the progress line is redrawn when no verdict came in between, milliseconds.
constexpr int kProgressMs = 250;

const char kHelpText[] =
    "\n"
    "Puts every name that PATTERN stands for to a WHOIS server (RFC 3912, TCP port 43),\n"
    "prints each verdict as a line on standard output and saves every unregistered name in\n"
    "the numbered results files \"Lirabo 域名查询系统N.txt\" in the current folder.\n"
    "\n"
    "PATTERN is literal text with placeholders: [1] a digit, [2] a lower-case letter,\n"
    "[3] a digit or lower-case letter; [4] to [9] stand for nothing. A run needs one of\n"
    ".COM, .CN, .NET or .CC in the pattern (upper case, anywhere).\n"
    "\n"
    "  --threads N             the worker limit (default 20; N + 1 queries run at once)\n"
    "  --server HOST[:PORT]    send every name to this server (port 43 when not given)\n"
    "                          instead of its suffix's registry server\n"
    "  --list PATTERN          print every name of PATTERN, one per line; no query\n"
    "  --count PATTERN         print how many names PATTERN stands for; no query\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 run completed (or names listed/counted), 1 output could not be written,\n"
    "2 pattern refused, 64 wrong options, 130 stopped by Ctrl-C, 143 stopped by SIGTERM.\n";

void PrintInputError() {
  std::fputs(lirabo::ToCodePage(kInputErrorText).c_str(), stderr);
  std::fputc('\n', stderr);
}

// Ends the process with `nStatus` once everything written is out. Workers stopped by the
// engine's Shutdown may still sit in a blocking call; ending here, rather than returning from
// main, keeps the static destructors from running beneath them.
[[noreturn]] void Finish(int nStatus) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(nStatus);
}

int ListOrCount(const CCliOptions& options) {
  std::u16string pattern = lirabo::FromCodePage(options.m_strPattern.c_str());
  int nResult;
  if (options.m_nMode == kCliList) {
    nResult = ListNames(pattern, stdout);
  } else {
    std::string count;
    nResult = CountPatternNames(pattern, &count);
    if (nResult == kListDone) {
      count.push_back('\n');
      if (std::fwrite(count.data(), 1, count.size(), stdout) != count.size() ||
          std::fflush(stdout) != 0) {
        nResult = kListWriteFailed;
      }
    }
  }
  if (nResult == kListRefused) {
    PrintInputError();
    return kExitInputError;
  }
  if (nResult == kListWriteFailed) {
    std::fputs("lirabo-cli: the output could not be written\n", stderr);
    return kExitFailure;
  }
  return kExitDone;
}

int Run(const CCliOptions& options) {
  // Only a run turns Ctrl-C and SIGTERM into an orderly shutdown; --list and --count end at
  // once, as any filter does. A run also outlives a reader of its output that goes away
  // (`| head`): the verdict line fails, the name is saved all the same, and the main loop
  // ends the run in order.
  if (lirabo::InstallStopSignalHandlers() != 0 || lirabo::IgnoreBrokenPipe() != 0) {
    std::fputs("lirabo-cli: cannot install the signal handlers\n", stderr);
    return kExitFailure;
  }
  std::u16string pattern = lirabo::FromCodePage(options.m_strPattern.c_str());

  const bool bProgress = lirabo::IsTerminal(lirabo::kConsoleErr);
  std::string total;
  if (!bProgress || CountPatternNames(pattern, &total) != kListDone) total = std::string(1, '?');

  CRunTally tally;
  std::unique_ptr<CProgressLine> pProgress;
  if (bProgress) {
    pProgress = std::make_unique<CProgressLine>(stderr, tally, total,
                                                lirabo::TerminalColumns(lirabo::kConsoleErr),
                                                lirabo::IsTerminal(lirabo::kConsoleOut));
  }
  // Declared before the engine: it must outlive the engine's Shutdown.
  CConsoleSurface surface(stdout, stderr, &tally, pProgress.get());
  CQueryEngine engine(&surface);
  if (options.m_bServer) engine.SetWhoisServer(options.m_server);
  engine.Confirm(options.m_nThreads);

  // The dispatcher and the workers inherit a mask with the stop signals blocked, so a stop
  // request always reaches this thread's handler and never cuts into a worker's call.
  lirabo::BlockStopSignals();
  CQueryEngine::QueryResult nQuery = engine.Query(pattern);
  lirabo::UnblockStopSignals();
  if (nQuery != CQueryEngine::kQueryStarted) {
    engine.Shutdown();
    return kExitInputError;  // the engine has printed the input-error line
  }

  auto lastDraw = std::chrono::steady_clock::now();
  if (pProgress) pProgress->Redraw();
  lirabo::StopSignal nStop = lirabo::kNoStopSignal;
  int nRun = CQueryEngine::kRunGoing;
  for (;;) {
    nRun = engine.WaitForRun(kPollMs);
    if (nRun != CQueryEngine::kRunGoing) break;
    nStop = lirabo::PendingStopSignal();
    if (nStop != lirabo::kNoStopSignal) break;
    // Verdicts nobody can read any more: stopped like a stop request, reported as a failure.
    if (surface.WriteFailed()) break;
    if (pProgress &&
        std::chrono::steady_clock::now() - lastDraw >= std::chrono::milliseconds(kProgressMs)) {
      pProgress->Redraw();
      lastDraw = std::chrono::steady_clock::now();
    }
  }
  // The orderly shutdown, here on the main thread. After a stop request or a failed write it
  // reports and saves every verdict already in hand, then closes the results file.
  engine.Shutdown();

  int nStatus;
  if (nStop != lirabo::kNoStopSignal) {
    nStatus = nStop == lirabo::kStopTerminate ? kExitTerminate : kExitInterrupt;
  } else if (nRun == CQueryEngine::kRunGoing) {
    nStatus = kExitFailure;  // stopped because the output could not be written
  } else {
    // 0: completed; -1: the dispatcher refused the pattern (its line is on standard error).
    nStatus = nRun == 0 ? kExitDone : nRun == -1 ? kExitInputError : kExitFailure;
  }
  if (pProgress) pProgress->Clear();
  if ((nStatus == kExitDone || nStatus == kExitFailure) && surface.WriteFailed()) {
    std::fputs("lirabo-cli: the output could not be written\n", stderr);
    nStatus = kExitFailure;
  }
  return nStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // The character set of the output is the locale's; it must be in force before anything
  // asks for it (the code set is read once).
  std::setlocale(LC_CTYPE, "");

  CCliOptions options;
  std::string error;
  if (ParseCliOptions(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "lirabo-cli: %s\n%s", error.c_str(), CliUsage().c_str());
    Finish(kExitUsage);
  }
  switch (options.m_nMode) {
    case kCliHelp:
      std::fputs(CliUsage().c_str(), stdout);
      std::fputs(lirabo::ToCodePage(lirabo::Utf16(kHelpText)).c_str(), stdout);
      Finish(kExitDone);
    case kCliVersion:
      std::fputs("lirabo-cli " LIRABO_VERSION "\n", stdout);
      Finish(kExitDone);
    case kCliList:
    case kCliCount:
      Finish(ListOrCount(options));
    case kCliRun:
      break;
  }
  Finish(Run(options));
}
