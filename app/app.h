#pragma once
// The application object: start-up of the process, the one modal dialog, and the end.

#include <wx/app.h>
#include <wx/string.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/engine_setup.h"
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
  std::unique_ptr<CEngineSettings> m_pSettings;  // the run settings in force on the engine
  // The test build's own options (its loopback servers), beneath the settings file and over a
  // stopped run's journal; none in the program.
  std::vector<std::string> m_lstOverrides;
  wxString m_strStartPage;  // empty: the build's start page
};

wxDECLARE_APP(CMyVavedazApp);
