#pragma once
// The engine set up as a run's options say, for both programs: lirabo-cli from its command
// line and settings file, the dialog from the settings file (read again before each run) or
// from a stopped run's journal.

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/query_engine.h"

// Sets `engine` up as `options` say, before its first run: the WHOIS servers (one for every
// name, one per suffix), the caps of --rate, the protocol, the RDAP bases and CA file, and the
// DNS pre-check (off with --no-dns; a WHOIS server of one's own keeps the run off the
// registries' DNS servers unless DNS servers are given). The worker limit, the results folder
// and the learned rates are the front end's own.
void ApplyRunOptions(CQueryEngine& engine, const CCliOptions& options);

// What a settings file sends elsewhere than the registries, or turns off, each as one line
// for the dialog's first status lines ("设置文件：.CN 使用 whois.example.cn:43"), in the order
// of the file.
std::vector<std::u16string> SettingsNotes(const CCliOptions& options);

// What the settings file says to the dialog, read again before each of its runs.
struct CDialogSettings {
  std::string m_strRefusal;  // "PATH:LINE: why" of a refused file; empty: taken (or none)
  std::vector<std::u16string> m_lstNotes;  // SettingsNotes of the settings in force
  int m_nThreads = 0;                      // the file's threads; 0: not given
  int m_nGiveUpAfter = 0;                  // the file's give-up-after, seconds; 0: not given
  // The settings as lirabo-cli's options, the limit apart: what CEngineSettings::PutInForce
  // takes and a run's journal records. Of a refused file: `beneath` alone.
  std::vector<std::string> m_lstOptions;
};

// Reads the settings file at `path` (none there, or empty: no settings) as lirabo-cli reads it,
// with `beneath` (options of the front end's own, e.g. "--server=127.0.0.1:4343") beneath it:
// each in force unless the file gives a setting of its name (in any form: a server of a suffix
// takes the place of a server of every name, as the options' parser takes only one of them;
// "dns off" that of a DNS server and rate).
CDialogSettings ReadDialogSettings(const std::string& path,
                                   const std::vector<std::string>& beneath);

// The options of a stopped run's journal (`recorded`, the limit apart) with `again` (options
// given again) in place of those of the same option, as lirabo-cli --resume takes them.
std::vector<std::string> ResumedSettings(const std::vector<std::string>& recorded,
                                         const std::vector<std::string>& again);

// The run settings in force on one engine, each set put in force whole: what one set gave and
// the next does not is gone (a server, a cap, the DNS pre-check turned off).
class CEngineSettings {
 public:
  explicit CEngineSettings(CQueryEngine& engine) : m_engine(engine) {}

  // Puts `options` (lirabo-cli's long options, the limit apart) in force for the engine's next
  // run in place of every earlier set: its run settings and rate caps back to a new engine's
  // (CQueryEngine::ResetRunSettings), then ApplyRunOptions. Nothing is done when they are the
  // set in force. 0 with the give-up time they give in `*pGiveUpAfter` (seconds; 0: none), or
  // -1 with why in `*pError` when the options' parser refuses them (nothing changed).
  int PutInForce(const std::vector<std::string>& options, int* pGiveUpAfter, std::string* pError);

 private:
  CQueryEngine& m_engine;
  bool m_bPut = false;                    // a set was put in force
  std::vector<std::string> m_lstInForce;  // that set
};
