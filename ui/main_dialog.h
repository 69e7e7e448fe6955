#pragma once
// The main dialog (template 102): the pattern and thread-limit boxes, the four command
// buttons, the status lines of a run and the browser pane.

#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/query_engine.h"
#include "net/run_defaults.h"
#include "platform/named_semaphore.h"
#include "ui/dialog_journal.h"
#include "ui/dialog_surface.h"
#include "ui/explorer.h"

// Control ids of template 102.
constexpr int kIdDomain = 1000;         // the pattern box
constexpr int kIdThreads = 1001;        // the thread-limit box
constexpr int kIdQuery = 1002;          // "查询"
constexpr int kIdConfirm = 1003;        // "确定"
constexpr int kIdMinimize = 1004;       // "最小化"
constexpr int kIdExit = 1005;           // "退出"
constexpr int kIdExplorer = 1006;       // the browser pane
constexpr int kIdProgressTimer = 1100;  // redraws the caption's progress while a run goes

// The caption while a run goes: `plain` followed by the names checked out of the total and
// the available ones so far; `plain` alone when no run is going.
wxString ProgressCaption(const wxString& plain, const CRunSnapshot& snapshot);

// The named semaphore "m_KillSemaphore", created by the first dialog initialisation of the
// process and held (never released again, never closed) until the process ends.
extern std::unique_ptr<lirabo::CNamedSemaphore> g_hKillSemaphore;

// Opens (creating with count 1 when missing) the named semaphore `name` into `*pSemaphore`
// unless it is open already, waits 10 ms for it and, when that wait runs out, gives one count
// back and waits 1 ms. So every copy of the program takes it, and none is held up longer.
void TakeKillSemaphore(const std::string& name,
                       std::unique_ptr<lirabo::CNamedSemaphore>* pSemaphore);

class RAvIrezuvaVar : public wxDialog {
 public:
  // Dialog size of template 102, dialog units.
  static constexpr int kDialogWidthDlu = 551;
  static constexpr int kDialogHeightDlu = 333;
  // Status lines are placed in window pixels whose origin is the top-left corner of the whole
  // window, frame and title bar included, as the system's own frame had them: a 3-pixel dialog
  // frame and a 19-pixel caption. They are painted in the client area shifted by that much.
  static constexpr int kFrameLeftPx = 3;
  static constexpr int kFrameTopPx = 3 + 19;
  // The thread-limit box's value until a number is typed into it.
  static constexpr int kDefaultRequestedThreads = kDefaultWorkerLimit;
  // The note under the box, as the dialog has always written it: it names that value.
  static constexpr const wchar_t kLimitNote[] = L"默认为20";

  // `engine` (its runs go on in threads of their own and tell the dialog their status lines)
  // must outlive the dialog. The dialog sets itself as the engine's status surface.
  explicit RAvIrezuvaVar(CQueryEngine& engine, wxWindow* pParent = nullptr);
  ~RAvIrezuvaVar() override;  // the engine's shutdown, if no way out has run it yet

  // The browser pane's start page (host and path, no scheme; empty: the bundled page, with no
  // navigation); the build's LIRABO_START_PAGE unless set before the dialog is shown.
  void SetStartPage(const wxString& address) { m_strStartPage = address; }
  // What the settings (the settings file, lirabo.conf) say to the dialog: `m_lstNotes`, each
  // shown as a status line (a server of its own, a base, a CA file, the protocol, the DNS
  // pre-check off) at the dialog's start and again at a query command when they changed;
  // `m_strRefusal`, a line of the file refused ("FILE:LINE: why"; empty: none), which the dialog
  // shows at its start and at every query, asking nothing while it is there; `m_nThreads`, the
  // limit in force from the dialog's start (0: the default; read at the start only: afterwards
  // the limit is the box's); `m_nGiveUpAfter`, seconds without an answer after which a run
  // stops, the give-up lines of its servers' states its last status lines (0: never, the
  // default); `m_lstRunOptions`, the settings in lirabo-cli's option form (--server=...,
  // --no-dns), put in force before each new run (SetSettingsApplier) and recorded in its
  // journal beside the limit in force (--threads=N), which the dialog adds itself.
  struct CSettings {
    std::vector<std::u16string> m_lstNotes;
    std::u16string m_strRefusal;
    int m_nThreads = 0;
    int m_nGiveUpAfter = 0;
    std::vector<std::string> m_lstRunOptions;
  };
  // Fixed settings, before the dialog is shown (a reader set afterwards reads over them).
  void SetSettings(std::vector<std::u16string> notes, std::u16string refusal, int nThreads,
                   int nGiveUpAfter = 0);
  void SetRunOptions(std::vector<std::string> options) { m_lstRunOptions = std::move(options); }
  // Who reads the settings: at the dialog's start and again at each query command, so a
  // settings file changed while the dialog runs takes effect at its next run. Unset: the fixed
  // settings stay.
  using SettingsReader = std::function<CSettings()>;
  void SetSettingsReader(SettingsReader fnRead) { m_fnReadSettings = std::move(fnRead); }
  // Puts the settings of `options` (lirabo-cli's option form, the limit apart) in force for
  // the next run, in place of every setting in force before: 0 with the give-up time they give
  // in `*pGiveUpAfter` (seconds; 0: none), or -1 with why in `*pError`.
  using SettingsApplier = std::function<int(const std::vector<std::string>& options,
                                            int* pGiveUpAfter, std::string* pError)>;
  // Before each new run, with the settings' m_lstRunOptions. Unset: the engine's stay.
  void SetSettingsApplier(SettingsApplier fnApply) { m_fnApplySettings = std::move(fnApply); }
  // Before the dialog goes on with a stopped run, with the settings its journal records, as
  // lirabo-cli --resume goes on with them (not with today's settings file). Unset: the
  // engine's stay.
  void SetResumeSettings(SettingsApplier fnApply) { m_fnResumeSettings = std::move(fnApply); }

  // The answer to the question whether a stopped run goes on: 继续 or 重新开始.
  enum class ResumeAnswer { kContinue, kRestart };
  using ResumeAsker = std::function<ResumeAnswer(const std::u16string& question)>;
  // Who answers it (a test's answer); unset: a message box with the two buttons asks the user.
  void SetResumeAsker(ResumeAsker fnAsk) { m_fnAskResume = std::move(fnAsk); }
  // The journal of the run going on; null when it keeps none.
  const CDialogJournal* Journal() const { return m_pJournal.get(); }

  // The exit command's orderly end: ends the dispatcher, makes running checks give up, closes
  // the results file (all through the engine), then closes the dialog as the window
  // manager's close does. Runs once; later calls do nothing.
  void Shutdown();

  // The icon shown while the minimised window is dragged: the main icon.
  wxIcon OnQueryDragIcon() const;

  // Maps window pixels (origin at the top-left corner of the system's whole window) to this
  // window's client pixels.
  static wxPoint ClientFromWindow(const wxPoint& windowPoint) {
    return wxPoint(windowPoint.x - kFrameLeftPx, windowPoint.y - kFrameTopPx);
  }
  // As ClientFromWindow, for a point given at 96 DPI, scaled to the window's own DPI: where the
  // system scales a window to its screen's DPI (Windows with per-monitor awareness), the status
  // lines keep their place below the controls instead of being drawn over them. The same at 96
  // DPI, and on GTK, which scales for the program.
  wxPoint StatusPoint(const wxPoint& windowPoint) const {
    return FromDIP(ClientFromWindow(windowPoint));
  }

  // Parts of the dialog, for its own painting and for tests.
  wxTextCtrl* DomainBox() const { return m_editDomain; }
  wxTextCtrl* ThreadsBox() const { return m_editThreads; }
  CExplorer1& Browser() { return m_browser; }
  CDialogSurface& Surface() { return m_surface; }
  // The status lines as the UI thread last took them for painting.
  const CDialogSurface::CLines& PaintedLines() const { return m_paintedLines; }
  // The area that the status lines are painted in, client pixels.
  wxRect StatusArea() const;
  // The pattern as the query command takes it (the box's text in capitals), and the limit
  // last typed into the thread-limit box, which the confirm command puts in force.
  const std::u16string& Pattern() const { return m_strDomain; }
  int RequestedThreads() const { return m_nRequestedThreads; }

 private:
  // Message map of template 102 (wx event table).
  void OnInitDialog(wxInitDialogEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnChangeDomain(wxCommandEvent& event);
  void OnChangeThreads(wxCommandEvent& event);
  void OnQuery(wxCommandEvent& event);
  void OnConfirm(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnMinimize(wxCommandEvent& event);
  // The framework's ways out: OK (Enter in the thread-limit box), Cancel (Escape), close.
  void OnThreadsEnter(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnProgressTimer(wxTimerEvent& event);

  // The stopped run's journal: offered at start (the newest of the results folder), and when
  // the query command is given the pattern of a stopped run.
  void OfferStoppedRun();
  // A journal of `pattern` in the results folder is held by a running run: its process id,
  // or 0 when there is none.
  long HolderOfRun(const std::u16string& pattern) const;
  // Asks whether the stopped run goes on; then goes on with it or starts its pattern anew.
  void AskAndRun(CStoppedRun* pStopped);
  void ResumeRun(CStoppedRun* pStopped);
  // A new run of the pattern box's pattern with a journal of its own (none when `bJournal` is
  // false or it cannot be written, which a status line says); the journal of the run it ends,
  // and `pEnded`'s, go once the new run has begun.
  void StartNewRun(bool bJournal, CStoppedRun* pEnded);
  // Takes `pJournal` as the run's journal and starts `pSource` (null: the pattern box's
  // pattern through the query command). True when a run started.
  bool BeginRun(std::unique_ptr<CDialogJournal> pJournal, std::unique_ptr<CNameSource> pSource);
  // The run's end as the journal takes it: gone after a complete run, kept otherwise.
  // `bEnding`: the dialog ends, so the run ends now whatever it was doing.
  void SettleJournal(bool bEnding);
  // The settings recorded in a new run's journal.
  std::vector<std::string> RunOptions() const;
  // Reads the settings again (when a reader is set); `bStart`: at the dialog's start, when
  // their limit is put in force. True when their notes are others than those last read.
  bool ReadSettings(bool bStart);
  // Shows the settings' notes, then their refusal, as status lines.
  void ShowSettings(bool bNotes);
  // Puts the settings read in force for a new run. False when they are refused (told).
  bool ApplySettings();
  // Draws `text` whole as the next status line.
  void ShowLine(const std::u16string& text);

  // Posted by OnChangeDomain: turns the pattern box's letters into capitals.
  void UpperCaseDomainBox();
  void CreateControls();
  // Every way out ends here: the engine's orderly shutdown, then the end of the dialog.
  void EndWith(int nReturnCode);
  // UI thread, posted by the surface: takes the lines and repaints their area.
  void OnStatusPosted();
  void PaintStatusLines(wxDC& dc);
  // Shows the run's progress in the caption, or the plain caption when no run is going (and
  // then stops the progress timer).
  void UpdateCaption();
  // With a give-up time: stops a run that has had no answer for that long and tells why.
  void GiveUpIfSilent();

  CQueryEngine& m_engine;
  wxIconBundle m_hIcon;                   // main icon, 48, 32 and 16 px
  wxTextCtrl* m_editDomain = nullptr;     // control 1000; owned by the dialog window
  wxTextCtrl* m_editThreads = nullptr;    // control 1001; owned by the dialog window
  CExplorer1 m_browser;                   // control 1006
  CDialogSurface m_surface;               // the engine draws here from any thread
  CDialogSurface::CLines m_paintedLines;  // UI thread only
  wxString m_strStartPage;
  wxString m_strCaption;       // the plain caption
  wxTimer m_progressTimer;     // kIdProgressTimer; runs while a run goes
  std::u16string m_strDomain;  // the pattern box's text in capitals
  // The limit last typed, or put in force at the start or by a stopped run gone on with.
  int m_nRequestedThreads = kDefaultRequestedThreads;
  std::vector<std::u16string> m_lstSettingsNotes;  // the settings file's notes
  std::u16string m_strSettingsRefusal;             // a refused line of it; empty: none
  int m_nGiveUpAfter = 0;                          // the run's, seconds; 0: it never gives up
  int m_nReadGiveUpAfter = 0;                  // the settings' as last read, for the next new run
  std::unique_ptr<CDialogJournal> m_pJournal;  // the journal of the run going on
  std::uint64_t m_nJournalEndedRun = 0;        // runs up to it are not m_pJournal's
  ResumeAsker m_fnAskResume;                   // null: the message box
  SettingsReader m_fnReadSettings;             // null: the fixed settings
  SettingsApplier m_fnApplySettings;           // null: the engine's settings stay
  SettingsApplier m_fnResumeSettings;          // null: the engine's settings stay
  std::vector<std::string> m_lstRunOptions;    // the settings' m_lstRunOptions
  bool m_bInitialised = false;                 // dialog initialisation has run
  bool m_bShutDown = false;                    // Shutdown has run
  bool m_bEnding = false;                      // a way out is under way

  wxDECLARE_EVENT_TABLE();
};
