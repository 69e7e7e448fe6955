// The journal of a dialog run, and the stopped run it offers to go on with.

#include "ui/dialog_journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/name_source.h"
#include "engine/pattern_check.h"
#include "engine/result_files.h"
#include "platform/codepage.h"
#include "platform/locked_file.h"

namespace {

// Whether files can be made in `folder`: a file of this process's own name made and removed
// again (a folder's permission bits do not tell a read-only file system, nor an account that
// may write anywhere).
bool TakesFiles(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  const std::filesystem::path probe =
      std::filesystem::path(folder) /
      (".lirabo-probe-" + std::to_string(lirabo::CurrentProcessId()));
  {
    std::ofstream out(probe, std::ios::binary);
    if (!out) return false;
  }
  std::filesystem::remove(probe, ec);
  return true;
}

// The names with their verdicts: below the low mark from the skip on, those done above it and
// those being saved.
std::uint64_t CheckedNames(const CJournalRun& run, const CJournalProgress& progress) {
  std::uint64_t nChecked = progress.m_nLow - std::min(progress.m_nLow, run.m_window.m_nSkip);
  nChecked += progress.m_done.Count() + progress.m_mapSaving.size();
  return nChecked;
}

// Opens the journal at `path` into `*pStopped` when a dialog can go on with it.
bool OpenStopped(const std::string& path, const std::string& folder, const std::u16string& pattern,
                 CStoppedRun* pStopped) {
  auto pJournal = std::make_unique<CRunJournal>();
  CJournalRun run;
  CJournalProgress progress;
  long nHolder = 0;
  std::string error;
  if (pJournal->Open(path, &run, &progress, &nHolder, &error) != JournalOpen::kOpened) return false;
  if (run.m_bList || run.m_lstPatterns.size() != 1 || !TakesFiles(run.m_strFolder)) return false;
  // Its results go on in its own folder, as lirabo-cli --resume puts them: the dialog's.
  if (run.m_strFolder != AbsolutePath(folder)) return false;
  // A lirabo-cli run of a pattern under suffixes given apart has names the dialog never makes.
  for (const std::string& option : run.m_lstOptions) {
    if (option.rfind("--suffixes", 0) == 0) return false;
  }
  const std::u16string own = UpperCaseLetters(lirabo::FromCodePage(run.m_lstPatterns[0].c_str()));
  if (!pattern.empty() && own != pattern) return false;
  if (CheckJournalProgress(run, progress, RecordedThreads(run, 0), &error) != 0) return false;
  CPatternNames names(own);
  pStopped->m_strTotal = names.CountNames(nullptr);
  if (pStopped->m_strTotal.empty()) return false;
  pStopped->m_nChecked = CheckedNames(run, progress);
  pStopped->m_strPattern = own;
  pStopped->m_run = std::move(run);
  pStopped->m_progress = std::move(progress);
  pStopped->m_pJournal = std::move(pJournal);
  return true;
}

}  // namespace

bool FindStoppedRun(const std::string& folder, const std::u16string& pattern,
                    CStoppedRun* pStopped) {
  for (const std::string& path : JournalsIn(folder)) {
    if (OpenStopped(path, folder, pattern, pStopped)) return true;
  }
  return false;
}

std::string GroupedDigits(const std::string& decimal) {
  std::string grouped;
  for (std::size_t i = 0; i < decimal.size(); ++i) {
    if (i > 0 && (decimal.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(decimal[i]);
  }
  return grouped;
}

std::u16string ResumeQuestion(const CStoppedRun& stopped) {
  return u"上次的查询 " + stopped.m_strPattern + u" 没有完成（已查询 " +
         lirabo::Utf16(GroupedDigits(std::to_string(stopped.m_nChecked))) + u" / " +
         lirabo::Utf16(GroupedDigits(stopped.m_strTotal)) + u"）。继续上次的查询吗？";
}

int CDialogJournal::Begin(const std::string& folder, const std::u16string& pattern,
                          const std::vector<std::string>& options, std::string* pError) {
  CJournalRun run;
  run.m_strFolder = AbsolutePath(folder);
  run.m_lstOptions = options;
  run.m_lstPatterns.push_back(lirabo::ToCodePage(pattern));
  std::string path = CRunJournal::NameFor(run.m_strFolder, "lirabo");
  // A run begun in the second of the one it ends (a new query at once) gets a name of its own:
  // the ended run's journal, removed once this one has begun, is not this one's file.
  const std::string stem = path.substr(0, path.size() - std::strlen(".journal"));
  std::error_code error;
  for (int n = 2; std::filesystem::exists(path, error) && n < 1000; ++n) {
    path = stem + "-" + std::to_string(n) + ".journal";
  }
  if (m_pJournal->Create(path, run, CJournalProgress(), pError) == 0) return 0;
  m_pJournal->Release();
  return -1;
}

int CDialogJournal::TakeOver(CStoppedRun* pStopped, std::string* pError) {
  m_pJournal = std::move(pStopped->m_pJournal);
  if (m_pJournal->TakeOver(pError) == 0) return 0;
  m_pJournal->Release();
  return -1;
}

void CDialogJournal::SetFileNumber(std::function<int()> fnFileNumber, const std::string& folder) {
  m_fnFileNumber = std::move(fnFileNumber);
  m_strFolder = folder;
}

void CDialogJournal::OnSaving(const CNameVerdict& verdict) {
  m_pJournal->Saving(verdict.m_nPosition, lirabo::Utf8(verdict.m_strName));
}

void CDialogJournal::OnVerdict(const CNameVerdict& verdict) {
  if (verdict.m_nVerdict == Verdict::kAvailable) {
    // A line that waits for room stays a saving: unsaved until it is found in a file.
    if (!verdict.m_bWritten) return;
    const int nNumber = m_fnFileNumber ? m_fnFileNumber() : 0;
    if (nNumber != 0 && nNumber != m_nRecordedFile) {
      m_nRecordedFile = nNumber;
      m_pJournal->ResultFile(AbsolutePath(ResultFileName(m_strFolder, std::string(), nNumber)));
    }
  }
  m_pJournal->Done(verdict.m_nPosition);
}

void CDialogJournal::Tick() { m_pJournal->CompactIfDue(std::chrono::steady_clock::now()); }

void CDialogJournal::Remove() {
  std::string error;
  if (m_pJournal->IsHeld()) m_pJournal->Remove(&error);
}

void CDialogJournal::Keep() {
  if (!m_pJournal->IsHeld()) return;
  m_pJournal->Compact();
  m_pJournal->Release();
}
