// The output routine: status lines on the surface, saved lines in the numbered results files.

#include "engine/result_output.h"

#include <exception>
#include <memory>

#include "engine/query_engine.h"
#include "engine/run_state.h"
#include "engine/status_surface.h"
#include "platform/append_file.h"
#include "platform/codepage.h"

const char16_t kResultFileFormat[] = u"./Lirabo 域名查询系统%d.txt";

namespace {

using lirabo::CAppendFile;
using lirabo::FileOpenResult;

const char* CodesetOrNull(const std::string& codeset) {
  return codeset.empty() ? nullptr : codeset.c_str();
}

std::string CurrentFileName(const CRunState& state) {
  return ResultFileName(state.m_strFolder, state.m_strCodeset, state.m_nFileNumber);
}

// Remembers why the waiting lines could not be written to `name`. Caller holds g_hOutputLock.
void NoteFailure(CRunState& state, const std::string& name, int nError) {
  state.m_strUnsavedFile = name;
  state.m_strSaveError = lirabo::SystemErrorText(nError);
}

// Begins a new results file: the first number above the current one under which a new file
// can be created. Creating is one exclusive step, so a number another process (or an earlier
// start) holds in any way, a link or an empty file included, is passed over and never
// emptied or shared. A number is taken only when its file is created, so a folder that cannot
// be written uses up none. 0, or -1. Caller holds g_hOutputLock.
int BeginResultFile(CRunState& state) {
  state.m_pResultFile.reset();
  auto pFile = std::make_unique<CAppendFile>();
  for (int nNumber = state.m_nFileNumber + 1;; ++nNumber) {
    const std::string name = ResultFileName(state.m_strFolder, state.m_strCodeset, nNumber);
    if (state.m_hooks.fnBeforeCreate) state.m_hooks.fnBeforeCreate(name);
    const FileOpenResult nResult = pFile->CreateNew(name);
    if (nResult == FileOpenResult::kTaken) continue;
    if (nResult != FileOpenResult::kOpened) {
      NoteFailure(state, name, pFile->Error());
      return -1;
    }
    state.m_pResultFile = std::move(pFile);
    state.m_nFileNumber = nNumber;
    state.m_bFreshFile = true;
    return 0;
  }
}

// Opens the current results file again for appending (never through a link). 0, or -1.
// Caller holds g_hOutputLock.
int OpenCurrentFile(CRunState& state, bool bNoteFailure) {
  auto pFile = std::make_unique<CAppendFile>();
  if (pFile->OpenAppend(CurrentFileName(state)) != FileOpenResult::kOpened) {
    if (bNoteFailure) NoteFailure(state, CurrentFileName(state), pFile->Error());
    return -1;
  }
  state.m_pResultFile = std::move(pFile);
  return 0;
}

// Writes the waiting lines, oldest first, each whole and straight to the file. A line counts
// once it is in the file; one that cannot be written (no room, a size limit) leaves nothing
// of itself there and waits, with those after it, for the next saved line, reopen or exit.
// The file that could not take it stays the current file. Caller holds g_hOutputLock.
void WritePending(CRunState& state) {
  while (!state.m_lstPending.empty()) {
    if (state.g_nFileLines == 0 && !state.m_bFreshFile) {
      if (BeginResultFile(state) != 0) return;
    } else if (!state.m_pResultFile) {
      if (OpenCurrentFile(state, true) != 0) return;
    }
    const std::string& line = state.m_lstPending.front();
    if (state.m_pResultFile->AppendWhole(line.data(), line.size()) != 0) {
      NoteFailure(state, CurrentFileName(state), state.m_pResultFile->Error());
      return;
    }
    state.m_lstPending.pop_front();
    state.m_bFreshFile = false;
    if (++state.g_nFileLines > kMaxFileLineCount) state.g_nFileLines = 0;
  }
  state.m_strSaveError.clear();  // all written: the next failure is told again
}

}  // namespace

std::string ResultFileName(const std::string& folder, const std::string& codeset, int nNumber) {
  std::u16string name(kResultFileFormat);
  const std::string number = std::to_string(nNumber);
  name.replace(name.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
  // The format names the current folder "."; another folder takes its place.
  std::string bytes = lirabo::FileNameBytes(name.substr(1), CodesetOrNull(codeset));
  return (folder.empty() ? std::string(".") : folder) + bytes;
}

namespace {

// An offset at or past the thirteen positions wraps to the first (after y = 440).
constexpr int kLineWrapAt = CStatusGeometry::kLineCount * CStatusGeometry::kLineStep;

// Steps 2 to 6 of the output routine: blank the line, draw the text short by its last two
// characters, move to the next position. `bDrawn`: the surface has shown the text itself, so
// only the line position moves on. Caller holds g_hOutputLock.
void DrawLine(CRunState& state, const std::u16string& text, bool bDrawn) {
  const int nY = CStatusGeometry::kFirstLineY + state.g_nLineOffset;
  if (state.m_pSurface && !bDrawn) {
    state.m_pSurface->BlankLine(nY);
    const int nCount = text.size() >= 2 ? static_cast<int>(text.size()) - 2 : 0;
    state.m_pSurface->DrawStatus(CStatusGeometry::kStatusX, nY, text, nCount);
  }
  state.g_nLineOffset += CStatusGeometry::kLineStep;
  if (state.g_nLineOffset >= kLineWrapAt) state.g_nLineOffset = 0;
}

// Shows the line "结果文件写入失败：REASON！！！" when saving has begun to fail, or fails for
// another reason than `before` (the reason before this call): once per change, not once per
// line. Caller holds g_hOutputLock.
void TellSaveFailure(CRunState& state, const std::string& before) {
  if (state.m_strSaveError.empty() || state.m_strSaveError == before) return;
  std::u16string text = kSaveFailedText;
  text += u"：";
  text += lirabo::FromCodePage(state.m_strSaveError.c_str(), nullptr);  // the locale's text
  text += u"！！！";
  DrawLine(state, text, false);
}

// Steps 8 to 11: the whole text, in the code page, with CR LF (stdio on this platform writes
// no CR of its own), kept and written after every line still waiting. Holds g_hOutputLock.
void SaveLine(CRunState& state, const std::u16string& text) {
  std::string line = lirabo::ToCodePage(text, CodesetOrNull(state.m_strCodeset));
  line += "\r\n";
  state.m_lstPending.push_back(std::move(line));
  WritePending(state);
}

// A found name is in the file before it is shown: a name on the screen is never one that a kill
// at that moment could lose. Then the line, then the notice of a failed save if it is news.
// Caller holds g_hOutputLock and has looked at m_bClosed; `fnShow` shows the text (true when
// the surface has drawn it itself).
template <typename FnShow>
void SaveThenShow(CRunState& state, const std::u16string& text, int save, FnShow fnShow) {
  const std::string before = state.m_strSaveError;
  try {
    if (save != 0) SaveLine(state, text);
  } catch (const std::exception&) {
    // Out of memory for the line: nothing else can be done here; it is still shown.
  }
  DrawLine(state, text, fnShow());
  TellSaveFailure(state, before);
}

}  // namespace

void ShowResult(CRunState& state, std::u16string text, int save) {
  CLockGuard guard(state.g_hOutputLock);
  if (state.m_bClosed.load()) return;
  try {
    SaveThenShow(state, text, save, [] { return false; });
  } catch (const std::exception&) {
    // Out of memory for a text: nothing else can be done here; the lock is given back.
  }
}

void ShowVerdict(CRunState& state, CRun& run, const CNameVerdict& verdict) {
  try {
    const Verdict nVerdict = verdict.m_nVerdict;
    const bool bAvailable = nVerdict == Verdict::kAvailable;
    const std::u16string text =
        verdict.m_strName + (bAvailable                          ? kAvailableSuffix
                             : nVerdict == Verdict::kInvalidName ? kInvalidNameSuffix
                                                                 : kRegisteredSuffix);
    CLockGuard guard(state.g_hOutputLock);
    if (state.m_bClosed.load()) return;
    // Counted first, so a surface that shows progress from a snapshot already counts it.
    run.m_nChecked.fetch_add(1);
    if (bAvailable) run.m_nAvailable.fetch_add(1);
    SaveThenShow(state, text, bAvailable ? 1 : 0,
                 [&] { return state.m_pSurface && state.m_pSurface->OnVerdict(verdict, text); });
  } catch (const std::exception&) {
    // Out of memory for the text or the line: nothing else can be done here.
  }
}

void ShowNotice(CRunState& state, const std::u16string& text) {
  try {
    // A status line shows all but the last two characters of what it is given.
    const std::u16string line = text + u"  ";
    CLockGuard guard(state.g_hOutputLock);
    if (state.m_bClosed.load()) return;
    SaveThenShow(state, line, 0,
                 [&] { return state.m_pSurface && state.m_pSurface->OnNotice(text); });
  } catch (const std::exception&) {
    // Out of memory for the text: the notice is lost, nothing else.
  }
}

void ReopenResultFile(CRunState& state, const char* /*mode*/) {
  CLockGuard guard(state.g_hOutputLock);
  if (state.m_bClosed.load()) return;
  try {
    const std::string before = state.m_strSaveError;
    state.m_pResultFile.reset();
    // Both of the system's modes ("a+", "a") append and create a missing file; one that
    // cannot be opened now is tried again at the next saved line.
    OpenCurrentFile(state, false);
    WritePending(state);
    TellSaveFailure(state, before);
  } catch (const std::exception&) {
  }
}

void CloseOutput(CRunState& state) {
  CLockGuard guard(state.g_hOutputLock);
  if (state.m_bClosed.load()) return;
  try {
    WritePending(state);  // the last chance for lines still waiting
  } catch (const std::exception&) {
  }
  // A file begun for a line that it never took is not left behind empty.
  if (state.m_bFreshFile && state.m_pResultFile) state.m_pResultFile->CloseAndRemoveIfEmpty();
  state.m_pResultFile.reset();
  state.m_bClosed.store(true);
}

CUnsavedNames UnsavedNames(CRunState& state) {
  CLockGuard guard(state.g_hOutputLock);
  CUnsavedNames unsaved;
  unsaved.nCount = static_cast<int>(state.m_lstPending.size());
  if (unsaved.nCount > 0) {
    unsaved.strFile = state.m_strUnsavedFile;
    unsaved.strReason = state.m_strSaveError;
  }
  return unsaved;
}
