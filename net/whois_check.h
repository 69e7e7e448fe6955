#pragma once
// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or sends its end marker, and a verdict only where the reply holds
// evidence about the name asked (net/reply_rule.h); every other reply is asked again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/net_types.h"
#include "net/reply_rule.h"
#include "net/socket_client.h"

struct CRegistryRow;

// Reads a WHOIS reply by the rule of its server (net/reply_rule.h) as it arrives, whatever
// the network cut it into: the whole reply is read line by line, every byte (NUL too) data.
class CMyCallBack : public CSocketCallBack {
 public:
  CMyCallBack() : m_bNoMatch(0) {}
  // The row the name was given, whose rule (wordings and no-answer phrases) its replies are read
  // by, and the name asked (ASCII, as in the request). The row must outlive the receiver: one
  // of the registry's (net/registry_table.h), which are never destroyed.
  void SetQuestion(const CRegistryRow& row, const std::string& name);
  // A new reply begins: forgets what the one before said.
  void BeginReply();
  // The chunk up to its first zero byte; OnReceiveBytes is what the client calls.
  int OnReceive(const char* chunk) override;
  // -1 once the reply has ended (its end marker or a throttle phrase came), 0 to go on.
  int OnReceiveBytes(const char* pData, std::size_t nLength) override;
  // The reply since BeginReply is over: what it said. Sets m_bNoMatch when it said available.
  ReplyReading FinishReply();
  // What FinishReply said last.
  ReplyReading LastReading() const { return m_nReading; }
  // Chunks received over all attempts: an attempt that adds none brought no byte at all.
  int ChunksReceived() const { return m_nChunks; }
  // The reply since BeginReply held a phrase that answers nothing about the name.
  bool NoAnswer() const { return m_bNoAnswer; }
  // The first lines of the latest reply, as received.
  const std::string& ReplyHead() const { return m_reader.Head(); }

  int m_bNoMatch;  // 1 once a whole reply of the check was read as available; never cleared

 private:
  // Written on the receive thread, read after Query has returned.
  int m_nChunks = 0;
  bool m_bNoAnswer = false;
  ReplyReading m_nReading = ReplyReading::kNotUnderstood;
  CReplyReader m_reader;
};

// WhoisServer and Verdict: net/net_types.h.

// Results of the int CheckDomain forms: nonzero when the name is available.
constexpr int kDomainRegistered = 0;
constexpr int kDomainAvailable = 1;

class CAttemptLog;
class CCheckClock;
class CServerPacing;

// What a check may be told from outside, and where it reports what happened. No pointer is
// owned; each may be null, and each must outlive the check.
struct CCheckControl {
  const std::atomic<bool>* m_pStop = nullptr;          // once true: the check gives up (kNoVerdict)
  std::atomic<std::uint64_t>* m_pNoVerdict = nullptr;  // +1 for every attempt without a verdict
  CServerPacing* m_pPacing = nullptr;  // the servers' pacing gates; null: the check's own
  CCheckClock* m_pClock = nullptr;     // time, sleeps and jitter; null: the system's
  int* m_pAttempts = nullptr;          // +1 for every attempt made
  CAttemptLog* m_pLog = nullptr;       // told of every attempt; null: nobody
};

// The registry server for `name`, chosen by its last label from the suffix table; an empty
// host when no row of the table is its.
WhoisServer SuffixServerFor(const std::u16string& name);
// The server that `name` is sent to: the build's LIRABO_WHOIS_SERVER when that is set,
// otherwise SuffixServerFor(name).
WhoisServer WhoisServerFor(const std::u16string& name);
// True when the build's LIRABO_WHOIS_SERVER sends every name to one server.
bool BuildHasWhoisServer();

// What a run says of WHOIS servers. Reading rule: a suffix's own server (the name's top-level
// domain, ASCII case ignored, as its registry row is found) wins over one server for every
// name, which wins over the build's server and the registry's WHOIS column.
struct CWhoisServerChoice {
  bool m_bAll = false;  // every name without a suffix server of its own to m_all
  WhoisServer m_all;
  std::vector<std::pair<std::u16string, WhoisServer>> m_perSuffix;  // by top-level domain: u".CN"
};
// The server that `name` is sent to in a run that chose `choice`.
WhoisServer WhoisServerFor(const std::u16string& name, const CWhoisServerChoice& choice);

// A name's WHOIS server and the row its replies are read by.
struct CWhoisService {
  WhoisServer m_server;
  const CRegistryRow* m_pRow = nullptr;  // never null once made
};
// The WHOIS service of `name`, whose registry row is `pRow` (nullptr: none), in a run that
// chose `choice`: the row's own server, read by the row, or a server given in place of it (the
// run's, the build's), read by kWhoisOverrideRow. A name of no row (or of a row without a
// WHOIS server) and no server given has a server of no host.
CWhoisService WhoisServiceFor(const std::u16string& name, const CRegistryRow* pRow,
                              const CWhoisServerChoice& choice);

// Parses "HOST[:PORT]" or "[IPV6][:PORT]" (port 43 when not given; the host of "[::1]:43" is
// "::1"). Returns 0, or -1 for an empty host, a port that is not a number in 1..65535, a
// second colon outside brackets ("a:1:2"), or brackets that hold no IPv6 literal.
int ParseWhoisServer(const std::string& text, WhoisServer* pServer);

// Checks `name` and returns kDomainAvailable or kDomainRegistered, only after an attempt has
// brought a verdict: failed attempts (no connection, no reply, a reply with no byte, a
// time-out, a reply that answers nothing such as a throttle text) are repeated without limit,
// after a pause that grows with every failure in a row (CRetryBackoff), each connection
// through the server's pacing gate (CServerPacing).
int CheckDomain(const std::u16string& name);
int CheckDomain(const std::u16string& name, const WhoisServer& server);
// As above, typed: kAvailable or kRegistered after the first attempt that succeeds; kNoVerdict
// only when the control's stop flag was raised (no further attempt is made then).
Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control);
