#pragma once
// The journal of a dialog run: the same journal lirabo-cli keeps, in the results folder
// (lirabo-YYYYMMDD-HHMMSS-PID.journal), with the run's pattern and settings; each verdict
// recorded as the status surface is told of it, the journal gone once the run completes and
// kept for 继续 when it ends otherwise. And the stopped run that the dialog offers to go on with.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/journal_resume.h"
#include "engine/run_journal.h"
#include "engine/status_surface.h"

// A stopped run's journal, found and held (so no other program takes it meanwhile).
struct CStoppedRun {
  std::unique_ptr<CRunJournal> m_pJournal;  // held
  CJournalRun m_run;
  CJournalProgress m_progress;
  std::u16string m_strPattern;   // the run's one pattern, as the pattern box holds it
  std::uint64_t m_nChecked = 0;  // names with their verdicts
  std::string m_strTotal;        // names of the pattern, decimal
};

// The newest journal in `folder` (any program's) that a dialog can go on with, opened and held
// into `*pStopped`: no run holds it, it is readable and undamaged, its run is of one pattern,
// and its results folder is `folder` (the dialog's, where the results of the run gone on with
// go) and takes files. `pattern` non-empty: only a journal of that pattern. True when one was
// found.
bool FindStoppedRun(const std::string& folder, const std::u16string& pattern,
                    CStoppedRun* pStopped);

// The question of the message box: 上次的查询 PATTERN 没有完成（已查询 N /
// TOTAL）。继续上次的查询吗？
std::u16string ResumeQuestion(const CStoppedRun& stopped);

// A count with a comma between each group of three digits: 4,210.
std::string GroupedDigits(const std::string& decimal);

class CDialogJournal {
 public:
  CDialogJournal() = default;
  CDialogJournal(const CDialogJournal&) = delete;
  CDialogJournal& operator=(const CDialogJournal&) = delete;

  // Begins the journal of a new run of `pattern` with `options` (its settings, as lirabo-cli's
  // options) in `folder`. 0, or -1 with why in `*pError` (the run goes on without one).
  int Begin(const std::string& folder, const std::u16string& pattern,
            const std::vector<std::string>& options, std::string* pError);
  // Takes over the journal of `*pStopped` for the run that goes on with it. 0, or -1.
  int TakeOver(CStoppedRun* pStopped, std::string* pError);

  // The current results file of the engine and its folder, for the records of the files.
  void SetFileNumber(std::function<int()> fnFileNumber, const std::string& folder);

  // From the status surface, under the output lock: an available name about to be saved;
  // every verdict once it is shown (done, unless an available line waits for room).
  void OnSaving(const CNameVerdict& verdict);
  void OnVerdict(const CNameVerdict& verdict);
  // A name done without a verdict of this run (shown again from the stopped run's files).
  void Done(std::uint64_t nPosition) { m_pJournal->Done(nPosition); }

  void Tick();    // writes the journal anew when a second has gone by
  void Remove();  // the run is complete: the journal goes
  void Keep();    // the run ended otherwise: written anew whole, its lock let go, kept
  bool IsHeld() const { return m_pJournal->IsHeld(); }
  std::string Path() const { return m_pJournal->Path(); }

 private:
  std::unique_ptr<CRunJournal> m_pJournal = std::make_unique<CRunJournal>();
  std::function<int()> m_fnFileNumber;
  std::string m_strFolder;
  int m_nRecordedFile = 0;  // the last results file recorded; under the output lock
};
