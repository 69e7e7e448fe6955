// The character set of the program's text, chosen once at start: the same on every system.

#include <string>

#include "platform/codepage.h"

namespace lirabo {
namespace {

// Written by ChooseCodeset before any other thread runs; read-only afterwards.
std::string g_chosen;
bool g_bChosen = false;
bool g_bFellBack = false;

bool IsAsciiSet(const std::string& set) {
  return set.empty() || set == "ANSI_X3.4-1968" || set == "ASCII" || set == "US-ASCII" ||
         set == "CP20127";
}

}  // namespace

std::string CodesetFor(const std::string& system, const std::u16string& required, bool* pFellBack) {
  // A set writes the texts when they come back from it unchanged: no character became '?'.
  const bool bWrites =
      !IsAsciiSet(system) &&
      FromCodePage(ToCodePage(required, system.c_str()).c_str(), system.c_str()) == required;
  *pFellBack = !bWrites;
  return bWrites ? system : std::string("UTF-8");
}

void ChooseCodeset(const std::u16string& required) {
  g_chosen = CodesetFor(SystemCodeset(), required, &g_bFellBack);
  g_bChosen = true;
}

bool CodesetFellBack() { return g_bFellBack; }

const std::string& CurrentCodeset() {
  if (g_bChosen) return g_chosen;
  static const std::string s_default = IsAsciiSet(SystemCodeset()) ? "UTF-8" : SystemCodeset();
  return s_default;
}

}  // namespace lirabo
