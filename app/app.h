#pragma once
// The application object: start-up of the process, the one modal dialog, and the end.

#include <wx/app.h>
#include <wx/string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/query_engine.h"

class CMyVavedazApp : public wxApp {
 public:
  CMyVavedazApp() = default;

  // Makes the process ready for the dialog: the code page, the Song font alias, and the query
  // engine (with its DNS pre-check set up), made before the dialog.
  bool OnInit() override;
  // Runs the dialog modally and returns 0 once it has closed, as a desktop program ends.
  int OnRun() override;
  int OnExit() override;

 private:
  // The dialog from its construction to its destruction.
  void InitInstance();

  std::unique_ptr<CQueryEngine> m_pEngine;
  std::vector<std::string> m_lstRunOptions;  // the settings a run's journal records
  wxString m_strStartPage;                   // empty: the build's start page
  // What the settings file says, for the dialog (ui/main_dialog.h SetSettings).
  std::vector<std::u16string> m_lstSettingsNotes;
  std::u16string m_strSettingsRefusal;
  int m_nThreads = 0;
  int m_nGiveUpAfter = 0;  // seconds; 0: never
};

wxDECLARE_APP(CMyVavedazApp);
