// The line lirabo-cli prints for one verdict.

#include "cli/verdict_line.h"

#include <nlohmann/json.hpp>

#include "net/server_state.h"
#include "platform/codepage.h"

namespace {

// Builds the object without its line end, which VerdictLine appends. The indent of -1 keeps it on
// one line, and a line break inside a string is escaped, so one verdict stays one line.
std::string JsonLine(const CNameVerdict& verdict) {
  // Ordered: the keys come in the order the format gives them.
  nlohmann::ordered_json object;
  object["name"] = lirabo::Utf8(verdict.m_strName);
  // For a name refused as no valid host name, the dispatcher puts the name itself here, so this
  // value can hold non-ASCII too.
  object["ascii"] = lirabo::Utf8(verdict.m_strAsked);
  object["verdict"] = VerdictWord(verdict.m_nVerdict);
  // A journal verdict keeps the "server" key with an empty string, so the set of keys stays the
  // same.
  const bool bJournal = verdict.m_nSource == VerdictSource::kJournal;
  object["server"] = bJournal ? std::string() : ServerText(verdict.m_server);
  // A source that none of the tests matches comes out as "whois".
  object["source"] = verdict.m_nSource == VerdictSource::kRdap  ? "rdap"
                     : verdict.m_nSource == VerdictSource::kDns ? "dns"
                     : bJournal                                 ? "journal"
                                                                : "whois";
  object["attempts"] = verdict.m_nAttempts;
  object["ms"] = verdict.m_elapsed.count();
  // Non-ASCII as UTF-8, not as \u escapes; bytes that are no UTF-8 as U+FFFD.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string ServerText(const ServiceId& server) { return server.Text(); }

const char* VerdictWord(Verdict nVerdict) {
  switch (nVerdict) {
    case Verdict::kAvailable:
      return "available";
    case Verdict::kRegistered:
      return "registered";
    case Verdict::kInvalidName:
      return "invalid";
    case Verdict::kNoVerdict:
      // Leaves the switch for the "none" below, so the result is never null.
      break;
  }
  return "none";
}

std::string VerdictLine(OutputFormat nFormat, const CNameVerdict& verdict,
                        const std::u16string& text) {
  std::string line;
  switch (nFormat) {
    case OutputFormat::kText:
      // Only this form uses `text`; the other two build their line from `verdict` alone.
      line = lirabo::ToCodePage(text);
      break;
    case OutputFormat::kTsv:
      line = lirabo::Utf8(verdict.m_strName) + "\t" + VerdictWord(verdict.m_nVerdict);
      break;
    case OutputFormat::kJsonl:
      line = JsonLine(verdict);
      break;
  }
  line.push_back('\n');
  return line;
}
