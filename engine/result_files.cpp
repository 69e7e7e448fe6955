// The numbered results files: the next number, the waiting lines, the fresh-file rule.

#include "engine/result_files.h"

#include <exception>

#include "platform/codepage.h"

const char16_t kResultFileFormat[] = u"./Lirabo 域名查询系统%d.txt";

using lirabo::CAppendFile;
using lirabo::FileOpenResult;

namespace {

const char* CodesetOrNull(const std::string& codeset) {
  return codeset.empty() ? nullptr : codeset.c_str();
}

}  // namespace

std::string ResultFileName(const std::string& folder, const std::string& codeset, int nNumber) {
  std::u16string name(kResultFileFormat);
  const std::string number = std::to_string(nNumber);
  name.replace(name.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
  // The format names the current folder "."; another folder takes its place.
  std::string bytes = lirabo::FileNameBytes(name.substr(1), CodesetOrNull(codeset));
  // A folder given with its trailing separator takes no second one.
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) bytes.erase(0, 1);
  return (folder.empty() ? std::string(".") : folder) + bytes;
}

void CResultFiles::SetFolder(const std::string& folder) {
  m_strFolder = folder.empty() ? std::string(".") : folder;
}

void CResultFiles::SetCodeset(const std::string& codeset) { m_strCodeset = codeset; }

void CResultFiles::SetBeforeCreate(std::function<void(const std::string& name)> fnBeforeCreate) {
  m_fnBeforeCreate = std::move(fnBeforeCreate);
}

std::string CResultFiles::FileName(int nNumber) const {
  return ResultFileName(m_strFolder, m_strCodeset, nNumber);
}

void CResultFiles::NoteFailure(const std::string& name, int nError) {
  m_strUnsavedFile = name;
  m_strSaveError = lirabo::SystemErrorText(nError);
  m_bRefused = lirabo::IsRefusal(nError);
}

// Begins a new results file: the first number above the current one under which a new file
// can be created. Creating is one exclusive step, so a number another process (or an earlier
// start) holds in any way, a link or an empty file included, is passed over and never
// emptied or shared. A number is taken only when its file is created, so a folder that cannot
// be written uses up none. 0, or -1.
int CResultFiles::BeginFile() {
  m_pFile.reset();
  auto pFile = std::make_unique<CAppendFile>();
  for (int nNumber = m_nFileNumber + 1;; ++nNumber) {
    const std::string name = FileName(nNumber);
    if (m_fnBeforeCreate) m_fnBeforeCreate(name);
    const FileOpenResult nResult = pFile->CreateNew(name);
    if (nResult == FileOpenResult::kTaken) continue;
    if (nResult != FileOpenResult::kOpened) {
      NoteFailure(name, pFile->Error());
      return -1;
    }
    m_pFile = std::move(pFile);
    m_nFileNumber = nNumber;
    m_bFreshFile = true;
    return 0;
  }
}

// Opens the current results file again for appending (never through a link). 0, or -1.
int CResultFiles::OpenCurrent(bool bNoteFailure) {
  auto pFile = std::make_unique<CAppendFile>();
  if (pFile->OpenAppend(FileName(m_nFileNumber)) != FileOpenResult::kOpened) {
    if (bNoteFailure) NoteFailure(FileName(m_nFileNumber), pFile->Error());
    return -1;
  }
  m_pFile = std::move(pFile);
  return 0;
}

void CResultFiles::NoteWritten() {
  // Numbers only grow, so a file is new to the list exactly when its number is; the name is
  // formed (a code-page conversion) once per file, not once per line.
  if (m_nFileNumber == m_nLastWritten) return;
  m_written.push_back(FileName(m_nFileNumber));
  m_nLastWritten = m_nFileNumber;
}

// Writes the waiting lines, oldest first, each whole and straight to the file. A line counts
// once it is in the file; one that cannot be written (no room, a size limit) leaves nothing
// of itself there and waits, with those after it. The file that could not take it stays the
// current file.
void CResultFiles::WritePending() {
  while (!m_lstPending.empty()) {
    if (m_nFileLines == 0 && !m_bFreshFile) {
      if (BeginFile() != 0) return;
    } else if (!m_pFile) {
      if (OpenCurrent(true) != 0) return;
    }
    const std::string& line = m_lstPending.front();
    // A file in UTF-8 for want of a code page that writes the texts begins with the UTF-8
    // byte-order mark, in one write with its first line, so that the system's editors read
    // it as UTF-8.
    const bool bMark = m_bFreshFile && m_strCodeset.empty() && lirabo::CodesetFellBack();
    const std::string marked = bMark ? "\xEF\xBB\xBF" + line : std::string();
    const std::string& bytes = bMark ? marked : line;
    if (m_pFile->AppendWhole(bytes.data(), bytes.size()) != 0) {
      NoteFailure(FileName(m_nFileNumber), m_pFile->Error());
      return;
    }
    m_lstPending.pop_front();
    m_bFreshFile = false;
    NoteWritten();
    if (++m_nFileLines > kMaxFileLineCount) m_nFileLines = 0;
  }
  m_strSaveError.clear();  // all written: the next failure is told again
  m_bRefused = false;
}

void CResultFiles::Save(const std::u16string& text) {
  // The whole text, in the code page, with CR LF (the stream adds no CR of its own), kept
  // until it is written after every line still waiting.
  std::string line = lirabo::ToCodePage(text, CodesetOrNull(m_strCodeset));
  line += "\r\n";
  m_lstPending.push_back(std::move(line));
  WritePending();
}

void CResultFiles::Reopen() {
  m_pFile.reset();
  OpenCurrent(false);
  WritePending();
}

void CResultFiles::Close() {
  try {
    WritePending();  // the last chance for lines still waiting
  } catch (const std::exception&) {
    // Out of memory for a file's name: the lines stay unsaved; the file is still closed.
  }
  // A file begun for a line that it never took is not left behind empty.
  if (m_bFreshFile && m_pFile) m_pFile->CloseAndRemoveIfEmpty();
  m_pFile.reset();
}

CUnsavedNames CResultFiles::Unsaved() const {
  CUnsavedNames unsaved;
  unsaved.nCount = static_cast<int>(m_lstPending.size());
  if (unsaved.nCount > 0) {
    unsaved.strFile = m_strUnsavedFile;
    unsaved.strReason = m_strSaveError;
  }
  return unsaved;
}
