#pragma once
// The output routine: every status line and every saved line goes through it, one call at a
// time under the output lock, so that lines of concurrent workers never mix on the surface
// or in the results files.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/pattern_check.h"
#include "engine/result_files.h"
#include "engine/run.h"
#include "engine/status_board.h"
#include "engine/status_surface.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

class COutputRoutine {
 public:
  COutputRoutine() = default;
  COutputRoutine(const COutputRoutine&) = delete;
  COutputRoutine& operator=(const COutputRoutine&) = delete;

  // Settings. The surface (not owned, may be null: nothing is drawn) must stay valid until
  // Close has returned; the others are made before the first saved line.
  void SetSurface(CStatusSurface* pSurface) EXCLUDES(g_hOutputLock);
  void SetFolder(const std::string& folder) EXCLUDES(g_hOutputLock);
  std::string Folder() const EXCLUDES(g_hOutputLock);
  void SetCodeset(const std::string& codeset) EXCLUDES(g_hOutputLock);
  std::string Codeset() const EXCLUDES(g_hOutputLock);
  void SetBeforeCreate(std::function<void(const std::string& name)> fnBeforeCreate)
      EXCLUDES(g_hOutputLock);
  // The notices of server states and the line of a failed save in Chinese (the default, as
  // the dialog shows them) or, with false, in English. Any time; read by any thread.
  void SetNoticesInChinese(bool bChinese) { m_bNoticesInChinese.store(bChinese); }
  bool NoticesInChinese() const { return m_bNoticesInChinese.load(); }

  // When `save` is nonzero, first appends the whole text as one line to the results files
  // (CResultFiles::Save); then draws `text` as the next status line (blank first, then the
  // text short by its last two characters). When saving begins to fail, or fails for a new
  // reason, the line "结果文件写入失败：REASON！！！" (SaveFailedLine) is drawn after the text:
  // once per change, not once per line. After Close it does nothing. Never throws.
  void ShowResult(std::u16string text, int save, StatusKind nKind = StatusKind::kVerdict)
      EXCLUDES(g_hOutputLock);
  // Reports a verdict of `run`: counts it, saves it when available, offers it to the surface
  // and otherwise shows the name with its verdict's status text as ShowResult does.
  // `verdict.m_nVerdict` is kAvailable, kRegistered or kInvalidName (counted as checked,
  // never saved). Never throws.
  void ShowVerdict(CRun& run, const CNameVerdict& verdict) EXCLUDES(g_hOutputLock);
  // An available name that an earlier run of the same journal found and could not save:
  // saved now and offered to the surface as ShowVerdict does, counted in no run. Never throws.
  void ShowFound(const CNameVerdict& verdict) EXCLUDES(g_hOutputLock);
  // Draws the line of the failed save again, when saving fails: as the last status line of a
  // run that ends for it. Never throws.
  void ShowSaveFailure() EXCLUDES(g_hOutputLock);
  // The refusal of a pattern: "输入错误 请检查！！！" (kInputError), then, when `pFault` (may be
  // null) names a reason, the reason as PatternFaultText words it in the notices' language, its
  // control characters escaped, drawn whole (kInputError too). After Close it does nothing.
  // Never throws.
  void ShowRefusal(const CPatternFault* pFault) EXCLUDES(g_hOutputLock);
  // Shows a notice: offered to the surface, or else drawn whole as the next status line.
  // Never saved. After Close it does nothing. Never throws.
  void ShowNotice(const std::u16string& text) EXCLUDES(g_hOutputLock);

  // Closes the results file and opens the current number again for appending (a restart, the
  // end of a run); the waiting lines are written then. Nothing after Close.
  void Reopen() EXCLUDES(g_hOutputLock);
  // Writes what can still be written, closes the results file (removing a file begun for a
  // line it never took) and closes the output: no later call draws or saves anything.
  // Idempotent.
  void Close() EXCLUDES(g_hOutputLock);

  // Saved lines not (yet) in any results file; after Close, the names that were lost.
  CUnsavedNames UnsavedNames() const EXCLUDES(g_hOutputLock);
  // The results files that took a saved line, in order (CResultFiles::Written).
  std::vector<std::string> WrittenFiles() const EXCLUDES(g_hOutputLock);
  int FileLines() const EXCLUDES(g_hOutputLock);  // lines in the current file
  bool FileOpen() const EXCLUDES(g_hOutputLock);  // a results file is open
  int NextLine() const EXCLUDES(g_hOutputLock);   // position of the next status line

  // Without the lock, for a snapshot taken from inside a surface's callback.
  int FileNumber() const { return m_nFileNumber.load(); }  // the current results file; 0: none
  bool Closed() const { return m_bClosed.load(); }

 private:
  template <typename FnShow>
  void SaveThenShow(const std::u16string& text, int save, StatusKind nKind, FnShow fnShow)
      REQUIRES(g_hOutputLock);
  void TellSaveFailure(const std::string& before) REQUIRES(g_hOutputLock);
  void PublishFileNumber() REQUIRES(g_hOutputLock);

  // State below is protected by g_hOutputLock, held for the whole of every call.
  mutable lirabo::CMutex g_hOutputLock;
  CResultFiles m_files GUARDED_BY(g_hOutputLock);
  CStatusBoard m_board GUARDED_BY(g_hOutputLock);
  // Copies for readers without the lock: written under it, read with a single load.
  std::atomic<int> m_nFileNumber{0};
  std::atomic<bool> m_bClosed{false};
  // A setting that the listener of server states reads without the lock, from any thread.
  std::atomic<bool> m_bNoticesInChinese{true};
};
