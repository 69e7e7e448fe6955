// One name over WHOIS, RDAP or both, each attempt through its service's pacing gate.

#include "net/name_check.h"

#include <algorithm>
#include <memory>

#include "net/attempt_log.h"
#include "net/retry_backoff.h"
#include "net/server_pacing.h"
#include "net/server_state.h"
#include "net/whois_attempts.h"

namespace {

// A null flag counts as never raised, so a check without a stop flag takes the same paths.
bool StopRaised(const std::atomic<bool>* pStop) {
  return pStop && pStop->load(std::memory_order_acquire);
}

// Runs inside both constructors' initializer lists and fills m_pOwnPacing, which therefore has to
// stay declared before m_pacing: the other way round, this would assign to a pointer not yet
// constructed.
CServerPacing& PacingOf(const CCheckControl& control, std::unique_ptr<CServerPacing>& pOwn) {
  if (control.m_pPacing) return *control.m_pPacing;
  pOwn = std::make_unique<CServerPacing>();
  return *pOwn;
}

// The protocol a check of `services` takes when it has the RDAP client `pRdap` (may be null).
CheckProtocol ProtocolOf(const CNameServices& services, const CRdapClient* pRdap) {
  return services.m_bRdap && pRdap ? services.m_nProtocol : CheckProtocol::kWhois;
}

// The record of an RDAP attempt of `name`, for the attempt log.
CAttemptRecord RdapAttemptRecord(const std::string& name, const ServiceId& base,
                                 const CRdapAnswer& answer) {
  CAttemptRecord record;
  record.m_strName = name;
  record.m_server = base;
  record.m_nCause = CauseOfRdap(answer);
  if (IsRdapVerdict(answer.m_nOutcome)) {
    record.m_nVerdict =
        answer.m_nOutcome == RdapOutcome::kAvailable ? Verdict::kAvailable : Verdict::kRegistered;
  }
  if (answer.m_nStatus != 0) record.m_strStatus = "HTTP " + std::to_string(answer.m_nStatus);
  record.m_strReplyHead = answer.m_strBodyHead;
  return record;
}

}  // namespace

namespace {

// The rule the replies of a name of `row` are read by, whose request form the name is sent in.
const CReplyRule& RuleOf(const CRegistryRow& row) {
  return row.m_pWhoisReplyRule ? *row.m_pWhoisReplyRule : kOtherReplyRule;
}

}  // namespace

// The WHOIS server of a check, its client, its receiver and its request: the client and the
// receiver the check's own, or the caller's.
struct CNameCheck::CWhoisParts {
  CWhoisParts(const WhoisServer& server, std::string request, const CRegistryRow& row,
              const std::atomic<bool>* pStop, CSocketClient* pClient, CMyCallBack* pCallBack)
      : m_server(server),
        m_client(pClient ? *pClient : m_ownClient),
        m_callBack(pCallBack ? *pCallBack : m_ownCallBack),
        m_request(std::move(request)),
        m_ascii(NameOfWhoisRequest(m_request, RuleOf(row))) {
    m_client.SetCallBack(&m_callBack);
    m_client.SetStopFlag(pStop);
    m_callBack.SetQuestion(row, m_ascii);
  }

  const WhoisServer m_server;
  // These two sit idle when the caller lends a client and a receiver; the references below are
  // what the attempts use.
  CSocketClient m_ownClient;
  CMyCallBack m_ownCallBack;
  CSocketClient& m_client;
  CMyCallBack& m_callBack;
  const std::string m_request;
  const std::string m_ascii;  // the name asked: the request without its line end
};

CNameCheck::CNameCheck(const std::u16string& name, const CNameServices& services,
                       CRdapClient* pRdap, const CCheckControl& control, CNameTries* pTries)
    : m_nProtocol(ProtocolOf(services, pRdap)),
      m_rdap(pRdap, services.m_rdap),
      m_control(control),
      m_tries(*pTries),
      m_clock(control.m_pClock ? *control.m_pClock : CCheckClock::System()),
      m_pacing(PacingOf(control, m_pOwnPacing)),
      m_pWhois(std::make_unique<CWhoisParts>(services.m_whois,
                                             FormWhoisRequest(name, RuleOf(*services.m_pRow)),
                                             *services.m_pRow, control.m_pStop, nullptr, nullptr)) {
}

CNameCheck::CNameCheck(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                       const CWhoisService& service, const CCheckControl& control,
                       CNameTries* pTries)
    : m_nProtocol(CheckProtocol::kWhois),
      m_control(control),
      m_tries(*pTries),
      m_clock(control.m_pClock ? *control.m_pClock : CCheckClock::System()),
      m_pacing(PacingOf(control, m_pOwnPacing)),
      m_pWhois(std::make_unique<CWhoisParts>(service.m_server, request, *service.m_pRow,
                                             control.m_pStop, &client, &callBack)) {}

// Defined here because the unique_ptr can delete CWhoisParts only where that type is complete.
CNameCheck::~CNameCheck() = default;

bool CNameCheck::Choose(bool* pRdap) {
  if (m_nProtocol == CheckProtocol::kWhois) {
    *pRdap = false;
    return !StopRaised(m_control.m_pStop);
  }
  if (m_nProtocol == CheckProtocol::kRdap) {
    *pRdap = true;
    return !StopRaised(m_control.m_pStop);
  }
  const CCheckClock::TimePoint now = m_clock.Now();
  const CCheckClock::TimePoint whoisRoom = m_pacing.For(m_pWhois->m_server, m_clock).NextRoom(now);
  CCheckClock::TimePoint rdapRoom = m_pacing.For(m_rdap.Server(), m_clock).NextRoom(now);
  rdapRoom = std::max(rdapRoom, m_rdap.Client().ReadyAt(m_rdap.Base()));
  if (rdapRoom == whoisRoom) {
    *pRdap = m_rdap.Client().TakeTurn();  // every name of the engine in turn: both budgets used
  } else {
    *pRdap = rdapRoom < whoisRoom;
  }
  const CCheckClock::TimePoint room = *pRdap ? rdapRoom : whoisRoom;
  if (room > now && m_clock.SleepUntil(room, m_control.m_pStop)) return false;
  return !StopRaised(m_control.m_pStop);
}

bool CNameCheck::AwaitPass(bool* pRdap, CCheckClock::TimePoint* pStart) {
  if (!Choose(pRdap)) return false;
  if (*pRdap) {
    // A server that holds requests (a Retry-After) is waited out before its gate: the
    // requests held meanwhile go out afterwards at the gate's pace, not all at once.
    const CCheckClock::TimePoint held = m_rdap.Client().HeldUntil(m_rdap.Base());
    if (held > m_clock.Now() && m_clock.SleepUntil(held, m_control.m_pStop)) return false;
  }
  // Each service's own form: a conditional of the two would copy the base into a temporary.
  CServerPace& pace =
      *pRdap ? m_pacing.For(m_rdap.Server(), m_clock) : m_pacing.For(m_pWhois->m_server, m_clock);
  return pace.Pass(m_clock, m_control.m_pStop, pStart);
}

AttemptStep CNameCheck::Attempt(bool bRdap, CCheckClock::TimePoint start, Verdict* pVerdict) {
  if (!m_tries.m_bBegun) {
    m_tries.m_bBegun = true;
    m_tries.m_first = start;
  }
  ++m_tries.m_nAttempts;
  if (m_control.m_pAttempts) ++*m_control.m_pAttempts;
  CServerPace& pace =
      bRdap ? m_pacing.For(m_rdap.Server(), m_clock) : m_pacing.For(m_pWhois->m_server, m_clock);
  const AttemptStep nStep =
      bRdap ? TryRdap(pace, start, pVerdict) : TryWhois(pace, start, pVerdict);
  if (m_bHeld) {  // not made: nothing went out
    --m_tries.m_nAttempts;
    if (m_control.m_pAttempts) --*m_control.m_pAttempts;
    return nStep;
  }
  if (nStep == AttemptStep::kVerdict) {
    m_tries.m_nFailuresInRow = 0;
    m_bAnsweredOverRdap = bRdap;
  } else if (nStep == AttemptStep::kNoVerdict && m_control.m_pNoVerdict) {
    m_control.m_pNoVerdict->fetch_add(1, std::memory_order_relaxed);
  }
  return nStep;
}

AttemptStep CNameCheck::TryWhois(CServerPace& pace, CCheckClock::TimePoint start,
                                 Verdict* pVerdict) {
  CWhoisParts& whois = *m_pWhois;
  const int nChunksBefore = whois.m_callBack.ChunksReceived();
  whois.m_callBack.BeginReply();
  const WhoisServer& server = whois.m_server;
  const int nQuery =
      whois.m_client.Query(server.host.c_str(), whois.m_request.c_str(), server.port);
  if (nQuery != 0 && StopRaised(m_control.m_pStop)) return AttemptStep::kStopped;  // not failed
  const AttemptCause nCause =
      WhoisAttemptCause(nQuery, whois.m_client, whois.m_callBack, nChunksBefore);
  m_pacing.Report(server, pace, nCause, start, m_clock);
  if (m_control.m_pLog) {
    m_control.m_pLog->OnAttempt(AttemptRecordOf(whois.m_ascii, server, nCause, whois.m_callBack));
  }
  if (nCause != AttemptCause::kAnswered) return AttemptStep::kNoVerdict;
  *pVerdict = whois.m_callBack.LastReading() == ReplyReading::kAvailable ? Verdict::kAvailable
                                                                         : Verdict::kRegistered;
  return AttemptStep::kVerdict;
}

AttemptStep CNameCheck::TryRdap(CServerPace& pace, CCheckClock::TimePoint start,
                                Verdict* pVerdict) {
  const CRdapAnswer answer =
      m_rdap.Client().Check(m_rdap.Base(), m_pWhois->m_ascii, m_control.m_pStop);
  if (answer.m_nOutcome == RdapOutcome::kStopped) return AttemptStep::kStopped;
  // Not sent: the server began a hold after the gate let the attempt through. The name waits
  // the hold out (RetryAt) and passes the gate again.
  m_bHeld = answer.m_nOutcome == RdapOutcome::kHeld;
  if (m_bHeld) return AttemptStep::kNoVerdict;
  // The server counts the base's probe too: so does the gate.
  for (int i = 0; i < answer.m_nProbes; ++i)
    m_pacing.Report(m_rdap.Server(), pace, AttemptCause::kAnswered, start, m_clock);
  // An RDAP throttle (429, a rate-limit body) is the server's own word that its limit was
  // reached, never noise.
  if (answer.m_nOutcome == RdapOutcome::kThrottled) {
    m_pacing.ReportLimit(m_rdap.Server(), pace, start, m_clock);
  } else {
    m_pacing.Report(m_rdap.Server(), pace, CauseOfRdap(answer), start, m_clock);
  }
  if (m_control.m_pLog) {
    m_control.m_pLog->OnAttempt(RdapAttemptRecord(m_pWhois->m_ascii, m_rdap.Server(), answer));
  }
  if (!IsRdapVerdict(answer.m_nOutcome)) return AttemptStep::kNoVerdict;
  *pVerdict =
      answer.m_nOutcome == RdapOutcome::kAvailable ? Verdict::kAvailable : Verdict::kRegistered;
  return AttemptStep::kVerdict;
}

CCheckClock::TimePoint CNameCheck::RetryAt() {
  if (m_bHeld) {  // no failure: the hold's end, with no back-off
    m_bHeld = false;
    return std::max(m_clock.Now(), m_rdap.Client().HeldUntil(m_rdap.Base()));
  }
  CRetryBackoff backoff(m_clock, m_tries.m_nFailuresInRow);
  const std::chrono::milliseconds pause = backoff.NextPause();
  m_tries.m_nFailuresInRow = backoff.Failures();
  return m_clock.Now() + pause;
}

ServiceId CNameCheck::AnsweredBy() const {
  return m_bAnsweredOverRdap ? m_rdap.Server() : ServiceId(m_pWhois->m_server);
}

VerdictSource CNameCheck::AnsweredOver() const {
  return m_bAnsweredOverRdap ? VerdictSource::kRdap : VerdictSource::kWhois;
}

// There is no limit on attempts: a name whose services keep failing is asked until the flag goes
// up.
Verdict RunNameCheck(CNameCheck& check, const std::atomic<bool>* pStop,
                     const std::function<void()>& fnPause) {
  for (;;) {
    bool bRdap = false;
    CCheckClock::TimePoint start;
    if (!check.AwaitPass(&bRdap, &start)) return Verdict::kNoVerdict;
    Verdict nVerdict = Verdict::kNoVerdict;
    switch (check.Attempt(bRdap, start, &nVerdict)) {
      case AttemptStep::kVerdict:
        return nVerdict;
      case AttemptStep::kStopped:
        return Verdict::kNoVerdict;
      case AttemptStep::kNoVerdict:
        break;
    }
    // Comes before the pause so that a stopped run neither calls `fnPause` nor adds to the failure
    // count through RetryAt.
    if (StopRaised(pStop)) return Verdict::kNoVerdict;
    if (fnPause) {
      fnPause();
    } else if (check.Clock().SleepUntil(check.RetryAt(), pStop)) {
      return Verdict::kNoVerdict;
    }
  }
}

CNameServices NameServicesFor(const std::u16string& name, const CWhoisServerChoice& whois,
                              const CRdapBaseChoice& rdap, CheckProtocol nProtocol,
                              bool bRdapReady) {
  const CRegistryRow* pRow = RegistryRowFor(name);
  const CWhoisService service = WhoisServiceFor(name, pRow, whois);
  CNameServices services;
  services.m_whois = service.m_server;
  services.m_pRow = service.m_pRow;
  services.m_nProtocol = nProtocol;
  services.m_bRdap = bRdapReady && nProtocol != CheckProtocol::kWhois &&
                     RdapBaseFor(pRow, name, rdap, &services.m_rdap);
  if (!services.m_bRdap) services.m_nProtocol = CheckProtocol::kWhois;
  // A top-level domain with no WHOIS server known (a row made at run time) is asked over RDAP
  // alone.
  if (services.m_bRdap && services.m_whois.host.empty())
    services.m_nProtocol = CheckProtocol::kRdap;
  return services;
}

AttemptCause CauseOfRdap(const CRdapAnswer& answer) {
  switch (answer.m_nOutcome) {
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
    case RdapOutcome::kFailed:
      return answer.m_nFailure;
    case RdapOutcome::kServerError:
    case RdapOutcome::kStopped:
    case RdapOutcome::kHeld:
      break;
  }
  return AttemptCause::kNoReply;
}

Verdict CheckNameOver(const std::u16string& name, const CNameServices& services, CRdapClient* pRdap,
                      const CCheckControl& control, VerdictSource* pSource, ServiceId* pServer) {
  CNameTries tries;
  CNameCheck check(name, services, pRdap, control, &tries);
  const Verdict nVerdict = RunNameCheck(check, control.m_pStop);
  if (nVerdict != Verdict::kNoVerdict) {
    if (pSource) *pSource = check.AnsweredOver();
    if (pServer) *pServer = check.AnsweredBy();
  }
  return nVerdict;
}
