// The pieces of one WHOIS attempt: its request, what it brought, its record.

#include "net/whois_attempts.h"

#include <string_view>

#include "platform/codepage.h"

AttemptCause WhoisAttemptCause(int nQuery, const CSocketClient& client, CMyCallBack& callBack,
                               int nChunksBefore) {
  if (nQuery != 0) {
    switch (client.LastFailure()) {
      case QueryFailure::kNotResolved:
        return AttemptCause::kNotResolved;
      case QueryFailure::kRefused:
        return AttemptCause::kRefused;
      case QueryFailure::kNoConnection:
        return AttemptCause::kUnreachable;
      default:
        // Some of a reply came before the time-out or the failure: it was cut off.
        return callBack.ChunksReceived() == nChunksBefore ? AttemptCause::kNoReply
                                                          : AttemptCause::kCutOff;
    }
  }
  // A reply that ended without a single byte (closed or failed before sending anything) is
  // no answer: that attempt failed like any other.
  if (callBack.ChunksReceived() == nChunksBefore) return AttemptCause::kNoReply;
  switch (callBack.FinishReply()) {
    case ReplyReading::kAvailable:
    case ReplyReading::kRegistered:
      return AttemptCause::kAnswered;
    case ReplyReading::kThrottled:
      return AttemptCause::kThrottled;
    case ReplyReading::kQuotaUsedUp:
      return AttemptCause::kQuotaUsedUp;
    case ReplyReading::kNotUnderstood:
      break;
  }
  return AttemptCause::kNotUnderstood;
}

std::string FormWhoisRequest(const std::u16string& name) {
  return lirabo::ToCodePage(name + u"\r\n");
}

std::string FormWhoisRequest(const std::u16string& name, const CReplyRule& rule) {
  if (rule.m_pRequest == nullptr) return FormWhoisRequest(name);
  std::string request = rule.m_pRequest;
  const std::size_t nMark = request.find("{name}");
  if (nMark != std::string::npos) request.replace(nMark, 6, lirabo::ToCodePage(name));
  return request + "\r\n";
}

std::string NameOfWhoisRequest(const std::string& request) {
  std::string name = request;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

std::string NameOfWhoisRequest(const std::string& request, const CReplyRule& rule) {
  std::string name = NameOfWhoisRequest(request);
  if (rule.m_pRequest == nullptr) return name;
  const std::string_view form = rule.m_pRequest;
  const std::size_t nMark = form.find("{name}");
  if (nMark == std::string_view::npos) return name;
  const std::string_view before = form.substr(0, nMark);
  const std::string_view after = form.substr(nMark + 6);
  if (name.size() >= before.size() + after.size() && name.starts_with(before) &&
      name.ends_with(after)) {
    name = name.substr(before.size(), name.size() - before.size() - after.size());
  }
  return name;
}

CAttemptRecord AttemptRecordOf(const std::string& name, const WhoisServer& server,
                               AttemptCause nCause, const CMyCallBack& callBack) {
  CAttemptRecord record;
  record.m_strName = name;
  record.m_server = server;
  record.m_nCause = nCause;
  if (nCause == AttemptCause::kAnswered) {
    record.m_nVerdict = callBack.LastReading() == ReplyReading::kAvailable ? Verdict::kAvailable
                                                                           : Verdict::kRegistered;
  }
  if (nCause == AttemptCause::kNotUnderstood) record.m_strReplyHead = callBack.ReplyHead();
  return record;
}
