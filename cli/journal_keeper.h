#pragma once
// The journal side of one lirabo-cli run: the journal begun for a new run or found and checked
// for --resume, the records of each verdict as it is reported, the compaction now and then,
// and the journal removed at a complete end or kept, with the line that says how to go on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>

#include "cli/cli_options.h"
#include "cli/run_journal.h"
#include "engine/status_surface.h"

// Told of each verdict of a run as it is reported, under the engine's output lock.
class CVerdictRecorder {
 public:
  virtual ~CVerdictRecorder() = default;
  // An available name, just before its results line is written.
  virtual void OnSaving(const CNameVerdict& verdict) = 0;
  // Every verdict, once the surface is told of it (an available one's line written or not).
  virtual void OnReported(const CNameVerdict& verdict) = 0;
};

// Where a resumed run goes on: the part of the order still to be asked and the positions in it
// that have their verdicts already.
struct CResumePoint {
  CNameWindow m_window;
  std::set<std::uint64_t> m_setDone;
  // Every line of the stopped run's results files: a name whose line is there is saved, and is
  // not asked again whatever the journal could record of it.
  std::unordered_set<std::string> m_setSavedLines;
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
  void OnReported(const CNameVerdict& verdict) override;

  // From the main loop: writes the journal anew when a second has gone by since the last time.
  void Tick();

  // The run is over. `bComplete`: every name has its verdict and every find is saved, so the
  // journal goes; otherwise it stays, and with `bTell` standard error says how to go on
  // (`bStopped`: stopped by a signal).
  void End(bool bComplete, bool bStopped, bool bTell);

  bool IsKept() const { return m_journal.IsHeld(); }
  const std::string& Path() const { return m_journal.Path(); }

 private:
  int Create(const std::string& path, const CCliOptions& options);
  // Where the run of the journal held goes on.
  void SetResumePoint(const CJournalRun& run, const CJournalProgress& progress,
                      CResumePoint* pPoint);
  // Records the current results file when it is not recorded yet. Under the output lock.
  void RecordFile();

  CRunJournal m_journal;
  bool m_bStdin = false;  // the run reads standard input: it cannot be resumed
  std::function<int()> m_fnFileNumber;
  std::string m_strFolder;  // of the results files
  int m_nRecordedFile = 0;  // the last results file recorded; guarded by the output lock
};

// `text` in single quotes for a POSIX shell.
std::string ShellQuoted(const std::string& text);
