#pragma once
// The settings a lirabo-cli run goes by: the settings file's first (lirabo.conf, or the file of
// --config; none with --no-config), then the command line's options, each in place of the
// file's setting of the same option (and, for the per-suffix options, of the same suffix).

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/settings_file.h"

// What the command line says of the settings file, taken out of the arguments before the
// options are read (they are no options of the run, and no journal records them).
struct CSettingsChoice {
  bool m_bNoConfig = false;      // --no-config: no settings file
  std::string m_strConfig;       // --config FILE; empty: the user's lirabo.conf
  bool m_bShowSettings = false;  // --show-settings: print the settings in force and end
};

// Takes --config FILE (--config=FILE), --no-config and --show-settings out of `*pArgs` (the
// arguments after the program's name) into `*pChoice`. 0, or -1 with the reason (one given
// twice, --config without its FILE, --config with --no-config).
int TakeSettingsChoice(std::vector<std::string>* pArgs, CSettingsChoice* pChoice,
                       std::string* pError);

// The pattern a call that only shows its settings is read with: its options are judged as a
// run's.
inline constexpr char kSettingsPattern[] = "QARN.COM";

// Where a setting in force came from.
struct CSettingInForce {
  std::string m_strArgument;  // as an option: "--threads=50"
  std::string m_strSource;    // "file PATH:LINE" or "option"
};

// The arguments of the run: the file's settings that no option of `given` (the command line,
// parsed alone) replaces, then `args` (the command line). `path` names the file in the
// sources. Each setting in force with its source goes to `*pInForce` (may be null).
std::vector<std::string> MergeSettings(const std::vector<CFileSetting>& settings,
                                       const std::string& path, const CCliOptions& given,
                                       const std::vector<std::string>& args,
                                       std::vector<CSettingInForce>* pInForce);

// The file's settings as the command line would read them alone: 0, or -1 with
// "PATH:LINE: why" in `*pError` for the first line the options' parser refuses (its value, or
// the setting given twice).
int CheckFileSettings(const std::vector<CFileSetting>& settings, const std::string& path,
                      std::string* pError);

// The options a settings file at `path` stands for, as a run's of one name: kRead (the options
// in `*pOptions`; `*pSettings` its settings), kMissing (no file: the defaults), or kRefused
// with "PATH:LINE: why" in `*pError`. What the dialog reads at its start.
SettingsRead ReadSettingsOptions(const std::string& path, CCliOptions* pOptions,
                                 std::string* pError);

// The text of --show-settings: every setting the file may hold, one a line, as
// "NAME VALUE (SOURCE)", the defaults named as such.
std::string SettingsText(const std::vector<CSettingInForce>& inForce);
