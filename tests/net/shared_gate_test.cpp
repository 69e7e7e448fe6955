// The gates of WHOIS servers whose hosts lead to one address: one gate, one rate found, one cap.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/resolve_cache.h"
#include "net/server_pacing.h"
#include "platform/socket.h"
#include "tests/net/net_test_util.h"

namespace {

using lirabo::test::CFakeClock;

// The process's lookups answered from a table of the test's own for as long as it lives.
class CTestHosts {
 public:
  explicit CTestHosts(std::map<std::string, std::string> hosts) {
    CResolveCache::Process().TEST_SetResolver(
        [hosts = std::move(hosts)](const char* host, std::uint32_t* pAddress) {
          auto it = hosts.find(host);
          return it == hosts.end() ? -1 : lirabo::ResolveIPv4(it->second.c_str(), pAddress);
        });
  }
  ~CTestHosts() { CResolveCache::Process().TEST_SetResolver(nullptr); }
  CTestHosts(const CTestHosts&) = delete;
  CTestHosts& operator=(const CTestHosts&) = delete;
};

// Which servers share a gate: those located at one address and port before their gates are
// made; a server at another address or port, an IPv6 literal, a host that does not resolve,
// one located after its gate was made and one never located each keep their own.
TEST(SharedGates, HostsAtOneAddressAndPortShareOneGate) {
  const CTestHosts hosts({{"whois.a.test", "127.0.0.1"},
                          {"whois.b.test", "127.0.0.1"},
                          {"whois.c.test", "127.0.0.2"},
                          {"whois.late.test", "127.0.0.1"},
                          {"127.0.0.1", "127.0.0.1"}});  // as the system resolves a literal
  CFakeClock clock;
  CServerPacing pacing;
  const WhoisServer a{"whois.a.test", 43};
  const WhoisServer b{"whois.b.test", 43};
  const WhoisServer literal{"127.0.0.1", 43};
  const WhoisServer late{"whois.late.test", 43};
  CServerPace& made = pacing.For(late, clock);  // before it is located
  for (const WhoisServer& server :
       {a, b, literal, late, WhoisServer{"whois.c.test", 43}, WhoisServer{"whois.a.test", 4343},
        WhoisServer{"::1", 43}, WhoisServer{"whois.none.test", 43}}) {
    pacing.Locate(server);
  }
  CServerPace& shared = pacing.For(a, clock);
  struct {
    WhoisServer server;
    bool bShared;
  } cases[] = {
      {b, true},
      {literal, true},                    // the address as the host
      {{"whois.c.test", 43}, false},      // another address
      {{"whois.a.test", 4343}, false},    // another port
      {{"::1", 43}, false},               // an IPv6 literal
      {{"whois.none.test", 43}, false},   // not resolved
      {{"whois.never.test", 43}, false},  // never located
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server.host + ":" + std::to_string(c.server.port));
    EXPECT_EQ(&pacing.For(c.server, clock) == &shared, c.bShared);
  }
  EXPECT_EQ(&pacing.For(late, clock), &made);  // made before: its own for good
  EXPECT_NE(&made, &shared);
  EXPECT_NE(&pacing.For(WhoisServer{"whois.c.test", 43}, clock),
            &pacing.For(WhoisServer{"whois.a.test", 4343}, clock));
}

// A shared gate takes the lowest cap of its servers, whichever of them is capped and whenever;
// the rate it learns is each of its servers' (the learned-rates file keeps a line per host).
TEST(SharedGates, ASharedGateTakesTheLowestCapAndEachServerItsRate) {
  const CTestHosts hosts({{"whois.a.test", "127.0.0.1"}, {"whois.b.test", "127.0.0.1"}});
  CFakeClock clock;
  CServerPacing pacing;
  const WhoisServer a{"whois.a.test", 43};
  const WhoisServer b{"whois.b.test", 43};
  pacing.Locate(a);
  pacing.Locate(b);
  pacing.Cap(b, 8);  // before the gate is made, through the other server
  pacing.SeedRate(a, 6);
  CServerPace& pace = pacing.For(a, clock);
  EXPECT_DOUBLE_EQ(pace.Rate(), 6);  // the seed, under the cap
  pacing.Cap(a, 4);
  EXPECT_DOUBLE_EQ(pacing.For(b, clock).Rate(), 4);
  pacing.Cap(a, 0);
  EXPECT_DOUBLE_EQ(pace.Rate(), 6);  // b's cap of 8 left, above the seed
  pacing.Cap(b, 2);
  EXPECT_DOUBLE_EQ(pace.Rate(), 2);
  pacing.Cap(b, 0);

  std::map<std::string, double> learned;
  for (const auto& [server, dRate] : pacing.LearnedRates()) learned[server.Text()] = dRate;
  EXPECT_EQ(learned,
            (std::map<std::string, double>{{"whois.a.test:43", 6}, {"whois.b.test:43", 6}}));
}

}  // namespace
