#pragma once
// Where a check tells of each attempt it makes (WHOIS, RDAP, the DNS pre-check), for a user who
// asked to see them.

#include <string>

#include "net/net_types.h"

// One attempt: the name as asked, its server (a WHOIS server, an RDAP base or a DNS server),
// what the attempt brought and, for a reply that was not understood, the first lines of it as
// received (CReplyReader::Head; the start of an RDAP body).
struct CAttemptRecord {
  std::string m_strName;
  ServiceId m_server;
  AttemptCause m_nCause = AttemptCause::kNoReply;
  Verdict m_nVerdict = Verdict::kNoVerdict;  // of an answered attempt
  std::string m_strReplyHead;                // empty unless m_nCause is kNotUnderstood
  std::string m_strStatus;  // RDAP: "HTTP 404"; DNS: how its last reply read; empty: none
};

// Told of every attempt, on the check's thread, right after the attempt and before its pause.
class CAttemptLog {
 public:
  virtual void OnAttempt(const CAttemptRecord& record) = 0;

 protected:
  ~CAttemptLog() = default;
};
