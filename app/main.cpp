// The program's entry point: the one application object.

#include "app/app.h"

wxIMPLEMENT_APP(CMyVavedazApp);
