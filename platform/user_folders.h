#pragma once
// The user's own folders for the program's files: the cache (learned rates, the registries'
// look-ups) and the settings, each the program's own "lirabo" folder inside the system's.

#include <string>

namespace lirabo {

// $XDG_CACHE_HOME/lirabo, else $HOME/.cache/lirabo (%LOCALAPPDATA%\lirabo on Windows); empty
// when none of those is set (a relative XDG folder counts as unset, as the XDG rules say).
std::string UserCacheFolder();
// $XDG_CONFIG_HOME/lirabo, else $HOME/.config/lirabo (%APPDATA%\lirabo on Windows); empty as
// above.
std::string UserConfigFolder();

}  // namespace lirabo
