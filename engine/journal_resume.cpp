// What both programs do with the journal of a stopped run.

#include "engine/journal_resume.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "engine/name_source.h"
#include "engine/status_texts.h"
#include "platform/codepage.h"
#include "platform/locked_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char kJournalSuffix[] = ".journal";

// The lines of a results file, without their CR LF. False when it cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>* pLines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pLines->push_back(line);
  }
  return true;
}

// The available names that a stopped run was about to save when it stopped: those whose lines
// are in one of its results files were saved, and go to `*pShowAgain` (the stopped run may not
// have shown them); the others to `*pSaveAgain`. Either way they are done (`*pDone`): their
// verdict is known, no registry is asked again. Every line of those files goes to `*pSaved`.
// A results file that is not there any more goes to `*pMissingFiles`.
void SettleSavings(const CJournalProgress& progress, CResumePoint* pPoint,
                   std::vector<std::string>* pMissingFiles) {
  CPositionRanges* pDone = &pPoint->m_done;
  std::unordered_set<std::string>* pSaved = &pPoint->m_setSavedLines;
  std::map<std::string, std::vector<std::uint64_t>> byLine;
  for (const auto& [nPosition, name] : progress.m_mapSaving) {
    byLine[lirabo::ToCodePage(lirabo::Utf16(name) + kAvailableSuffix)].push_back(nPosition);
  }
  for (const std::string& file : progress.m_lstFiles) {
    std::vector<std::string> lines;
    if (!ReadLines(file, &lines)) {
      pMissingFiles->push_back(file);
      continue;
    }
    pSaved->insert(lines.begin(), lines.end());
    for (const std::string& line : lines) {
      const auto it = byLine.find(line);
      if (it == byLine.end()) continue;
      for (std::uint64_t nPosition : it->second) {
        pPoint->m_mapShowAgain[nPosition] = progress.m_mapSaving.at(nPosition);
      }
      byLine.erase(it);
    }
  }
  for (const auto& [nPosition, name] : progress.m_mapSaving) {
    pDone->Insert(nPosition);
    if (!pPoint->m_mapShowAgain.count(nPosition)) pPoint->m_mapSaveAgain[nPosition] = name;
  }
}

// Whether the decimal `count` is above `n`.
bool DecimalAbove(const std::string& count, std::uint64_t n) {
  const std::string text = std::to_string(n);
  return count.size() != text.size() ? count.size() > text.size() : count > text;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path.empty() ? std::string(".") : path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::vector<std::string> JournalsIn(const std::string& folder) {
  std::vector<std::pair<std::int64_t, std::string>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Any journal, a run's own name or one that --journal gave.
    const bool bJournal = name.size() > 8 && name.compare(name.size() - 8, 8, kJournalSuffix) == 0;
    lirabo::CFileStamp stamp;
    int nError = 0;
    if (!bJournal || lirabo::ReadFileStamp(entry.path().string(), &stamp, &nError) != 0) continue;
    found.emplace_back(stamp.nModifiedNs, entry.path().string());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<std::string> paths;
  for (const auto& item : found) paths.push_back(item.second);
  return paths;
}

int RecordedThreads(const CJournalRun& run, int nAtLeast) {
  constexpr char kThreads[] = "--threads=";
  int nThreads = nAtLeast;
  for (const std::string& option : run.m_lstOptions) {
    if (option.rfind(kThreads, 0) != 0) continue;
    const long nValue = std::strtol(option.c_str() + sizeof kThreads - 1, nullptr, 10);
    if (nValue > nThreads && nValue <= INT_MAX) nThreads = int(nValue);
  }
  return nThreads;
}

int CheckJournalProgress(const CJournalRun& run, const CJournalProgress& progress, int nThreads,
                         std::string* pError) {
  const std::uint64_t nMaxGaps = kMostWindowNames + std::uint64_t(nThreads) + 1;
  if (progress.m_done.RangeCount() > nMaxGaps) {
    *pError = "a damaged journal: " + std::to_string(progress.m_done.RangeCount()) +
              " ranges of done names, more than the " + std::to_string(nMaxGaps) +
              " names its run can have waiting";
    return -1;
  }
  if (run.m_bList) return 0;  // a list's names are counted only as it is read
  CPatternLines names(std::make_unique<CKnownLines>(run.m_lstPatterns), nullptr);
  const std::string total = names.CountNames(nullptr);
  const CNameWindow& window = run.m_window;
  const std::uint64_t nWindowEnd =
      window.m_nLimit > UINT64_MAX - window.m_nSkip ? UINT64_MAX : window.m_nSkip + window.m_nLimit;
  // Within the run: below its total and below the end of its window.
  const auto within = [&](std::uint64_t n) { return DecimalAbove(total, n) && n < nWindowEnd; };
  std::uint64_t nHighest = progress.m_done.Empty() ? 0 : progress.m_done.Last();
  if (!progress.m_mapSaving.empty()) {
    nHighest = std::max(nHighest, progress.m_mapSaving.rbegin()->first);
  }
  const bool bAny = !progress.m_done.Empty() || !progress.m_mapSaving.empty();
  // The low mark starts at the skip, which may lie past the names.
  const bool bLowPast = progress.m_nLow > window.m_nSkip && !within(progress.m_nLow - 1);
  if (!bLowPast && (!bAny || within(nHighest))) return 0;
  const std::string record =
      bLowPast ? "low " + std::to_string(progress.m_nLow) : progress.m_strHighestRecord;
  *pError =
      "a damaged journal: the record \"" + record + "\" lies past the run's " + total + " names";
  return -1;
}

void SetResumePoint(const CJournalRun& run, const CJournalProgress& progress, CResumePoint* pPoint,
                    std::vector<std::string>* pMissingFiles) {
  // From the low mark to the end of the run's window, the positions above it that are done
  // passed over, and the names it was saving when it stopped settled against its files.
  const CNameWindow& window = run.m_window;
  pPoint->m_window.m_nSkip = progress.m_nLow;
  if (window.m_nLimit != CNameWindow::kNoLimit) {
    const std::uint64_t nEnd = window.m_nLimit > UINT64_MAX - window.m_nSkip
                                   ? UINT64_MAX
                                   : window.m_nSkip + window.m_nLimit;
    pPoint->m_window.m_nLimit = nEnd > progress.m_nLow ? nEnd - progress.m_nLow : 0;
  }
  pPoint->m_done = progress.m_done;
  // Those found saved stay being saved in the journal until the resumed run has shown them.
  SettleSavings(progress, pPoint, pMissingFiles);
}
