// What lirabo-cli says on standard error when a run is over.

#include "cli/run_report.h"

#include <cstdio>
#include <string>

#include "cli/verdict_line.h"
#include "engine/result_files.h"
#include "net/server_state.h"
#include "platform/codepage.h"
#include "platform/stream_write.h"

namespace {

// The results files that the run wrote, by name (in --output-dir when one was given), or
// "nothing" (`nUnsaved`: available names that could not be saved).
std::string SavedFiles(const CRunSnapshot& snapshot, int nUnsaved, const std::string& folder) {
  if (snapshot.m_nFirstFileNumber == 0 ||
      static_cast<std::uint64_t>(nUnsaved) >= snapshot.m_nAvailable) {
    return "nothing";
  }
  std::string files;
  for (int n = snapshot.m_nFirstFileNumber; n <= snapshot.m_nFileNumber; ++n) {
    std::u16string name(kResultFileFormat + 2);  // without "./"
    const std::string number = std::to_string(n);
    name.replace(name.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
    if (!files.empty()) files += ", ";
    if (!folder.empty()) files += folder + "/";
    files += lirabo::ToCodePage(name);
  }
  return files;
}

}  // namespace

bool ReportUnsavedNames(CQueryEngine& engine) {
  const CUnsavedNames unsaved = engine.UnsavedNames();
  if (unsaved.nCount == 0) return false;
  lirabo::PrintTo(stderr, "lirabo-cli: %d available names not saved to %s: %s\n", unsaved.nCount,
                  unsaved.strFile.c_str(), unsaved.strReason.c_str());
  return true;
}

void PrintGaveUp(const CQueryEngine& engine, const CCliOptions& options) {
  bool bTold = false;
  for (const auto& [server, nState] : engine.ServerStates()) {
    const std::string message = ServerGiveUpMessage(server, nState, options.m_nGiveUpAfter);
    if (message.empty()) continue;
    lirabo::PrintTo(stderr, "lirabo-cli: %s\n", message.c_str());
    bTold = true;
  }
  // No server was found at fault (it closed or timed out for less than the silence takes to be
  // told): the one the run was sent to gave no answer.
  if (bTold) return;
  if (!options.m_bServer && options.m_lstPatterns.empty()) {
    lirabo::PrintTo(stderr, "lirabo-cli: no answer from any server for %d s\n",
                    options.m_nGiveUpAfter);
    return;
  }
  // Several patterns may go to several registry servers; the first one's is named.
  const WhoisServer server =
      options.m_bServer ? options.m_server
                        : WhoisServerFor(lirabo::FromCodePage(options.m_lstPatterns[0].c_str()));
  lirabo::PrintTo(stderr, "lirabo-cli: no answer from %s for %d s\n", ServerText(server).c_str(),
                  options.m_nGiveUpAfter);
}

void PrintSummary(CQueryEngine& engine, const CCliOptions& options) {
  const CRunSnapshot snapshot = engine.Snapshot();
  const int nUnsaved = engine.UnsavedNames().nCount;
  lirabo::PrintTo(
      stderr,
      "lirabo-cli: %llu names checked, %llu available, %llu attempts without a verdict, "
      "saved in %s\n",
      static_cast<unsigned long long>(snapshot.m_nChecked),
      static_cast<unsigned long long>(snapshot.m_nAvailable),
      static_cast<unsigned long long>(snapshot.m_nNoVerdict),
      SavedFiles(snapshot, nUnsaved, options.m_strOutputDir).c_str());
}
