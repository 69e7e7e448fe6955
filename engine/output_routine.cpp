// The output routine: saved lines first, then the status line, then the news of a failed save.

#include "engine/output_routine.h"

#include <exception>

#include "engine/status_texts.h"
#include "platform/codepage.h"

void COutputRoutine::SetSurface(CStatusSurface* pSurface) {
  lirabo::CMutexLock lock(g_hOutputLock);
  m_board.SetSurface(pSurface);
}

void COutputRoutine::SetFolder(const std::string& folder) {
  lirabo::CMutexLock lock(g_hOutputLock);
  m_files.SetFolder(folder);
}

std::string COutputRoutine::Folder() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_files.Folder();
}

void COutputRoutine::SetCodeset(const std::string& codeset) {
  lirabo::CMutexLock lock(g_hOutputLock);
  m_files.SetCodeset(codeset);
}

std::string COutputRoutine::Codeset() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_files.Codeset();
}

void COutputRoutine::SetBeforeCreate(std::function<void(const std::string& name)> fnBeforeCreate) {
  lirabo::CMutexLock lock(g_hOutputLock);
  m_files.SetBeforeCreate(std::move(fnBeforeCreate));
}

void COutputRoutine::PublishFileNumber() { m_nFileNumber.store(m_files.FileNumber()); }

// Shows the line "结果文件写入失败：REASON！！！" (or its English) when saving has begun to
// fail, or fails for another reason than `before` (the reason before this call): once per
// change, not once per line.
void COutputRoutine::TellSaveFailure(const std::string& before) {
  const std::string& reason = m_files.SaveError();
  if (reason.empty() || reason == before) return;
  // The reason is the locale's text.
  m_board.Draw(
      SaveFailedLine(lirabo::FromCodePage(reason.c_str(), nullptr), m_bNoticesInChinese.load()),
      StatusKind::kSaveFailure);
}

// A found name is in the file before it is shown: a name on the screen is never one that a
// kill at that moment could lose. Then the line, then the news of a failed save. `fnShow`
// offers the line to the surface (true when the surface has shown it itself).
template <typename FnShow>
void COutputRoutine::SaveThenShow(const std::u16string& text, int save, StatusKind nKind,
                                  FnShow fnShow) {
  const std::string before = m_files.SaveError();
  try {
    if (save != 0) m_files.Save(text);
  } catch (const std::exception&) {
    // Out of memory for the line: nothing else can be done here; it is still shown.
  }
  PublishFileNumber();
  if (fnShow()) {
    m_board.MoveOn();
  } else {
    m_board.Draw(text, nKind);
  }
  TellSaveFailure(before);
}

void COutputRoutine::ShowResult(std::u16string text, int save, StatusKind nKind) {
  lirabo::CMutexLock lock(g_hOutputLock);
  if (m_bClosed.load()) return;
  try {
    SaveThenShow(text, save, nKind, [] { return false; });
  } catch (const std::exception&) {
    // Out of memory for a text: nothing else can be done here; the lock is given back.
  }
}

void COutputRoutine::ShowVerdict(CRun& run, const CNameVerdict& verdict) {
  try {
    const Verdict nVerdict = verdict.m_nVerdict;
    const bool bAvailable = nVerdict == Verdict::kAvailable;
    const std::u16string text =
        verdict.m_strName + (bAvailable                          ? kAvailableSuffix
                             : nVerdict == Verdict::kInvalidName ? kInvalidNameSuffix
                                                                 : kRegisteredSuffix);
    lirabo::CMutexLock lock(g_hOutputLock);
    if (m_bClosed.load()) return;
    // Counted first, so a surface that shows progress from a snapshot already counts it.
    run.m_tally.CountVerdict(bAvailable, verdict.m_nSource == VerdictSource::kDns);
    CNameVerdict ofRun = verdict;
    ofRun.m_nRun = run.m_nSerial;
    if (bAvailable) m_board.OfferSaving(ofRun);
    SaveThenShow(text, bAvailable ? 1 : 0, StatusKind::kVerdict, [&]() REQUIRES(g_hOutputLock) {
      // The surface is told whether the line is in a file, or waits with the unsaved ones.
      CNameVerdict told = ofRun;
      told.m_bWritten = bAvailable && m_files.Unsaved().nCount == 0;
      return m_board.OfferVerdict(told, text);
    });
    if (bAvailable) run.m_tally.NoteSaved(m_files.FileNumber());
    if (m_files.Refused()) run.m_bResultsRefused.store(true);
  } catch (const std::exception&) {
    // Out of memory for the text or the line: nothing else can be done here.
  }
}

void COutputRoutine::ShowFound(const CNameVerdict& verdict) {
  try {
    const std::u16string text = verdict.m_strName + kAvailableSuffix;
    lirabo::CMutexLock lock(g_hOutputLock);
    if (m_bClosed.load()) return;
    m_board.OfferSaving(verdict);
    SaveThenShow(text, 1, StatusKind::kVerdict, [&]() REQUIRES(g_hOutputLock) {
      CNameVerdict told = verdict;
      told.m_bWritten = m_files.Unsaved().nCount == 0;
      return m_board.OfferVerdict(told, text);
    });
  } catch (const std::exception&) {
    // Out of memory for the text or the line: nothing else can be done here.
  }
}

void COutputRoutine::ShowSaveFailure() {
  lirabo::CMutexLock lock(g_hOutputLock);
  if (m_bClosed.load() || m_files.SaveError().empty()) return;
  try {
    TellSaveFailure(std::string());
  } catch (const std::exception&) {
  }
}

void COutputRoutine::ShowRefusal(const CPatternFault* pFault) {
  try {
    std::u16string reason;
    if (pFault && pFault->m_nFault != PatternFault::kNone) {
      reason = RefusalReasonLine(PatternFaultText(*pFault, NoticesInChinese()));
    }
    lirabo::CMutexLock lock(g_hOutputLock);
    if (m_bClosed.load()) return;
    // Both lines under one hold of the lock: no other line comes between them.
    SaveThenShow(kInputErrorText, 0, StatusKind::kInputError, [] { return false; });
    if (!reason.empty()) {
      SaveThenShow(reason, 0, StatusKind::kInputError, [] { return false; });
    }
  } catch (const std::exception&) {
    // Out of memory for a text: nothing else can be done here; the lock is given back.
  }
}

void COutputRoutine::ShowNotice(const std::u16string& text) {
  try {
    // A status line shows all but the last two characters of what it is given.
    const std::u16string line = text + u"  ";
    lirabo::CMutexLock lock(g_hOutputLock);
    if (m_bClosed.load()) return;
    SaveThenShow(line, 0, StatusKind::kNotice,
                 [&]() REQUIRES(g_hOutputLock) { return m_board.OfferNotice(text); });
  } catch (const std::exception&) {
    // Out of memory for the text: the notice is lost, nothing else.
  }
}

void COutputRoutine::Reopen() {
  lirabo::CMutexLock lock(g_hOutputLock);
  if (m_bClosed.load()) return;
  try {
    const std::string before = m_files.SaveError();
    m_files.Reopen();
    PublishFileNumber();
    TellSaveFailure(before);
  } catch (const std::exception&) {
  }
}

void COutputRoutine::Close() {
  lirabo::CMutexLock lock(g_hOutputLock);
  if (m_bClosed.load()) return;
  try {
    m_files.Close();
  } catch (const std::exception&) {
  }
  PublishFileNumber();
  m_bClosed.store(true);
}

CUnsavedNames COutputRoutine::UnsavedNames() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_files.Unsaved();
}

std::vector<std::string> COutputRoutine::WrittenFiles() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_files.Written();
}

int COutputRoutine::FileLines() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_files.FileLines();
}

bool COutputRoutine::FileOpen() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_files.IsOpen();
}

int COutputRoutine::NextLine() const {
  lirabo::CMutexLock lock(g_hOutputLock);
  return m_board.NextLine();
}
