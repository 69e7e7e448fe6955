// One name over WHOIS, RDAP or both, each attempt through its service's pacing gate.

#include "net/name_check.h"

#include <memory>

#include "net/attempt_log.h"
#include "net/retry_backoff.h"
#include "net/server_pacing.h"
#include "net/server_state.h"
#include "net/whois_attempts.h"

namespace {

bool StopRaised(const std::atomic<bool>* pStop) {
  return pStop && pStop->load(std::memory_order_acquire);
}

// The attempts of one name: both services' gates, the name's back-off, the WHOIS client.
class CNameAttempts {
 public:
  CNameAttempts(const std::u16string& name, const CNameServices& services, CRdapClient* pRdap,
                const CCheckControl& control);

  // Which service the next attempt goes to, after waiting for its room. False when stopped.
  bool Choose(bool* pRdap);
  // One attempt; true with `*pVerdict` when it brought one.
  bool TryWhois(Verdict* pVerdict);
  bool TryRdap(Verdict* pVerdict);
  bool Pause() { return m_clock.SleepUntil(m_clock.Now() + m_backoff.NextPause(), m_pStop); }
  void Answered() { m_backoff.Reset(); }

 private:
  const CNameServices& m_services;
  CRdapClient* const m_pRdap;
  const CCheckControl& m_control;
  const std::atomic<bool>* const m_pStop;
  CCheckClock& m_clock;
  std::unique_ptr<CServerPacing> m_pOwnPacing;  // when the control brings none
  CServerPacing& m_pacing;
  const WhoisServer m_rdapServer;
  CRetryBackoff m_backoff;
  CSocketClient m_client;
  CMyCallBack m_callBack;
  const std::string m_request;
  std::string m_ascii;
};

CServerPacing& PacingOf(const CCheckControl& control, std::unique_ptr<CServerPacing>& pOwn) {
  if (control.m_pPacing) return *control.m_pPacing;
  pOwn = std::make_unique<CServerPacing>();
  return *pOwn;
}

CNameAttempts::CNameAttempts(const std::u16string& name, const CNameServices& services,
                             CRdapClient* pRdap, const CCheckControl& control)
    : m_services(services),
      m_pRdap(pRdap),
      m_control(control),
      m_pStop(control.m_pStop),
      m_clock(control.m_pClock ? *control.m_pClock : CCheckClock::System()),
      m_pacing(PacingOf(control, m_pOwnPacing)),
      m_rdapServer(RdapServerOf(services.m_rdap)),
      m_backoff(m_clock),
      m_request(FormWhoisRequest(name)) {
  m_ascii.assign(name.begin(), name.end());  // the asked form is ASCII
  m_client.SetCallBack(&m_callBack);
  m_client.SetStopFlag(m_pStop);
  m_callBack.SetQuestion(services.m_whois.host, m_ascii);
}

bool CNameAttempts::Choose(bool* pRdap) {
  const bool bRdap = m_services.m_bRdap && m_pRdap;
  if (!bRdap || m_services.m_nProtocol == CheckProtocol::kWhois) {
    *pRdap = false;
    return !StopRaised(m_pStop);
  }
  if (m_services.m_nProtocol == CheckProtocol::kRdap) {
    *pRdap = true;
    return !StopRaised(m_pStop);
  }
  const CCheckClock::TimePoint now = m_clock.Now();
  const CCheckClock::TimePoint whoisRoom = m_pacing.For(m_services.m_whois, m_clock).NextRoom(now);
  CCheckClock::TimePoint rdapRoom = m_pacing.For(m_rdapServer, m_clock).NextRoom(now);
  rdapRoom = std::max(rdapRoom, m_pRdap->ReadyAt(m_services.m_rdap));
  if (rdapRoom == whoisRoom) {
    *pRdap = m_pRdap->TakeTurn();  // every name of the engine in turn: both budgets used
  } else {
    *pRdap = rdapRoom < whoisRoom;
  }
  const CCheckClock::TimePoint room = *pRdap ? rdapRoom : whoisRoom;
  if (room > now && m_clock.SleepUntil(room, m_pStop)) return false;
  return !StopRaised(m_pStop);
}

bool CNameAttempts::TryWhois(Verdict* pVerdict) {
  CServerPace& pace = m_pacing.For(m_services.m_whois, m_clock);
  CCheckClock::TimePoint start;
  if (!pace.Pass(m_clock, m_pStop, &start)) return false;
  const int nChunksBefore = m_callBack.ChunksReceived();
  if (m_control.m_pAttempts) ++*m_control.m_pAttempts;
  m_callBack.BeginReply();
  const WhoisServer& server = m_services.m_whois;
  const int nQuery = m_client.Query(server.host.c_str(), m_request.c_str(), server.port);
  if (nQuery != 0 && StopRaised(m_pStop)) return false;  // given up, not failed
  const AttemptCause nCause = WhoisAttemptCause(nQuery, m_client, m_callBack, nChunksBefore);
  m_pacing.Report(server, pace, nCause, start, m_clock);
  if (m_control.m_pLog) {
    m_control.m_pLog->OnAttempt(AttemptRecordOf(m_ascii, server, nCause, m_callBack));
  }
  if (nCause != AttemptCause::kAnswered) return false;
  *pVerdict = m_callBack.LastReading() == ReplyReading::kAvailable ? Verdict::kAvailable
                                                                   : Verdict::kRegistered;
  return true;
}

bool CNameAttempts::TryRdap(Verdict* pVerdict) {
  CServerPace& pace = m_pacing.For(m_rdapServer, m_clock);
  CCheckClock::TimePoint start;
  if (!pace.Pass(m_clock, m_pStop, &start)) return false;
  if (m_control.m_pAttempts) ++*m_control.m_pAttempts;
  const CRdapAnswer answer = m_pRdap->Check(m_services.m_rdap, m_ascii, m_pStop);
  if (answer.m_nOutcome == RdapOutcome::kStopped) return false;
  m_pacing.Report(m_rdapServer, pace, CauseOfRdap(answer.m_nOutcome), start, m_clock);
  if (!IsRdapVerdict(answer.m_nOutcome)) return false;
  *pVerdict =
      answer.m_nOutcome == RdapOutcome::kAvailable ? Verdict::kAvailable : Verdict::kRegistered;
  return true;
}

}  // namespace

WhoisServer RdapServerOf(const RdapBase& base) {
  return WhoisServer{base.m_strUrl, kRdapServerPort};
}

AttemptCause CauseOfRdap(RdapOutcome nOutcome) {
  switch (nOutcome) {
    case RdapOutcome::kAvailable:
    case RdapOutcome::kRegistered:
      return AttemptCause::kAnswered;
    case RdapOutcome::kThrottled:
      return AttemptCause::kThrottled;
    case RdapOutcome::kNotUnderstood:
      return AttemptCause::kNotUnderstood;
    case RdapOutcome::kTlsFailure:
      return AttemptCause::kTlsFailed;
    case RdapOutcome::kBaseRefused:
      return AttemptCause::kBaseRefused;
    case RdapOutcome::kServerError:
    case RdapOutcome::kFailed:
    case RdapOutcome::kStopped:
      break;
  }
  return AttemptCause::kNoReply;
}

Verdict CheckNameOver(const std::u16string& name, const CNameServices& services, CRdapClient* pRdap,
                      const CCheckControl& control, VerdictSource* pSource, WhoisServer* pServer) {
  CNameAttempts attempts(name, services, pRdap, control);
  for (;;) {
    bool bRdap = false;
    if (!attempts.Choose(&bRdap)) return Verdict::kNoVerdict;
    Verdict nVerdict = Verdict::kNoVerdict;
    if (bRdap ? attempts.TryRdap(&nVerdict) : attempts.TryWhois(&nVerdict)) {
      attempts.Answered();
      if (pSource) *pSource = bRdap ? VerdictSource::kRdap : VerdictSource::kWhois;
      if (pServer) *pServer = bRdap ? RdapServerOf(services.m_rdap) : services.m_whois;
      return nVerdict;
    }
    if (StopRaised(control.m_pStop)) return Verdict::kNoVerdict;
    if (control.m_pNoVerdict) control.m_pNoVerdict->fetch_add(1, std::memory_order_relaxed);
    if (attempts.Pause()) return Verdict::kNoVerdict;
  }
}
