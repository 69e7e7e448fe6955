// A build with LIRABO_WHOIS_SERVER set sends every name, whatever its suffix, to that server.

#include <gtest/gtest.h>

#include "net/whois_check.h"

namespace {

TEST(WhoisServerOverride, EveryNameGoesToTheBuildsServer) {
  for (const char16_t* name : {u"QARN0.COM", u"QARN0.NET", u"QARN0.CN", u"qarn0.cc", u"X.ORG"}) {
    const WhoisServer server = WhoisServerFor(name);
    EXPECT_EQ(server.host, "127.0.0.1");
    EXPECT_EQ(server.port, 4343);
  }
}

TEST(WhoisServerOverride, TheSuffixTableStaysBeneathIt) {
  EXPECT_EQ(SuffixServerFor(u"QARN0.CN").host, "whois.cnnic.cn");
  EXPECT_EQ(SuffixServerFor(u"QARN0.COM").host, "whois.internic.net");
  EXPECT_EQ(SuffixServerFor(u"QARN0.CN").port, 43);
}

}  // namespace
