// The user's own folders: XDG base directories on POSIX, the known folders' variables on
// Windows.

#include "platform/user_folders.h"

#include <cstdlib>
#include <filesystem>

namespace lirabo {

namespace {

// `xdg` (an absolute path), else $HOME/`fallback`, else %`windows`%; with "lirabo" added.
std::string OwnFolder(const char* xdg, const char* fallback, const char* windows) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  (void)xdg;
  (void)fallback;
  const char* pBase = std::getenv(windows);
  if (pBase == nullptr || *pBase == '\0') return std::string();
  return (fs::path(pBase) / "lirabo").string();
#else
  (void)windows;
  const char* pXdg = std::getenv(xdg);
  if (pXdg != nullptr && *pXdg == '/') return (fs::path(pXdg) / "lirabo").string();
  const char* pHome = std::getenv("HOME");
  if (pHome == nullptr || *pHome != '/') return std::string();
  return (fs::path(pHome) / fallback / "lirabo").string();
#endif
}

}  // namespace

std::string UserCacheFolder() { return OwnFolder("XDG_CACHE_HOME", ".cache", "LOCALAPPDATA"); }

std::string UserConfigFolder() { return OwnFolder("XDG_CONFIG_HOME", ".config", "APPDATA"); }

}  // namespace lirabo
