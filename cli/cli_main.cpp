// lirabo-cli: the headless front end of the query system, on the same engine as the dialog.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/attempt_lines.h"
#include "cli/cli_options.h"
#include "cli/cli_settings.h"
#include "cli/console_surface.h"
#include "cli/engine_setup.h"
#include "cli/exit_status.h"
#include "cli/journal_keeper.h"
#include "cli/learned_rates.h"
#include "cli/name_lister.h"
#include "cli/pattern_input.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "engine/host_name.h"
#include "engine/name_source.h"
#include "engine/query_engine.h"
#include "engine/status_texts.h"
#include "net/registry_table.h"
#include "net/resolve_cache.h"
#include "net/run_defaults.h"
#include "pattern/name_count.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/console_write.h"
#include "platform/socket.h"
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

// The text of --help after the usage, UTF-8, in two parts around the registry table's
// suffixes. At most 80 display columns a line (a Chinese character takes two).
const char kHelpText[] =
    "\n"
    "Puts every name that each PATTERN stands for to a WHOIS server (RFC 3912, TCP\n"
    "port 43), prints each verdict as a line on standard output and saves every\n"
    "unregistered name in the results files \"Lirabo 域名查询系统N.txt\" in the\n"
    "current folder. Several patterns, or a list of them, are one run.\n"
    "\n"
    "PATTERN is literal text with placeholders: [1] a digit, [2] a lower-case letter,\n"
    "[3] a digit or lower-case letter; [4] to [9] stand for nothing. The placeholders\n"
    "are filled from the first, one more at a time, so N of them stand for every\n"
    "length from 1 to N: QARN[1][1].COM is 110 names (QARN0.COM to QARN9.COM, then\n"
    "QARN00.COM to QARN99.COM), QARN[1][2].COM is 270 (10 + 10 x 26).\n"
    "Letters are taken in capitals. Names are one label below a public suffix of the\n"
    "Public Suffix List (QARN[1].ORG, QARN[1].CO.UK; not A.QARN[1].COM). The WHOIS\n"
    "servers of .COM, .CN, .NET and .CC are the program's own; any other top-level\n"
    "domain's is the one IANA's WHOIS server names (--iana-whois), kept a week in\n"
    "the cache folder.\n"
    "A name in another script is asked as its A-label and shown and saved as typed; a\n"
    "name that is no valid host name is shown as 无效域名 and asked of no server.\n"
    "\n"
    "  -t, --threads N          the worker limit (default @WORKERS@)\n"
    "  -s, --server [SUFFIX=]HOST[:PORT]  send every name (or those of SUFFIX, e.g.\n"
    "                           .CN=127.0.0.1:4344, once per suffix) to this server\n"
    "      --rate [SUFFIX=]N    at most N queries a second to every server (or to\n"
    "                           SUFFIX's; once per suffix)\n"
    "      --iana-whois HOST[:PORT]  where a top-level domain's WHOIS server is asked\n"
    "                           (whois.iana.org; kept a week in the cache folder)\n"
    "  -f, --from FILE          one pattern per line of FILE (- for standard input)\n"
    "      --format FORM        text (the default), tsv or jsonl\n"
    "      --available-only     print only the lines of available names\n"
    "      --output-dir DIR     the folder of the results files\n"
    "      --give-up-after SECONDS  end the run after this long without an answer\n"
    "                           (default @GIVE_UP@; 0: never)\n"
    "      --protocol PROTO     whois, rdap or both (the default): with both, each\n"
    "                           attempt goes to whichever of the registry's WHOIS and\n"
    "                           RDAP services has room first; .CN has WHOIS only\n"
    "      --rdap-base [SUFFIX=]URL  ask RDAP of this base (for SUFFIX's names only);\n"
    "                           with --server and no --rdap-base, RDAP is off\n"
    "      --rdap-bootstrap URL where a top-level domain's RDAP base is looked up\n"
    "                           (IANA's file; kept a day in the cache folder)\n"
#ifdef _WIN32
    // The system's TLS (Schannel) checks a chain against the CA file alone once one is given.
    "      --ca-file FILE       trust this CA for RDAP's TLS in place of the system's\n"
#else
    "      --ca-file FILE       trust this CA for RDAP's TLS besides the system's\n"
#endif
    "  -v, --verbose            each attempt (WHOIS, RDAP, DNS) on standard error:\n"
    "                           its server, what it brought, the start of a reply\n"
    "                           not understood\n"
    "      --no-dns             put every name to WHOIS; no DNS pre-check\n"
    "      --dns-server [SUFFIX=]HOST[:PORT]  send the DNS pre-check's queries (of\n"
    "                           one suffix) to this server (port 53 by default)\n"
    "      --dns-rate N         DNS queries a second to each server at most (@DNS_RATE@)\n"
    "      --suffixes S,S...    each pattern (one label) under each suffix: COM,NET\n"
    "                           gives QARN0.COM, QARN0.NET, QARN1.COM, ...\n"
    "      --list               print every name of the patterns; no query\n"
    "      --ascii              with --list: each name as it is asked (A-labels)\n"
    "      --count              print how many names the patterns stand for; no query\n"
    "      --explain            print the services each NAME would be asked of, and\n"
    "                           where each came from (table, override, referral,\n"
    "                           bootstrap, cache); asks no registry\n"
    "      --skip N             leave out the first N names of the order of them all\n"
    "                           (the order of --list); also with --list and --count\n"
    "      --limit M            take at most M names after the skip\n"
    "      --journal FILE       the run's journal (default: in the results folder,\n"
    "                           lirabo-cli-DATE-TIME-PID.journal); gone once complete\n"
    "      --no-journal         keep no journal: the run cannot be resumed\n"
    "      --resume [FILE]      go on with a stopped run (default: the newest\n"
    "                           unfinished journal in the results folder); --threads,\n"
    "                           --format, --available-only, --give-up-after, -v and\n"
    "                           the server and rate options may be given again\n"
    "      --config FILE        read the settings from FILE in place of lirabo.conf\n"
    "                           (in ~/.config/lirabo/; the options override them)\n"
    "      --no-config          read no settings file\n"
    "      --show-settings      print the settings in force, where each came from\n"
    "  -h, --help               this text\n"
    "  -V, --version            the version\n"
    "\n"
    "Exit status: 64 wrong options, 2 a refused pattern, before any run. After a\n"
#ifdef _WIN32
    // Windows has no signals: a console stops a program with Ctrl-C, Ctrl-Break or its close.
    "run, the first that holds: 130 stopped by Ctrl-C or Ctrl-Break, 143 by the\n"
    "console window closing, 141 standard output closed, 3 no answer for\n"
    "--give-up-after seconds, 1 names not saved or output not written, 2 refused\n"
    "lines in a list; else 0.\n"
#else
    "run, the first that holds: 130 or 143 stopped by a signal, 141 standard output\n"
    "closed, 3 no answer for --give-up-after seconds, 1 names not saved or output\n"
    "not written, 2 refused lines in a list; else 0.\n"
#endif
    "\n"
    "The details: man lirabo-cli\n";

std::string HelpText() {
  std::string text = kHelpText;
  // The defaults, from the one header that writes them.
  const std::pair<const char*, int> defaults[] = {{"@WORKERS@", kDefaultWorkerLimit},
                                                  {"@GIVE_UP@", kDefaultGiveUpAfterSeconds},
                                                  {"@DNS_RATE@", kDefaultDnsRate}};
  for (const auto& [pMark, nValue] : defaults) {
    const std::size_t nAt = text.find(pMark);
    if (nAt != std::string::npos) text.replace(nAt, std::strlen(pMark), std::to_string(nValue));
  }
  return text;
}

// Ends the process with `nStatus` once everything written is out. Workers stopped by the
// engine's Shutdown may still sit in a blocking call; ending here, rather than returning from
// main, keeps the static destructors from running beneath them.
[[noreturn]] void Finish(int nStatus) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(nStatus);
}

// Lists or counts the names of one pattern, adding its count to `*pTotal`; a listing takes
// only the names that are left of `*pWindow`.
int ListOrCountOne(const CCliOptions& options, const std::string& bytes, std::string* pTotal,
                   CNameWindow* pWindow, CPatternFault* pFault, const char* codeset = nullptr) {
  std::u16string pattern;
  if (ReadOperand(bytes, &pattern, pFault, codeset) != 0) return kListRefused;
  const std::vector<std::u16string>& suffixes = options.m_lstSuffixes;
  if (options.m_nMode == kCliList) {
    return suffixes.empty()
               ? ListNames(pattern, stdout, pFault, options.m_bAscii, pWindow)
               : ListSuffixedNames(pattern, suffixes, stdout, pFault, options.m_bAscii, pWindow);
  }
  std::string count;
  const int nResult = suffixes.empty() ? CountPatternNames(pattern, &count, pFault)
                                       : CountSuffixedNames(pattern, suffixes, &count, pFault);
  if (nResult == kListDone) *pTotal = AddDecimal(*pTotal, count);
  return nResult;
}

// One line of the list: a refused one is named on standard error with its reason.
int ListOrCountLine(const CCliOptions& options, const CListLine& line, std::string* pTotal,
                    CNameWindow* pWindow, bool* pRefused) {
  CPatternFault fault;
  int nResult = kListRefused;
  if (line.nLongBytes != 0) {
    fault.m_nFault = PatternFault::kTooLong;
    fault.m_nBytes = line.nLongBytes;
    fault.m_strCodeset = line.codeset ? line.codeset : lirabo::CurrentCodeset();
  } else {
    nResult = ListOrCountOne(options, line.text, pTotal, pWindow, &fault, line.codeset);
  }
  if (nResult != kListRefused) return nResult;
  lirabo::WriteAll(
      stderr, RefusedLineNotice(ListLabel(options), line.nLine, line.text, line.codeset, fault));
  *pRefused = true;
  return kListDone;
}

// Every line of the list: a refused one is named on standard error and skipped.
int ListOrCountLines(const CCliOptions& options, std::string* pTotal, bool* pRefused,
                     CNameWindow* pWindow) {
  int nResult = kListDone;
  std::string error;
  const int nRead = ForEachListLine(
      options,
      [&](const CListLine& line) {
        nResult = ListOrCountLine(options, line, pTotal, pWindow, pRefused);
        // A listing whose limit is reached reads no further line.
        return nResult == kListDone && (options.m_nMode != kCliList || pWindow->m_nLimit != 0);
      },
      &error);
  if (nRead != 0) {
    lirabo::PrintTo(stderr, "lirabo-cli: %s: %s\n", ListLabel(options).c_str(), error.c_str());
    *pRefused = true;
    // A count of a list not read to its end would be a wrong total: none is printed.
    if (nResult == kListDone) nResult = kListUnreadable;
  }
  return nResult;
}

int ListOrCount(const CCliOptions& options) {
  std::string total = "0";
  bool bRefused = false;
  int nResult = kListDone;
  // A listing counts the window down as it goes; a count takes its part of the total.
  CNameWindow window = options.m_window;
  if (options.m_bFrom) {
    nResult = ListOrCountLines(options, &total, &bRefused, &window);
  } else if (CheckOperands(options, false) != 0) {
    return kExitInputError;  // the refusal is printed
  } else {
    for (const std::string& operand : options.m_lstPatterns) {
      if (options.m_nMode == kCliList && window.m_nLimit == 0) break;
      CPatternFault fault;
      nResult = ListOrCountOne(options, operand, &total, &window, &fault);
      if (nResult != kListDone) break;
    }
  }
  if (nResult == kListDone && options.m_nMode == kCliCount &&
      lirabo::WriteFlushed(stdout, NamesInWindow(total, options.m_window) + "\n") != 0) {
    nResult = kListWriteFailed;
  }
  if (nResult == kListWriteFailed) {
    lirabo::WriteAll(stderr, "lirabo-cli: the output could not be written\n");
    return kExitFailure;
  }
  return bRefused || nResult == kListUnreadable ? kExitInputError : kExitDone;
}

// --explain: for each NAME (a pattern's first name), the services a run would ask about it and
// where each came from, asking no registry: a referral or bootstrap not yet kept in the cache
// is "not looked up".
int ExplainNames(const CCliOptions& options) {
  if (CheckOperands(options, true) != 0) return kExitInputError;  // the refusal is printed
  CQueryEngine engine;
  ApplyRunOptions(engine, options);
  std::string out;
  for (const std::string& operand : options.m_lstPatterns) {
    std::u16string pattern;
    CPatternFault fault;
    CDomainPattern domains;
    if (ReadOperand(operand, &pattern, &fault) != 0 ||
        BuildPattern(pattern, &domains, nullptr, &fault) != 0) {
      return kExitInputError;
    }
    const char* pName = domains.Next();
    const std::u16string name = lirabo::FromCodePage(pName ? pName : "");
    std::string ascii;
    if (ToQueryName(name, &ascii) != HostNameFault::kNone) ascii = lirabo::Utf8(name);
    out += lirabo::ToCodePage(name) + "\n";
    for (const CExplainedService& service :
         engine.Explain(std::u16string(ascii.begin(), ascii.end()))) {
      std::string kind = service.m_strKind;
      kind.resize(6, ' ');
      out += "  " + kind + service.m_strService + "  (" + service.m_strSource + ")\n";
    }
  }
  return lirabo::WriteFlushed(stdout, out) == 0 ? kExitDone : kExitFailure;
}

// The seconds after which the run gives up, when it does now: it has gone `nSeconds` (0:
// never) without an answer to any of its queries, or kNothingToTalkToSeconds with nothing to
// talk to (no server taking a connection or answering anything since it began); else 0.
int GiveUpNow(const CQueryEngine& engine, int nSeconds) {
  if (nSeconds <= 0) return 0;
  const CRunSnapshot snapshot = engine.Snapshot();
  if (snapshot.m_sinceVerdict >= std::chrono::seconds(nSeconds)) return nSeconds;
  if (nSeconds > kNothingToTalkToSeconds &&
      snapshot.m_nothingToTalkTo >= std::chrono::seconds(kNothingToTalkToSeconds)) {
    return kNothingToTalkToSeconds;
  }
  return 0;
}

// What ended the main loop of a run, besides the run's own end.
struct CLoopEnd {
  lirabo::StopSignal nStop = lirabo::kNoStopSignal;
  bool bGaveUp = false;  // no query was answered for --give-up-after seconds (or nothing found)
  int nWaited = 0;       // the seconds it waited then
  bool bResultsRefused = false;  // the results folder refused a found name: the run stopped
};

// Waits for the end of the run, a stop request, a failed verdict line (verdicts nobody can
// read any more: stopped like a stop request) or --give-up-after seconds without an answer,
// redrawing the progress line now and then.
RunResult AwaitRun(CQueryEngine& engine, CConsoleSurface& surface, CProgressLine* pProgress,
                   int nGiveUpAfter, CJournalKeeper* pKeeper, CLoopEnd* pEnd) {
  auto lastDraw = std::chrono::steady_clock::now();
  if (pProgress) pProgress->Redraw();
  for (;;) {
    const RunResult nRun = engine.WaitForRun(kPollMs);
    surface.Flush();  // the verdicts of this poll reach a pipe's reader now
    pKeeper->Tick();  // the journal written anew in short form, at most once a second
    if (nRun != RunResult::kGoing) {
      pEnd->bResultsRefused = engine.Snapshot().m_bResultsRefused;
      return nRun;
    }
    pEnd->nStop = lirabo::PendingStopSignal();
    if (pEnd->nStop != lirabo::kNoStopSignal || surface.WriteFailed()) return nRun;
    pEnd->nWaited = GiveUpNow(engine, nGiveUpAfter);
    pEnd->bGaveUp = pEnd->nWaited > 0;
    if (pEnd->bGaveUp) return nRun;
    if (pProgress &&
        std::chrono::steady_clock::now() - lastDraw >= std::chrono::milliseconds(kProgressMs)) {
      pProgress->Redraw();
      lastDraw = std::chrono::steady_clock::now();
    }
  }
}

// What the list of a run reports while the run reads it, on the dispatcher's thread.
struct CListReport {
  std::atomic<bool> m_bRefused{false};  // a line was refused, or the list could not be read
};

// The run's source of names: the operands (checked before, so a refused one refuses the call)
// or the list, read as the run goes. Null, with the reason printed, when there is none.
std::unique_ptr<CPatternLines> MakeSource(const CCliOptions& options, CConsoleSurface* pSurface,
                                          CListReport* pReport) {
  if (!options.m_bFrom) {
    if (CheckOperands(options, true) != 0) return nullptr;  // the refusal is printed
    auto pSource = std::make_unique<CPatternLines>(
        std::make_unique<CKnownLines>(options.m_lstPatterns), nullptr);
    pSource->SetWindow(options.m_window);
    pSource->SetSuffixes(options.m_lstSuffixes);
    return pSource;
  }
  const std::string label = ListLabel(options);
  auto pLines = std::make_unique<CFileLines>(options.m_strFrom, [=](const std::string& error) {
    pSurface->Notice("lirabo-cli: " + label + ": " + error + "\n");
    pReport->m_bRefused.store(true);
  });
  if (!pLines->OpenError().empty()) {
    lirabo::PrintTo(stderr, "lirabo-cli: %s: %s\n", label.c_str(), pLines->OpenError().c_str());
    return nullptr;
  }
  auto pSource = std::make_unique<CPatternLines>(
      std::move(pLines), [=](std::uint64_t nLine, const std::string& line, const char* codeset,
                             const CPatternFault& fault) {
        pSurface->Notice(RefusedLineNotice(label, nLine, line, codeset, fault));
        pReport->m_bRefused.store(true);
      });
  pSource->SetWindow(options.m_window);
  pSource->SetSuffixes(options.m_lstSuffixes);
  return pSource;
}

std::int64_t SecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The rates earlier calls found: each server's gate starts at its own (a cap of --rate still
// holds over it).
void SeedLearnedRates(CQueryEngine& engine) {
  const std::string path = LearnedRatesPath();
  if (path.empty()) return;
  for (const CLearnedRate& rate : ReadLearnedRates(path, SecondsSince1970())) {
    engine.SeedRate(rate.m_server, rate.m_dPerSecond);
  }
}

// Keeps the rates this call found for the next calls; a file that cannot be written costs
// the next call a search, nothing else.
void KeepLearnedRates(const CQueryEngine& engine) {
  const std::string path = LearnedRatesPath();
  const std::vector<std::pair<ServiceId, double>> learned = engine.LearnedRates();
  if (path.empty() || learned.empty()) return;
  std::vector<CLearnedRate> rates;
  const std::int64_t nNow = SecondsSince1970();
  // The file keeps WHOIS servers (HOST PORT); an RDAP base's rate is found again by its run.
  for (const auto& [server, dRate] : learned) {
    if (const WhoisServer* pWhois = server.Whois()) {
      rates.push_back(CLearnedRate{*pWhois, dRate, nNow});
    }
  }
  WriteLearnedRates(path, rates, nNow);
}

// The orderly shutdown, here on the main thread. After a stop request or a failed write it
// reports and saves every verdict already in hand, then closes the results file. The rates
// found are kept for the next calls.
void ShutDown(CQueryEngine& engine) {
  engine.Shutdown();
  KeepLearnedRates(engine);
}

// Starts the run with the stop signals blocked, so the dispatcher and the workers inherit a
// mask that sends every stop request to this thread's handler and never cuts into a worker's
// call.
// The verdict of an available name at `nPosition` that a stopped run found: `name` in UTF-8.
CNameVerdict FoundVerdict(std::uint64_t nPosition, const std::string& name) {
  CNameVerdict verdict;
  verdict.m_strName = lirabo::Utf16(name);
  std::string ascii;
  verdict.m_strAsked = ToQueryName(verdict.m_strName, &ascii) == HostNameFault::kNone
                           ? std::u16string(ascii.begin(), ascii.end())
                           : verdict.m_strName;
  verdict.m_nVerdict = Verdict::kAvailable;
  verdict.m_nSource = VerdictSource::kJournal;
  verdict.m_nPosition = nPosition;
  return verdict;
}

// The names a stopped run found and could not save, saved and shown before the resumed run's
// first name, asking nobody.
void SaveAgain(CQueryEngine& engine, const CResumePoint& point) {
  for (const auto& [nPosition, name] : point.m_mapSaveAgain) {
    CNameVerdict verdict = FoundVerdict(nPosition, name);
    engine.SaveFound(verdict);
  }
}

void StartRun(CQueryEngine& engine, const CCliOptions& options,
              std::unique_ptr<CNameSource> pSource, const CResumePoint* pPoint) {
  ApplyRunOptions(engine, options);
  SeedLearnedRates(engine);
  if (!options.m_strOutputDir.empty()) engine.SetResultFolder(options.m_strOutputDir);
  // The notices in the user's language, as the progress line and the reasons of refusals.
  engine.SetNoticesInChinese(lirabo::UserLanguageIsChinese());
  engine.Confirm(options.m_nThreads);
  if (pPoint) SaveAgain(engine, *pPoint);
  lirabo::BlockStopSignals();
  engine.StartRun(std::move(pSource));
  lirabo::UnblockStopSignals();
}

// The progress line on a terminal's standard error; null when standard error is no terminal.
std::unique_ptr<CProgressLine> MakeProgress(const CQueryEngine* const* ppEngine) {
  if (!lirabo::IsTerminal(lirabo::kConsoleErr)) return nullptr;
  return std::make_unique<CProgressLine>(
      stderr, [ppEngine] { return *ppEngine ? (*ppEngine)->Snapshot() : CRunSnapshot{}; },
      lirabo::TerminalColumns(lirabo::kConsoleErr), lirabo::IsTerminal(lirabo::kConsoleOut),
      lirabo::UserLanguageIsChinese());
}

// What the run came to, with the one message a failure of it needs.
CRunOutcome OutcomeOf(RunResult nRun, const CLoopEnd& end, const CConsoleSurface& surface,
                      const CListReport& report) {
  const lirabo::StopSignal nStop = end.nStop;
  CRunOutcome outcome;
  outcome.m_nStop = nStop;
  outcome.m_bOutputClosed = surface.OutputClosed();
  outcome.m_bNoServerAnswered = end.bGaveUp;
  outcome.m_bResultsRefused = end.bResultsRefused;
  outcome.m_bRefusedLines = report.m_bRefused.load();
  if (surface.WriteFailed() && !surface.OutputClosed()) {
    lirabo::WriteAll(stderr, "lirabo-cli: the output could not be written\n");
    outcome.m_bNotSaved = true;
  } else if (end.bResultsRefused) {
    outcome.m_bNotSaved = true;  // the line of the failed save has told why
  } else if (nRun != RunResult::kCompleted && nStop == lirabo::kNoStopSignal && !end.bGaveUp &&
             !surface.WriteFailed()) {
    lirabo::WriteAll(stderr, "lirabo-cli: the run could not be carried out\n");
    outcome.m_bNotSaved = true;
  }
  return outcome;
}

// The journal of the run: begun for a new run, or the resumed run's taken over once its source
// is accepted (`pPoint`: where it goes on). 0, or the exit status of a refusal.
int KeepJournal(const CCliOptions& options, const CResumePoint* pPoint, CPatternLines* pSource,
                CJournalKeeper* pKeeper) {
  if (!pPoint) return pKeeper->BeginNew(options);
  pSource->SetPassedOver(pPoint->m_done);
  if (!pPoint->m_setSavedLines.empty()) {
    const std::unordered_set<std::string>* pSaved = &pPoint->m_setSavedLines;
    pSource->SetPassedOverNames([pSaved](const std::u16string& name) {
      return pSaved->count(lirabo::ToCodePage(name + kAvailableSuffix)) != 0;
    });
  }
  pKeeper->TakeOver();
  return 0;
}

// The names a stopped run found and saved but may not have shown, shown again before the
// resumed run's first name (engine/status_texts.h's available text, its jsonl "source"
// "journal"); each is done in the journal once its line is out.
void ShowAgain(const CResumePoint& point, CConsoleSurface* pSurface) {
  for (const auto& [nPosition, name] : point.m_mapShowAgain) {
    CNameVerdict verdict = FoundVerdict(nPosition, name);
    verdict.m_bWritten = true;
    pSurface->OnVerdict(verdict, verdict.m_strName + kAvailableSuffix);
  }
  pSurface->Flush();
}

// The end of the journal: gone after a complete run, else kept and how to go on told, as
// after Ctrl-C when the reader of standard output went away.
void EndJournal(CJournalKeeper* pKeeper, CQueryEngine& engine, RunResult nRun,
                const CRunOutcome& outcome) {
  const bool bComplete = nRun == RunResult::kCompleted && engine.UnsavedNames().nCount == 0;
  const JournalEnd nEnd = outcome.m_nStop != lirabo::kNoStopSignal ? JournalEnd::kStopped
                          : outcome.m_bOutputClosed                ? JournalEnd::kOutputClosed
                          : outcome.m_bResultsRefused              ? JournalEnd::kNotSaved
                                                                   : JournalEnd::kNotFinished;
  pKeeper->End(bComplete, nEnd);
}

// Only a run turns Ctrl-C and SIGTERM into an orderly shutdown; --list and --count end at once,
// as any filter does. A run also outlives a reader of its output that goes away (`| head`): the
// verdict line fails, the name is saved all the same, and the main loop ends the run in order.
// False, and told, when the handlers cannot be installed.
bool InstallRunSignals() {
  if (lirabo::InstallStopSignalHandlers() == 0 && lirabo::IgnoreBrokenPipe() == 0) return true;
  lirabo::WriteAll(stderr, "lirabo-cli: cannot install the signal handlers\n");
  return false;
}

// tsv and jsonl are UTF-8 whatever the code page; a console shows either form as text.
void DeclareOutputBytes(const CCliOptions& options) {
  if (options.m_nFormat != OutputFormat::kText) {
    lirabo::SetStreamBytes(stdout, lirabo::StreamBytes::kUtf8);
  }
}

int Run(const CCliOptions& options, CJournalKeeper* pKeeper, const CResumePoint* pPoint) {
  if (!InstallRunSignals()) return kExitFailure;
  // Declared before the engine: they must outlive the engine's Shutdown. The progress line
  // reads the engine, which is made after it.
  const CQueryEngine* pProgressOf = nullptr;
  const std::unique_ptr<CProgressLine> pProgress = MakeProgress(&pProgressOf);
  DeclareOutputBytes(options);
  // On a pipe or a file the verdict lines go out a poll at a time; a terminal sees each at once.
  CConsoleSurface surface(stdout, stderr, pProgress.get(), !lirabo::IsTerminal(lirabo::kConsoleOut),
                          options.m_nFormat, options.m_bAvailableOnly);
  CListReport report;
  std::unique_ptr<CPatternLines> pSource = MakeSource(options, &surface, &report);
  if (!pSource) return kExitInputError;
  const int nRefused = KeepJournal(options, pPoint, pSource.get(), pKeeper);
  if (nRefused != 0) return nRefused;
  if (pKeeper->IsKept()) surface.SetRecorder(pKeeper);
  if (pPoint) ShowAgain(*pPoint, &surface);
  CAttemptLines attemptLines(surface);  // before the engine: it must outlive Shutdown
  CQueryEngine engine(&surface);
  pProgressOf = &engine;
  if (options.m_bVerbose) engine.SetAttemptLog(&attemptLines);
  pKeeper->SetFileNumber([&engine] { return engine.Snapshot().m_nFileNumber; },
                         options.m_strOutputDir);
  StartRun(engine, options, std::move(pSource), pPoint);
  CLoopEnd end;
  const RunResult nRun =
      AwaitRun(engine, surface, pProgress.get(), options.m_nGiveUpAfter, pKeeper, &end);
  ShutDown(engine);
  surface.Flush();  // the last verdicts and the completion line, before the status is decided
  if (pProgress) pProgress->Clear();
  if (end.bGaveUp) PrintGaveUp(engine, options, end.nWaited);
  CRunOutcome outcome = OutcomeOf(nRun, end, surface, report);
  if (ReportUnsavedNames(engine)) outcome.m_bNotSaved = true;
  PrintSummary(engine, options);
  EndJournal(pKeeper, engine, nRun, outcome);
  return ExitStatusOf(outcome);
}

// --resume: the run that a journal describes, from where it stopped.
int Resume(const CCliOptions& given) {
  CJournalKeeper keeper;
  CCliOptions options;
  CResumePoint point;
  const int nStatus = keeper.BeginResume(given, &options, &point);
  if (nStatus >= 0) return nStatus;
  options.m_window = point.m_window;
  return Run(options, &keeper, &point);
}

// Settings that can only be judged once the options are read: a results folder that cannot be
// used is told as a list that cannot be read is, with the system's reason. 0, or kExitInputError.
int CheckSettings(const CCliOptions& options) {
  if (!options.m_strCaFile.empty()) {
    std::FILE* pFile = std::fopen(options.m_strCaFile.c_str(), "rb");
    if (!pFile) {
      lirabo::PrintTo(stderr, "lirabo-cli: %s: %s\n", options.m_strCaFile.c_str(),
                      std::strerror(errno));
      return kExitInputError;
    }
    std::fclose(pFile);
  }
  if (options.m_strOutputDir.empty()) return 0;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(options.m_strOutputDir, ec);
  if (!ec && !std::filesystem::is_directory(status)) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (!ec) return 0;
  lirabo::PrintTo(stderr, "lirabo-cli: %s: %s\n", options.m_strOutputDir.c_str(),
                  std::strerror(ec.default_error_condition().value()));
  return kExitInputError;
}

// A test that starts the program confines it to loopback servers: a service it forgot to point
// at one then fails at once. The variables can only narrow what the program reaches.
void ConfineToLoopbackWhenAsked() {
  const char* pLoopback = std::getenv("LIRABO_LOOPBACK_ONLY");
  if (!pLoopback || *pLoopback != '1') return;
  lirabo::AllowLoopbackOnly();
  // And the host names that stand for its loopback servers (CResolveCache::SetLoopbackHosts),
  // such as those a loopback referral names; only ever loopback addresses.
  if (const char* pHosts = std::getenv("LIRABO_LOOPBACK_HOSTS")) {
    CResolveCache::Process().SetLoopbackHosts(pHosts);
  }
}

}  // namespace

// Parses `args` (the program's name first) into `*pOptions`.
int ParseArguments(const std::vector<std::string>& args, CCliOptions* pOptions,
                   std::string* pError) {
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  return ParseCliOptions(static_cast<int>(args.size()), pointers.data(), pOptions, pError);
}

// The settings file's settings, for a run that is no resumed one (a resumed run's are its
// journal's): the settings of `choice`'s file. 0, or the exit status of a refusal, told.
int ReadSettings(const CSettingsChoice& choice, const CCliOptions& given,
                 std::vector<CFileSetting>* pSettings, std::string* pPath) {
  if (choice.m_bNoConfig || (given.m_nMode != kCliRun && !choice.m_bShowSettings)) return 0;
  *pPath = choice.m_strConfig.empty() ? DefaultSettingsPath() : choice.m_strConfig;
  std::string error;
  const SettingsRead nRead = ReadSettingsFile(*pPath, pSettings, &error);
  if (nRead == SettingsRead::kMissing && !choice.m_strConfig.empty()) {
    error = *pPath + ": no such settings file";
  } else if (nRead != SettingsRead::kRefused &&
             CheckFileSettings(*pSettings, *pPath, &error) == 0) {
    return 0;
  }
  lirabo::PrintTo(stderr, "lirabo-cli: %s\n", error.c_str());
  return kExitUsage;
}

// The options of the call: the settings file's (lirabo.conf, --config FILE; none with
// --no-config, nor for a resumed run, --list or --count), then the command line's in their
// place. -1 to go on with `*pOptions`, or the exit status to end with, told (--show-settings
// prints the settings in force and ends).
int ReadSettingsAndOptions(std::vector<std::string> args, CCliOptions* pOptions) {
  const std::string program = args.empty() ? std::string("lirabo-cli") : args[0];
  if (!args.empty()) args.erase(args.begin());
  CSettingsChoice choice;
  std::string error;
  CCliOptions given;
  std::vector<std::string> commandLine = args;
  if (TakeSettingsChoice(&commandLine, &choice, &error) == 0) {
    // --show-settings needs no pattern: the options are judged as a run's of one name.
    if (choice.m_bShowSettings) commandLine.push_back(kSettingsPattern);
    commandLine.insert(commandLine.begin(), program);
    if (ParseArguments(commandLine, &given, &error) == 0) error.clear();
    commandLine.erase(commandLine.begin());
  }
  if (!error.empty()) {
    lirabo::PrintTo(stderr, "lirabo-cli: %s\n%s", error.c_str(), CliUsage().c_str());
    return kExitUsage;
  }
  std::vector<CFileSetting> settings;
  std::string path;
  const int nRefused = ReadSettings(choice, given, &settings, &path);
  if (nRefused != 0) return nRefused;
  std::vector<CSettingInForce> inForce;
  std::vector<std::string> merged = MergeSettings(settings, path, given, commandLine, &inForce);
  merged.insert(merged.begin(), program);
  if (ParseArguments(merged, pOptions, &error) != 0) {
    lirabo::PrintTo(stderr, "lirabo-cli: %s\n%s", error.c_str(), CliUsage().c_str());
    return kExitUsage;
  }
  if (choice.m_bShowSettings) {
    return lirabo::WriteFlushed(stdout, SettingsText(inForce)) == 0 ? kExitDone : kExitFailure;
  }
  return -1;
}

int main(int argc, char** argv) {
  // The character set of the output is the locale's; it must be in force before anything
  // asks for it (the code set is read once).
  std::setlocale(LC_CTYPE, "");
  // A set that cannot write the status texts (an English Windows' 1252, the plain POSIX
  // locale) gives way to UTF-8 for every output and results file.
  lirabo::ChooseCodeset(AllStatusTexts());
  // A write beyond the file-size limit fails like a full disk rather than killing the process.
  lirabo::IgnoreFileSizeSignal();
  ConfineToLoopbackWhenAsked();

  // The arguments in the set just chosen (on Windows read again from the UTF-16 command line).
  std::vector<std::string> args = lirabo::CommandLineArguments(argc, argv);
  CCliOptions options;
  const int nRead = ReadSettingsAndOptions(args, &options);
  if (nRead >= 0) Finish(nRead);
  switch (options.m_nMode) {
    case kCliHelp:
      lirabo::WriteAll(stdout, CliUsage());
      lirabo::WriteAll(stdout, lirabo::ToCodePage(lirabo::Utf16(HelpText())));
      Finish(kExitDone);
    case kCliVersion:
      lirabo::WriteAll(stdout, "lirabo-cli " LIRABO_VERSION "\n");
      Finish(kExitDone);
    case kCliList:
    case kCliCount:
      Finish(ListOrCount(options));
    case kCliResume:
      if (CheckSettings(options) != 0) Finish(kExitInputError);
      Finish(Resume(options));
    case kCliExplain:
      Finish(ExplainNames(options));
    case kCliRun:
      break;
  }
  if (CheckSettings(options) != 0) Finish(kExitInputError);
  CJournalKeeper keeper;
  Finish(Run(options, &keeper, nullptr));
}
