#pragma once
// The engine set up as a run's options say, for both programs: lirabo-cli from its command
// line and settings file, the dialog from the settings file alone.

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
