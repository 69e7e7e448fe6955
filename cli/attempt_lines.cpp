// lirabo-cli --verbose: what each attempt brought.

#include "cli/attempt_lines.h"

#include "cli/pattern_input.h"
#include "net/reply_rule.h"

namespace {

// Turns the cause of an attempt into the words that AttemptLines prints. The DNS and RDAP cases
// come before the switch because there the same cause reads differently, depending on whether a
// status was recorded. Returns string literals, so the caller frees nothing.
const char* OutcomeText(const CAttemptRecord& record) {
  const ServiceKind nKind = record.m_server.Kind();
  // The pre-check never calls a name available: what is not a delegation tells nothing.
  if (nKind == ServiceKind::kDns && record.m_nCause != AttemptCause::kAnswered) {
    return record.m_strStatus.empty() ? "no reply" : "no verdict";
  }
  // With a status, kNoReply means that an HTTP answer did come; without one it falls through to
  // the switch and reads "no reply".
  if (nKind == ServiceKind::kRdap && record.m_nCause == AttemptCause::kNoReply &&
      !record.m_strStatus.empty()) {
    return "server error";
  }
  switch (record.m_nCause) {
    case AttemptCause::kAnswered:
      // Any verdict other than kAvailable reads as registered here, a DNS answer included.
      return record.m_nVerdict == Verdict::kAvailable ? "available" : "registered";
    case AttemptCause::kThrottled:
      return "throttled";
    case AttemptCause::kQuotaUsedUp:
      return "daily quota used up";
    case AttemptCause::kNotUnderstood:
      return "reply not understood";
    case AttemptCause::kNoReply:
      return "no reply";
    case AttemptCause::kUnreachable:
      return "no connection";
    case AttemptCause::kCutOff:
      return "reply cut off";
    case AttemptCause::kNotResolved:
      return "host name does not resolve";
    case AttemptCause::kRefused:
      return "connection refused";
    case AttemptCause::kBaseRefused:  // RDAP's, never a WHOIS attempt's
      return "not the registry's service";
    case AttemptCause::kTlsFailed:
      return "TLS failed";
  }
  // Reached only by a cause that the switch does not list.
  return "?";
}

}  // namespace

std::string AttemptLines(const CAttemptRecord& record) {
  const ServiceKind nKind = record.m_server.Kind();
  const char* pService = nKind == ServiceKind::kRdap  ? "RDAP "
                         : nKind == ServiceKind::kDns ? "DNS "
                                                      : "";
  std::string lines = "lirabo-cli: " + EscapeControls(record.m_strName, nullptr) + ": " + pService +
                      EscapeControls(ServerHostPortText(record.m_server), nullptr) + ": " +
                      OutcomeText(record);
  if (!record.m_strStatus.empty())
    lines += " (" + EscapeControls(record.m_strStatus, nullptr) + ")";
  lines += "\n";
  const std::string& head = record.m_strReplyHead;
  int nLines = 0;
  // For "a\r\nb" the first pass ends at index 2, prints "a" and moves to 3; the second finds no
  // line feed and prints "b". A final line feed adds no empty line, but a blank line in between is
  // printed and counts towards kHeadLines.
  for (std::size_t i = 0; i < head.size() && nLines < CReplyReader::kHeadLines; ++nLines) {
    std::size_t nEnd = head.find('\n', i);
    if (nEnd == std::string::npos) nEnd = head.size();
    std::string line = head.substr(i, nEnd - i);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the line end, not data
    lines += "lirabo-cli:   " + EscapeControls(line, nullptr) + "\n";
    i = nEnd + 1;
  }
  return lines;
}

void CAttemptLines::OnAttempt(const CAttemptRecord& record) {
  try {
    // The whole text is built before Notice is called, so running out of memory while building it
    // prints no partial line.
    m_surface.Notice(AttemptLines(record));
  } catch (const std::exception&) {
    // No memory for the lines: this attempt goes untold, nothing else.
  }
}
