#pragma once
// The journal side of one lirabo-cli run: the journal begun for a new run or found and checked
// for --resume, the records of each verdict as it is reported, the compaction now and then,
// and the journal removed at a complete end or kept, with the line that says how to go on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>

#include "cli/cli_options.h"
#include "engine/journal_resume.h"
#include "engine/run_journal.h"
#include "engine/status_surface.h"

// Told of each verdict of a run as it is reported and once its line is out, so a name is
// done in the journal only when its results line is saved and its line on standard output has
// reached the system: a run stopped at any point, even by SIGKILL, loses no line of either.
class CVerdictRecorder {
 public:
  virtual ~CVerdictRecorder() = default;
  // An available name, just before its results line is written. Under the output lock.
  virtual void OnSaving(const CNameVerdict& verdict) = 0;
  // Every verdict, once the surface is told of it (an available one's line written or not),
  // under the output lock. True when the name is to be done once its line is out; false for
  // an available name whose line waits for room, which stays being saved.
  virtual bool OnReported(const CNameVerdict& verdict) = 0;
  // The line of a verdict that OnReported took has reached the system (or the verdict has no
  // line on standard output). Any thread.
  virtual void OnShown(std::uint64_t nPosition) = 0;
};

// Why a run that is not complete ended.
enum class JournalEnd {
  kNotFinished,   // it gave up, or could not go on
  kStopped,       // a signal stopped it (Ctrl-C, SIGTERM)
  kOutputClosed,  // the reader of standard output went away (| head)
  kNotSaved,      // the results folder refused the found names
};

class CJournalKeeper : public CVerdictRecorder {
 public:
  CJournalKeeper() = default;
  CJournalKeeper(const CJournalKeeper&) = delete;
  CJournalKeeper& operator=(const CJournalKeeper&) = delete;

  // A new run of `options`, its source accepted: begins its journal (none with --no-journal or
  // for a list on standard input). 0 to go on, or the exit status of a refusal, told on
  // standard error (a journal of that name there already, or in use).
  int BeginNew(const CCliOptions& options);
  // --resume with `given`: finds the journal (given.m_strResume, or the newest unfinished one
  // in the output folder, named on standard error), holds it and checks that the run can go
  // on. Fills `*pRun` with the run's options (its own, with the ones given again in their
  // place) and `*pPoint` with where it goes on. Returns -1 to go on, or the exit status to end
  // with, its reason told (0: nothing to resume). Writes nothing.
  int BeginResume(const CCliOptions& given, CCliOptions* pRun, CResumePoint* pPoint);
  // The resumed run's source is accepted: the journal becomes this run's. 0, or -1 (told).
  int TakeOver();

  // The current results file of the engine and the folder it is in, for the records of the
  // files this run writes.
  void SetFileNumber(std::function<int()> fnFileNumber, const std::string& folder);

  void OnSaving(const CNameVerdict& verdict) override;
  bool OnReported(const CNameVerdict& verdict) override;
  void OnShown(std::uint64_t nPosition) override;

  // From the main loop: writes the journal anew when a second has gone by since the last time.
  void Tick();

  // The run is over. `bComplete`: every name has its verdict and every find is saved, so the
  // journal goes; otherwise it stays, and standard error says why the run ended and how to go
  // on.
  void End(bool bComplete, JournalEnd nEnd);

  bool IsKept() const { return m_journal.IsHeld(); }
  std::string Path() const { return m_journal.Path(); }

 private:
  int Create(const std::string& path, const CCliOptions& options);
  // Records the current results file when it is not recorded yet. Under the output lock.
  void RecordFile();

  CRunJournal m_journal;
  // Why the run cannot be resumed, for its end: its list is read once (standard input, a
  // pipe). Empty: it can be, and it keeps a journal.
  std::string m_strNoResume;
  std::function<int()> m_fnFileNumber;
  std::string m_strFolder;  // of the results files
  int m_nRecordedFile = 0;  // the last results file recorded; guarded by the output lock
};

// `text` in single quotes for a POSIX shell.
std::string ShellQuoted(const std::string& text);
