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

// The longest throttle or error phrase of the no-answer table, bytes.
constexpr std::size_t kMaxReplyPhraseBytes = 64;

// Reads a WHOIS reply by the rule of its server (net/reply_rule.h) as it arrives, whatever
// the network cut it into: the whole reply is read line by line, every byte (NUL too) data.
class CMyCallBack : public CSocketCallBack {
 public:
  CMyCallBack() : m_bNoMatch(0) {}
  // The server whose replies are read (its rule and no-answer phrases), and the name asked
  // (ASCII, as in the request).
  void SetQuestion(const std::string& host, const std::string& name);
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
  CAttemptLog* m_pLog = nullptr;       // told of every WHOIS attempt; null: nobody
};

// The registry server for `name`, chosen by its last label from the suffix table; an empty
// host when no row of the table is its.
WhoisServer SuffixServerFor(const std::u16string& name);
// The server that `name` is sent to: the build's LIRABO_WHOIS_SERVER when that is set,
// otherwise SuffixServerFor(name).
WhoisServer WhoisServerFor(const std::u16string& name);
// True when the build's LIRABO_WHOIS_SERVER sends every name to one server.
bool BuildHasWhoisServer();

// What a run says of WHOIS servers. Reading rule: a suffix's own server (the suffix of the
// name's registry-table row, so matched as the table matches) wins over one server for every
// name, which wins over the build's server and the table's WHOIS column.
struct CWhoisServerChoice {
  bool m_bAll = false;  // every name without a suffix server of its own to m_all
  WhoisServer m_all;
  std::vector<std::pair<std::u16string, WhoisServer>> m_perSuffix;  // u".CN" as the table has it
};
// The server that `name` is sent to in a run that chose `choice`.
WhoisServer WhoisServerFor(const std::u16string& name, const CWhoisServerChoice& choice);

// Parses "HOST[:PORT]" or "[IPV6][:PORT]" (port 43 when not given; the host of "[::1]:43" is
// "::1"). Returns 0, or -1 for an empty host, a port that is not a number in 1..65535, a
// second colon outside brackets ("a:1:2"), or brackets that hold no IPv6 literal.
int ParseWhoisServer(const std::string& text, WhoisServer* pServer);

// True when text[0..nLength) holds a phrase of the no-answer table (whois_servers.cpp) that
// applies to replies of `host`.
bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const std::string& host);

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
