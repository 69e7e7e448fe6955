// The table of server states: its texts, its rules, and the causes a real check tells it.

#include "net/server_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/resolve_cache.h"
#include "net/server_pacing.h"
#include "net/whois_attempts.h"
#include "net/whois_check.h"
#include "platform/codepage.h"
#include "platform/socket.h"
#include "tests/net/net_test_util.h"
#include "tests/support/whois_server.h"

namespace {

// The process's resolver for a test: whois.unresolvable.test finds no address, every other
// host (the loopback servers' addresses) as the system finds it.
void FailToResolveTheUnresolvableName() {
  CResolveCache::Process().TEST_SetResolver([](const char* host, std::uint32_t* pAddress) {
    if (std::string(host) == "whois.unresolvable.test") return -1;
    return lirabo::ResolveIPv4(host, pAddress);
  });
}

using lirabo::test::CFakeClock;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;
using namespace std::chrono_literals;  // durations on the fake clock: nothing here sleeps

const char* StateName(ServerState nState) {
  switch (nState) {
    case ServerState::kAnswering:
      return "answering";
    case ServerState::kThrottling:
      return "throttling";
    case ServerState::kSilent:
      return "silent";
    case ServerState::kNotUnderstood:
      return "not understood";
    case ServerState::kNotResolvable:
      return "not resolvable";
    case ServerState::kRefusing:
      return "refusing";
    case ServerState::kDnsNotWorking:
      return "DNS not working";
    case ServerState::kBaseRefused:
      return "base refused";
    case ServerState::kTlsFailure:
      return "TLS failure";
    case ServerState::kNoService:
      return "no service";
    case ServerState::kQuotaUsedUp:
      return "quota used up";
  }
  return "?";
}

std::vector<std::string> Names(const std::vector<ServerState>& states) {
  std::vector<std::string> names;
  for (ServerState nState : states) names.emplace_back(StateName(nState));
  return names;
}

TEST(ServerStateTable, NoticesAndGiveUpMessagesNameTheServerAsTheUserKnowsIt) {
  const WhoisServer k43{"whois.cnnic.cn", 43};
  const WhoisServer k4343{"whois.cnnic.cn", 4343};
  const WhoisServer kIPv6{"::1", 4343};
  const RdapBase kRdap{"https://rdap.verisign.com/com/v1/", "VERISIGN.COM"};
  struct {
    ServiceId server;
    ServerState nState;
    const char* notice;
    const char* english;  // the notice in English
    const char* giveUp;   // after 30 s
  } cases[] = {
      {k43, ServerState::kAnswering, "whois.cnnic.cn 已恢复响应", "whois.cnnic.cn answers again",
       ""},
      {k43, ServerState::kThrottling, "whois.cnnic.cn 限制查询频率，已减速",
       "whois.cnnic.cn limits the query rate, slowed down",
       "whois.cnnic.cn:43 throttled every query for 30 s"},
      {k43, ServerState::kSilent, "whois.cnnic.cn 无响应，正在重试",
       "whois.cnnic.cn does not answer, retrying", "no answer from whois.cnnic.cn:43 for 30 s"},
      {k43, ServerState::kNotUnderstood, "whois.cnnic.cn 的回复无法识别，正在重试",
       "whois.cnnic.cn sends replies that are not understood, retrying",
       "replies from whois.cnnic.cn:43 not understood for 30 s"},
      {k43, ServerState::kNotResolvable, "whois.cnnic.cn 无法解析，正在重试",
       "whois.cnnic.cn cannot be resolved, retrying", "whois.cnnic.cn cannot be resolved"},
      {k43, ServerState::kRefusing, "whois.cnnic.cn:43 拒绝连接，正在重试",
       "whois.cnnic.cn:43 refuses connections, retrying", "whois.cnnic.cn:43 refuses connections"},
      {k4343, ServerState::kAnswering, "whois.cnnic.cn:4343 已恢复响应",
       "whois.cnnic.cn:4343 answers again", ""},
      {k4343, ServerState::kThrottling, "whois.cnnic.cn:4343 限制查询频率，已减速",
       "whois.cnnic.cn:4343 limits the query rate, slowed down",
       "whois.cnnic.cn:4343 throttled every query for 30 s"},
      {k4343, ServerState::kNotResolvable, "whois.cnnic.cn:4343 无法解析，正在重试",
       "whois.cnnic.cn:4343 cannot be resolved, retrying",
       "whois.cnnic.cn:4343 cannot be resolved"},
      {kIPv6, ServerState::kSilent, "[::1]:4343 无响应，正在重试",
       "[::1]:4343 does not answer, retrying", "no answer from [::1]:4343 for 30 s"},
      {DnsServer{"127.0.0.1", 53}, ServerState::kDnsNotWorking, "DNS 预查无响应，全部改用 WHOIS",
       "the DNS pre-check gets no reply, every name goes to WHOIS", ""},
      // An RDAP service is named by its base URL.
      {kRdap, ServerState::kThrottling, "https://rdap.verisign.com/com/v1/ 限制查询频率，已减速",
       "https://rdap.verisign.com/com/v1/ limits the query rate, slowed down",
       "https://rdap.verisign.com/com/v1/ throttled every query for 30 s"},
      {kRdap, ServerState::kBaseRefused,
       "https://rdap.verisign.com/com/v1/ 不是该注册局的 RDAP 服务，已停用",
       "https://rdap.verisign.com/com/v1/ is not its registry's RDAP service, no longer asked",
       "https://rdap.verisign.com/com/v1/ did not answer for its registry's own name for 30 s"},
      {kRdap, ServerState::kTlsFailure, "https://rdap.verisign.com/com/v1/ TLS 验证失败，正在重试",
       "https://rdap.verisign.com/com/v1/ fails the TLS verification, retrying",
       "TLS with https://rdap.verisign.com/com/v1/ failed for 30 s"},
      {k43, ServerState::kTlsFailure, "whois.cnnic.cn TLS 验证失败，正在重试",
       "whois.cnnic.cn fails the TLS verification, retrying",
       "TLS with whois.cnnic.cn failed for 30 s"},
      // A top-level domain with no server known is named as such.
      {TopLevelDomain{".ORG"}, ServerState::kNoService, ".ORG 没有已知的注册局服务，其域名不查询",
       "no registry service is known for .ORG, its names are not asked",
       "no registry service is known for .ORG"},
      {k43, ServerState::kQuotaUsedUp, "whois.cnnic.cn 今日查询额度已用完，本次不再查询",
       "whois.cnnic.cn says its daily quota is used up, not asked again in this run",
       "whois.cnnic.cn:43 said its daily quota is used up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(StateName(c.nState)) + " of " + ServerHostPortText(c.server));
    EXPECT_EQ(lirabo::Utf8(ServerStateNotice(c.server, c.nState)), c.notice);
    EXPECT_EQ(lirabo::Utf8(ServerStateNotice(c.server, c.nState, false)), c.english);
    EXPECT_EQ(ServerGiveUpMessage(c.server, c.nState, 30), c.giveUp);
  }
}

// One attempt's report: what it brought, how long it took, whether the gate was paced after.
struct CStep {
  AttemptCause nCause;
  std::chrono::milliseconds duration;
  // Decides what a throttle or an answer does to the state. A throttle enters kThrottling only
  // when this is true, and an answer ends kThrottling only when it is false.
  bool bPaced;
};

// The attempts the state tables below are played with.
const CStep answer{AttemptCause::kAnswered, 50ms, false};
const CStep refused{AttemptCause::kRefused, 1ms, false};
const CStep unresolved{AttemptCause::kNotResolved, 7ms, false};
// Same cause as timedOut, and only the duration differs. At 20 ms each, 499 of these make 9.98 s
// and tell nothing, while 501 make 10.02 s and tell kSilent.
const CStep closed{AttemptCause::kNoReply, 20ms, false};
// Longer than ten seconds on its own, so a single one is enough for kSilent.
const CStep timedOut{AttemptCause::kNoReply, 10010ms, false};
const CStep odd{AttemptCause::kNotUnderstood, 50ms, false};
const CStep throttled{AttemptCause::kThrottled, 50ms, true};
const CStep throttledOpen{AttemptCause::kThrottled, 50ms, false};  // the gate did not slow for it
const CStep pacedAnswer{AttemptCause::kAnswered, 50ms, true};
const CStep wrongBase{AttemptCause::kBaseRefused, 5ms, false};
const CStep badTls{AttemptCause::kTlsFailed, 5ms, false};

struct CRecorder : CServerStateListener {
  void OnServerState(const ServiceId& server, ServerState nState) override {
    servers.push_back(server.Host() + ":" + std::to_string(server.Port()));
    changes.push_back(nState);
  }
  std::vector<std::string> servers;
  std::vector<ServerState> changes;
};

// One server's state table, played with steps on a fake clock a minute past its epoch.
struct CPlayedTable {
  CFakeClock clock;
  CRecorder recorder;
  // Declared after recorder because it is given its address. Members are destroyed in reverse
  // order, so the listener outlives the table that calls it.
  CServerStates states{&recorder};
  const WhoisServer server{"whois.example", 43};

  CPlayedTable() { clock.Advance(60s); }
  // Reports `steps` one after the other.
  void Play(const std::vector<CStep>& steps) {
    for (const CStep& step : steps) {
      // Taken before the clock moves, so Report gets the attempt's real start and end. The next
      // step starts where this one ended, with no gap, so a run of silent steps lasts exactly the
      // sum of their durations.
      const CCheckClock::TimePoint start = clock.Now();
      clock.Advance(step.duration);
      states.Report(server, step.nCause, step.bPaced, start, clock.Now());
    }
  }
};

TEST(ServerStateTable, AStateEnteredAsAWholeIsToldOnce) {
  CRecorder recorder;
  CServerStates states(&recorder);
  const WhoisServer dns{"127.0.0.1", 53};
  states.Enter(dns, ServerState::kDnsNotWorking);
  // Entering the state the server is already in must not reach the listener, hence the single
  // entry expected below.
  states.Enter(dns, ServerState::kDnsNotWorking);
  EXPECT_EQ(Names(recorder.changes), (std::vector<std::string>{"DNS not working"}));
  EXPECT_EQ(recorder.servers, (std::vector<std::string>{"127.0.0.1:53"}));
  EXPECT_EQ(states.StateOf(dns), ServerState::kDnsNotWorking);
  // Same host, other port: a server that nothing was reported about counts as answering.
  EXPECT_EQ(states.StateOf(WhoisServer{"127.0.0.1", 43}), ServerState::kAnswering);
}

// A refusal, a failed lookup, a TLS failure, a refused base or a reply not understood is told at
// the first attempt and not repeated while it lasts. Silence has to last ten seconds first, and a
// throttle counts only if the gate was paced for it.
TEST(ServerStateTable, EachChangeIsToldOnceAndTheCauseAtItsFirstFailure) {
  using S = ServerState;
  struct {
    const char* label;
    std::vector<CStep> steps;
    // Empty means nothing was told. The last entry is also the state the server must be left in:
    // after closed, badTls, closed it is still kTlsFailure, since one short silence does not
    // replace it.
    std::vector<ServerState> expected;
  } cases[] = {
      {"answers are nothing to tell", {answer, answer, answer}, {}},
      {"a refused base at its first probe, answering after a good one",
       {wrongBase, wrongBase, answer},
       {S::kBaseRefused, S::kAnswering}},
      {"a TLS failure at once, and once",
       {badTls, badTls, answer},
       {S::kTlsFailure, S::kAnswering}},
      {"a TLS failure ends the silence count", {closed, badTls, closed}, {S::kTlsFailure}},
      {"a lookup that fails is told at once, and once",
       {unresolved, unresolved, unresolved},
       {S::kNotResolvable}},
      {"refused at the first refusal", {refused, refused}, {S::kRefusing}},
      {"refused, then answering again", {refused, answer, answer}, {S::kRefusing, S::kAnswering}},
      {"a reply not understood at the first one",
       {odd, odd, answer},
       {S::kNotUnderstood, S::kAnswering}},
      {"a time-out is ten seconds of silence already", {timedOut}, {S::kSilent}},
      {"closed without a byte: silent only after ten seconds of it",
       std::vector<CStep>(499, closed),
       {}},
      {"... and then silent", std::vector<CStep>(501, closed), {S::kSilent}},
      {"an answer among silences starts the ten seconds again",
       [&] {
         // 400 closed connections of 20 ms are 8 s. The two blocks make 16 s together, but the
         // answer between them starts the count again, so neither block reaches ten seconds.
         std::vector<CStep> steps(400, closed);
         steps.push_back(answer);
         steps.insert(steps.end(), 400, closed);
         return steps;
       }(),
       {}},
      {"throttling, still paced: not told answering",
       {throttled, pacedAnswer, pacedAnswer},
       {S::kThrottling}},
      {"throttling, the gate open again: answering",
       {throttled, pacedAnswer, answer},
       {S::kThrottling, S::kAnswering}},
      {"a throttle the gate does not slow for (noise, a lone one): nothing to tell",
       {answer, throttledOpen, answer, throttledOpen, answer},
       {}},
      {"... and while already throttling it stays so",
       {throttled, throttledOpen, pacedAnswer},
       {S::kThrottling}},
      {"a throttle the gate does not slow for still starts the ten seconds again",
       [&] {
         // The same 8 s on each side as above, this time parted by a throttle that does not change
         // the state. It is still a reply, so it has to end the silence.
         std::vector<CStep> steps(400, closed);
         steps.push_back(throttledOpen);
         steps.insert(steps.end(), 400, closed);
         return steps;
       }(),
       {}},
      {"a failing lookup, then the name resolves but is refused",
       {unresolved, refused},
       {S::kNotResolvable, S::kRefusing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new table for each row, because states and the silence count would otherwise carry over.
    CPlayedTable table;
    table.Play(c.steps);
    EXPECT_EQ(Names(table.recorder.changes), Names(c.expected));
    // Checks the stored state against what was told, so a change that is kept but not told, or
    // told but not kept, fails here.
    EXPECT_STREQ(StateName(table.states.StateOf(table.server)),
                 StateName(c.expected.empty() ? S::kAnswering : c.expected.back()));
  }
}

// A new run of the same engine: a fault only the earlier run saw is no "answering again" at the
// new run's first answer, and is told again when it comes back; throttling stays.
TEST(ServerStateTable, ANewRunForgetsTheFaultsOnlyAnEarlierRunSaw) {
  using S = ServerState;
  // BeginRun drops faults such as kSilent, so an answer after it is no recovery and a new time-out
  // is told again. kThrottling survives it, so the first answer with the gate open is still told
  // as kAnswering.
  struct {
    const char* label;
    std::vector<CStep> before;          // the earlier run
    std::vector<CStep> after;           // the new run
    std::vector<ServerState> expected;  // told in the new run
  } const cases[] = {
      {"silent before, answers now", {timedOut}, {answer, answer}, {}},
      {"silent before, silent now: told again", {timedOut}, {timedOut}, {S::kSilent}},
      {"refused before, answers now", {refused}, {answer}, {}},
      {"answering before: nothing to forget",
       {answer},
       {refused, answer},
       {S::kRefusing, S::kAnswering}},
      {"throttling stays while the gate is paced", {throttled}, {pacedAnswer}, {}},
      {"throttling, the gate open again now: answering", {throttled}, {answer}, {S::kAnswering}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CPlayedTable table;
    table.Play(c.before);
    // Empties the record but not the states. It comes before BeginRun, so a notice told by
    // BeginRun itself would show up as an unexpected change.
    table.recorder.changes.clear();
    table.states.BeginRun();
    table.Play(c.after);
    EXPECT_EQ(Names(table.recorder.changes), Names(c.expected));
  }
}

TEST(ServerStateTable, ServersAreToldApartByHostAndPort) {
  CFakeClock clock;
  CRecorder recorder;
  CServerStates states(&recorder);
  const WhoisServer a{"127.0.0.1", 4301};
  const WhoisServer b{"127.0.0.1", 4302};
  states.Report(a, AttemptCause::kRefused, false, clock.Now(), clock.Now());
  states.Report(b, AttemptCause::kRefused, false, clock.Now(), clock.Now());
  states.Report(a, AttemptCause::kRefused, false, clock.Now(), clock.Now());
  EXPECT_EQ(recorder.servers, (std::vector<std::string>{"127.0.0.1:4301", "127.0.0.1:4302"}));
  const auto all = states.States();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first.Port(), 4301);
  EXPECT_STREQ(StateName(all[1].second), "refusing");
}

// Servers of different kinds are different servers, whatever their texts: a WHOIS and a DNS
// server of one address and port, and an RDAP base beside a WHOIS server of that host.
TEST(ServerStateTable, KeepsServersOfEachKindApart) {
  CFakeClock clock;
  CServerStates states;
  const WhoisServer whois{"127.0.0.1", 53};
  const DnsServer dns{"127.0.0.1", 53};
  const RdapBase rdap{"http://127.0.0.1:53/", "NIC.CC"};
  states.Report(whois, AttemptCause::kRefused, false, clock.Now(), clock.Now());
  states.Enter(dns, ServerState::kDnsNotWorking);
  states.Report(rdap, AttemptCause::kTlsFailed, false, clock.Now(), clock.Now());
  EXPECT_EQ(states.StateOf(whois), ServerState::kRefusing);
  EXPECT_EQ(states.StateOf(dns), ServerState::kDnsNotWorking);
  EXPECT_EQ(states.StateOf(rdap), ServerState::kTlsFailure);
  // A base is one service whatever its probe name, and whether the user gave it.
  EXPECT_EQ(states.StateOf(RdapBase{"http://127.0.0.1:53/", "OTHER.CC", true}),
            ServerState::kTlsFailure);
  EXPECT_EQ(states.StateOf(WhoisServer{"127.0.0.1", 54}), ServerState::kAnswering);
  const auto all = states.States();
  ASSERT_EQ(all.size(), 3u);
  std::vector<ServiceKind> kinds;
  for (const auto& [server, nState] : all) kinds.push_back(server.Kind());
  EXPECT_EQ(kinds,
            (std::vector<ServiceKind>{ServiceKind::kWhois, ServiceKind::kDns, ServiceKind::kRdap}));
  EXPECT_FALSE(ServiceId(rdap).HasPort());
  EXPECT_EQ(ServiceId(rdap).Text(), "http://127.0.0.1:53/");
  EXPECT_EQ(ServiceId(dns).Text(), "127.0.0.1:53");
  EXPECT_FALSE(ServiceId(whois) == ServiceId(dns));
}

// A top-level domain with no service known is a service of its own kind: named by its name
// alone, with no port, and never the same as a WHOIS server whose host is that text.
TEST(ServerStateTable, KeepsATopLevelDomainApartFromAServerOfItsName) {
  CServerStates states;
  const TopLevelDomain tld{".ORG"};
  states.Enter(tld, ServerState::kNoService);
  EXPECT_EQ(states.StateOf(tld), ServerState::kNoService);
  EXPECT_EQ(states.StateOf(WhoisServer{".ORG", 43}), ServerState::kAnswering);
  const ServiceId id(tld);
  EXPECT_EQ(id.Kind(), ServiceKind::kTopLevelDomain);
  EXPECT_FALSE(id.HasPort());
  EXPECT_EQ(id.Port(), 0);
  EXPECT_EQ(id.Text(), ".ORG");
  EXPECT_EQ(ServerHostPortText(id), ".ORG");
  EXPECT_EQ(id.Whois(), nullptr);
  EXPECT_FALSE(id == ServiceId(WhoisServer{".ORG", 43}));
  const auto all = states.States();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first.Kind(), ServiceKind::kTopLevelDomain);
}

// A real check against the loopback server tells the table why its first attempt failed,
// before its second one: the pause after the first failure looks at what the user was told.
TEST(ServerStateTable, ARealCheckTellsTheCauseOfItsFirstFailure) {
  struct {
    const char* label;
    const char* host;  // nullptr: the loopback server's
    bool bRefuse;
    ServerState nExpected;
  } cases[] = {
      {"nothing listens on the port", nullptr, true, ServerState::kRefusing},
      {"the name does not resolve", "whois.unresolvable.test", false, ServerState::kNotResolvable},
  };
  // Only the name of the second row fails to resolve; no lookup leaves the machine.
  FailToResolveTheUnresolvableName();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server(CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply("Q.COM")));
    if (c.bRefuse) {
      ASSERT_EQ(server.StopListening(), 0);
    }
    const WhoisServer target{c.host ? c.host : CLoopbackWhoisServer::Host(), server.Port()};
    CRecorder recorder;
    CServerPacing pacing(&recorder);
    std::atomic<bool> stop{false};
    CCheckControl control;
    control.m_pPacing = &pacing;
    control.m_pStop = &stop;
    CSocketClient client;
    CMyCallBack callBack;
    int nPauses = 0;
    const Verdict nVerdict = RunWhoisAttempts(client, callBack, "Q.COM\r\n", target, control, [&] {
      ++nPauses;
      EXPECT_EQ(Names(recorder.changes), Names({c.nExpected}));
      stop.store(true);
    });
    EXPECT_EQ(nVerdict, Verdict::kNoVerdict);
    EXPECT_EQ(nPauses, 1);
    EXPECT_EQ(recorder.servers,
              std::vector<std::string>{target.host + ":" + std::to_string(target.port)});
  }
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

// Nothing to talk to: every attempt refused, unresolved or unroutable, and nothing answered,
// counted on the clock the attempts are reported on from the first of them; anything that
// answered or took a connection ends it for the run, and a new run counts again.
TEST(ServerStateTable, TellsHowLongTheRunHasFoundNothingToTalkTo) {
  using namespace std::chrono_literals;
  const WhoisServer whois{"whois.example", 43};
  const WhoisServer other{"whois.other.example", 43};
  struct CAttempt {
    const WhoisServer* pServer;  // nullptr: a DNS server replied (Answered)
    AttemptCause nCause;
    std::chrono::seconds at;  // its start, since the run began
  };
  struct {
    const char* pWhat;
    std::vector<CAttempt> attempts;
    std::chrono::seconds expected;  // at 16 s
  } const cases[] = {
      {"refused, unresolved and unroutable",
       {{&whois, AttemptCause::kRefused, 1s},
        {&other, AttemptCause::kNotResolved, 2s},
        {&whois, AttemptCause::kUnreachable, 3s}},
       15s},
      {"no attempt yet", {}, 0s},
      {"one server answered once",
       {{&whois, AttemptCause::kRefused, 1s},
        {&other, AttemptCause::kAnswered, 2s},
        {&other, AttemptCause::kRefused, 3s}},
       0s},
      {"a throttle is an answer", {{&whois, AttemptCause::kThrottled, 1s}}, 0s},
      {"a connection closed without a byte was taken",
       {{&whois, AttemptCause::kRefused, 1s}, {&whois, AttemptCause::kNoReply, 2s}},
       0s},
      {"a DNS server replied",
       {{&whois, AttemptCause::kRefused, 1s}, {nullptr, AttemptCause::kAnswered, 2s}},
       0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhat);
    CFakeClock clock;
    const CCheckClock::TimePoint begin = clock.Now();
    CServerStates states;
    states.BeginRun();
    for (const CAttempt& attempt : c.attempts) {
      if (!attempt.pServer) {
        states.Answered();
        continue;
      }
      states.Report(*attempt.pServer, attempt.nCause, false, begin + attempt.at,
                    begin + attempt.at + 100ms);
    }
    EXPECT_EQ(states.NothingToTalkToFor(begin + 16s), c.expected);
    states.BeginRun();  // a new run has found nothing yet, and counts again
    EXPECT_EQ(states.NothingToTalkToFor(begin + 16s), 0s);
    states.Report(whois, AttemptCause::kRefused, false, begin + 20s, begin + 20s);
    EXPECT_EQ(states.NothingToTalkToFor(begin + 35s), 15s);
  }
}

// Real attempts on the check clock: a port nothing listens on and a host whose lookup fails
// inside the test find nothing to talk to; a server that answered once ends it.
TEST(ServerStateTable, RealAttemptsThatFindNothingToTalkToAreCountedOnTheCheckClock) {
  struct {
    const char* label;
    const char* host;  // nullptr: the loopback server's
    int nAnswers;      // answers before the server stops listening
    bool bNothing;     // nothing to talk to after the attempts
  } const cases[] = {
      {"nothing listens on the port", nullptr, 0, true},
      {"the name does not resolve", "whois.unresolvable.test", 0, true},
      {"the server answered once, then refused", nullptr, 1, false},
  };
  FailToResolveTheUnresolvableName();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server(CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply("Q.COM")));
    if (c.nAnswers == 0) {
      ASSERT_EQ(server.StopListening(), 0);
    }
    const WhoisServer target{c.host ? c.host : CLoopbackWhoisServer::Host(), server.Port()};
    CFakeClock clock;
    CServerPacing pacing;
    pacing.BeginRun();
    std::atomic<bool> stop{false};
    CCheckControl control;
    control.m_pPacing = &pacing;
    control.m_pStop = &stop;
    control.m_pClock = &clock;
    CSocketClient client;
    if (c.nAnswers > 0) {
      CMyCallBack answered;
      EXPECT_EQ(RunWhoisAttempts(client, answered, "Q.COM\r\n", target, control),
                Verdict::kAvailable);
      ASSERT_EQ(server.StopListening(), 0);
    }
    const CCheckClock::TimePoint first = clock.Now();
    CMyCallBack callBack;
    int nPauses = 0;
    const Verdict nVerdict = RunWhoisAttempts(client, callBack, "Q.COM\r\n", target, control, [&] {
      clock.Advance(std::chrono::seconds(1));  // the back-off, on the check clock
      if (++nPauses == 16) stop.store(true);
    });
    EXPECT_EQ(nVerdict, Verdict::kNoVerdict);
    const auto nothing = pacing.States().NothingToTalkToFor(clock.Now());
    if (c.bNothing) {
      EXPECT_EQ(nothing, clock.Now() - first);
      EXPECT_GE(nothing, std::chrono::seconds(15));
    } else {
      EXPECT_EQ(nothing.count(), 0);
    }
  }
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

// A reply saying the daily quota is used up holds the server's gate for the rest of the run
// and is told once; a new run asks the server again.
TEST(ServerStateTable, AUsedUpDailyQuotaHoldsTheServerForTheRestOfTheRun) {
  CFakeClock clock;
  CRecorder recorder;
  CServerPacing pacing(&recorder);
  const WhoisServer server{"whois.example", 43};
  const WhoisServer other{"whois.other.example", 43};
  pacing.BeginRun();
  CServerPace& pace = pacing.For(server, clock);
  ASSERT_TRUE(pace.TryPass(clock.Now()));
  pacing.Report(server, pace, AttemptCause::kQuotaUsedUp, clock.Now(), clock);
  pacing.Report(server, pace, AttemptCause::kQuotaUsedUp, clock.Now(), clock);  // in flight
  EXPECT_EQ(Names(recorder.changes), Names({ServerState::kQuotaUsedUp}));
  for (int i = 0; i < 3; ++i) {
    clock.Advance(1h);
    EXPECT_FALSE(pace.TryPass(clock.Now()));
    EXPECT_GE(pace.NextRoom(clock.Now()) - clock.Now(), std::chrono::hours(1));
    EXPECT_FALSE(pace.Pass(clock, nullptr));  // given up at once, not waited for
  }
  // Another server's gate is not held.
  EXPECT_TRUE(pacing.For(other, clock).TryPass(clock.Now()));
  pacing.BeginRun();
  EXPECT_TRUE(pace.TryPass(clock.Now()));
  EXPECT_EQ(pacing.States().StateOf(server), ServerState::kAnswering);
}

}  // namespace
