// The reply rule of the DNS pre-check on replies built byte by byte: only a referral of the
// name asked is a delegation.

#include "net/dns_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/dns_server.h"

namespace {

using lirabo::test::DnsAnswer;
using lirabo::test::DnsQueryFor;
using lirabo::test::DnsReplyFor;

// The cast gives the bytes as unsigned, so a value such as 0xC0 reads as 192 and not as a negative
// char. An empty `nId` leaves the ID of the reply unchecked.
DnsReply Read(const std::string& reply, std::optional<std::uint16_t> nId, const std::string& name) {
  return ReadNsReply(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size(), nId, name);
}

// Every row must pass the ID and question checks before its own kind can show, so all replies
// answer one query and are read with its ID and name. Truncation depends on the transport: the
// same answer is cut over UDP and whole over TCP.
TEST(DnsReply, EachServedAnswerReadsAsItsKind) {
  struct {
    DnsAnswer answer;
    bool bTcp;
    DnsReply expected;
  } cases[] = {
      {DnsAnswer::kReferral, false, DnsReply::kReferral},
      {DnsAnswer::kNameError, false, DnsReply::kNameError},
      {DnsAnswer::kServerFailure, false, DnsReply::kServerFailure},
      {DnsAnswer::kRefused, false, DnsReply::kRefused},
      {DnsAnswer::kWrongId, false, DnsReply::kWrongId},
      {DnsAnswer::kWrongQuestion, false, DnsReply::kWrongQuestion},
      {DnsAnswer::kOtherOwner, false, DnsReply::kOtherOwner},
      {DnsAnswer::kTruncated, false, DnsReply::kTruncated},
      {DnsAnswer::kTruncated, true, DnsReply::kReferral},
      {DnsAnswer::kAnswerNs, false, DnsReply::kAnswer},
      {DnsAnswer::kAuthoritative, false, DnsReply::kAuthoritative},
      {DnsAnswer::kMalformed, false, DnsReply::kMalformed},
  };
  const std::string query = DnsQueryFor("qarn1.com", 0x1234, false);
  for (const auto& c : cases) {
    const std::string reply = DnsReplyFor(query, c.answer, c.bTcp);
    EXPECT_EQ(Read(reply, 0x1234, "qarn1.com"), c.expected)
        << "answer " << static_cast<int>(c.answer) << " tcp " << c.bTcp << " read as "
        << DnsReplyText(Read(reply, 0x1234, "qarn1.com"));
  }
}

// The whole name must match, not a part: "arn1.com" is a tail of the name asked and "qarn1.com.cn"
// only begins with it, and both must be told apart from it.
TEST(DnsReply, TheNameAskedDecidesWhateverItsCaseOrTrailingDot) {
  const std::string reply =
      DnsReplyFor(DnsQueryFor("qarn1.com", 7, false), DnsAnswer::kReferral, false);
  struct {
    const char* pName;
    DnsReply expected;
  } cases[] = {
      {"qarn1.com", DnsReply::kReferral},     {"QARN1.COM", DnsReply::kReferral},
      {"qarn1.com.", DnsReply::kReferral},    {"qarn2.com", DnsReply::kWrongQuestion},
      {"arn1.com", DnsReply::kWrongQuestion}, {"qarn1.com.cn", DnsReply::kWrongQuestion},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(reply, 7, c.pName), c.expected) << c.pName;
  EXPECT_EQ(Read(reply, std::nullopt, "qarn1.com"), DnsReply::kReferral);  // ID matched already
  EXPECT_EQ(Read(reply, 8, "qarn1.com"), DnsReply::kWrongId);
}

// A referral of "ab.com" written out by hand, to be broken one field at a time.
std::string HandReferral() {
  // The length is passed because the text holds zero bytes, at which a plain C string would end.
  std::string m("\x00\x01\x80\x00\x00\x01\x00\x00\x00\x01\x00\x00", 12);  // ID 1, QR, 1 NS
  // The literal is split after each length byte: a hex escape takes in every hex digit that
  // follows, so the "ab" and the "c" of "com" would become part of the number.
  m += std::string(
      "\x02"
      "ab\x03"
      "com\x00\x00\x02\x00\x01",
      12);                                                                   // ab.com NS IN
  // 0xC00C points to offset 12, the name in the question. The last two bytes give a data length of
  // 6.
  m += std::string("\xC0\x0C\x00\x02\x00\x01\x00\x00\x0E\x10\x00\x06", 12);  // owner: pointer
  // 1 + 3 + 2 = 6 bytes, which must agree with that length; the message is then 42 bytes long.
  m += std::string("\x03ns1\xC0\x0C", 6);                                    // ns1.ab.com
  return m;
}

TEST(DnsReply, BrokenMessagesAreNeverReferrals) {
  constexpr std::size_t kNone = std::string::npos;
  struct {
    const char* pWhat;
    // Offsets count from the start of the message: flags at 2 and 3, record counts from 4,
    // question from 12, record from 24, its data length at 34 and 35, its data from 36. A change
    // to HandReferral that moves a byte shifts these rows too.
    std::size_t nAt;  // the byte to change (npos: none)
    char nValue;
    std::size_t nKeep;  // bytes kept (npos: all)
    DnsReply expected;
  } cases[] = {
      {"intact", kNone, 0, kNone, DnsReply::kReferral},
      {"empty", kNone, 0, 0, DnsReply::kMalformed},
      {"header only", kNone, 0, 12, DnsReply::kMalformed},
      {"cut in the record", kNone, 0, 40, DnsReply::kMalformed},
      {"a query, not a reply", 2, 0x00, kNone, DnsReply::kMalformed},
      {"authoritative", 2, static_cast<char>(0x84), kNone, DnsReply::kAuthoritative},
      {"opcode 2", 2, static_cast<char>(0x90), kNone, DnsReply::kOtherCode},
      {"RCODE 4", 3, 0x04, kNone, DnsReply::kOtherCode},
      {"two questions", 5, 0x02, kNone, DnsReply::kWrongQuestion},
      {"type A asked", 21, 0x01, kNone, DnsReply::kWrongQuestion},
      {"an answer record", 7, 0x01, kNone,
       DnsReply::kMalformed},  // the authority record read as it
      {"owner points at itself", 25, 0x18, kNone, DnsReply::kMalformed},
      {"owner points forward", 25, 0x30, kNone, DnsReply::kMalformed},
      {"extended label type", 24, 0x40, kNone, DnsReply::kMalformed},
      {"label runs past the end", 36, 0x3F, kNone, DnsReply::kMalformed},
      {"data length too long", 35, 0x07, kNone, DnsReply::kMalformed},
      {"data length too short", 35, 0x05, kNone, DnsReply::kMalformed},
      {"no authority record", 9, 0x00, kNone, DnsReply::kNoReferral},
  };
  // Each case starts from a fresh intact message, so a failure comes from that row's one change.
  for (const auto& c : cases) {
    std::string m = HandReferral();
    if (c.nAt != kNone) m[c.nAt] = c.nValue;
    if (c.nKeep != kNone) m.resize(c.nKeep);
    EXPECT_EQ(Read(m, 1, "ab.com"), c.expected)
        << c.pWhat << ": " << DnsReplyText(Read(m, 1, "ab.com"));
  }
}

// Five labels of 63 bytes, each at the limit for a label, take 5 * 64 + 1 = 321 bytes with the
// closing zero, so only the total is too long. The same name is asked for, so a mismatch cannot be
// the cause.
TEST(DnsReply, ANameLongerThan255BytesIsMalformed) {
  std::string m("\x00\x01\x80\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  std::string name;
  for (int i = 0; i < 5; ++i) {
    m += std::string(1, '\x3F') + std::string(63, 'a');
    name += std::string(63, 'a') + ".";
  }
  // The zero byte ends the name; type NS and class IN follow, so the question is complete.
  m += std::string("\x00\x00\x02\x00\x01", 5);
  EXPECT_EQ(Read(m, 1, name), DnsReply::kMalformed);
}

}  // namespace
