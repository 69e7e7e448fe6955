#pragma once
// The settings file lirabo.conf, read by both programs: one setting a line, NAME VALUE, in the
// names and value forms of lirabo-cli's long options (an option without a value is NAME on or
// NAME off), '#' beginning a comment line, blank lines passed over; UTF-8, with or without a
// byte-order mark, LF or CR LF. The file takes the settings of the registries, the rates and
// the worker limit, never what names a run or where its results go:
//
//   # lirabo.conf
//   server .CN=whois.example.cn:43
//   rate .CN=8
//   threads 50
//   protocol whois
//   dns off
//   give-up-after 600
//
// Each line becomes the option it stands for (--server=.CN=whois.example.cn:43, --no-dns), so
// the command line's own parser judges its value, and a setting given twice is refused where
// the option given twice is.

#include <string>
#include <vector>

// One setting of the file, as the option it stands for.
struct CFileSetting {
  int m_nLine = 0;         // in the file, the first line is 1
  std::string m_strName;   // the option's long name, without its dashes ("server", "no-dns")
  std::string m_strValue;  // empty for an option without a value
  // The option as lirabo-cli takes it: "--server=.CN=whois.example.cn:43", "--no-dns".
  std::string Argument() const;
};

// The settings of a file's text. 0, or -1 with the line at fault in `*pLine` and why in
// `*pError` (a name the file does not take, a value missing, an on/off setting given neither).
int ParseSettings(const std::string& text, std::vector<CFileSetting>* pSettings, int* pLine,
                  std::string* pError);

// The settings file of the user: lirabo.conf in the user's settings folder
// (platform/user_folders.h); empty when there is none.
std::string DefaultSettingsPath();

// How reading a settings file went.
enum class SettingsRead {
  kRead,     // read, its settings in `*pSettings`
  kMissing,  // no such file: no settings
  kRefused,  // unreadable or a line refused: `*pError` says "FILE:LINE: why" (or "FILE: why")
};
// Reads the settings file at `path`.
SettingsRead ReadSettingsFile(const std::string& path, std::vector<CFileSetting>* pSettings,
                              std::string* pError);
