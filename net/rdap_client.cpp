// The RDAP check: the base's probe, then the request, on the shared transfers.

#include "net/rdap_client.h"

#include <algorithm>
#include <random>

#include "net/rdap_url.h"

namespace {

// 40 letters fit DNS's limit of 63 per label, and 26^40 (about 4e56) possible labels leave no real
// chance of meeting a registered one.
constexpr int kUnknownLabelLetters = 40;

// A name under the TLD of `name` that no registry has: a random label of 40 letters.
std::string UnknownNameUnder(const std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  // Seeded anew at each call, so checks on different threads share no generator.
  std::random_device device;
  std::mt19937 random(device());
  std::uniform_int_distribution<int> letter(0, 25);
  std::string label;
  for (int i = 0; i < kUnknownLabelLetters; ++i) label.push_back(kLetters[letter(random)]);
  // Only the last label is kept: "a.co.uk" gives the random label and ".uk". A name without a dot
  // gives the label alone.
  const std::size_t nDot = name.rfind('.');
  return nDot == std::string::npos ? label : label + name.substr(nDot);
}

CRdapAnswer AnswerOf(RdapOutcome nOutcome) {
  CRdapAnswer answer;
  answer.m_nOutcome = nOutcome;
  return answer;
}

}  // namespace

// `*pBase` is written only after every check has passed, so a -1 leaves it as it was.
int MakeRdapBase(const std::string& url, const std::string& probeName, bool bExplicit,
                 RdapBase* pBase) {
  if (!pBase || url.empty()) return -1;
  // With the '/', URLs ending in "/rdap" and "/rdap/" become one base: belief and refusals are
  // kept by this exact string.
  std::string checked = url.back() == '/' ? url : url + "/";
  if (RdapBaseOrigin(checked, bExplicit).empty()) return -1;
  pBase->m_strUrl = std::move(checked);
  pBase->m_strProbeName = probeName;
  pBase->m_bExplicit = bExplicit;
  pBase->m_bFound = false;
  return 0;
}

// m_probes and m_transfers are built on m_holds, so it must stay declared before them: members are
// built in declaration order, whatever the order here.
CRdapClient::CRdapClient(CRdapOptions options, CCheckClock* pClock)
    : m_holds(pClock ? *pClock : CCheckClock::System()),
      m_probes(m_holds),
      m_transfers(std::move(options), m_holds) {}

CCheckClock::TimePoint CRdapClient::HeldUntil(const RdapBase& base) {
  bool bBelieved = false;
  const std::string* pOrigin = m_probes.Look(base.m_strUrl, base.m_bExplicit, &bBelieved);
  return pOrigin ? m_holds.HeldUntil(*pOrigin) : CCheckClock::TimePoint{};
}

// Belief and refusal are read under two locks in turn, so a probe ending meanwhile can outdate the
// result. A refused base whose wait has passed still reads as kRefused.
RdapBaseState CRdapClient::BaseState(const RdapBase& base) {
  if (m_probes.IsBelieved(base.m_strUrl)) return RdapBaseState::kBelieved;
  return m_holds.IsRefused(base.m_strUrl) ? RdapBaseState::kRefused : RdapBaseState::kUnknown;
}

CCheckClock::TimePoint CRdapClient::ReadyAt(const RdapBase& base) {
  bool bBelieved = false;
  const std::string* pOrigin = m_probes.Look(base.m_strUrl, base.m_bExplicit, &bBelieved);
  return pOrigin ? m_holds.ReadyAt(*pOrigin, base.m_strUrl) : CCheckClock::TimePoint{};
}

CRdapAnswer CRdapClient::Check(const RdapBase& base, const std::string& name,
                               const std::atomic<bool>* pStop) {
  bool bBelieved = false;
  const std::string* pOrigin =
      IsReady() ? m_probes.Look(base.m_strUrl, base.m_bExplicit, &bBelieved) : nullptr;
  if (!pOrigin) return AnswerOf(RdapOutcome::kBaseRefused);
  // Asked before Believe, so a server already held costs no turn at probing; a hold that begins
  // later comes back through bHeld.
  if (m_holds.IsHeldNow(*pOrigin)) return AnswerOf(RdapOutcome::kHeld);
  bool bHeld = false;
  bool bProbed = false;
  bool bUnproven = false;  // a base of the bootstrap file asked before its probe is believed
  if (!bBelieved) {
    CRdapAnswer belief = Believe(base, *pOrigin, pStop, &bHeld, &bProbed);
    if (bHeld) return AnswerOf(RdapOutcome::kHeld);
    if (belief.m_nOutcome != RdapOutcome::kRegistered) {
      // A base of the bootstrap file goes on to the name's request even when its probe failed or
      // it is refused; another base ends here with what Believe brought. A stop ends both.
      if (!base.m_bFound || belief.m_nOutcome == RdapOutcome::kStopped) return belief;
      bUnproven = true;
    }
  }
  bool bBare = false;
  CRdapAnswer answer = Ask(*pOrigin, base.m_strUrl, name, pStop, &bHeld, &bBare);
  if (bHeld) {
    answer = AnswerOf(RdapOutcome::kHeld);
  } else if (bBare) {
    answer = ReadBareNotFound(base, *pOrigin, name, pStop, &bHeld);
  }
  // Only a base that gave its registry's own name says "not found"; any base's domain object
  // of the name asked says "registered".
  if (bUnproven && answer.m_nOutcome == RdapOutcome::kAvailable) {
    answer.m_nOutcome = RdapOutcome::kNotUnderstood;
  }
  // Added to what ReadBareNotFound counted: a check whose first probe was believed, and whose name
  // then drew an empty 404 settled by a second probe, reports 2.
  if (bProbed) ++answer.m_nProbes;
  return answer;
}

CRdapAnswer CRdapClient::ReadBareNotFound(const RdapBase& base, const std::string& origin,
                                          const std::string& name, const std::atomic<bool>* pStop,
                                          bool* pHeld) {
  // A kProbe turn binds this check to call EndBareProbe below; without that the base would stay in
  // probing and other checks would wait until stopped.
  switch (m_probes.AwaitBareTurn(base.m_strUrl, pStop)) {
    case CRdapProbes::Bare::kNotFound:
      return AnswerOf(RdapOutcome::kAvailable);
    case CRdapProbes::Bare::kUnknown:
      return AnswerOf(RdapOutcome::kNotUnderstood);
    case CRdapProbes::Bare::kStopped:
      return AnswerOf(RdapOutcome::kStopped);
    case CRdapProbes::Bare::kProbe:
      break;
  }
  bool bSame = false;
  CRdapAnswer probe = Ask(origin, base.m_strUrl, UnknownNameUnder(name), pStop, pHeld, &bSame);
  const RdapOutcome nProbe = probe.m_nOutcome;
  // A probe that was held or brought no answer puts the base back to unasked, so a passing failure
  // is not remembered as what the base means by an empty 404.
  const bool bAnswered =
      !*pHeld && (IsRdapVerdict(nProbe) || nProbe == RdapOutcome::kNotUnderstood);
  m_probes.EndBareProbe(base.m_strUrl, bAnswered, bSame);
  if (*pHeld) return AnswerOf(RdapOutcome::kHeld);
  // The name's own 404 was an answer the server counted, whatever the probe brought.
  CRdapAnswer answer =
      bAnswered ? AnswerOf(bSame ? RdapOutcome::kAvailable : RdapOutcome::kNotUnderstood) : probe;
  // When the probe brought no answer, `answer` is the probe's own and this 1 stands for the name's
  // 404; otherwise it stands for the second probe.
  answer.m_nProbes = 1;
  return answer;
}

CRdapAnswer CRdapClient::Believe(const RdapBase& base, const std::string& origin,
                                 const std::atomic<bool>* pStop, bool* pHeld, bool* pProbed) {
  switch (m_probes.AwaitTurn(base.m_strUrl, pStop)) {
    case CRdapProbes::Turn::kBelieved:
      return AnswerOf(RdapOutcome::kRegistered);
    case CRdapProbes::Turn::kStopped:
      return AnswerOf(RdapOutcome::kStopped);
    case CRdapProbes::Turn::kRefused:
      return AnswerOf(RdapOutcome::kBaseRefused);
    case CRdapProbes::Turn::kProbe:
      break;
  }
  CRdapAnswer answer = Ask(origin, base.m_strUrl, base.m_strProbeName, pStop, pHeld, nullptr);
  // Called for every outcome, held and stopped too, since it hands the turn back to the waiting
  // checks.
  m_probes.EndProbe(base.m_strUrl, answer.m_nOutcome);
  *pProbed = answer.m_nOutcome == RdapOutcome::kRegistered;
  if (*pProbed) return AnswerOf(RdapOutcome::kRegistered);
  // What the probe brought stays with the answer (its status, the start of its body).
  if (answer.m_nOutcome == RdapOutcome::kAvailable ||
      answer.m_nOutcome == RdapOutcome::kNotUnderstood) {
    // "Not found" here is about the probe name. Passed on as kAvailable, it would read as a
    // verdict on the name being checked.
    answer.m_nOutcome = RdapOutcome::kBaseRefused;
  }
  answer.m_retryAfter = std::chrono::seconds(0);
  return answer;  // no answer about the base but a refusal: it is probed again next time
}

CRdapAnswer CRdapClient::Ask(const std::string& origin, const std::string& url,
                             const std::string& name, const std::atomic<bool>* pStop, bool* pHeld,
                             bool* pBare) {
  CRdapFetch fetch = m_transfers.Fetch(origin, url, name, pStop);
  *pHeld = fetch.m_bHeld;

  if (fetch.m_bStopped) return AnswerOf(RdapOutcome::kStopped);
  if (fetch.m_bHeld) return AnswerOf(RdapOutcome::kHeld);  // nothing was sent
  CRdapReply& reply = fetch.m_reply;
  // Set before JudgeRdapReply gets the reply. Without a redirect the reply counts as the base's;
  // after one, only when the final URL is still under the base.
  reply.m_bFromBase = !fetch.m_bRedirected || IsUnderRdapBase(fetch.m_strEffectiveUrl, url);
  CRdapAnswer answer;
  answer.m_nOutcome = JudgeRdapReply(name, reply);
  answer.m_nStatus = reply.m_bTransportFailed ? 0 : reply.m_nStatus;
  if (answer.m_nOutcome == RdapOutcome::kNotUnderstood) {
    answer.m_strBodyHead = reply.m_strBody.substr(0, kBodyHeadBytes);
  }
  if (reply.m_bRefused) answer.m_nFailure = AttemptCause::kRefused;
  if (reply.m_bNotResolved) answer.m_nFailure = AttemptCause::kNotResolved;
  if (pBare) *pBare = IsBareNotFound(reply);
  answer.m_retryAfter = std::chrono::seconds(fetch.m_nRetryAfter);
  return answer;
}
