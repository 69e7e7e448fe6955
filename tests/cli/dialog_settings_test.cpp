// The settings of the dialog's runs: the settings file read again before each run with the
// front end's own options over it, and each set put in force on the engine whole, so what an
// earlier set gave and the next does not is gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/engine_setup.h"
#include "engine/query_engine.h"
#include "tests/support/test_files.h"

namespace {

using Caps = std::vector<std::pair<std::optional<WhoisServer>, double>>;

std::string ServerText(const WhoisServer& server) {
  return server.host + ":" + std::to_string(server.port);
}

// The engine's caps as "HOST:PORT=RATE" ("*=RATE": the cap of every server).
std::vector<std::string> CapTexts(const CQueryEngine& engine) {
  std::vector<std::string> texts;
  for (const auto& [server, dRate] : engine.RateCaps()) {
    texts.push_back((server ? ServerText(*server) : std::string("*")) + "=" +
                    std::to_string(static_cast<int>(dRate)));
  }
  return texts;
}

TEST(DialogSettings, TheFileIsReadWithTheFrontEndsOptionsBeneathIt) {
  lirabo::test::CTempFolder folder;
  const std::string path = folder.Path() + "/lirabo.conf";
  const std::vector<std::string> overrides = {"--server=127.0.0.1:4343"};
  struct {
    const char* label;
    std::string text;  // "-": no file
    std::vector<std::string> overrides;
    std::vector<std::string> options;
    int nThreads;
    int nGiveUpAfter;
    std::vector<std::u16string> notes;
    std::string refusalStart;  // empty: none
  } cases[] = {
      {"no file", "-", {}, {}, 0, 0, {}, ""},
      {"no file, the front end's own",
       "-",
       overrides,
       overrides,
       0,
       0,
       {u"设置文件：全部域名使用 127.0.0.1:4343", u"设置文件：指定了 WHOIS 服务器，DNS 预查已关闭"},
       ""},
      {"the limit apart, the give-up time among the options",
       "threads 50\ngive-up-after 600\ndns off\n",
       {},
       {"--give-up-after=600", "--no-dns"},
       50,
       600,
       {u"设置文件：DNS 预查已关闭"},
       ""},
      // The file's setting in place of the front end's setting of its name, in any form.
      {"a suffix's server in place of the front end's",
       "server .COM=127.0.0.1:4444\nprotocol whois\n",
       overrides,
       {"--server=.COM=127.0.0.1:4444", "--protocol=whois"},
       0,
       0,
       {u"设置文件：.COM 使用 127.0.0.1:4444", u"设置文件：只用 WHOIS 查询",
        u"设置文件：指定了 WHOIS 服务器，DNS 预查已关闭"},
       ""},
      {"the pre-check off in place of the front end's DNS server",
       "dns off\n",
       {"--dns-server=127.0.0.1:5353", "--server=127.0.0.1:4343"},
       {"--no-dns", "--server=127.0.0.1:4343"},
       0,
       0,
       {u"设置文件：全部域名使用 127.0.0.1:4343", u"设置文件：DNS 预查已关闭"},
       ""},
      {"the front end's DNS server beside the file's server",
       "server 127.0.0.1:4545\n",
       {"--dns-server=127.0.0.1:5353", "--server=127.0.0.1:4343"},
       {"--server=127.0.0.1:4545", "--dns-server=127.0.0.1:5353"},
       0,
       0,
       {u"设置文件：全部域名使用 127.0.0.1:4545"},
       ""},
      // Nothing of a refused file is used; the front end's own stay.
      {"a line refused", "threads 5\nbogus 1\n", overrides, overrides, 0, 0, {}, path + ":2: "},
      {"a value refused", "rate .COM=fast\n", {}, {}, 0, 0, {}, path + ":1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(path);
    if (c.text != "-") lirabo::test::WriteFileBytes(path, c.text);
    const CDialogSettings read = ReadDialogSettings(path, c.overrides);
    EXPECT_EQ(read.m_lstOptions, c.options);
    EXPECT_EQ(read.m_nThreads, c.nThreads);
    EXPECT_EQ(read.m_nGiveUpAfter, c.nGiveUpAfter);
    EXPECT_EQ(read.m_lstNotes, c.notes);
    if (c.refusalStart.empty()) {
      EXPECT_EQ(read.m_strRefusal, "");
    } else {
      EXPECT_EQ(read.m_strRefusal.rfind(c.refusalStart, 0), 0u) << read.m_strRefusal;
      EXPECT_GT(read.m_strRefusal.size(), c.refusalStart.size()) << "with why";
    }
  }
}

// Each set put in force whole: a later file without an earlier file's server or cap leaves the
// engine as a new engine would be, and a stopped run's own settings replace today's file's.
TEST(DialogSettings, EachSetTakesThePlaceOfTheSetBefore) {
  CQueryEngine engine;
  const std::string cnRegistry = ServerText(engine.WhoisServerOf(u"QARN.CN"));
  const std::string comRegistry = ServerText(engine.WhoisServerOf(u"QARN.COM"));
  CEngineSettings settings(engine);
  struct {
    const char* label;
    std::vector<std::string> options;
    std::string cnServer;   // empty: the registry's
    std::string comServer;  // empty: the registry's
    std::vector<std::string> caps;
    int nGiveUpAfter;
  } steps[] = {
      {"a server and a rate of .CN, and a rate of .COM",
       {"--server=.CN=127.0.0.1:4343", "--rate=.CN=8", "--rate=.COM=30", "--give-up-after=60"},
       "127.0.0.1:4343",
       "",
       {"127.0.0.1:4343=8", comRegistry + "=30"},
       60},
      {"the same set again",
       {"--server=.CN=127.0.0.1:4343", "--rate=.CN=8", "--rate=.COM=30", "--give-up-after=60"},
       "127.0.0.1:4343",
       "",
       {"127.0.0.1:4343=8", comRegistry + "=30"},
       60},
      {"a cap of every server alone", {"--rate=30"}, "", "", {"*=30"}, 0},
      {"a server of every name alone",
       {"--server=127.0.0.1:4444"},
       "127.0.0.1:4444",
       "127.0.0.1:4444",
       {},
       0},
      {"nothing: a new engine's", {}, "", "", {}, 0},
      {"a rate of .COM at its registry's server",
       {"--rate=.COM=5"},
       "",
       "",
       {comRegistry + "=5"},
       0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    int nGiveUpAfter = -1;
    std::string error;
    ASSERT_EQ(settings.PutInForce(step.options, &nGiveUpAfter, &error), 0) << error;
    EXPECT_EQ(nGiveUpAfter, step.nGiveUpAfter);
    EXPECT_EQ(ServerText(engine.WhoisServerOf(u"QARN.CN")),
              step.cnServer.empty() ? cnRegistry : step.cnServer);
    EXPECT_EQ(ServerText(engine.WhoisServerOf(u"QARN.COM")),
              step.comServer.empty() ? comRegistry : step.comServer);
    EXPECT_EQ(CapTexts(engine), step.caps);
    EXPECT_EQ(engine.HasOwnWhoisServers(), step.cnServer != "");
  }
  // A set the options' parser refuses changes nothing.
  int nGiveUpAfter = -1;
  std::string error;
  EXPECT_EQ(settings.PutInForce({"--rate=.COM=fast"}, &nGiveUpAfter, &error), -1);
  EXPECT_NE(error, "");
  EXPECT_EQ(CapTexts(engine).size(), 1u);
}

// A stopped run's recorded settings with the options given again in place of the same option,
// as lirabo-cli --resume takes them.
TEST(DialogSettings, AStoppedRunsSettingsWithTheOptionsGivenAgain) {
  const std::vector<std::string> recorded = {"--server=.COM=127.0.0.1:4444", "--no-dns",
                                             "--give-up-after=60"};
  EXPECT_EQ(ResumedSettings(recorded, {}), recorded);
  EXPECT_EQ(
      ResumedSettings(recorded, {"--server=127.0.0.1:4343"}),
      (std::vector<std::string>{"--no-dns", "--give-up-after=60", "--server=127.0.0.1:4343"}));
  EXPECT_EQ(ResumedSettings({}, {}), std::vector<std::string>{});
}

}  // namespace
