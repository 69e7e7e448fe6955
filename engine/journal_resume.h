#pragma once
// What both programs do with the journal of a stopped run: find the newest in a folder, check
// that its progress is one a run of it could have written, and work out where the run goes on.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/name_window.h"
#include "engine/position_ranges.h"
#include "engine/run_journal.h"

// Where a resumed run goes on: the part of the order still to be asked and the positions in it
// that have their verdicts already.
struct CResumePoint {
  CNameWindow m_window;
  CPositionRanges m_done;
  // Names the stopped run found available and saved but may not have shown (their journal
  // record says they were being saved, their line is in a results file): position to name
  // (UTF-8). The resumed run shows them again, asking nobody, before its first name; they are
  // among m_done.
  std::map<std::uint64_t, std::string> m_mapShowAgain;
  // Names the stopped run found available and could not save (their line is in no results
  // file): position to name (UTF-8). The resumed run saves and shows them, asking nobody,
  // before its first name; they are among m_done.
  std::map<std::uint64_t, std::string> m_mapSaveAgain;
  // Every line of the stopped run's results files: a name whose line is there is saved, and is
  // not asked again whatever the journal could record of it.
  std::unordered_set<std::string> m_setSavedLines;
};

// `path` made absolute and plain ("." for an empty one); as given when that fails.
std::string AbsolutePath(const std::string& path);

// The journals in `folder` (any name ending in .journal: either program's, or one that
// lirabo-cli --journal named), the most recently written first.
std::vector<std::string> JournalsIn(const std::string& folder);

// The most threads the journal's run was given (--threads as recorded), or `nAtLeast`.
int RecordedThreads(const CJournalRun& run, int nAtLeast);

// A journal whose progress no run of it could have written is damaged: more gaps between its
// done names than the run can have names waiting (the window and `nThreads` workers), or a
// position past the run's names. 0, or -1 with why in `*pError`.
int CheckJournalProgress(const CJournalRun& run, const CJournalProgress& progress, int nThreads,
                         std::string* pError);

// Where the run of `run` and `progress` goes on: from the low mark to the end of its window,
// the positions above it that are done passed over, and the names it was saving when it
// stopped settled against its results files. A results file that is not there any more goes to
// `*pMissingFiles` (its names are not asked again).
void SetResumePoint(const CJournalRun& run, const CJournalProgress& progress, CResumePoint* pPoint,
                    std::vector<std::string>* pMissingFiles);
