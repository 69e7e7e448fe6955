#pragma once
// The output routine: each status line drawn at the next of thirteen positions, each saved
// line appended to the numbered results files, and the reopen and close of those files.

#include <string>

#include "engine/status_surface.h"
#include "net/whois_check.h"

struct CRunState;
struct CRun;

constexpr int kMaxFileLineCount = 10000;  // a count above this begins a new file: 10001 lines

// The name of results file `nNumber`, as the system forms it: "./Lirabo 域名查询系统%d.txt".
extern const char16_t kResultFileFormat[];

// When `save` is nonzero, first appends the whole text as one line (CR LF) to the results
// file, beginning a new file when the current one is full; then draws `text` as the next
// status line (blank first, then the text short by its last two characters). A line that
// cannot be written waits, in order, and goes first at the next saved line, reopen or exit;
// when saving begins to fail (or fails for a new reason) the line "结果文件写入失败：REASON！！！"
// is drawn after the text. Under g_hOutputLock for the whole call; after CloseOutput it does
// nothing. Never throws.
void ShowResult(CRunState& state, std::u16string text, int save);

// Reports a verdict of `run`: counts it, saves it when available, hands it to the surface's
// verdict callback and shows the name with its verdict's status text as ShowResult does.
// `verdict.m_nVerdict` is kAvailable, kRegistered or kInvalidName (counted as checked, never
// saved). Never throws.
void ShowVerdict(CRunState& state, CRun& run, const CNameVerdict& verdict);

// Shows a notice: the surface's notice callback, or else the whole text as the next status
// line. Never saved. Under g_hOutputLock; after CloseOutput it does nothing. Never throws.
void ShowNotice(CRunState& state, const std::u16string& text);

// Closes the results file if one is open and opens the current number again for appending
// (`mode`: "a+" at a restart, "a" at the end of a run; both append, neither follows a link),
// under g_hOutputLock. Waiting lines are written then. Nothing after CloseOutput.
void ReopenResultFile(CRunState& state, const char* mode);

// Writes what can still be written, closes the results file (removing a file begun for a line
// it never took) and marks the output closed, so that no later ShowResult draws or saves
// anything. Under g_hOutputLock. Idempotent.
void CloseOutput(CRunState& state);

// Saved lines not (yet) in any results file: how many, the file they were meant for and the
// system's reason. After CloseOutput: the names that were lost.
struct CUnsavedNames {
  int nCount = 0;
  std::string strFile;    // bytes, as the file was named to the system; empty when nCount is 0
  std::string strReason;  // the system's text, in the locale's character set
};
CUnsavedNames UnsavedNames(CRunState& state);

// The file name of results file `nNumber` in `folder`, converted to `codeset` (empty: the
// locale's): the bytes handed to fopen.
std::string ResultFileName(const std::string& folder, const std::string& codeset, int nNumber);
