// The RDAP check on one libcurl multi handle, driven in turn by the threads that wait for it.

#include "net/rdap_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

namespace {

constexpr char kAccept[] = "Accept: application/rdap+json";  // RFC 7480 section 4.2
constexpr char kUserAgent[] = "lirabo/1.0";
constexpr long kMaxRedirects = 3;
constexpr long kMaxConnections = 256;   // kept alive in the multi handle's cache
constexpr long kDnsCacheSeconds = 300;  // a base's address is looked up again after this
constexpr int kPollMs = 50;             // the longest the driver sleeps in curl_multi_poll
constexpr auto kWaitSlice = std::chrono::milliseconds(20);  // a waiter looks at its stop flag

bool StopRaised(const std::atomic<bool>* pStop) {
  return pStop && pStop->load(std::memory_order_acquire);
}

void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsTlsFailure(CURLcode nCode) {
  switch (nCode) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// A response came, but it leads nowhere allowed: a redirect to plain http, or too many.
bool IsRefusedRedirect(CURLcode nCode) {
  return nCode == CURLE_UNSUPPORTED_PROTOCOL || nCode == CURLE_TOO_MANY_REDIRECTS;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "scheme://host:port" of `url`, the port always given, the rest in lower case; empty when
// `url` is no URL with a host. `pHasExtras` (may be null): it has a user part, query or
// fragment.
std::string OriginOf(const std::string& url, bool* pHasExtras = nullptr) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> pUrl(curl_url(), curl_url_cleanup);
  if (!pUrl || curl_url_set(pUrl.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart nPart, unsigned int nFlags) {
    char* pText = nullptr;
    std::string text;
    if (curl_url_get(pUrl.get(), nPart, &pText, nFlags) == CURLUE_OK && pText) text = pText;
    curl_free(pText);
    return text;
  };
  if (pHasExtras) {
    *pHasExtras = !part(CURLUPART_USER, 0).empty() || !part(CURLUPART_QUERY, 0).empty() ||
                  !part(CURLUPART_FRAGMENT, 0).empty();
  }
  const std::string host = part(CURLUPART_HOST, 0);
  if (host.empty()) return {};
  return Lower(part(CURLUPART_SCHEME, 0)) + "://" + Lower(host) + ":" +
         part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

std::size_t OnBody(char* pData, std::size_t nSize, std::size_t nCount, void* pUser);

}  // namespace

// One request and its reply. The driving thread writes the reply while the transfer is in
// the multi handle; its owner reads it once m_bDone is set (under m_mutex), after which the
// driver touches it no more.
struct CRdapClient::CTransfer {
  CRdapClient* m_pClient = nullptr;
  CEasy m_easy;
  long m_nHeaderStatus = 0;                // of the response whose headers are coming in
  const std::string* m_pOrigin = nullptr;  // of the base asked; lives as long as the client
  CRdapReply m_reply;
  long m_nRetryAfter = 0;  // seconds
  bool m_bInMulti = false;
  // Guarded by m_mutex.
  bool m_bDone = false;
  bool m_bCancel = false;                      // its owner was told to stop
  bool m_bHeld = false;                        // not sent: its server was held when it was to go
  std::condition_variable* m_pWake = nullptr;  // its end, or the driver's leaving
};

namespace {

std::size_t OnBody(char* pData, std::size_t nSize, std::size_t nCount, void* pUser) {
  auto* pBody = static_cast<std::string*>(pUser);
  const std::size_t nBytes = nSize * nCount;
  if (pBody->size() + nBytes > CRdapClient::kMaxBodyBytes) return 0;  // ends the transfer
  pBody->append(pData, nBytes);
  return nBytes;
}

}  // namespace

int MakeRdapBase(const std::string& url, const std::string& probeName, bool bExplicit,
                 RdapBase* pBase) {
  if (!pBase) return -1;
  bool bExtras = false;
  const std::string origin = OriginOf(url, &bExtras);
  if (origin.empty() || bExtras) return -1;
  const bool bHttps = origin.rfind("https://", 0) == 0;
  const bool bHttp = origin.rfind("http://", 0) == 0;
  if (!bHttps && !(bHttp && bExplicit)) return -1;
  pBase->m_strUrl = url.back() == '/' ? url : url + "/";
  pBase->m_strProbeName = probeName;
  pBase->m_bExplicit = bExplicit;
  return 0;
}

CRdapClient::CRdapClient(CRdapOptions options, CCheckClock* pClock)
    : m_options(std::move(options)), m_clock(pClock ? *pClock : CCheckClock::System()) {
  StartCurl();
  CURLM* pMulti = curl_multi_init();
  if (!pMulti) return;
  curl_multi_setopt(pMulti, CURLMOPT_MAXCONNECTS, kMaxConnections);
  curl_multi_setopt(pMulti, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  curl_slist* pHeaders = curl_slist_append(nullptr, kAccept);
  if (!pHeaders) {
    curl_multi_cleanup(pMulti);
    return;
  }
  m_pHeaders = pHeaders;
  m_pMulti = pMulti;
}

CRdapClient::~CRdapClient() {
  for (CEasy& easy : m_freeEasy) curl_easy_cleanup(static_cast<CURL*>(easy.m_pEasy));
  if (m_pMulti) curl_multi_cleanup(static_cast<CURLM*>(m_pMulti));
  curl_slist_free_all(static_cast<curl_slist*>(m_pHeaders));
}

const std::string* CRdapClient::Look(const RdapBase& base, CCheckClock::TimePoint* pHeldUntil,
                                     bool* pBelieved) {
  auto& origins = m_origins[base.m_bExplicit ? 1 : 0];
  std::unique_lock<std::mutex> lock(m_stateMutex);
  auto it = origins.find(base.m_strUrl);
  if (it == origins.end()) {
    lock.unlock();
    RdapBase checked;
    std::string origin;
    if (MakeRdapBase(base.m_strUrl, base.m_strProbeName, base.m_bExplicit, &checked) == 0 &&
        checked.m_strUrl == base.m_strUrl) {
      origin = OriginOf(base.m_strUrl);
    }
    lock.lock();
    it = origins.emplace(base.m_strUrl, std::move(origin)).first;
  }
  if (it->second.empty()) return nullptr;
  auto itServer = m_servers.find(it->second);
  *pHeldUntil =
      itServer == m_servers.end() ? CCheckClock::TimePoint{} : itServer->second.m_holdUntil;
  auto itBase = m_bases.find(base.m_strUrl);
  *pBelieved = itBase != m_bases.end() && itBase->second.m_nState == RdapBaseState::kBelieved;
  return &it->second;
}

CCheckClock::TimePoint CRdapClient::HeldUntil(const RdapBase& base) {
  CCheckClock::TimePoint held{};
  bool bBelieved = false;
  Look(base, &held, &bBelieved);
  return held;
}

RdapBaseState CRdapClient::BaseState(const RdapBase& base) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  auto it = m_bases.find(base.m_strUrl);
  return it == m_bases.end() ? RdapBaseState::kUnknown : it->second.m_nState;
}

CCheckClock::TimePoint CRdapClient::ReadyAt(const RdapBase& base) {
  CCheckClock::TimePoint ready{};
  bool bBelieved = false;
  Look(base, &ready, &bBelieved);
  std::lock_guard<std::mutex> lock(m_stateMutex);
  auto itBase = m_bases.find(base.m_strUrl);
  if (itBase != m_bases.end() && itBase->second.m_nState == RdapBaseState::kRefused) {
    ready = std::max(ready, itBase->second.m_reprobeAt);
  }
  return ready;
}

CRdapAnswer CRdapClient::Check(const RdapBase& base, const std::string& name,
                               const std::atomic<bool>* pStop) {
  CCheckClock::TimePoint held{};
  bool bBelieved = false;
  const std::string* pOrigin = IsReady() ? Look(base, &held, &bBelieved) : nullptr;
  if (!pOrigin) return CRdapAnswer{RdapOutcome::kBaseRefused};
  if (m_clock.Now() < held) return CRdapAnswer{RdapOutcome::kHeld};
  bool bHeld = false;
  bool bProbed = false;
  if (!bBelieved) {
    const RdapOutcome nBelief = Believe(base, *pOrigin, pStop, &bHeld, &bProbed);
    if (bHeld) return CRdapAnswer{RdapOutcome::kHeld};
    if (nBelief != RdapOutcome::kRegistered) return CRdapAnswer{nBelief};
  }
  CRdapAnswer answer = Ask(*pOrigin, base.m_strUrl, name, pStop, &bHeld);
  if (bHeld) answer = CRdapAnswer{RdapOutcome::kHeld};
  answer.m_bProbed = bProbed;
  return answer;
}

bool CRdapClient::IsHeldNow(const std::string& origin) {
  auto it = m_servers.find(origin);
  return it != m_servers.end() && m_clock.Now() < it->second.m_holdUntil;
}

RdapOutcome CRdapClient::Believe(const RdapBase& base, const std::string& origin,
                                 const std::atomic<bool>* pStop, bool* pHeld, bool* pProbed) {
  {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    for (;;) {
      CBase& state = m_bases[base.m_strUrl];
      if (state.m_nState == RdapBaseState::kBelieved) return RdapOutcome::kRegistered;
      if (StopRaised(pStop)) return RdapOutcome::kStopped;
      if (state.m_bProbing) {
        m_probeEnd.wait_for(lock, kWaitSlice);
        continue;
      }
      if (state.m_nState == RdapBaseState::kRefused && m_clock.Now() < state.m_reprobeAt) {
        return RdapOutcome::kBaseRefused;
      }
      state.m_bProbing = true;
      break;
    }
  }
  const CRdapAnswer answer = Ask(origin, base.m_strUrl, base.m_strProbeName, pStop, pHeld);
  EndProbe(base.m_strUrl, answer);
  *pProbed = answer.m_nOutcome == RdapOutcome::kRegistered;
  if (*pProbed) return RdapOutcome::kRegistered;
  if (answer.m_nOutcome == RdapOutcome::kAvailable ||
      answer.m_nOutcome == RdapOutcome::kNotUnderstood) {
    return RdapOutcome::kBaseRefused;
  }
  return answer.m_nOutcome;  // no answer about the base: it is probed again next time
}

void CRdapClient::EndProbe(const std::string& url, const CRdapAnswer& answer) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  CBase& state = m_bases[url];
  state.m_bProbing = false;
  // The base answered, but not with its registry's own name (a 404 for a name the registry
  // surely has, a web page, another name): a wrong base, or a server that says 404 to all.
  if (answer.m_nOutcome == RdapOutcome::kRegistered) {
    state.m_nState = RdapBaseState::kBelieved;
  } else if (answer.m_nOutcome == RdapOutcome::kAvailable ||
             answer.m_nOutcome == RdapOutcome::kNotUnderstood) {
    state.m_nState = RdapBaseState::kRefused;
    state.m_reprobeAt = m_clock.Now() + std::chrono::milliseconds(kReprobeAfterMs);
  }
  m_probeEnd.notify_all();
}

CRdapAnswer CRdapClient::Ask(const std::string& origin, const std::string& url,
                             const std::string& name, const std::atomic<bool>* pStop, bool* pHeld) {
  CTransfer transfer;
  transfer.m_pClient = this;
  transfer.m_easy = TakeEasy();
  if (!transfer.m_easy.m_pEasy) return CRdapAnswer{RdapOutcome::kFailed};
  transfer.m_pOrigin = &origin;
  SetUp(transfer, url, name, url.rfind("http://", 0) == 0);
  Transfer(transfer, pStop);
  {
    std::lock_guard<std::mutex> lock(m_easyMutex);
    m_freeEasy.push_back(transfer.m_easy);
  }
  // The transfer is done: the driver writes none of it any more.
  *pHeld = transfer.m_bHeld;
  if (transfer.m_bCancel) return CRdapAnswer{RdapOutcome::kStopped};
  if (transfer.m_bHeld) return CRdapAnswer{RdapOutcome::kHeld};  // nothing was sent
  CRdapAnswer answer;
  answer.m_nOutcome = JudgeRdapReply(name, transfer.m_reply);
  answer.m_retryAfter = std::chrono::seconds(transfer.m_nRetryAfter);
  return answer;
}

CRdapClient::CEasy CRdapClient::TakeEasy() {
  {
    std::lock_guard<std::mutex> lock(m_easyMutex);
    if (!m_freeEasy.empty()) {
      const CEasy easy = m_freeEasy.back();
      m_freeEasy.pop_back();
      return easy;
    }
  }
  CEasy easy;
  CURL* pEasy = curl_easy_init();
  easy.m_pEasy = pEasy;
  if (!pEasy) return easy;
  // The options every request keeps.
  curl_easy_setopt(pEasy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_pHeaders));
  curl_easy_setopt(pEasy, CURLOPT_USERAGENT, kUserAgent);
  // Redirects only to https (RFC 7480 section 5.2 lets a server send the client elsewhere).
  curl_easy_setopt(pEasy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(pEasy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Certificates and host names are always verified; a CA file adds to the system's.
  curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_options.m_strCaFile.empty()) {
    curl_easy_setopt(pEasy, CURLOPT_CAINFO, m_options.m_strCaFile.c_str());
  }
  curl_easy_setopt(pEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(pEasy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(pEasy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(pEasy, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
  curl_easy_setopt(pEasy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.m_nTimeoutMs));
  curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(pEasy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(pEasy, CURLOPT_PREREQFUNCTION, OnPrereq);
  return easy;
}

void CRdapClient::SetUp(CTransfer& transfer, const std::string& url, const std::string& name,
                        bool bPlainHttp) {
  CURL* pEasy = static_cast<CURL*>(transfer.m_easy.m_pEasy);
  char* pEscaped = curl_easy_escape(pEasy, name.c_str(), static_cast<int>(name.size()));
  std::string full;
  full.reserve(url.size() + 7 + (pEscaped ? std::strlen(pEscaped) : 0));
  full.append(url).append("domain/").append(pEscaped ? pEscaped : "");
  curl_free(pEscaped);
  curl_easy_setopt(pEasy, CURLOPT_URL, full.c_str());  // copied by libcurl
  const int nProtocols = bPlainHttp ? 1 : 0;
  if (transfer.m_easy.m_nProtocols != nProtocols) {
    curl_easy_setopt(pEasy, CURLOPT_PROTOCOLS_STR, bPlainHttp ? "http,https" : "https");
    transfer.m_easy.m_nProtocols = nProtocols;
  }
  curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, &transfer.m_reply.m_strBody);
  curl_easy_setopt(pEasy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(pEasy, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(pEasy, CURLOPT_PRIVATE, &transfer);
}

void CRdapClient::Hold(const std::string& origin, long nSeconds) {
  nSeconds = std::clamp<long>(nSeconds, 0, kMaxHoldSeconds);
  std::lock_guard<std::mutex> lock(m_stateMutex);
  CCheckClock::TimePoint& holdUntil = m_servers[origin].m_holdUntil;
  holdUntil = std::max(holdUntil, m_clock.Now() + std::chrono::seconds(nSeconds));
}

std::size_t CRdapClient::OnHeader(char* pData, std::size_t nSize, std::size_t nCount, void* pUser) {
  auto& transfer = *static_cast<CTransfer*>(pUser);
  const std::size_t nBytes = nSize * nCount;
  const std::string_view line(pData, nBytes);
  if (line.rfind("HTTP/", 0) == 0) {
    const std::size_t nSpace = line.find(' ');
    transfer.m_nHeaderStatus =
        nSpace == std::string_view::npos ? 0 : std::atol(std::string(line.substr(nSpace)).c_str());
    return nBytes;
  }
  const bool bHolds = transfer.m_nHeaderStatus == 429 || transfer.m_nHeaderStatus == 503;
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (!bHolds || line.size() < kRetryAfter.size() ||
      Lower(std::string(line.substr(0, kRetryAfter.size()))) != kRetryAfter) {
    return nBytes;
  }
  // RFC 9110 section 10.2.3: seconds, or an HTTP date.
  std::string value(line.substr(kRetryAfter.size()));
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  long nSeconds = 0;
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
    nSeconds = value.size() > 9 ? kMaxHoldSeconds : std::atol(value.c_str());
  } else if (const time_t when = curl_getdate(value.c_str(), nullptr); when > 0) {
    nSeconds = static_cast<long>(when - std::time(nullptr));
  }
  if (nSeconds > 0) transfer.m_pClient->Hold(*transfer.m_pOrigin, nSeconds);
  return nBytes;
}

int CRdapClient::OnPrereq(void* pUser, char*, char*, int, int) {
  auto& transfer = *static_cast<CTransfer*>(pUser);
  CRdapClient& client = *transfer.m_pClient;
  {
    std::lock_guard<std::mutex> lock(client.m_stateMutex);
    if (!client.IsHeldNow(*transfer.m_pOrigin)) return CURL_PREREQFUNC_OK;
  }
  std::lock_guard<std::mutex> lock(client.m_mutex);
  transfer.m_bHeld = true;  // its server said to wait: it is sent once the hold has passed
  return CURL_PREREQFUNC_ABORT;
}

void CRdapClient::Transfer(CTransfer& transfer, const std::atomic<bool>* pStop) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_freeWakes.empty()) {
    m_wakes.push_back(std::make_unique<std::condition_variable>());
    m_freeWakes.push_back(m_wakes.back().get());
  }
  transfer.m_pWake = m_freeWakes.back();
  m_freeWakes.pop_back();
  m_live.push_back(&transfer);
  m_pending.push_back(&transfer);
  // A driver that is not waiting in the multi handle looks at the pending transfers before
  // it waits again: only a waiting one needs waking.
  if (m_bDriving && m_bPolling) curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
  while (!transfer.m_bDone) {
    if (!m_bDriving) {
      m_bDriving = true;
      lock.unlock();
      Drive(transfer, pStop);
      lock.lock();
      m_bDriving = false;
      continue;
    }
    if (StopRaised(pStop) && !transfer.m_bCancel) {
      transfer.m_bCancel = true;
      curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
    }
    transfer.m_pWake->wait_for(lock, kWaitSlice);
  }
  m_live.remove(&transfer);
  m_freeWakes.push_back(transfer.m_pWake);
  HandOver();
}

void CRdapClient::HandOver() {
  // Another waiting transfer takes over the driving, at once rather than at its next look.
  if (m_bDriving) return;
  for (CTransfer* pOther : m_live) {
    if (!pOther->m_bDone) {
      pOther->m_pWake->notify_one();
      return;
    }
  }
}

void CRdapClient::Drive(CTransfer& own, const std::atomic<bool>* pStop) {
  CURLM* pMulti = static_cast<CURLM*>(m_pMulti);
  for (;;) {
    AddPending();
    int nRunning = 0;
    curl_multi_perform(pMulti, &nRunning);
    Collect();  // a Retry-After read here holds its server before anything more is added
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (own.m_bDone) return;
      if (StopRaised(pStop) && !own.m_bCancel) {
        own.m_bCancel = true;
        continue;  // taken out of the multi handle at once
      }
      if (!m_pending.empty()) continue;
      m_bPolling = true;
    }
    curl_multi_poll(pMulti, nullptr, 0, kPollMs, nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPolling = false;
  }
}

void CRdapClient::AddPending() {
  CURLM* pMulti = static_cast<CURLM*>(m_pMulti);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pending.empty()) {
    std::lock_guard<std::mutex> stateLock(m_stateMutex);
    for (CTransfer* pTransfer : m_pending) {
      if (pTransfer->m_bCancel) {
        pTransfer->m_bDone = true;
      } else if (IsHeldNow(*pTransfer->m_pOrigin)) {
        pTransfer->m_bHeld = true;  // its server said to wait: nothing is sent to it before
        pTransfer->m_bDone = true;
      } else if (curl_multi_add_handle(pMulti, pTransfer->m_easy.m_pEasy) == CURLM_OK) {
        pTransfer->m_bInMulti = true;
      } else {
        pTransfer->m_reply.m_bTransportFailed = true;
        pTransfer->m_bDone = true;
      }
      if (pTransfer->m_bDone) pTransfer->m_pWake->notify_one();
    }
    m_pending.clear();
  }
  // Transfers whose owners were told to stop leave the multi handle unfinished.
  for (CTransfer* pTransfer : m_live) {
    if (pTransfer->m_bCancel && pTransfer->m_bInMulti && !pTransfer->m_bDone) {
      curl_multi_remove_handle(pMulti, pTransfer->m_easy.m_pEasy);
      pTransfer->m_bInMulti = false;
      pTransfer->m_bDone = true;
      pTransfer->m_pWake->notify_one();
    }
  }
}

void CRdapClient::Collect() {
  CURLM* pMulti = static_cast<CURLM*>(m_pMulti);
  int nLeft = 0;
  while (CURLMsg* pMessage = curl_multi_info_read(pMulti, &nLeft)) {
    if (pMessage->msg != CURLMSG_DONE) continue;
    CTransfer* pTransfer = nullptr;
    curl_easy_getinfo(pMessage->easy_handle, CURLINFO_PRIVATE, &pTransfer);
    const CURLcode nResult = pMessage->data.result;
    curl_multi_remove_handle(pMulti, pMessage->easy_handle);  // pMessage is gone from here on
    if (pTransfer) Finish(*pTransfer, static_cast<int>(nResult));
  }
}

void CRdapClient::Finish(CTransfer& transfer, int nResult) {
  CURL* pEasy = static_cast<CURL*>(transfer.m_easy.m_pEasy);
  const CURLcode nCode = static_cast<CURLcode>(nResult);
  CRdapReply& reply = transfer.m_reply;
  curl_easy_getinfo(pEasy, CURLINFO_RESPONSE_CODE, &reply.m_nStatus);
  reply.m_bTransportFailed = nCode != CURLE_OK && !(IsRefusedRedirect(nCode) && reply.m_nStatus);
  reply.m_bTlsFailed = IsTlsFailure(nCode);
  char* pType = nullptr;
  if (curl_easy_getinfo(pEasy, CURLINFO_CONTENT_TYPE, &pType) == CURLE_OK && pType) {
    reply.m_strContentType = pType;
  }
  long nRedirects = 0;
  curl_easy_getinfo(pEasy, CURLINFO_REDIRECT_COUNT, &nRedirects);
  if (nRedirects > 0) {
    char* pUrl = nullptr;
    curl_easy_getinfo(pEasy, CURLINFO_EFFECTIVE_URL, &pUrl);
    reply.m_bFromBaseHost = pUrl && OriginOf(pUrl) == *transfer.m_pOrigin;
  }
  curl_off_t nRetryAfter = 0;
  curl_easy_getinfo(pEasy, CURLINFO_RETRY_AFTER, &nRetryAfter);
  transfer.m_nRetryAfter = std::clamp<long>(static_cast<long>(nRetryAfter), 0, kMaxHoldSeconds);
  long nConnects = 0;
  curl_easy_getinfo(pEasy, CURLINFO_NUM_CONNECTS, &nConnects);
  m_nConnections += nConnects;
  // RFC 9110 section 10.2.3: the server asks that nothing more be sent before the time given;
  // it holds the whole server, every name and base on it.
  if (transfer.m_nRetryAfter > 0 && !reply.m_bTransportFailed &&
      (reply.m_nStatus == 429 || reply.m_nStatus == 503)) {
    Hold(*transfer.m_pOrigin, transfer.m_nRetryAfter);
  }
  std::condition_variable* pWake = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    transfer.m_bInMulti = false;
    transfer.m_bDone = true;
    pWake = transfer.m_pWake;
  }
  // Woken with the lock let go, so the owner does not wake only to wait for it. The wake
  // outlives the transfer; one woken that serves another transfer by then looks and waits on.
  pWake->notify_one();
}
