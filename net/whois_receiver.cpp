// The receiver of a WHOIS reply: the reply's bytes read by the rule of the name's row.

#include "net/whois_receiver.h"

#include <cstring>

#include "net/registry_table.h"

void CMyCallBack::SetQuestion(const CRegistryRow& row, const std::string& name) {
  m_reader.SetQuestion(row.m_pWhoisReplyRule ? *row.m_pWhoisReplyRule : kOtherReplyRule, name);
}

void CMyCallBack::BeginReply() {
  m_bNoAnswer = false;
  m_reader.BeginReply();
}

int CMyCallBack::OnReceive(const char* chunk) { return OnReceiveBytes(chunk, std::strlen(chunk)); }

int CMyCallBack::OnReceiveBytes(const char* pData, std::size_t nLength) {
  ++m_nChunks;
  return m_reader.Take(pData, nLength) ? -1 : 0;
}

ReplyReading CMyCallBack::FinishReply() {
  const ReplyReading nReading = m_reader.Finish();
  m_nReading = nReading;
  m_bNoAnswer = nReading == ReplyReading::kThrottled || nReading == ReplyReading::kQuotaUsedUp;
  if (nReading == ReplyReading::kAvailable) m_bNoMatch = 1;
  return nReading;
}
