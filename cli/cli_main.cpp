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
#include "engine/pattern_check.h"
#include "engine/query_engine.h"
#include "engine/result_output.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/stream_write.h"

#ifndef LIRABO_VERSION
#define LIRABO_VERSION "1.0.0.1"
#endif

namespace {

// How often the main loop looks for the end of the run and for a stop request, and hands the
// verdict lines buffered for a pipe to its reader, milliseconds (at most 100 for the lines).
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
    "[3] a digit or lower-case letter; [4] to [9] stand for nothing. Letters typed in\n"
    "lower case are taken in capitals. A run needs names that end in .COM, .CN, .NET or\n"
    ".CC (.COM.CN names are .CN names). A name in Chinese (or any other script) is asked\n"
    "as its A-label (中文0.CN as xn--0-kq6a406e.cn) and shown and saved as typed; a name\n"
    "that is no valid host name is shown as 无效域名 and asked of no server.\n"
    "\n"
    "  --threads N             the worker limit (default 20; N + 1 queries run at once)\n"
    "  --server HOST[:PORT]    send every name to this server (port 43 when not given)\n"
    "                          instead of its suffix's registry server; an IPv6 address\n"
    "                          goes in brackets: [::1]:43\n"
    "  --give-up-after SECONDS end the run when no query has been answered for this long\n"
    "                          (default 120; 0: never give up)\n"
    "  --list PATTERN          print every name of PATTERN, one per line; no query\n"
    "  --list --ascii PATTERN  the same, each name as it is asked (A-labels)\n"
    "  --count PATTERN         print how many names PATTERN stands for; no query\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 run completed (or names listed/counted), 1 output could not be written or\n"
    "available names could not be saved (told on standard error), 2 pattern refused (the\n"
    "reason on the line after the error), 3 no query answered for --give-up-after seconds\n"
    "(the names found are saved), 64 wrong options, 130 stopped by Ctrl-C, 143 stopped by\n"
    "SIGTERM.\n";

// The input-error line, then a line that says why, in the user's language.
void PrintRefusal(const CPatternFault& fault) {
  std::fputs(lirabo::ToCodePage(kInputErrorText).c_str(), stderr);
  std::fputc('\n', stderr);
  if (fault.m_nFault == PatternFault::kNone) return;
  const std::u16string reason = PatternFaultText(fault, lirabo::UserLanguageIsChinese());
  std::fputs(lirabo::ToCodePage(reason).c_str(), stderr);
  std::fputc('\n', stderr);
}

// The pattern as the dialog's box would hold it: read from the locale's character set, its
// letters a to z in capitals. -1, with the input error printed, when its bytes are no text.
int ReadPattern(const CCliOptions& options, std::u16string* pPattern) {
  CPatternFault fault;
  if (DecodePattern(options.m_strPattern, pPattern, nullptr, &fault) != 0) {
    PrintRefusal(fault);
    return -1;
  }
  *pPattern = UpperCaseLetters(std::move(*pPattern));
  return 0;
}

// Ends the process with `nStatus` once everything written is out. Workers stopped by the
// engine's Shutdown may still sit in a blocking call; ending here, rather than returning from
// main, keeps the static destructors from running beneath them.
[[noreturn]] void Finish(int nStatus) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(nStatus);
}

// ReadPattern, then the checks that the engine applies to a run, so that a refused pattern is
// refused here with its reason.
int ReadRunPattern(const CCliOptions& options, std::u16string* pPattern) {
  if (ReadPattern(options, pPattern) != 0) return -1;
  CPatternFault fault;
  if (CheckRunPattern(*pPattern, nullptr, &fault) != 0) {
    PrintRefusal(fault);
    return -1;
  }
  return 0;
}

int ListOrCount(const CCliOptions& options) {
  std::u16string pattern;
  if (ReadPattern(options, &pattern) != 0) return kExitInputError;
  CPatternFault fault;
  int nResult;
  if (options.m_nMode == kCliList) {
    nResult = ListNames(pattern, stdout, &fault, options.m_bAscii);
  } else {
    std::string count;
    nResult = CountPatternNames(pattern, &count, &fault);
    if (nResult == kListDone) {
      count.push_back('\n');
      if (lirabo::WriteFlushed(stdout, count) != 0) nResult = kListWriteFailed;
    }
  }
  if (nResult == kListRefused) {
    PrintRefusal(fault);
    return kExitInputError;
  }
  if (nResult == kListWriteFailed) {
    std::fputs("lirabo-cli: the output could not be written\n", stderr);
    return kExitFailure;
  }
  return kExitDone;
}

// What ended the main loop of a run.
struct CRunEnd {
  RunResult nRun = RunResult::kGoing;  // kGoing: the loop ended before the run did
  lirabo::StopSignal nStop = lirabo::kNoStopSignal;
  bool bGaveUp = false;  // no query was answered for --give-up-after seconds
};

// True when the run has gone `nSeconds` (0: never) without an answer to any of its queries.
bool NoAnswerFor(const CQueryEngine& engine, int nSeconds) {
  return nSeconds > 0 && engine.Snapshot().m_sinceVerdict >= std::chrono::seconds(nSeconds);
}

// Waits for the end of the run, a stop request or a failed verdict line (verdicts nobody can
// read any more: stopped like a stop request, reported as a failure), redrawing the progress
// line now and then.
CRunEnd AwaitRun(CQueryEngine& engine, CConsoleSurface& surface, CProgressLine* pProgress,
                 int nGiveUpAfter) {
  auto lastDraw = std::chrono::steady_clock::now();
  if (pProgress) pProgress->Redraw();
  CRunEnd end;
  for (;;) {
    end.nRun = engine.WaitForRun(kPollMs);
    surface.Flush();  // the verdicts of this poll reach a pipe's reader now
    if (end.nRun != RunResult::kGoing) return end;
    end.nStop = lirabo::PendingStopSignal();
    if (end.nStop != lirabo::kNoStopSignal || surface.WriteFailed()) return end;
    end.bGaveUp = NoAnswerFor(engine, nGiveUpAfter);
    if (end.bGaveUp) return end;
    if (pProgress &&
        std::chrono::steady_clock::now() - lastDraw >= std::chrono::milliseconds(kProgressMs)) {
      pProgress->Redraw();
      lastDraw = std::chrono::steady_clock::now();
    }
  }
}

// The exit status of a run that ended as `end` said.
int RunStatus(const CRunEnd& end, bool bWriteFailed) {
  int nStatus = kExitFailure;  // the loop ended because the output could not be written
  if (end.nStop != lirabo::kNoStopSignal) {
    nStatus = end.nStop == lirabo::kStopTerminate ? kExitTerminate : kExitInterrupt;
  } else if (end.bGaveUp) {
    nStatus = kExitNoAnswer;
  } else if (end.nRun == RunResult::kCompleted) {
    nStatus = kExitDone;
  } else if (end.nRun == RunResult::kRejected) {
    nStatus = kExitInputError;  // the dispatcher's input-error line is on standard error
  }
  if ((nStatus == kExitDone || nStatus == kExitFailure) && bWriteFailed) {
    std::fputs("lirabo-cli: the output could not be written\n", stderr);
    nStatus = kExitFailure;
  }
  return nStatus;
}

// Starts the run with the stop signals blocked, so the dispatcher and the workers inherit a
// mask that sends every stop request to this thread's handler and never cuts into a worker's
// call. False when the pattern was refused.
bool StartRun(CQueryEngine& engine, const CCliOptions& options, const std::u16string& pattern) {
  if (options.m_bServer) engine.SetWhoisServer(options.m_server);
  engine.Confirm(options.m_nThreads);
  lirabo::BlockStopSignals();
  const CQueryEngine::QueryResult nQuery = engine.Query(pattern);
  lirabo::UnblockStopSignals();
  return nQuery == CQueryEngine::kQueryStarted;
}

// After the engine's shutdown: available names that could not be saved make the run a
// failure, said on standard error with the file and the system's reason (they are on standard
// output all the same). A stop request keeps its own status.
int ReportUnsavedNames(CQueryEngine& engine, int nStatus) {
  const CUnsavedNames unsaved = engine.UnsavedNames();
  if (unsaved.nCount == 0) return nStatus;
  std::fprintf(stderr, "lirabo-cli: %d available names not saved to %s: %s\n", unsaved.nCount,
               unsaved.strFile.c_str(), unsaved.strReason.c_str());
  return nStatus == kExitDone ? kExitFailure : nStatus;
}

// The results files that the run wrote, by name, or "nothing" (`nUnsaved`: available names
// that could not be saved).
std::string SavedFiles(const CRunSnapshot& snapshot, int nUnsaved) {
  if (snapshot.m_nFirstFileNumber == 0 ||
      static_cast<std::uint64_t>(nUnsaved) >= snapshot.m_nAvailable) {
    return "nothing";
  }
  std::string files;
  for (int n = snapshot.m_nFirstFileNumber; n <= snapshot.m_nFileNumber; ++n) {
    std::u16string name(kResultFileFormat + 2);  // without "./"
    const std::string number = std::to_string(n);
    name.replace(name.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
    if (!files.empty()) files += ", ";
    files += lirabo::ToCodePage(name);
  }
  return files;
}

// The last words of every run on standard error: what it did and where the finds are.
void PrintSummary(CQueryEngine& engine) {
  const CRunSnapshot snapshot = engine.Snapshot();
  const int nUnsaved = engine.UnsavedNames().nCount;
  std::fprintf(stderr,
               "lirabo-cli: %llu names checked, %llu available, %llu answers without a verdict, "
               "saved in %s\n",
               static_cast<unsigned long long>(snapshot.m_nChecked),
               static_cast<unsigned long long>(snapshot.m_nAvailable),
               static_cast<unsigned long long>(snapshot.m_nNoVerdict),
               SavedFiles(snapshot, nUnsaved).c_str());
}

// Says which server gave no answer, and for how long, when the run gave up on it.
void PrintGaveUp(const CCliOptions& options, const std::u16string& pattern) {
  const WhoisServer server = options.m_bServer ? options.m_server : WhoisServerFor(pattern);
  // An IPv6 address in brackets, as it was given.
  const bool bIPv6 = server.host.find(':') != std::string::npos;
  std::fprintf(stderr, "lirabo-cli: no answer from %s%s%s:%u for %d s\n", bIPv6 ? "[" : "",
               server.host.c_str(), bIPv6 ? "]" : "", static_cast<unsigned>(server.port),
               options.m_nGiveUpAfter);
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
  std::u16string pattern;
  if (ReadRunPattern(options, &pattern) != 0) return kExitInputError;
  // Declared before the engine: they must outlive the engine's Shutdown. The progress line
  // reads the engine, which is made after it.
  const CQueryEngine* pProgressOf = nullptr;
  std::unique_ptr<CProgressLine> pProgress;
  if (lirabo::IsTerminal(lirabo::kConsoleErr)) {
    pProgress = std::make_unique<CProgressLine>(
        stderr, [&pProgressOf] { return pProgressOf ? pProgressOf->Snapshot() : CRunSnapshot{}; },
        lirabo::TerminalColumns(lirabo::kConsoleErr), lirabo::IsTerminal(lirabo::kConsoleOut));
  }
  // On a pipe or a file the verdict lines go out a poll at a time; a terminal sees each at once.
  CConsoleSurface surface(stdout, stderr, pProgress.get(),
                          !lirabo::IsTerminal(lirabo::kConsoleOut));
  CQueryEngine engine(&surface);
  pProgressOf = &engine;
  if (!StartRun(engine, options, pattern)) {
    engine.Shutdown();
    return kExitInputError;  // the engine has printed the input-error line
  }
  const CRunEnd end = AwaitRun(engine, surface, pProgress.get(), options.m_nGiveUpAfter);
  // The orderly shutdown, here on the main thread. After a stop request or a failed write it
  // reports and saves every verdict already in hand, then closes the results file.
  engine.Shutdown();
  surface.Flush();  // the last verdicts and the completion line, before the status is decided
  if (pProgress) pProgress->Clear();
  if (end.bGaveUp) PrintGaveUp(options, pattern);
  const int nStatus = ReportUnsavedNames(engine, RunStatus(end, surface.WriteFailed()));
  if (end.nRun != RunResult::kRejected) PrintSummary(engine);  // a refused pattern ran nothing
  return nStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // The character set of the output is the locale's; it must be in force before anything
  // asks for it (the code set is read once).
  std::setlocale(LC_CTYPE, "");
  // A write beyond the file-size limit fails like a full disk rather than killing the process.
  lirabo::IgnoreFileSizeSignal();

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
