// The main of the GUI test programs: the display must be there before any window is made;
// listing the tests needs none.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>

#include "ui/resources.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::setlocale(LC_CTYPE, "");  // as the program starts: the user's character set
  LoadFontAlias();               // "宋体" resolves as in the program
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "no X display: the GUI tests run under Xvfb\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  int nResult = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return nResult;
}
