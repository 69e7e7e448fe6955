// The output routine: status lines on the surface, saved lines in the numbered results files.

#include "engine/result_output.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/query_engine.h"
#include "engine/run_state.h"
#include "engine/status_surface.h"
#include "platform/codepage.h"
#include "platform/stream_write.h"

const char16_t kResultFileFormat[] = u"./Lirabo 域名查询系统%d.txt";

namespace {

const char* CodesetOrNull(const std::string& codeset) {
  return codeset.empty() ? nullptr : codeset.c_str();
}

// A results file may be begun under this name: nothing is there, or an empty regular file
// (which "w+" empties of nothing). A file with lines from an earlier start is never emptied.
bool IsFreeResultFile(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path path(name);
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  if (status.type() == std::filesystem::file_type::none) return true;  // unknown: let fopen tell
  if (status.type() != std::filesystem::file_type::regular) return false;
  const std::uintmax_t nSize = std::filesystem::file_size(path, ec);
  return !ec && nSize == 0;
}

// Closes the open results file, if any. Caller holds g_hOutputLock.
void CloseFile(CRunState& state) {
  if (state.m_pResultFile) {
    std::fclose(state.m_pResultFile);
    state.m_pResultFile = nullptr;
  }
}

// Closes the current results file after a failed write and cuts it back to `nSize` bytes,
// its length before the write. Caller holds g_hOutputLock.
void DropTornLine(CRunState& state, long nSize) {
  CloseFile(state);
  if (nSize < 0) return;
  std::error_code ec;
  std::filesystem::resize_file(
      ResultFileName(state.m_strFolder, state.m_strCodeset, state.m_nFileNumber),
      static_cast<std::uintmax_t>(nSize), ec);
}

// Begins a new results file: the next number above the current one whose file is missing or
// empty, opened with "w+". The number is taken only when the file opens, so a folder that
// cannot be written uses up no number. 0, or -1 when it cannot be opened. Holds g_hOutputLock.
int BeginResultFile(CRunState& state) {
  CloseFile(state);
  int nNumber = state.m_nFileNumber + 1;
  std::string name = ResultFileName(state.m_strFolder, state.m_strCodeset, nNumber);
  while (!IsFreeResultFile(name)) {
    ++nNumber;
    name = ResultFileName(state.m_strFolder, state.m_strCodeset, nNumber);
  }
  FILE* pFile = std::fopen(name.c_str(), "w+");
  if (!pFile) return -1;
  state.m_pResultFile = pFile;
  state.m_nFileNumber = nNumber;
  return 0;
}

// Writes the kept lines, oldest first, each flushed as it is written. A line counts once its
// bytes have reached the file; one that cannot be written stays kept, with those after it,
// and is tried again at the next saved line. Caller holds g_hOutputLock.
void WritePending(CRunState& state) {
  while (!state.m_lstPending.empty()) {
    if (state.g_nFileLines == 0) {
      if (BeginResultFile(state) != 0) return;
    } else if (!state.m_pResultFile) {
      // The current file could not be reopened earlier: it goes on being filled.
      const std::string name =
          ResultFileName(state.m_strFolder, state.m_strCodeset, state.m_nFileNumber);
      state.m_pResultFile = std::fopen(name.c_str(), "a");
      if (!state.m_pResultFile) return;
    }
    const std::string& line = state.m_lstPending.front();
    const long nBefore = std::ftell(state.m_pResultFile);
    if (lirabo::WriteFlushed(state.m_pResultFile, line) != 0) {
      // Disk full or a size limit: part of the line may be in the file. Close it and cut it
      // back to its last whole line, so the retry at the next saved line (which reopens the
      // current file with "a") writes the line once and whole.
      DropTornLine(state, nBefore);
      return;
    }
    state.m_lstPending.pop_front();
    if (++state.g_nFileLines > kMaxFileLineCount) state.g_nFileLines = 0;
  }
}

}  // namespace

std::string ResultFileName(const std::string& folder, const std::string& codeset, int nNumber) {
  std::u16string name(kResultFileFormat);
  const std::string number = std::to_string(nNumber);
  name.replace(name.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
  // The format names the current folder "."; another folder takes its place.
  std::string bytes = lirabo::ToCodePage(name.substr(1), CodesetOrNull(codeset));
  return (folder.empty() ? std::string(".") : folder) + bytes;
}

namespace {

// An offset at or past the thirteen positions wraps to the first (after y = 440).
constexpr int kLineWrapAt = CStatusGeometry::kLineCount * CStatusGeometry::kLineStep;

// The output routine's body; the caller holds g_hOutputLock and has looked at m_bClosed.
// `bDrawn`: the surface has shown the text itself, so only the line position moves on.
void ShowResultLocked(CRunState& state, const std::u16string& text, int save, bool bDrawn) {
  const int nY = CStatusGeometry::kFirstLineY + state.g_nLineOffset;
  if (state.m_pSurface && !bDrawn) {
    state.m_pSurface->BlankLine(nY);
    const int nCount = text.size() >= 2 ? static_cast<int>(text.size()) - 2 : 0;
    state.m_pSurface->DrawStatus(CStatusGeometry::kStatusX, nY, text, nCount);
  }
  state.g_nLineOffset += CStatusGeometry::kLineStep;
  if (state.g_nLineOffset >= kLineWrapAt) state.g_nLineOffset = 0;
  if (save == 0) return;
  // The whole text, in the code page; stdio on this platform writes no CR of its own.
  std::string line = lirabo::ToCodePage(text, CodesetOrNull(state.m_strCodeset));
  line += "\r\n";
  state.m_lstPending.push_back(std::move(line));
  WritePending(state);
}

}  // namespace

void ShowResult(CRunState& state, std::u16string text, int save) {
  CLockGuard guard(state.g_hOutputLock);
  if (state.m_bClosed.load()) return;
  try {
    ShowResultLocked(state, text, save, false);
  } catch (const std::exception&) {
    // Out of memory for the line: nothing else can be done here; the lock is given back.
  }
}

void ShowVerdict(CRunState& state, CRun& run, const std::u16string& name, Verdict nVerdict) {
  try {
    const bool bAvailable = nVerdict == Verdict::kAvailable;
    const std::u16string text = name + (bAvailable ? kAvailableSuffix : kRegisteredSuffix);
    CLockGuard guard(state.g_hOutputLock);
    if (state.m_bClosed.load()) return;
    // Counted first, so a surface that shows progress from a snapshot already counts it.
    run.m_nChecked.fetch_add(1);
    if (bAvailable) run.m_nAvailable.fetch_add(1);
    const bool bDrawn = state.m_pSurface && state.m_pSurface->OnVerdict(name, nVerdict, text);
    ShowResultLocked(state, text, bAvailable ? 1 : 0, bDrawn);
  } catch (const std::exception&) {
    // Out of memory for the text or the line: nothing else can be done here.
  }
}

void ReopenResultFile(CRunState& state, const char* mode) {
  CLockGuard guard(state.g_hOutputLock);
  if (state.m_bClosed) return;
  try {
    CloseFile(state);
    const std::string name =
        ResultFileName(state.m_strFolder, state.m_strCodeset, state.m_nFileNumber);
    state.m_pResultFile = std::fopen(name.c_str(), mode);  // null: tried again when saving
    if (state.m_pResultFile) WritePending(state);
  } catch (const std::exception&) {
  }
}

void CloseOutput(CRunState& state) {
  CLockGuard guard(state.g_hOutputLock);
  if (state.m_bClosed) return;
  try {
    WritePending(state);  // the last chance for lines kept while no file could be opened
  } catch (const std::exception&) {
  }
  CloseFile(state);
  state.m_bClosed = true;
}
