// The main dialog: template 102 in dialog units, its commands on the query engine, the status
// lines painted on the UI thread, and every way out through the engine's orderly shutdown.

#include "ui/main_dialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

#include <fstream>
#include <sstream>
#include <unordered_set>

#include "engine/name_source.h"
#include "engine/pattern_check.h"
#include "engine/status_texts.h"
#include "engine/suffix_test.h"
#include "net/server_state.h"
#include "platform/codepage.h"
#include "ui/resources.h"
#include "ui/status_geometry.h"
#include "ui/thread_limit.h"

#ifndef LIRABO_SITE
#error "LIRABO_SITE is set by the build"
#endif
#ifndef LIRABO_START_PAGE
#error "LIRABO_START_PAGE is set by the build"
#endif

std::unique_ptr<lirabo::CNamedSemaphore> g_hKillSemaphore;

namespace {

// The named semaphore every copy of the program takes.
constexpr char kKillSemaphoreName[] = "m_KillSemaphore";

// Waits on the named semaphore, milliseconds.
constexpr int kKillFirstWaitMs = 10;
constexpr int kKillSecondWaitMs = 1;

std::u16string ToU16(const wxString& text) { return lirabo::Utf16(text.utf8_string()); }

wxString FromU16(const std::u16string& text) { return wxString::FromUTF8(lirabo::Utf8(text)); }

// How often the caption's progress is redrawn while a run goes, milliseconds.
constexpr int kProgressCaptionMs = 500;

}  // namespace

wxString ProgressCaption(const wxString& plain, const CRunSnapshot& snapshot) {
  const RunPhase nPhase = snapshot.m_nPhase;
  if (snapshot.m_bShutDown || (nPhase != RunPhase::kDispatching && nPhase != RunPhase::kDraining &&
                               nPhase != RunPhase::kStopping)) {
    return plain;
  }
  const std::string total = snapshot.m_strTotal.empty() ? std::string("?") : snapshot.m_strTotal;
  wxString caption =
      plain + wxString::Format(L"  已查询 %llu/%s  未注册 %llu",
                               static_cast<unsigned long long>(snapshot.m_nChecked),
                               wxString::FromUTF8(total),
                               static_cast<unsigned long long>(snapshot.m_nAvailable));
  // A paced server beside the progress, so its pace is seen however fast the status lines go.
  if (snapshot.m_bPaced) {
    const double dRate = snapshot.m_dPacedRate;
    const wxString rate =
        dRate >= 10 ? wxString::Format(L"%.0f", dRate) : wxString::Format(L"%.1f", dRate);
    caption += L" · " + wxString::FromUTF8(ServerHostText(snapshot.m_pacedServer)) + L" 限速 " +
               rate + L"/秒";
  }
  return caption;
}

void TakeKillSemaphore(const std::string& name,
                       std::unique_ptr<lirabo::CNamedSemaphore>* pSemaphore) {
  // A semaphore that cannot be made leaves an invalid object; its waits and release then fail
  // without effect, and the program goes on as before.
  if (!*pSemaphore) *pSemaphore = std::make_unique<lirabo::CNamedSemaphore>(name, 1);
  lirabo::CNamedSemaphore& semaphore = **pSemaphore;
  if (semaphore.Wait(kKillFirstWaitMs) == lirabo::CNamedSemaphore::kTimeout) {
    semaphore.Release();
    semaphore.Wait(kKillSecondWaitMs);
  }
}

wxBEGIN_EVENT_TABLE(RAvIrezuvaVar, wxDialog)
  EVT_INIT_DIALOG(RAvIrezuvaVar::OnInitDialog)
  EVT_PAINT(RAvIrezuvaVar::OnPaint)
  EVT_TEXT(kIdDomain, RAvIrezuvaVar::OnChangeDomain)
  EVT_TEXT(kIdThreads, RAvIrezuvaVar::OnChangeThreads)
  EVT_BUTTON(kIdQuery, RAvIrezuvaVar::OnQuery)
  EVT_BUTTON(kIdConfirm, RAvIrezuvaVar::OnConfirm)
  EVT_BUTTON(kIdExit, RAvIrezuvaVar::OnExit)
  EVT_BUTTON(kIdMinimize, RAvIrezuvaVar::OnMinimize)
  EVT_TEXT_ENTER(kIdThreads, RAvIrezuvaVar::OnThreadsEnter)
  EVT_BUTTON(wxID_OK, RAvIrezuvaVar::OnOK)
  EVT_BUTTON(wxID_CANCEL, RAvIrezuvaVar::OnCancel)
  EVT_CHAR_HOOK(RAvIrezuvaVar::OnCharHook)
  EVT_CLOSE(RAvIrezuvaVar::OnClose)
  EVT_TIMER(kIdProgressTimer, RAvIrezuvaVar::OnProgressTimer)
wxEND_EVENT_TABLE()

RAvIrezuvaVar::RAvIrezuvaVar(CQueryEngine& engine, wxWindow* pParent)
    : m_engine(engine),
      m_hIcon(LoadMainIcon()),
      m_strStartPage(LIRABO_START_PAGE),
      m_progressTimer(this, kIdProgressTimer) {
  // Pop-up with a caption and no system menu: no close, minimise or maximise box. No parent
  // is looked for, so the dialog is a window of its own with its own taskbar button.
  const long nStyle = wxCAPTION | wxDIALOG_NO_PARENT;
  wxString caption = wxString(L"Lirabo 域名查询系统 官方网站 ") + wxString::FromUTF8(LIRABO_SITE);
  m_strCaption = caption;
  Create(pParent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, nStyle);
  // The template's font, set before any dialog unit is converted: with 9-point Song one dialog
  // unit is about 1.5 x 1.6 pixels.
  SetFont(wxFont(wxFontInfo(9).FaceName(L"宋体")));
  SetClientSize(ConvertDialogToPixels(wxSize(kDialogWidthDlu, kDialogHeightDlu)));
  CreateControls();
  Centre(wxBOTH);

  m_surface.SetPoster([this] { CallAfter(&RAvIrezuvaVar::OnStatusPosted); });
  m_engine.SetSurface(&m_surface);
}

RAvIrezuvaVar::~RAvIrezuvaVar() {
  // No worker may draw on a surface that is going away.
  m_engine.Shutdown();
  SettleJournal(true);
  m_surface.Detach();
  m_engine.SetSurface(nullptr);
}

void RAvIrezuvaVar::CreateControls() {
  auto at = [this](int nX, int nY) { return ConvertDialogToPixels(wxPoint(nX, nY)); };
  auto size = [this](int nWidth, int nHeight) {
    return ConvertDialogToPixels(wxSize(nWidth, nHeight));
  };
  auto label = [&](const wchar_t* pText, int nX, int nY, int nWidth, int nHeight) {
    // A label whose text is wider than its template width (with Song glyphs of 12 px,
    // "最大线程数" needs 60 px of its 57) is widened to the text rather than wrapped and cut;
    // there is free room to its right in every case.
    wxSize extent = size(nWidth, nHeight);
    int nTextWidth = GetTextExtent(pText).x;
    if (nTextWidth > extent.x) extent.x = nTextWidth;
    new wxStaticText(this, wxID_ANY, pText, at(nX, nY), extent, wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  };
  auto button = [&](int nId, const wchar_t* pText, int nX, int nY) {
    new wxButton(this, nId, pText, at(nX, nY), size(43, 25));
  };

  // Template order, which is also the tab order.
  label(L"[1]表示数字 [2]表示字母 [3]表示数字加字母 比如 QARN[1].COM", 13, 7, 242, 8);
  label(L"域名", 13, 32, 38, 11);
  label(L"最大线程数", 13, 67, 38, 11);
  label(kLimitNote, 13, 79, 38, 11);
  // The pattern box takes Enter itself (a new line) and scrolls sideways rather than wrap.
#ifdef __WXMSW__
  // The system's own edit: ES_AUTOHSCROLL without scroll bars, which would fill the 15 units
  // of height and hide the text.
  m_editDomain = new wxTextCtrl(this, kIdDomain, wxEmptyString, at(60, 32), size(116, 15),
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxTE_NO_VSCROLL);
  HWND hEdit = static_cast<HWND>(m_editDomain->GetHWND());
  ::SetWindowLongPtrW(hEdit, GWL_STYLE, ::GetWindowLongPtrW(hEdit, GWL_STYLE) & ~WS_HSCROLL);
  ::SetWindowPos(hEdit, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
#else
  m_editDomain = new wxTextCtrl(this, kIdDomain, wxEmptyString, at(60, 32), size(116, 15),
                                wxTE_MULTILINE | wxTE_DONTWRAP);
#endif
  // Any text can be typed; Enter here ends the dialog as OK.
  m_editThreads = new wxTextCtrl(this, kIdThreads, wxEmptyString, at(60, 67), size(115, 15),
                                 wxTE_PROCESS_ENTER);
  button(kIdQuery, L"查询", 187, 26);
  button(kIdConfirm, L"确定", 187, 62);
  button(kIdMinimize, L"最小化", 248, 26);
  button(kIdExit, L"退出", 248, 62);
  label(L"结果保存在当前文件夹", 14, 18, 83, 11);
  m_browser.Create(wxEmptyString, 0, wxRect(at(304, 7), size(240, 319)), this, kIdExplorer);
}

wxRect RAvIrezuvaVar::StatusArea() const {
  wxPoint top = StatusPoint(wxPoint(0, CStatusGeometry::kFirstLineY));
  int nRight = ConvertDialogToPixels(wxPoint(304, 0)).x;
  wxSize client = GetClientSize();
  if (nRight > client.x) nRight = client.x;
  return wxRect(0, top.y, nRight, client.y - top.y);
}

void RAvIrezuvaVar::OnInitDialog(wxInitDialogEvent& event) {
  wxDialog::OnInitDialog(event);
  if (m_bInitialised) return;
  m_bInitialised = true;
  SetIcons(m_hIcon);
  TakeKillSemaphore(kKillSemaphoreName, &g_hKillSemaphore);
  // The run-state defaults (no dispatcher, no file, limit 20, ...) are the engine's own: it
  // was made, with them, just before this dialog.
  m_browser.SetFallbackPage(wxString::FromUTF8(StartPageHtml()));
  m_browser.SetStartPage(m_strStartPage);
  if (m_strStartPage.empty()) {
    m_browser.ShowBundledPage();  // the build names no site: nothing is asked of the network
  } else {
    m_browser.Navigate(m_strStartPage, nullptr, nullptr, nullptr, nullptr);
  }
  m_editDomain->SetFocus();
  // The settings file's word before anything else: what it sends elsewhere, or why it is
  // refused.
  ReadSettings(true);
  ShowSettings(true);
  // After the dialog is up: a stopped run of the results folder is offered once.
  CallAfter(&RAvIrezuvaVar::OfferStoppedRun);
}

bool RAvIrezuvaVar::ReadSettings(bool bStart) {
  if (!m_fnReadSettings) return false;
  CSettings read = m_fnReadSettings();
  // "threads N" starts the limit at N in place of the default, as a confirm of N would; from
  // then on the limit is the user's, through the box.
  if (bStart && read.m_nThreads > 0) {
    m_nRequestedThreads = read.m_nThreads;
    m_engine.Confirm(read.m_nThreads);
  }
  const bool bChanged = read.m_lstNotes != m_lstSettingsNotes;
  m_lstSettingsNotes = std::move(read.m_lstNotes);
  m_strSettingsRefusal = std::move(read.m_strRefusal);
  // For the next new run: the run going on keeps its own.
  m_nReadGiveUpAfter = read.m_nGiveUpAfter > 0 ? read.m_nGiveUpAfter : 0;
  m_lstRunOptions = std::move(read.m_lstRunOptions);
  return bChanged;
}

void RAvIrezuvaVar::ShowSettings(bool bNotes) {
  // Shown as notices, the status line's last two characters left undrawn.
  if (bNotes) {
    for (const std::u16string& note : m_lstSettingsNotes) ShowLine(note);
  }
  if (!m_strSettingsRefusal.empty()) ShowLine(m_strSettingsRefusal);
}

bool RAvIrezuvaVar::ApplySettings() {
  if (!m_fnApplySettings) {
    m_nGiveUpAfter = m_nReadGiveUpAfter;
    return true;
  }
  int nGiveUpAfter = 0;
  std::string error;
  if (m_fnApplySettings(m_lstRunOptions, &nGiveUpAfter, &error) != 0) {
    ShowLine(u"设置无法使用（" + lirabo::Utf16(error) + u"）");
    return false;
  }
  m_nGiveUpAfter = nGiveUpAfter;
  return true;
}

void RAvIrezuvaVar::OfferStoppedRun() {
  if (m_bEnding || !m_strSettingsRefusal.empty()) return;
  CStoppedRun stopped;
  if (!FindStoppedRun(m_engine.ResultFolder(), std::u16string(), &stopped)) return;
  m_editDomain->ChangeValue(FromU16(stopped.m_strPattern));
  m_strDomain = stopped.m_strPattern;
  AskAndRun(&stopped);
}

void RAvIrezuvaVar::AskAndRun(CStoppedRun* pStopped) {
  const std::u16string question = ResumeQuestion(*pStopped);
  ResumeAnswer nAnswer = ResumeAnswer::kRestart;
  if (m_fnAskResume) {
    nAnswer = m_fnAskResume(question);
  } else {
    wxMessageDialog box(this, FromU16(question), m_strCaption, wxYES_NO | wxICON_QUESTION);
    box.SetYesNoLabels(L"继续", L"重新开始");
    nAnswer = box.ShowModal() == wxID_YES ? ResumeAnswer::kContinue : ResumeAnswer::kRestart;
  }
  if (m_bEnding) return;  // the dialog ended while it asked: the journal stays
  if (nAnswer == ResumeAnswer::kContinue) {
    ResumeRun(pStopped);
  } else {
    StartNewRun(true, pStopped);
  }
}

long RAvIrezuvaVar::HolderOfRun(const std::u16string& pattern) const {
  const std::string own = lirabo::ToCodePage(pattern);
  for (const std::string& path : JournalsIn(m_engine.ResultFolder())) {
    CRunJournal journal;
    CJournalRun run;
    CJournalProgress progress;
    long nHolder = 0;
    std::string error;
    if (journal.Open(path, &run, &progress, &nHolder, &error) != JournalOpen::kInUse) continue;
    // The dialog's own (the run a new query ends, or one just completed whose journal is not yet
    // removed) is no other's: the new run keeps a journal of its own, and that one goes.
    if (nHolder == lirabo::CurrentProcessId()) continue;
    // Held: its records read as any reader reads them.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (ParseJournal(text.str(), &run, &progress, &error) != 0) continue;
    if (run.m_lstPatterns.size() == 1 && run.m_lstPatterns[0] == own) return nHolder;
  }
  return 0;
}

std::vector<std::string> RAvIrezuvaVar::RunOptions() const {
  std::vector<std::string> options{"--threads=" + std::to_string(m_engine.MaxThreads())};
  options.insert(options.end(), m_lstRunOptions.begin(), m_lstRunOptions.end());
  return options;
}

void RAvIrezuvaVar::ShowLine(const std::u16string& text) {
  m_engine.ShowResult(text + u"  ", 0, StatusKind::kNotice);
}

void RAvIrezuvaVar::StartNewRun(bool bJournal, CStoppedRun* pEnded) {
  // The settings read for it in force, once it is sure to be a run (a refused pattern changes
  // nothing of the run going on).
  if (HasAcceptedSuffix(m_strDomain) && !ApplySettings()) return;
  auto pJournal = std::make_unique<CDialogJournal>();
  std::string error;
  if (bJournal &&
      pJournal->Begin(m_engine.ResultFolder(), m_strDomain, RunOptions(), &error) != 0) {
    ShowLine(u"查询记录无法写入（" + lirabo::Utf16(error) + u"），中断后不能继续");
  }
  if (!BeginRun(std::move(pJournal), nullptr)) return;
  // 重新开始: the stopped run's journal goes once the new run has begun.
  if (pEnded && pEnded->m_pJournal) {
    pEnded->m_pJournal->Remove(&error);
    pEnded->m_pJournal.reset();
  }
}

namespace {

// A name that a stopped run found available, its verdict from the journal.
CNameVerdict FoundVerdict(std::uint64_t nPosition, const std::string& name) {
  CNameVerdict verdict;
  verdict.m_strName = lirabo::Utf16(name);
  verdict.m_strAsked = verdict.m_strName;
  verdict.m_nVerdict = Verdict::kAvailable;
  verdict.m_nSource = VerdictSource::kJournal;
  verdict.m_nPosition = nPosition;
  return verdict;
}

}  // namespace

void RAvIrezuvaVar::ResumeRun(CStoppedRun* pStopped) {
  CResumePoint point;
  std::vector<std::string> missing;
  SetResumePoint(pStopped->m_run, pStopped->m_progress, &point, &missing);
  // The stopped run's settings in place of today's: the others it records, and its limit (a
  // run that records none had the default), which the box takes too.
  if (m_fnResumeSettings) {
    std::vector<std::string> others;
    for (const std::string& option : pStopped->m_run.m_lstOptions) {
      if (option.rfind("--threads=", 0) != 0) others.push_back(option);
    }
    int nGiveUpAfter = 0;
    std::string error;
    if (m_fnResumeSettings(others, &nGiveUpAfter, &error) != 0) {
      ShowLine(u"上次的查询的设置无法使用（" + lirabo::Utf16(error) + u"），不能继续");
      return;  // the journal stays, let go with `*pStopped`
    }
    m_nGiveUpAfter = nGiveUpAfter;
  }
  // As lirabo-cli --resume tells it: the names of a results file gone are not asked again.
  for (const std::string& file : missing) {
    ShowLine(u"上次的查询的结果文件 " + lirabo::FromCodePage(file.c_str()) +
             u" 已不在，其中的域名不再查询");
  }
  const int nRecorded = RecordedThreads(pStopped->m_run, 0);
  const int nThreads = nRecorded > 0 ? nRecorded : kDefaultRequestedThreads;
  m_engine.Confirm(nThreads);
  m_nRequestedThreads = nThreads;
  m_editThreads->ChangeValue(wxString::Format(L"%d", nThreads));
  auto pJournal = std::make_unique<CDialogJournal>();
  std::string error;
  if (pJournal->TakeOver(pStopped, &error) != 0) {
    ShowLine(u"查询记录无法写入（" + lirabo::Utf16(error) + u"），中断后不能继续");
  }
  auto pSource = std::make_unique<CPatternLines>(
      std::make_unique<CKnownLines>(pStopped->m_run.m_lstPatterns), nullptr);
  pSource->SetWindow(point.m_window);
  pSource->SetPassedOver(point.m_done);
  auto pSaved = std::make_shared<std::unordered_set<std::string>>(std::move(point.m_setSavedLines));
  if (!pSaved->empty()) {
    pSource->SetPassedOverNames([pSaved](const std::u16string& name) {
      return pSaved->count(lirabo::ToCodePage(name + kAvailableSuffix)) != 0;
    });
  }
  // Saved and maybe not shown by the stopped run: done now, asking nobody.
  for (const auto& shown : point.m_mapShowAgain) pJournal->Done(shown.first);
  // Found and not saved by the stopped run: saved now, asking nobody.
  m_surface.SetJournal(pJournal->IsHeld() ? pJournal.get() : nullptr, m_engine.Snapshot().m_nRun);
  for (const auto& [nPosition, name] : point.m_mapSaveAgain) {
    m_engine.SaveFound(FoundVerdict(nPosition, name));
  }
  BeginRun(std::move(pJournal), std::move(pSource));
}

bool RAvIrezuvaVar::BeginRun(std::unique_ptr<CDialogJournal> pJournal,
                             std::unique_ptr<CNameSource> pSource) {
  // The run going on (if any) ends as this one starts: its late verdicts are not this journal's.
  const std::uint64_t nEndedRun = m_engine.Snapshot().m_nRun;
  m_surface.SetJournal(pJournal->IsHeld() ? pJournal.get() : nullptr, nEndedRun);
  bool bStarted = true;
  if (pSource) {
    m_engine.StartRun(std::move(pSource));
  } else {
    bStarted = m_engine.Query(m_strDomain) == CQueryEngine::kQueryStarted;
  }
  if (!bStarted) {
    // Refused: the run going on (if any) keeps its journal.
    m_surface.SetJournal(m_pJournal && m_pJournal->IsHeld() ? m_pJournal.get() : nullptr,
                         m_nJournalEndedRun);
    pJournal->Remove();
    return false;
  }
  // The run that the new one ended: its journal goes, now that the new run has begun.
  if (m_pJournal) m_pJournal->Remove();
  m_pJournal = std::move(pJournal);
  m_nJournalEndedRun = nEndedRun;
  m_pJournal->SetFileNumber([this] { return m_engine.Snapshot().m_nFileNumber; },
                            m_engine.ResultFolder());
  // The caption follows the run; the timer brings it back to the plain caption at its end.
  m_progressTimer.Start(kProgressCaptionMs);
  UpdateCaption();
  return true;
}

void RAvIrezuvaVar::SettleJournal(bool bEnding) {
  if (!m_pJournal) return;
  const RunPhase nPhase = m_engine.Snapshot().m_nPhase;
  const bool bEnded = nPhase == RunPhase::kCompleted || nPhase == RunPhase::kStopped ||
                      nPhase == RunPhase::kRejected;
  if (!bEnded && !bEnding) {
    m_pJournal->Tick();
    return;
  }
  m_surface.SetJournal(nullptr);
  const bool bComplete = nPhase == RunPhase::kCompleted && m_engine.UnsavedNames().nCount == 0;
  if (bComplete || nPhase == RunPhase::kRejected) {
    m_pJournal->Remove();
  } else {
    m_pJournal->Keep();
  }
  m_pJournal.reset();
}

void RAvIrezuvaVar::SetSettings(std::vector<std::u16string> notes, std::u16string refusal,
                                int nThreads, int nGiveUpAfter) {
  m_lstSettingsNotes = std::move(notes);
  m_strSettingsRefusal = std::move(refusal);
  if (nThreads > 0) m_nRequestedThreads = nThreads;
  m_nGiveUpAfter = m_nReadGiveUpAfter = nGiveUpAfter > 0 ? nGiveUpAfter : 0;
}

void RAvIrezuvaVar::GiveUpIfSilent() {
  if (m_nGiveUpAfter == 0) return;
  const CRunSnapshot snapshot = m_engine.Snapshot();
  const bool bGoing =
      snapshot.m_nPhase == RunPhase::kDispatching || snapshot.m_nPhase == RunPhase::kDraining;
  if (!bGoing || snapshot.m_sinceVerdict < std::chrono::seconds(m_nGiveUpAfter)) return;
  m_engine.StopRun();
  // The give-up message of each server at fault, the last status lines of the run.
  bool bTold = false;
  for (const auto& [server, nState] : m_engine.ServerStates()) {
    const std::string message = ServerGiveUpMessage(server, nState, m_nGiveUpAfter);
    if (message.empty()) continue;
    m_engine.ShowResult(lirabo::Utf16(message) + u"  ", 0, StatusKind::kNotice);
    bTold = true;
  }
  if (!bTold) {
    const std::string seconds = std::to_string(m_nGiveUpAfter);
    m_engine.ShowResult(
        std::u16string(seconds.begin(), seconds.end()) + u" 秒没有任何回复，查询已停止  ", 0,
        StatusKind::kNotice);
  }
}

void RAvIrezuvaVar::OnPaint(wxPaintEvent& /*event*/) {
  wxPaintDC dc(this);
  if (IsIconized()) {
    // Where the platform paints a minimised window at all: the icon alone, centred.
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    int cx = wxSystemSettings::GetMetric(wxSYS_ICON_X, this);
    int cy = wxSystemSettings::GetMetric(wxSYS_ICON_Y, this);
    if (cx <= 0 || cy <= 0) cx = cy = 32;
    wxSize client = GetClientSize();
    int x = (client.x - cx + 1) / 2;
    int y = (client.y - cy + 1) / 2;
    wxIcon icon = m_hIcon.GetIcon(wxSize(cx, cy), wxIconBundle::FALLBACK_NEAREST_LARGER);
    if (icon.IsOk()) dc.DrawIcon(icon, x, y);
    return;
  }
  PaintStatusLines(dc);
}

void RAvIrezuvaVar::PaintStatusLines(wxDC& dc) {
  // Each line in use is a white strip (the blank) with the text over it, black on white,
  // as the system has always drawn them.
  dc.SetFont(GetFont());
  dc.SetTextForeground(*wxBLACK);
  dc.SetTextBackground(*wxWHITE);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  wxCoord nBlankRunWidth = 0;
  wxCoord nLineHeight = 0;
  dc.GetTextExtent("  ", &nBlankRunWidth, &nLineHeight);
  for (int nSlot = 0; nSlot < CStatusGeometry::kLineCount; ++nSlot) {
    const CDialogSurface::CLine& line = m_paintedLines[static_cast<std::size_t>(nSlot)];
    if (!line.m_bInUse) continue;
    int nY = CStatusGeometry::LineY(nSlot);
    wxPoint blank = StatusPoint(wxPoint(CStatusGeometry::kStatusX, nY));
    dc.DrawRectangle(
        blank.x, blank.y,
        FromDIP(CStatusGeometry::kBlankLastX - CStatusGeometry::kStatusX) + nBlankRunWidth,
        nLineHeight);
    if (!line.m_strShown.empty()) {
      dc.DrawText(FromU16(line.m_strShown), StatusPoint(wxPoint(line.m_nX, nY)));
    }
  }
}

void RAvIrezuvaVar::OnStatusPosted() {
  m_paintedLines = m_surface.TakeLines();
  RefreshRect(StatusArea(), false);
  UpdateCaption();
}

void RAvIrezuvaVar::UpdateCaption() {
  if (!m_bEnding) SettleJournal(false);
  const CRunSnapshot snapshot = m_engine.Snapshot();
  const wxString caption = ProgressCaption(m_strCaption, snapshot);
  if (caption != GetTitle()) SetTitle(caption);
  if (caption == m_strCaption) m_progressTimer.Stop();
}

void RAvIrezuvaVar::OnProgressTimer(wxTimerEvent& /*event*/) {
  GiveUpIfSilent();
  UpdateCaption();
}

wxIcon RAvIrezuvaVar::OnQueryDragIcon() const {
  return m_hIcon.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NEAREST_LARGER);
}

void RAvIrezuvaVar::OnChangeDomain(wxCommandEvent& /*event*/) {
  // Letters typed or pasted become capitals. The pattern is the capitals at once; the box is
  // changed to them from the event queue, not from inside this notification: the toolkit is
  // still in the middle of its insertion here, and changing the text under it breaks it.
  const std::u16string text = ToU16(m_editDomain->GetValue());
  std::u16string upper = UpperCaseLetters(text);
  const bool bChanged = upper != text;
  m_strDomain = std::move(upper);
  if (bChanged) CallAfter(&RAvIrezuvaVar::UpperCaseDomainBox);
}

void RAvIrezuvaVar::UpperCaseDomainBox() {
  const std::u16string text = ToU16(m_editDomain->GetValue());
  std::u16string upper = UpperCaseLetters(text);
  if (upper != text) {
    long nCaret = m_editDomain->GetInsertionPoint();  // the caret stays where it was
    m_editDomain->ChangeValue(FromU16(upper));
    m_editDomain->SetInsertionPoint(nCaret);
  }
  m_strDomain = std::move(upper);
}

void RAvIrezuvaVar::OnChangeThreads(wxCommandEvent& /*event*/) {
  // A text that does not begin with a number, or whose number is outside the int range,
  // leaves the requested limit as it was.
  ReadThreadLimit(ToU16(m_editThreads->GetValue()), &m_nRequestedThreads);
}

void RAvIrezuvaVar::OnQuery(wxCommandEvent& /*event*/) {
  // The settings file read again: a file changed since takes effect at this run, its notes
  // shown again when they changed.
  const bool bNewNotes = ReadSettings(false);
  // A settings file with a refused line asks nothing: the registry is never asked in place of
  // the server the line meant.
  if (!m_strSettingsRefusal.empty()) {
    ShowSettings(false);
    return;
  }
  ShowSettings(bNewNotes);
  if (m_strDomain.empty()) return;
  const bool bAccepted = HasAcceptedSuffix(m_strDomain);
  CStoppedRun stopped;
  if (bAccepted && FindStoppedRun(m_engine.ResultFolder(), m_strDomain, &stopped)) {
    AskAndRun(&stopped);
    return;
  }
  // A journal of the pattern that another run holds: this run keeps none, and says so.
  const long nHolder = bAccepted ? HolderOfRun(m_strDomain) : 0;
  if (nHolder != 0) {
    ShowLine(u"查询 " + m_strDomain + u" 的记录正由进程 " + lirabo::Utf16(std::to_string(nHolder)) +
             u" 使用，本次查询不保存记录");
  }
  StartNewRun(nHolder == 0, nullptr);
}

void RAvIrezuvaVar::OnConfirm(wxCommandEvent& /*event*/) { m_engine.Confirm(m_nRequestedThreads); }

void RAvIrezuvaVar::OnExit(wxCommandEvent& /*event*/) { Shutdown(); }

void RAvIrezuvaVar::OnMinimize(wxCommandEvent& /*event*/) { Iconize(true); }

void RAvIrezuvaVar::Shutdown() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  m_engine.Shutdown();
  SettleJournal(true);
  Close();  // as the window manager's close: the dialog ends as Cancel
}

void RAvIrezuvaVar::OnThreadsEnter(wxCommandEvent& /*event*/) { EndWith(wxID_OK); }

void RAvIrezuvaVar::OnOK(wxCommandEvent& /*event*/) { EndWith(wxID_OK); }

void RAvIrezuvaVar::OnCancel(wxCommandEvent& /*event*/) { EndWith(wxID_CANCEL); }

void RAvIrezuvaVar::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
    EndWith(wxID_CANCEL);
    return;
  }
  event.Skip();
}

void RAvIrezuvaVar::OnClose(wxCloseEvent& /*event*/) { EndWith(wxID_CANCEL); }

void RAvIrezuvaVar::EndWith(int nReturnCode) {
  if (m_bEnding) return;
  m_bEnding = true;
  // The engine's orderly shutdown first: the dispatcher ended, hanging checks given up, the
  // results file closed, nothing drawn any more. It returns within a second.
  m_engine.Shutdown();
  // The journal of a run that has not completed stays for 继续.
  SettleJournal(true);
  m_surface.Detach();
  m_progressTimer.Stop();
  EndDialog(nReturnCode);
}
