// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available), "Last update", or something
// that answers nothing about the name (a throttle or error text: no verdict, asked again).

#include "net/whois_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "net/attempt_log.h"
#include "net/name_check.h"
#include "net/registry_table.h"
#include "net/whois_attempts.h"
#include "platform/codepage.h"

AttemptCause WhoisAttemptCause(int nQuery, const CSocketClient& client, CMyCallBack& callBack,
                               int nChunksBefore) {
  if (nQuery != 0) {
    switch (client.LastFailure()) {
      case QueryFailure::kNotResolved:
        return AttemptCause::kNotResolved;
      case QueryFailure::kRefused:
        return AttemptCause::kRefused;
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
    case ReplyReading::kNotUnderstood:
      break;
  }
  return AttemptCause::kNotUnderstood;
}

void CMyCallBack::SetQuestion(const CRegistryRow& row, const std::string& name) {
  m_reader.SetQuestion(row.m_pWhoisReplyRule ? *row.m_pWhoisReplyRule : kOtherReplyRule, name);
}

void CMyCallBack::BeginReply() {
  m_bNoAnswer = false;
  m_reader.BeginReply();
}

int CMyCallBack::OnReceive(const char* chunk) { return OnReceiveBytes(chunk, std::strlen(chunk)); }

int CMyCallBack::OnReceiveBytes(const char* pData, std::size_t nLength) {
  ++m_nChunks;
  return m_reader.Take(pData, nLength) ? -1 : 0;
}

ReplyReading CMyCallBack::FinishReply() {
  const ReplyReading nReading = m_reader.Finish();
  m_nReading = nReading;
  m_bNoAnswer = nReading == ReplyReading::kThrottled;
  if (nReading == ReplyReading::kAvailable) m_bNoMatch = 1;
  return nReading;
}

std::string FormWhoisRequest(const std::u16string& name) {
  return lirabo::ToCodePage(name + u"\r\n");
}

Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const WhoisServer& server, const CCheckControl& control,
                         const std::function<void()>& fnPause) {
  return RunWhoisAttempts(client, callBack, request, CWhoisService{server, &kWhoisOverrideRow},
                          control, fnPause);
}

Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const CWhoisService& service, const CCheckControl& control,
                         const std::function<void()>& fnPause) {
  CNameTries tries;
  CNameCheck check(client, callBack, request, service, control, &tries);
  return RunNameCheck(check, control.m_pStop, fnPause);
}

std::string NameOfWhoisRequest(const std::string& request) {
  std::string name = request;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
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

int CheckDomain(const std::u16string& name) {
  // The name's own service, read by its row (the build's server: by the generic rule).
  CNameServices services;
  const CWhoisService whois = WhoisServiceFor(name, RegistryRowFor(name), CWhoisServerChoice{});
  services.m_whois = whois.m_server;
  services.m_pRow = whois.m_pRow;
  return CheckNameOver(name, services, nullptr, CCheckControl{}, nullptr, nullptr) ==
                 Verdict::kAvailable
             ? kDomainAvailable
             : kDomainRegistered;
}

int CheckDomain(const std::u16string& name, const WhoisServer& server) {
  // Without a stop flag the check ends only with a verdict.
  return CheckName(name, server, CCheckControl{}) == Verdict::kAvailable ? kDomainAvailable
                                                                         : kDomainRegistered;
}

Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control) {
  CNameServices services;
  services.m_whois = server;
  return CheckNameOver(name, services, nullptr, control, nullptr, nullptr);
}
