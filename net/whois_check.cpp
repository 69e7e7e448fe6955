// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available), "Last update", or something
// that answers nothing about the name (a throttle or error text: no verdict, asked again).

#include "net/whois_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "net/attempt_log.h"
#include "net/check_clock.h"
#include "net/retry_backoff.h"
#include "net/server_pacing.h"
#include "net/whois_attempts.h"
#include "platform/codepage.h"

namespace {

bool StopRaised(const std::atomic<bool>* pStop) {
  return pStop && pStop->load(std::memory_order_acquire);
}

// The name a request asks about: the request without its line end.
std::string NameOfRequest(const std::string& request) {
  std::string name = request;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// The pacing a check is given, or else one of its own (made in `pOwn`): a check that belongs
// to no engine paces only its own attempts.
CServerPacing& PacingOf(const CCheckControl& control, std::unique_ptr<CServerPacing>& pOwn) {
  if (control.m_pPacing) return *control.m_pPacing;
  pOwn = std::make_unique<CServerPacing>();
  return *pOwn;
}

// The checks' own parts of the attempt loop: the server's gate, the name's back-off.
class CAttempts {
 public:
  CAttempts(const WhoisServer& server, const CCheckControl& control)
      : m_server(server),
        m_clock(control.m_pClock ? *control.m_pClock : CCheckClock::System()),
        m_pacing(PacingOf(control, m_pOwnPacing)),
        m_pace(m_pacing.For(server, m_clock)),
        m_backoff(m_clock),
        m_pStop(control.m_pStop) {}

  bool Pass() { return m_pace.Pass(m_clock, m_pStop, &m_start); }
  void Report(AttemptCause nCause) {
    m_pacing.Report(m_server, m_pace, nCause, m_start, m_clock);
    if (nCause == AttemptCause::kAnswered) m_backoff.Reset();
  }
  // The back-off's pause; true when the stop flag ended it.
  bool Pause() { return m_clock.SleepUntil(m_clock.Now() + m_backoff.NextPause(), m_pStop); }

 private:
  const WhoisServer& m_server;
  CCheckClock& m_clock;
  std::unique_ptr<CServerPacing> m_pOwnPacing;  // when the control brings none
  CServerPacing& m_pacing;
  CServerPace& m_pace;
  CRetryBackoff m_backoff;
  const std::atomic<bool>* m_pStop;
  CCheckClock::TimePoint m_start;  // when the attempt in hand passed the gate
};

}  // namespace

AttemptCause WhoisAttemptCause(int nQuery, const CSocketClient& client, CMyCallBack& callBack,
                               int nChunksBefore) {
  if (nQuery != 0) {
    switch (client.LastFailure()) {
      case QueryFailure::kNotResolved:
        return AttemptCause::kNotResolved;
      case QueryFailure::kRefused:
        return AttemptCause::kRefused;
      default:
        return AttemptCause::kNoReply;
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

void CMyCallBack::SetQuestion(const std::string& host, const std::string& name) {
  m_reader.SetQuestion(host, name);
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
  const std::atomic<bool>* pStop = control.m_pStop;
  CAttempts attempts(server, control);
  client.SetCallBack(&callBack);
  client.SetStopFlag(pStop);
  callBack.SetQuestion(server.host, NameOfRequest(request));
  for (;;) {
    if (StopRaised(pStop) || !attempts.Pass()) return Verdict::kNoVerdict;
    const int nChunksBefore = callBack.ChunksReceived();
    if (control.m_pAttempts) ++*control.m_pAttempts;
    callBack.BeginReply();
    const int nQuery = client.Query(server.host.c_str(), request.c_str(), server.port);
    if (nQuery != 0 && StopRaised(pStop)) return Verdict::kNoVerdict;  // given up, not failed
    const AttemptCause nCause = WhoisAttemptCause(nQuery, client, callBack, nChunksBefore);
    attempts.Report(nCause);
    if (control.m_pLog) {
      control.m_pLog->OnAttempt(AttemptRecordOf(NameOfRequest(request), server, nCause, callBack));
    }
    if (nCause == AttemptCause::kAnswered) {
      return callBack.LastReading() == ReplyReading::kAvailable ? Verdict::kAvailable
                                                                : Verdict::kRegistered;
    }
    if (control.m_pNoVerdict) control.m_pNoVerdict->fetch_add(1, std::memory_order_relaxed);
    if (fnPause) {
      fnPause();
    } else if (attempts.Pause()) {
      return Verdict::kNoVerdict;
    }
  }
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

int CheckDomain(const std::u16string& name) { return CheckDomain(name, WhoisServerFor(name)); }

int CheckDomain(const std::u16string& name, const WhoisServer& server) {
  // Without a stop flag the check ends only with a verdict.
  return CheckName(name, server, CCheckControl{}) == Verdict::kAvailable ? kDomainAvailable
                                                                         : kDomainRegistered;
}

Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control) {
  CSocketClient client;
  CMyCallBack callBack;
  return RunWhoisAttempts(client, callBack, FormWhoisRequest(name), server, control);
}
