#pragma once
// The resources built into the program: the main icon, the start page, the font alias and the
// version text (from res/).

#include <wx/iconbndl.h>

#include <string>

// The main icon (the system's icon resource 128) at 48, 32 and 16 pixels.
wxIconBundle LoadMainIcon();

// The bundled start page (UTF-8 HTML) that the browser pane shows when the maker's start
// page cannot be loaded.
std::string StartPageHtml();

// Adds the fontconfig alias that makes the dialog's "宋体" / "SimSun" the installed Song face
// "AR PL UMing CN" to the current configuration, so the dialog's 9-point "宋体" resolves
// without any change to the system. Call before the first window is made. 0 or -1.
int LoadFontAlias();

// The version text, "1.0.0.1".
std::string VersionText();
