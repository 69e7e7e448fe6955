// What lirabo-cli says on standard error when a run is over.

#include "cli/run_report.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/verdict_line.h"
#include "engine/result_files.h"
#include "net/server_state.h"
#include "platform/codepage.h"
#include "platform/stream_write.h"

namespace {

// The number of the results file named `name` (its digits before ".txt"), or 0.
int FileNumberOf(const std::string& name) {
  const std::size_t nEnd = name.rfind(".txt");
  std::size_t nBegin = nEnd;
  while (nBegin != std::string::npos && nBegin > 0 && name[nBegin - 1] >= '0' &&
         name[nBegin - 1] <= '9') {
    --nBegin;
  }
  return nBegin == nEnd ? 0 : std::atoi(name.c_str() + nBegin);
}

// The results files that the run wrote lines into, by name in the locale's character set (in
// --output-dir when one was given), or "nothing". Other runs in the same folder may hold the
// numbers in between, so they are the engine's own list, not a range.
std::string SavedFiles(const std::vector<std::string>& written, const std::string& folder) {
  std::string files;
  for (const std::string& writtenName : written) {
    const int nNumber = FileNumberOf(writtenName);
    if (nNumber == 0) continue;
    std::u16string name(kResultFileFormat + 2);  // without "./"
    const std::string number = std::to_string(nNumber);
    name.replace(name.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
    if (!files.empty()) files += ", ";
    if (!folder.empty()) {
      files += folder;
      if (folder.back() != '/' && folder.back() != '\\') files += "/";
    }
    files += lirabo::ToCodePage(name);
  }
  return files.empty() ? std::string("nothing") : files;
}

// What is wrong with a server in `nState` at a run's end, in a few words; null when nothing is.
const char* FaultText(ServerState nState) {
  switch (nState) {
    case ServerState::kSilent:
    case ServerState::kDnsNotWorking:
      return "no answer";
    case ServerState::kNotUnderstood:
      return "replies not understood";
    case ServerState::kNotResolvable:
      return "cannot be resolved";
    case ServerState::kRefusing:
      return "refuses connections";
    case ServerState::kBaseRefused:
      return "not its registry's RDAP service";
    case ServerState::kTlsFailure:
      return "TLS verification failed";
    case ServerState::kQuotaUsedUp:
      return "daily quota used up";
    case ServerState::kAnswering:
    case ServerState::kThrottling:
    case ServerState::kNoService:
      break;
  }
  return nullptr;
}

// " (RDAP URL refuses connections, DNS HOST:PORT no answer)": the RDAP bases and DNS servers
// in a state at fault as the run ends, whose failed attempts are among those without a
// verdict; empty when none is.
std::string ServicesAtFault(const CQueryEngine& engine) {
  std::string text;
  for (const auto& [server, nState] : engine.ServerStates()) {
    const ServiceKind nKind = server.Kind();
    const char* pFault = FaultText(nState);
    if (nKind == ServiceKind::kWhois || !pFault) continue;
    text += text.empty() ? " (" : ", ";
    text += std::string(nKind == ServiceKind::kRdap ? "RDAP " : "DNS ") + ServerText(server) + " " +
            pFault;
  }
  return text.empty() ? text : text + ")";
}

}  // namespace

bool ReportUnsavedNames(CQueryEngine& engine) {
  const CUnsavedNames unsaved = engine.UnsavedNames();
  if (unsaved.nCount == 0) return false;
  lirabo::PrintTo(stderr, "lirabo-cli: %d available names not saved to %s: %s\n", unsaved.nCount,
                  unsaved.strFile.c_str(), unsaved.strReason.c_str());
  return true;
}

void PrintGaveUp(const CQueryEngine& engine, const CCliOptions& options, int nWaited) {
  bool bTold = false;
  for (const auto& [server, nState] : engine.ServerStates()) {
    if (nState == ServerState::kNoService) continue;  // told by the summary
    const std::string message = ServerGiveUpMessage(server, nState, nWaited);
    if (message.empty()) continue;
    lirabo::PrintTo(stderr, "lirabo-cli: %s\n", message.c_str());
    bTold = true;
  }
  // No server was found at fault (it closed or timed out for less than the silence takes to be
  // told): the one the run was sent to gave no answer.
  if (bTold) return;
  if (!options.m_bServer && options.m_lstPatterns.empty()) {
    lirabo::PrintTo(stderr, "lirabo-cli: no answer from any server for %d s\n", nWaited);
    return;
  }
  // Several patterns may go to several registry servers; the first one's are named: its WHOIS
  // server, its RDAP base, or both, as the protocol asks.
  std::string servers;
  for (const ServiceId& server :
       engine.ServersOf(lirabo::FromCodePage(options.m_lstPatterns[0].c_str()) +
                        (options.m_lstSuffixes.empty() ? u"" : options.m_lstSuffixes[0]))) {
    servers += (servers.empty() ? "" : " or ") + ServerText(server);
  }
  lirabo::PrintTo(stderr, "lirabo-cli: no answer from %s for %d s\n", servers.c_str(), nWaited);
}

void PrintSummary(CQueryEngine& engine, const CCliOptions& options) {
  // The top-level domains whose names were asked of no server, as none is known for them.
  for (const auto& [server, nState] : engine.ServerStates()) {
    if (nState != ServerState::kNoService) continue;
    lirabo::PrintTo(stderr, "lirabo-cli: %s\n", ServerGiveUpMessage(server, nState, 0).c_str());
  }
  const CRunSnapshot snapshot = engine.Snapshot();
  // How many verdicts DNS gave, when the run put names to DNS at all.
  const std::string byDns =
      snapshot.m_bDnsOn ? ", " + std::to_string(snapshot.m_nRegisteredByDns) + " registered by DNS"
                        : std::string();
  lirabo::PrintTo(
      stderr,
      "lirabo-cli: %llu names checked, %llu available%s, %llu attempts without a verdict%s, "
      "saved in %s\n",
      static_cast<unsigned long long>(snapshot.m_nChecked),
      static_cast<unsigned long long>(snapshot.m_nAvailable), byDns.c_str(),
      static_cast<unsigned long long>(snapshot.m_nNoVerdict),
      snapshot.m_nNoVerdict > 0 ? ServicesAtFault(engine).c_str() : "",
      SavedFiles(engine.WrittenFiles(), options.m_strOutputDir).c_str());
}
