// The journal of a run: its records, read and written, the appends of progress and
// the compaction that writes it anew whole.

#include "engine/run_journal.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/append_file.h"

namespace {

constexpr char kFirstLine[] = "lirabo-cli journal 1";
constexpr auto kCompactionInterval = std::chrono::seconds(1);

bool IsPlain(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal number of 64 bits, digits only. 0, or -1.
int ParseNumber(const std::string& text, std::uint64_t* pValue) {
  if (text.empty() || text.size() > 20) return -1;
  std::uint64_t nValue = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    const std::uint64_t nDigit = std::uint64_t(c - '0');
    if (nValue > (UINT64_MAX - nDigit) / 10) return -1;
    nValue = nValue * 10 + nDigit;
  }
  *pValue = nValue;
  return 0;
}

// The fields of a record after its key, split at single spaces.
std::vector<std::string> Fields(const std::string& rest) {
  std::vector<std::string> fields;
  std::size_t nBegin = 0;
  for (;;) {
    const std::size_t nSpace = rest.find(' ', nBegin);
    fields.push_back(rest.substr(nBegin, nSpace - nBegin));
    if (nSpace == std::string::npos) return fields;
    nBegin = nSpace + 1;
  }
}

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

std::string SystemReason(int nError) { return lirabo::SystemErrorText(nError); }

// Moves the low mark on over every position that has its verdict.
void AdvanceLow(CJournalProgress* pProgress) { pProgress->m_done.AdvanceLow(&pProgress->m_nLow); }

// Positions from `nFirst` to `nLast` are done: no longer being saved.
void MarkDone(std::uint64_t nFirst, std::uint64_t nLast, CJournalProgress* pProgress) {
  pProgress->m_done.InsertRange(nFirst, nLast);
  auto& saving = pProgress->m_mapSaving;
  saving.erase(saving.lower_bound(nFirst), saving.upper_bound(nLast));
}

// Keeps the record of the highest position named so far.
void NoteHighest(std::uint64_t nPosition, const std::string& line, CJournalProgress* pProgress,
                 std::uint64_t* pHighest) {
  if (!pProgress->m_strHighestRecord.empty() && nPosition <= *pHighest) return;
  *pHighest = nPosition;
  pProgress->m_strHighestRecord = line;
}

// One record of the definition of a run. 0, or -1 when it is none of them (or malformed).
int ReadRunRecord(const std::string& key, const std::vector<std::string>& fields, CJournalRun* pRun,
                  CJournalProgress* pProgress) {
  std::string text;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (key == "pid" && fields.size() == 1 && ParseNumber(fields[0], &a) == 0) {
    pProgress->m_nPid = long(a);
  } else if (key == "folder" && fields.size() == 1 && UnescapeField(fields[0], &text) == 0) {
    pRun->m_strFolder = text;
  } else if (key == "option" && fields.size() == 1 && UnescapeField(fields[0], &text) == 0) {
    pRun->m_lstOptions.push_back(text);
  } else if (key == "pattern" && fields.size() == 1 && UnescapeField(fields[0], &text) == 0) {
    pRun->m_lstPatterns.push_back(text);
  } else if (key == "list" && fields.size() == 3 && UnescapeField(fields[0], &text) == 0 &&
             ParseNumber(fields[1], &a) == 0 && ParseNumber(fields[2], &b) == 0) {
    pRun->m_bList = true;
    pRun->m_strList = text;
    pRun->m_listStamp = {a, std::int64_t(b)};
  } else if (key == "window" && fields.size() == 2 && ParseNumber(fields[0], &a) == 0 &&
             ParseNumber(fields[1], &b) == 0) {
    pRun->m_window = {a, b};
  } else {
    return -1;
  }
  return 0;
}

// One record of progress. 0, or -1 when it is none of them (or malformed).
int ReadProgressRecord(const std::string& key, const std::vector<std::string>& fields,
                       CJournalProgress* pProgress) {
  std::string text;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (key == "file" && fields.size() == 1 && UnescapeField(fields[0], &text) == 0) {
    pProgress->m_lstFiles.push_back(text);
  } else if (key == "low" && fields.size() == 1 && ParseNumber(fields[0], &a) == 0) {
    if (a > pProgress->m_nLow) pProgress->m_nLow = a;
  } else if (key == "done" && fields.size() == 1 && ParseNumber(fields[0], &a) == 0) {
    MarkDone(a, a, pProgress);
  } else if (key == "done" && fields.size() == 2 && ParseNumber(fields[0], &a) == 0 &&
             ParseNumber(fields[1], &b) == 0 && a <= b) {
    MarkDone(a, b, pProgress);
  } else if (key == "saving" && fields.size() == 2 && ParseNumber(fields[0], &a) == 0 &&
             UnescapeField(fields[1], &text) == 0) {
    pProgress->m_mapSaving[a] = text;
  } else {
    return -1;
  }
  return 0;
}

}  // namespace

std::string EscapeField(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string field;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (IsPlain(u)) {
      field.push_back(c);
    } else {
      field.push_back('%');
      field.push_back(kHex[u >> 4]);
      field.push_back(kHex[u & 15]);
    }
  }
  return field.empty() ? std::string("%") : field;  // a lone '%' is the empty field
}

int UnescapeField(const std::string& field, std::string* pBytes) {
  pBytes->clear();
  if (field == "%") return 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      if (!IsPlain(static_cast<unsigned char>(field[i]))) return -1;
      pBytes->push_back(field[i]);
      continue;
    }
    if (i + 2 >= field.size()) return -1;
    const int nHigh = HexValue(field[i + 1]);
    const int nLow = HexValue(field[i + 2]);
    if (nHigh < 0 || nLow < 0) return -1;
    pBytes->push_back(static_cast<char>(nHigh * 16 + nLow));
    i += 2;
  }
  return 0;
}

int ParseJournal(const std::string& text, CJournalRun* pRun, CJournalProgress* pProgress,
                 std::string* pError) {
  *pRun = CJournalRun();
  *pProgress = CJournalProgress();
  std::size_t nBegin = 0;
  bool bFirst = true;
  bool bWindow = false;
  std::uint64_t nHighest = 0;  // the highest position a done or saving record named
  for (std::size_t nEnd; (nEnd = text.find('\n', nBegin)) != std::string::npos; nBegin = nEnd + 1) {
    const std::string line = text.substr(nBegin, nEnd - nBegin);
    if (bFirst) {
      if (line != kFirstLine) break;
      bFirst = false;
      continue;
    }
    const std::size_t nSpace = line.find(' ');
    const std::string key = line.substr(0, nSpace);
    const std::vector<std::string> fields =
        nSpace == std::string::npos ? std::vector<std::string>() : Fields(line.substr(nSpace + 1));
    if (key == "window") bWindow = true;
    if (ReadRunRecord(key, fields, pRun, pProgress) != 0 &&
        ReadProgressRecord(key, fields, pProgress) != 0) {
      *pError = "a record is not understood: " + line.substr(0, 60);
      return -1;
    }
    std::uint64_t nPosition = 0;
    if ((key == "done" && ParseNumber(fields.back(), &nPosition) == 0) ||
        (key == "saving" && ParseNumber(fields[0], &nPosition) == 0)) {
      NoteHighest(nPosition, line.substr(0, 60), pProgress, &nHighest);
    }
  }
  if (bFirst) {
    *pError = "no journal of this version of lirabo-cli";
    return -1;
  }
  if (!bWindow || (pRun->m_lstPatterns.empty() && !pRun->m_bList)) {
    *pError = "the journal does not say what the run was";
    return -1;
  }
  if (pProgress->m_nLow < pRun->m_window.m_nSkip) pProgress->m_nLow = pRun->m_window.m_nSkip;
  AdvanceLow(pProgress);
  return 0;
}

std::string JournalText(const CJournalRun& run, const CJournalProgress& progress) {
  std::ostringstream out;
  out << kFirstLine << "\n";
  out << "pid " << progress.m_nPid << "\n";
  out << "folder " << EscapeField(run.m_strFolder) << "\n";
  for (const std::string& option : run.m_lstOptions)
    out << "option " << EscapeField(option) << "\n";
  for (const std::string& pattern : run.m_lstPatterns) {
    out << "pattern " << EscapeField(pattern) << "\n";
  }
  if (run.m_bList) {
    out << "list " << EscapeField(run.m_strList) << " " << run.m_listStamp.nSize << " "
        << std::uint64_t(run.m_listStamp.nModifiedNs) << "\n";
  }
  out << "window " << run.m_window.m_nSkip << " " << run.m_window.m_nLimit << "\n";
  for (const std::string& file : progress.m_lstFiles) out << "file " << EscapeField(file) << "\n";
  out << "low " << progress.m_nLow << "\n";
  // Positions above the low mark, a range of neighbours as one record.
  for (const auto& [nFirst, nLast] : progress.m_done.Ranges()) {
    out << "done " << nFirst;
    if (nLast != nFirst) out << " " << nLast;
    out << "\n";
  }
  for (const auto& [nPosition, name] : progress.m_mapSaving) {
    out << "saving " << nPosition << " " << EscapeField(name) << "\n";
  }
  return out.str();
}

// --- CRunJournal ---

std::string CRunJournal::NameFor(const std::string& folder, const std::string& program) {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string name = program + "-" + std::string(stamp) + "-" +
                           std::to_string(lirabo::CurrentProcessId()) + ".journal";
  return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}

int CRunJournal::Create(const std::string& path, const CJournalRun& run,
                        const CJournalProgress& progress, std::string* pError) {
  lirabo::CMutexLock guard(m_mutex);
  m_file.SetPath(path);
  m_content.Begin(run, progress);
  return m_file.WriteWhole(m_content.Text(), pError);
}

JournalOpen CRunJournal::Open(const std::string& path, CJournalRun* pRun,
                              CJournalProgress* pProgress, long* pHolder, std::string* pError) {
  lirabo::CMutexLock guard(m_mutex);
  auto pFile = std::make_unique<lirabo::CLockedFile>();
  switch (pFile->OpenExisting(path)) {
    case lirabo::LockOpenResult::kOpened:
      break;
    case lirabo::LockOpenResult::kMissing:
      return JournalOpen::kMissing;
    case lirabo::LockOpenResult::kLocked: {
      // The holder's process id is in its journal, which a lock keeps no reader out of.
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      CJournalRun run;
      CJournalProgress progress;
      std::string error;
      *pHolder = ParseJournal(text.str(), &run, &progress, &error) == 0 ? progress.m_nPid : 0;
      return JournalOpen::kInUse;
    }
    case lirabo::LockOpenResult::kFailed:
      *pError = SystemReason(pFile->Error());
      return JournalOpen::kUnreadable;
  }
  std::string text;
  if (pFile->ReadAll(&text) != 0) {
    *pError = SystemReason(pFile->Error());
    return JournalOpen::kUnreadable;
  }
  if (ParseJournal(text, pRun, pProgress, pError) != 0) return JournalOpen::kUnreadable;
  m_file.Hold(std::move(pFile), path);
  m_content.Take(*pRun, *pProgress);
  return JournalOpen::kOpened;
}

int CRunJournal::TakeOver(std::string* pError) {
  lirabo::CMutexLock guard(m_mutex);
  m_content.ClaimForThisProcess();
  return m_file.WriteWhole(m_content.Text(), pError);
}

std::string CRunJournal::Path() const {
  lirabo::CMutexLock guard(m_mutex);
  return m_file.Path();
}

bool CRunJournal::IsHeld() const {
  lirabo::CMutexLock guard(m_mutex);
  return m_file.IsHeld();
}

void CRunJournal::Saving(std::uint64_t nPosition, const std::string& name) {
  lirabo::CMutexLock guard(m_mutex);
  if (!m_file.IsHeld()) return;
  m_content.Saving(nPosition, name);
  m_file.Append("saving " + std::to_string(nPosition) + " " + EscapeField(name) + "\n");
}

void CRunJournal::Done(std::uint64_t nPosition) {
  lirabo::CMutexLock guard(m_mutex);
  if (!m_file.IsHeld()) return;
  m_content.Done(nPosition);
  m_file.Append("done " + std::to_string(nPosition) + "\n");
}

void CRunJournal::ResultFile(const std::string& name) {
  lirabo::CMutexLock guard(m_mutex);
  if (!m_file.IsHeld()) return;
  m_content.ResultFile(name);
  m_file.Append("file " + EscapeField(name) + "\n");
}

int CRunJournal::CompactIfDue(std::chrono::steady_clock::time_point now) {
  {
    lirabo::CMutexLock guard(m_mutex);
    if (!m_file.IsHeld() || (m_bCompacted && now - m_lastCompaction < kCompactionInterval))
      return 0;
    m_bCompacted = true;
    m_lastCompaction = now;
  }
  return Compact();
}

int CRunJournal::Compact() {
  std::string bytes;
  std::string temporary;
  {
    lirabo::CMutexLock guard(m_mutex);
    if (!m_file.BeginCompaction()) return 0;
    bytes = m_content.Text();
    temporary = m_file.Path() + ".tmp";
  }
  auto pFile = std::make_unique<lirabo::CLockedFile>();
  int nError = 0;
  bool bWritten = pFile->Create(temporary) == lirabo::LockOpenResult::kOpened &&
                  pFile->Append(bytes) == 0 && pFile->Sync() == 0;
  {
    lirabo::CMutexLock guard(m_mutex);
    bWritten = m_file.EndCompaction(bWritten, &pFile, temporary);
  }
  if (!bWritten) {
    pFile->Close();
    lirabo::RemoveFile(temporary, &nError);
    return -1;
  }
  return lirabo::SyncFolder(FolderOf(temporary), &nError);
}

int CRunJournal::Remove(std::string* pError) {
  lirabo::CMutexLock guard(m_mutex);
  if (!m_file.IsHeld()) return 0;
  int nError = 0;
  if (m_file.Remove(&nError) != 0) {
    *pError = SystemReason(nError);
    return -1;
  }
  return 0;
}

void CRunJournal::Release() {
  lirabo::CMutexLock guard(m_mutex);
  m_file.Release();
}

bool CRunJournal::Failed() const {
  lirabo::CMutexLock guard(m_mutex);
  return m_file.Failed();
}

CJournalProgress CRunJournal::Progress() const {
  lirabo::CMutexLock guard(m_mutex);
  return m_content.Progress();
}

// --- CRunJournal::CHeldFile ---

void CRunJournal::CHeldFile::Hold(std::unique_ptr<lirabo::CLockedFile> pFile,
                                  const std::string& path) {
  m_pFile = std::move(pFile);
  m_strPath = path;
}

void CRunJournal::CHeldFile::Append(const std::string& record) {
  if (m_pFile->Append(record) != 0) m_bFailed = true;
  if (m_bCompacting) m_strSinceSnapshot += record;
}

int CRunJournal::CHeldFile::WriteWhole(const std::string& bytes, std::string* pError) {
  const std::string temporary = m_strPath + ".tmp";
  auto pFile = std::make_unique<lirabo::CLockedFile>();
  int nError = 0;
  const auto fail = [&](int nCode) {
    *pError = SystemReason(nCode);
    pFile->Close();
    lirabo::RemoveFile(temporary, &nError);
    return -1;
  };
  if (pFile->Create(temporary) != lirabo::LockOpenResult::kOpened) return fail(pFile->Error());
  if (pFile->Append(bytes) != 0 || pFile->Sync() != 0) return fail(pFile->Error());
  if (lirabo::ReplaceHeldFile(m_pFile.get(), temporary, m_strPath, &nError) != 0) {
    if (m_pFile && !m_pFile->IsOpen()) m_pFile.reset();
    return fail(nError);
  }
  // From here the new file is the journal, and it is held: the old one may go.
  m_pFile = std::move(pFile);
  if (lirabo::SyncFolder(FolderOf(m_strPath), &nError) != 0) {
    *pError = SystemReason(nError);
    return -1;
  }
  return 0;
}

bool CRunJournal::CHeldFile::BeginCompaction() {
  if (!m_pFile || m_bCompacting) return false;
  m_bCompacting = true;
  m_strSinceSnapshot.clear();
  return true;
}

bool CRunJournal::CHeldFile::EndCompaction(bool bWritten,
                                           std::unique_ptr<lirabo::CLockedFile>* ppNew,
                                           const std::string& temporary) {
  m_bCompacting = false;
  int nError = 0;
  // The records appended since the snapshot, then the new file in the old one's place.
  bWritten = bWritten && m_pFile && (*ppNew)->Append(m_strSinceSnapshot) == 0 &&
             lirabo::ReplaceHeldFile(m_pFile.get(), temporary, m_strPath, &nError) == 0;
  if (!bWritten && m_pFile && !m_pFile->IsOpen()) m_pFile.reset();  // let go to rename
  m_strSinceSnapshot.clear();
  if (bWritten) m_pFile = std::move(*ppNew);
  return bWritten;
}

int CRunJournal::CHeldFile::Remove(int* pError) {
  // Removed while it is still held, so no other run can take it in between.
  const int nResult = lirabo::RemoveFile(m_strPath, pError);
  m_pFile.reset();
  if (nResult != 0) return -1;
  lirabo::SyncFolder(FolderOf(m_strPath), pError);
  return 0;
}

// --- CRunJournal::CContent ---

void CRunJournal::CContent::Begin(const CJournalRun& run, const CJournalProgress& progress) {
  m_run = run;
  m_progress = progress;
  m_progress.m_nPid = lirabo::CurrentProcessId();
  if (m_progress.m_nLow < run.m_window.m_nSkip) m_progress.m_nLow = run.m_window.m_nSkip;
}

void CRunJournal::CContent::Take(const CJournalRun& run, const CJournalProgress& progress) {
  m_run = run;
  m_progress = progress;
}

void CRunJournal::CContent::ClaimForThisProcess() {
  m_progress.m_nPid = lirabo::CurrentProcessId();
}

void CRunJournal::CContent::Saving(std::uint64_t nPosition, const std::string& name) {
  m_progress.m_mapSaving[nPosition] = name;
}

void CRunJournal::CContent::Done(std::uint64_t nPosition) {
  MarkDone(nPosition, nPosition, &m_progress);
  AdvanceLow(&m_progress);
}

void CRunJournal::CContent::ResultFile(const std::string& name) {
  m_progress.m_lstFiles.push_back(name);
}

std::string CRunJournal::CContent::Text() const { return JournalText(m_run, m_progress); }
