// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available), "Last update", or something
// that answers nothing about the name (a throttle or error text: no verdict, asked again).

#include "net/whois_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "net/check_clock.h"
#include "net/retry_backoff.h"
#include "net/server_pacing.h"
#include "net/whois_attempts.h"
#include "platform/codepage.h"

namespace {

constexpr char kNoMatchPhrase[] = "No match";        // the server does not know the name
constexpr char kLastUpdatePhrase[] = "Last update";  // the end of a registered reply

bool StopRaised(const std::atomic<bool>* pStop) {
  return pStop && pStop->load(std::memory_order_acquire);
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

AttemptCause WhoisAttemptCause(int nQuery, const CSocketClient& client, const CMyCallBack& callBack,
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
  return callBack.NoAnswer() ? AttemptCause::kThrottled : AttemptCause::kAnswered;
}

void CMyCallBack::BeginReply() {
  m_bNoAnswer = false;
  m_nTail = 0;
}

int CMyCallBack::Look(std::string_view border, std::string_view chunk) {
  auto holds = [&](const char* phrase) {
    return border.find(phrase) != std::string_view::npos ||
           chunk.find(phrase) != std::string_view::npos;
  };
  // "No match" first, so a reply holding it marks the name available whatever else it says.
  if (holds(kNoMatchPhrase)) {
    m_bNoMatch = 1;
    return -1;
  }
  if (HoldsNoAnswerPhrase(border.data(), border.size(), m_strHost) ||
      HoldsNoAnswerPhrase(chunk.data(), chunk.size(), m_strHost)) {
    m_bNoAnswer = true;
    return -1;
  }
  if (holds(kLastUpdatePhrase)) return -1;
  return 0;
}

void CMyCallBack::KeepTail(const char* pChunk, std::size_t nLength) {
  constexpr std::size_t kKeep = sizeof m_tail;
  if (nLength >= kKeep) {
    std::memcpy(m_tail, pChunk + nLength - kKeep, kKeep);
    m_nTail = kKeep;
    return;
  }
  const std::size_t nOld = std::min(m_nTail, kKeep - nLength);  // old bytes that stay
  std::memmove(m_tail, m_tail + m_nTail - nOld, nOld);
  std::memcpy(m_tail + nOld, pChunk, nLength);
  m_nTail = nOld + nLength;
}

int CMyCallBack::OnReceive(const char* chunk) {
  ++m_nChunks;
  // The chunk up to its terminating zero. A phrase split by the network between the chunk
  // before and this one lies in the tail kept from that chunk and this one's first bytes.
  const std::size_t nLength = std::strlen(chunk);
  char border[2 * sizeof m_tail];
  const std::size_t nHead = std::min(nLength, sizeof m_tail);
  std::memcpy(border, m_tail, m_nTail);
  std::memcpy(border + m_nTail, chunk, nHead);
  const std::string_view borderText(border, m_nTail > 0 ? m_nTail + nHead : 0);
  if (Look(borderText, std::string_view(chunk, nLength)) != 0) return -1;
  KeepTail(chunk, nLength);
  return 0;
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
  callBack.SetServerHost(server.host);
  for (;;) {
    if (StopRaised(pStop) || !attempts.Pass()) return Verdict::kNoVerdict;
    const int nChunksBefore = callBack.ChunksReceived();
    if (control.m_pAttempts) ++*control.m_pAttempts;
    callBack.BeginReply();
    const int nQuery = client.Query(server.host.c_str(), request.c_str(), server.port);
    if (nQuery != 0 && StopRaised(pStop)) return Verdict::kNoVerdict;  // given up, not failed
    const AttemptCause nCause = WhoisAttemptCause(nQuery, client, callBack, nChunksBefore);
    attempts.Report(nCause);
    if (nCause == AttemptCause::kAnswered) {
      return callBack.m_bNoMatch ? Verdict::kAvailable : Verdict::kRegistered;
    }
    if (control.m_pNoVerdict) control.m_pNoVerdict->fetch_add(1, std::memory_order_relaxed);
    if (fnPause) {
      fnPause();
    } else if (attempts.Pause()) {
      return Verdict::kNoVerdict;
    }
  }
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
