// The journal side of one lirabo-cli run.

#include "cli/journal_keeper.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/name_source.h"
#include "engine/name_window.h"
#include "engine/query_engine.h"
#include "engine/result_files.h"
#include "platform/codepage.h"
#include "platform/locked_file.h"
#include "platform/stream_write.h"

namespace fs = std::filesystem;

namespace {

void Tell(const std::string& line) { lirabo::PrintTo(stderr, "lirabo-cli: %s\n", line.c_str()); }

// The options of a run as its journal records them: the list and the folder by their absolute
// paths, so the run can go on from any folder; the journal's own name left out.
std::vector<std::string> RecordedOptions(const CCliOptions& options) {
  std::vector<std::string> recorded;
  for (const std::string& given : options.m_lstGiven) {
    const std::string name = OptionName(given);
    if (name == "journal") continue;
    if (name == "from") {
      recorded.push_back("--from=" + AbsolutePath(options.m_strFrom));
    } else if (name == "output-dir") {
      recorded.push_back("--output-dir=" + AbsolutePath(options.m_strOutputDir));
    } else {
      recorded.push_back(given);
    }
  }
  return recorded;
}

// Opens the journal at `path` for --resume. -1 when held, else the exit status, told.
int OpenForResume(CRunJournal* pJournal, const std::string& path, CJournalRun* pRun,
                  CJournalProgress* pProgress) {
  long nHolder = 0;
  std::string error;
  switch (pJournal->Open(path, pRun, pProgress, &nHolder, &error)) {
    case JournalOpen::kOpened:
      return -1;
    case JournalOpen::kMissing:
      Tell(path + ": no such journal");
      return kExitInputError;
    case JournalOpen::kInUse:
      Tell(path + ": in use by process " + std::to_string(nHolder));
      return kExitInputError;
    case JournalOpen::kUnreadable:
      break;
  }
  Tell(path + ": " + error);
  return kExitInputError;
}

// The newest journal in `folder` that no running run holds, opened. -1 when held, else the
// exit status, told: 0 when there is none, 2 when every one is in use or the newest is
// unreadable.
int OpenNewest(CRunJournal* pJournal, const std::string& folder, CJournalRun* pRun,
               CJournalProgress* pProgress) {
  std::string inUse;
  for (const std::string& path : JournalsIn(folder)) {
    long nHolder = 0;
    std::string error;
    switch (pJournal->Open(path, pRun, pProgress, &nHolder, &error)) {
      case JournalOpen::kOpened:
        Tell("going on with " + ShellQuoted(path));
        return -1;
      case JournalOpen::kInUse:
        if (inUse.empty()) inUse = path + ": in use by process " + std::to_string(nHolder);
        continue;
      case JournalOpen::kMissing:
        continue;  // gone since the folder was read
      case JournalOpen::kUnreadable:
        Tell(path + ": " + error);
        return kExitInputError;
    }
  }
  if (!inUse.empty()) {
    Tell(inUse);
    return kExitInputError;
  }
  Tell("nothing to resume");
  return kExitDone;
}

// Whether the run can go on as its journal describes it. 0, or the exit status, told.
int CheckRun(const std::string& path, const CJournalRun& run) {
  if (!run.m_bList) return 0;
  if (run.m_strList == "-") {
    Tell(path + ": the run read standard input, which cannot be read again");
    return kExitInputError;
  }
  lirabo::CFileStamp stamp;
  int nError = 0;
  if (lirabo::ReadFileStamp(run.m_strList, &stamp, &nError) != 0 || !(stamp == run.m_listStamp)) {
    Tell(path + ": the list " + run.m_strList + " has changed since the run began");
    return kExitInputError;
  }
  return 0;
}

// The most threads the journal's run was given (--threads as recorded), or `nAtLeast`.
}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

int CJournalKeeper::BeginNew(const CCliOptions& options) {
  if (!options.m_bJournal) return 0;
  // Nothing to go on from: the lines of standard input or of a pipe are gone once read.
  if (options.m_bFrom && options.m_strFrom == "-") {
    m_strNoResume = "a run that reads standard input cannot be resumed";
    return 0;
  }
  if (options.m_bFrom && lirabo::IsPipe(options.m_strFrom)) {
    m_strNoResume = "cannot be resumed: the list is a pipe";
    return 0;
  }
  const std::string path = options.m_strJournal.empty()
                               ? CRunJournal::NameFor(options.m_strOutputDir)
                               : options.m_strJournal;
  CRunJournal there;
  CJournalRun run;
  CJournalProgress progress;
  long nHolder = 0;
  std::string error;
  switch (there.Open(path, &run, &progress, &nHolder, &error)) {
    case JournalOpen::kMissing:
      return Create(path, options);
    case JournalOpen::kInUse:
      Tell(path + ": in use by process " + std::to_string(nHolder));
      return kExitInputError;
    default:
      Tell(path + ": a journal is there already; go on with: lirabo-cli --resume " +
           ShellQuoted(path) + " (or remove it)");
      return kExitInputError;
  }
}

int CJournalKeeper::Create(const std::string& path, const CCliOptions& options) {
  CJournalRun run;
  run.m_strFolder = AbsolutePath(options.m_strOutputDir);
  run.m_lstOptions = RecordedOptions(options);
  run.m_window = options.m_window;
  if (options.m_bFrom) {
    run.m_bList = true;
    run.m_strList = AbsolutePath(options.m_strFrom);
    int nError = 0;
    lirabo::ReadFileStamp(run.m_strList, &run.m_listStamp, &nError);
  } else {
    run.m_lstPatterns = options.m_lstPatterns;
  }
  std::string error;
  if (m_journal.Create(path, run, CJournalProgress(), &error) != 0) {
    // The run goes on all the same; it only cannot be resumed.
    Tell(path + ": the journal cannot be written (" + error + "); the run cannot be resumed");
    m_journal.Release();
  }
  return 0;
}

int CJournalKeeper::BeginResume(const CCliOptions& given, CCliOptions* pRun, CResumePoint* pPoint) {
  CJournalRun run;
  CJournalProgress progress;
  const std::string& path = given.m_strResume;
  const int nOpened = path.empty() ? OpenNewest(&m_journal, given.m_strOutputDir, &run, &progress)
                                   : OpenForResume(&m_journal, path, &run, &progress);
  if (nOpened >= 0) return nOpened;  // not held
  const int nChecked = CheckRun(m_journal.Path(), run);
  if (nChecked != 0) {
    m_journal.Release();
    return nChecked;
  }
  // The run's own options, the ones given again in their place; the folder to look in is no
  // option of the run.
  std::vector<std::string> again;
  for (const std::string& option : given.m_lstGiven) {
    const std::string name = OptionName(option);
    if (name != "output-dir" && name != "resume") again.push_back(option);
  }
  std::vector<std::string> args = ResumedArguments(run.m_lstOptions, run.m_lstPatterns, again);
  args.insert(args.begin(), "lirabo-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::string error;
  if (ParseCliOptions(int(argv.size()), argv.data(), pRun, &error) != 0) {
    Tell(m_journal.Path() + ": the run it describes is refused: " + error);
    m_journal.Release();
    return kExitInputError;
  }
  if (CheckJournalProgress(run, progress, RecordedThreads(run, pRun->m_nThreads), &error) != 0) {
    Tell(m_journal.Path() + ": " + error);
    m_journal.Release();
    return kExitInputError;
  }
  std::vector<std::string> missing;
  SetResumePoint(run, progress, pPoint, &missing);
  for (const std::string& file : missing) {
    Tell(file + ": a results file of the stopped run is not there; the names in it are not " +
         "asked again");
  }
  // The results go where the stopped run's went, whichever folder this one starts in.
  if (AbsolutePath(pRun->m_strOutputDir) != run.m_strFolder) pRun->m_strOutputDir = run.m_strFolder;
  pRun->m_strJournal = m_journal.Path();
  return -1;
}

int CJournalKeeper::TakeOver() {
  std::string error;
  if (m_journal.TakeOver(&error) == 0) return 0;
  Tell(m_journal.Path() + ": the journal cannot be written (" + error + ")");
  m_journal.Release();
  return -1;
}

void CJournalKeeper::SetFileNumber(std::function<int()> fnFileNumber, const std::string& folder) {
  m_fnFileNumber = std::move(fnFileNumber);
  m_strFolder = folder;
}

void CJournalKeeper::OnSaving(const CNameVerdict& verdict) {
  m_journal.Saving(verdict.m_nPosition, lirabo::Utf8(verdict.m_strName));
}

bool CJournalKeeper::OnReported(const CNameVerdict& verdict) {
  if (verdict.m_nVerdict == Verdict::kAvailable) {
    // A line that waits for room stays a saving: unsaved until it is found in a file.
    if (!verdict.m_bWritten) return false;
    RecordFile();
  }
  return true;
}

void CJournalKeeper::OnShown(std::uint64_t nPosition) { m_journal.Done(nPosition); }

void CJournalKeeper::RecordFile() {
  const int nNumber = m_fnFileNumber ? m_fnFileNumber() : 0;
  if (nNumber == 0 || nNumber == m_nRecordedFile) return;
  m_nRecordedFile = nNumber;
  m_journal.ResultFile(AbsolutePath(ResultFileName(m_strFolder, std::string(), nNumber)));
}

void CJournalKeeper::Tick() { m_journal.CompactIfDue(std::chrono::steady_clock::now()); }

void CJournalKeeper::End(bool bComplete, JournalEnd nEnd) {
  const char* why = nEnd == JournalEnd::kStopped        ? "stopped"
                    : nEnd == JournalEnd::kOutputClosed ? "standard output closed"
                    : nEnd == JournalEnd::kNotSaved     ? "the results could not be saved"
                                                        : "not finished";
  if (!m_strNoResume.empty() && nEnd != JournalEnd::kNotFinished && nEnd != JournalEnd::kNotSaved) {
    Tell(std::string(why) + "; " + m_strNoResume);
    return;
  }
  if (!m_journal.IsHeld()) return;
  if (bComplete) {
    std::string error;
    if (m_journal.Remove(&error) != 0) Tell(m_journal.Path() + ": " + error);
    return;
  }
  m_journal.Compact();
  const std::string path = m_journal.Path();
  m_journal.Release();
  Tell(std::string(why) + "; go on with: lirabo-cli --resume " + ShellQuoted(AbsolutePath(path)));
}
