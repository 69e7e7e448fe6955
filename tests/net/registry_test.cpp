// The registry: the table's rows and the rows made at run time, found by a name's last label.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/registry_table.h"
#include "platform/codepage.h"

namespace {

CRegistryRowText RowText(const std::u16string& suffix, const std::string& host) {
  CRegistryRowText text;
  text.m_strSuffix = suffix;
  text.m_strWhoisHost = host;
  text.m_strRdapBase = "https://rdap.example/" + host + "/";
  return text;
}

TEST(Registry, FindsARowMadeAtRunTimeByTheNamesLastLabel) {
  CRegistry registry;
  CRegistryRowText text = RowText(u".org", "whois.pir.example");
  text.m_nWhoisPort = 4343;
  text.m_strRdapProbe = "PIR.ORG";
  text.m_pWhoisReplyRule = &kCnnicReplyRule;
  const CRegistryRow* pRow = registry.Add(text);
  ASSERT_NE(pRow, nullptr);
  EXPECT_EQ(std::u16string(pRow->m_pSuffix), u".ORG");  // kept in upper case
  EXPECT_STREQ(pRow->m_pWhoisHost, "whois.pir.example");
  EXPECT_EQ(pRow->m_nWhoisPort, 4343);
  EXPECT_EQ(pRow->m_pDnsZone, nullptr);  // a column left empty: not offered
  EXPECT_STREQ(pRow->m_pRdapBase, "https://rdap.example/whois.pir.example/");
  EXPECT_STREQ(pRow->m_pRdapProbe, "PIR.ORG");
  EXPECT_EQ(pRow->m_pWhoisReplyRule, &kCnnicReplyRule);
  EXPECT_EQ(RegistryTableIndex(pRow), -1);
  struct {
    const char16_t* name;
    bool bFound;
  } cases[] = {
      {u"QARN0.ORG", true},   {u"qarn0.org", true}, {u"A.B.Org", true},     {u".ORG", true},
      {u"QARN0.ORGX", false}, {u"QARN0ORG", false}, {u"QARN0.ORG.", false}, {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lirabo::Utf8(c.name));
    EXPECT_EQ(registry.RowFor(c.name), c.bFound ? pRow : nullptr);
  }
  // The table's rows are found as before, by the table's reading rule.
  EXPECT_EQ(registry.RowFor(u"QARN0.COM"), &kRegistryTable[0]);
  EXPECT_EQ(registry.RowFor(u"QARN0.COM.CN"), &kRegistryTable[1]);
  EXPECT_EQ(registry.AddedRows(), 1u);
}

TEST(Registry, KeepsTheFirstRowOfASuffixAndRefusesOtherForms) {
  CRegistry registry;
  // The table's suffixes keep their hand-made rows.
  EXPECT_EQ(registry.Add(RowText(u".COM", "whois.other.example")), &kRegistryTable[0]);
  EXPECT_EQ(registry.Add(RowText(u".cn", "whois.other.example")), &kRegistryTable[1]);
  const CRegistryRow* pFirst = registry.Add(RowText(u".IO", "whois.first.example"));
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(registry.Add(RowText(u".io", "whois.second.example")), pFirst);
  EXPECT_STREQ(pFirst->m_pWhoisHost, "whois.first.example");
  for (const char16_t* suffix : {u"", u".", u"IO", u".CO.UK", u"..UK", u".X_Y", u".\u00e9"}) {
    EXPECT_EQ(registry.Add(RowText(suffix, "whois.example")), nullptr);
  }
  EXPECT_EQ(registry.Add(RowText(u"." + std::u16string(64, u'A'), "whois.example")), nullptr);
  EXPECT_NE(registry.Add(RowText(u"." + std::u16string(63, u'A'), "whois.example")), nullptr);
  EXPECT_EQ(registry.AddedRows(), 2u);
  EXPECT_EQ(RegistryTableIndex(&kRegistryTable[2]), 2);

  EXPECT_EQ(RegistryTableIndex(nullptr), -1);
}

// Rows added by several threads while others look names up: every row is found, at the
// address it was given, with its own columns, and no reader sees a row half made.
TEST(Registry, RowsAddedWhileOthersReadStayWhereTheyWereMade) {
  CRegistry registry;
  constexpr int kWriters = 4;
  constexpr int kRowsEach = 400;
  auto suffixOf = [](int nWriter, int nRow) {
    const std::string text = ".T" + std::to_string(nWriter) + "X" + std::to_string(nRow);
    return std::u16string(text.begin(), text.end());
  };
  std::vector<std::vector<const CRegistryRow*>> made(kWriters);
  std::vector<std::thread> threads;
  for (int nWriter = 0; nWriter < kWriters; ++nWriter) {
    threads.emplace_back([&, nWriter] {
      for (int nRow = 0; nRow < kRowsEach; ++nRow) {
        const std::u16string suffix = suffixOf(nWriter, nRow);
        made[nWriter].push_back(registry.Add(RowText(suffix, "w" + std::to_string(nRow))));
      }
    });
    threads.emplace_back([&, nWriter] {
      // A reader: whatever row it finds is whole.
      for (int nRow = 0; nRow < kRowsEach; ++nRow) {
        const CRegistryRow* pRow = registry.RowFor(u"QARN" + suffixOf(nWriter, nRow));
        if (pRow) {
          EXPECT_EQ(std::string(pRow->m_pWhoisHost), "w" + std::to_string(nRow));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(registry.AddedRows(), std::size_t{kWriters * kRowsEach});
  for (int nWriter = 0; nWriter < kWriters; ++nWriter) {
    for (int nRow = 0; nRow < kRowsEach; ++nRow) {
      const CRegistryRow* pRow = made[nWriter][nRow];
      ASSERT_NE(pRow, nullptr);
      EXPECT_EQ(registry.RowFor(u"QARN" + suffixOf(nWriter, nRow)), pRow);
      EXPECT_EQ(std::string(pRow->m_pWhoisHost), "w" + std::to_string(nRow));
    }
  }
}

// The process's registry is one object: a row added to it is what every name of its suffix
// finds, later runs included.
TEST(Registry, TheProcesssRegistryKeepsItsRows) {
  EXPECT_EQ(&CRegistry::Get(), &CRegistry::Get());
  const CRegistryRow* pRow = CRegistry::Get().Add(RowText(u".QARNTESTTLD", "whois.qarn.example"));
  ASSERT_NE(pRow, nullptr);
  EXPECT_EQ(RegistryRowFor(u"QARN0.QARNTESTTLD"), pRow);
  EXPECT_EQ(RegistryRowFor(u"QARN0.COM"), &kRegistryTable[0]);
}

}  // namespace
