// The transfers of the RDAP check on one libcurl multi handle, driven in turn by the threads
// that wait for it.

#include "net/rdap_transfers.h"

#include <curl/curl.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include "net/rdap_url.h"
#include "platform/ascii.h"
#include "platform/socket.h"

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

void* MakeMulti() {
  StartRdapCurl();
  CURLM* pMulti = curl_multi_init();
  if (!pMulti) return nullptr;
  curl_multi_setopt(pMulti, CURLMOPT_MAXCONNECTS, kMaxConnections);
  curl_multi_setopt(pMulti, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  return pMulti;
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

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         lirabo::EqualIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A process confined to loopback (lirabo::LoopbackOnly: a test, a build for tests): a
// connection to anything else is refused before it is made, as the socket layer refuses it.
curl_socket_t OpenLoopbackOnly(void*, curlsocktype, curl_sockaddr* pAddress) {
  if (!IsLoopbackAddress(&pAddress->addr)) return CURL_SOCKET_BAD;
  return socket(pAddress->family, pAddress->socktype, pAddress->protocol);
}

// TEST_SetRdapConnectTo's entries, a curl_slist*: every list made is kept to the end of the
// process, as handles set up with one may still be in use.
struct CConnectTo {
  lirabo::CMutex m_mutex;
  void* m_pList GUARDED_BY(m_mutex) = nullptr;
  std::vector<void*> m_lstOld GUARDED_BY(m_mutex);
};

CConnectTo& ConnectTo() {
  static CConnectTo s_connectTo;
  return s_connectTo;
}

std::size_t OnBody(char* pData, std::size_t nSize, std::size_t nCount, void* pUser) {
  auto* pBody = static_cast<std::string*>(pUser);
  const std::size_t nBytes = nSize * nCount;
  if (pBody->size() + nBytes > CRdapTransfers::kMaxBodyBytes) return 0;  // ends the transfer
  pBody->append(pData, nBytes);
  return nBytes;
}

// What a finished transfer brought, read from its easy handle into `*pFetch`.
void ReadFinished(CURL* pEasy, CURLcode nCode, CRdapFetch* pFetch) {
  CRdapReply& reply = pFetch->m_reply;
  curl_easy_getinfo(pEasy, CURLINFO_RESPONSE_CODE, &reply.m_nStatus);
  reply.m_bTransportFailed = nCode != CURLE_OK && !(IsRefusedRedirect(nCode) && reply.m_nStatus);
  reply.m_bTlsFailed = IsTlsFailure(nCode);
  reply.m_bRefused = nCode == CURLE_COULDNT_CONNECT;
  reply.m_bNotResolved = nCode == CURLE_COULDNT_RESOLVE_HOST;
  char* pType = nullptr;
  if (curl_easy_getinfo(pEasy, CURLINFO_CONTENT_TYPE, &pType) == CURLE_OK && pType) {
    reply.m_strContentType = pType;
  }
  long nRedirects = 0;
  curl_easy_getinfo(pEasy, CURLINFO_REDIRECT_COUNT, &nRedirects);
  if (nRedirects > 0) {
    char* pUrl = nullptr;
    curl_easy_getinfo(pEasy, CURLINFO_EFFECTIVE_URL, &pUrl);
    pFetch->m_bRedirected = true;
    pFetch->m_strEffectiveUrl = pUrl ? pUrl : "";
  }
  curl_off_t nRetryAfter = 0;
  curl_easy_getinfo(pEasy, CURLINFO_RETRY_AFTER, &nRetryAfter);
  pFetch->m_nRetryAfter =
      std::clamp<long>(static_cast<long>(nRetryAfter), 0, CRdapHolds::kMaxHoldSeconds);
}

}  // namespace

bool IsLoopbackAddress(const void* pSockaddr) {
  const auto* pAddress = static_cast<const sockaddr*>(pSockaddr);
  if (pAddress->sa_family == AF_INET) {
    const auto* p4 = static_cast<const sockaddr_in*>(pSockaddr);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(&p4->sin_addr);
    return pBytes[0] == 127;
  }
  if (pAddress->sa_family == AF_INET6) {
    const auto* p6 = static_cast<const sockaddr_in6*>(pSockaddr);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(&p6->sin6_addr);
    for (int i = 0; i < 15; ++i) {
      if (pBytes[i] != 0) return false;
    }
    return pBytes[15] == 1;
  }
  return false;
}

void StartRdapCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetRdapTransportOptions(void* pHandle, const CRdapOptions& options) {
  CURL* pEasy = static_cast<CURL*>(pHandle);
  curl_easy_setopt(pEasy, CURLOPT_USERAGENT, kUserAgent);
  // Redirects only to https (RFC 7480 section 5.2 lets a server send the client elsewhere).
  curl_easy_setopt(pEasy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(pEasy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Certificates and host names are always verified; a CA file adds to the system's.
  curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.m_strCaFile.empty()) {
    curl_easy_setopt(pEasy, CURLOPT_CAINFO, options.m_strCaFile.c_str());
  }
  curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(pEasy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.m_nTimeoutMs));
  if (lirabo::LoopbackOnly()) curl_easy_setopt(pEasy, CURLOPT_OPENSOCKETFUNCTION, OpenLoopbackOnly);
  CConnectTo& connectTo = ConnectTo();
  lirabo::CMutexLock lock(connectTo.m_mutex);
  if (connectTo.m_pList) curl_easy_setopt(pEasy, CURLOPT_CONNECT_TO, connectTo.m_pList);
}

void TEST_SetRdapConnectTo(const std::vector<std::string>& entries) {
  curl_slist* pList = nullptr;
  for (const std::string& entry : entries) pList = curl_slist_append(pList, entry.c_str());
  CConnectTo& connectTo = ConnectTo();
  lirabo::CMutexLock lock(connectTo.m_mutex);
  if (connectTo.m_pList) connectTo.m_lstOld.push_back(connectTo.m_pList);
  connectTo.m_pList = pList;
}

// One request and its reply. The driving thread writes the reply while the transfer is in
// the multi handle; its owner reads it once its flags say done (under the transfers' lock),
// after which the driver touches it no more.
struct CRdapTransfers::CFlags {
  bool m_bInMulti = false;
  bool m_bDone = false;
  bool m_bCancel = false;               // its owner was told to stop
  bool m_bHeld = false;                 // not sent: its server was held when it was to go
  lirabo::CCondVar* m_pWake = nullptr;  // its end, or the driver's leaving
};

struct CRdapTransfers::CTransfer {
  CRdapTransfers* m_pTransfers = nullptr;
  CRdapEasyPool::CEasy m_easy;
  long m_nHeaderStatus = 0;                // of the response whose headers are coming in
  const std::string* m_pOrigin = nullptr;  // of the base asked; lives as long as the transfers
  CRdapFetch m_fetch;
  CFlags m_flags;  // through FlagsOf alone
};

CRdapEasyPool::CRdapEasyPool(CRdapOptions options)
    : m_options(std::move(options)), m_pHeaders(curl_slist_append(nullptr, kAccept)) {}

CRdapEasyPool::~CRdapEasyPool() {
  lirabo::CMutexLock lock(m_mutex);
  for (CEasy& easy : m_free) curl_easy_cleanup(static_cast<CURL*>(easy.m_pEasy));
  curl_slist_free_all(static_cast<curl_slist*>(m_pHeaders));
}

CRdapEasyPool::CEasy CRdapEasyPool::Take(bool* pNew) {
  *pNew = false;
  {
    lirabo::CMutexLock lock(m_mutex);
    if (!m_free.empty()) {
      const CEasy easy = m_free.back();
      m_free.pop_back();
      return easy;
    }
  }
  CEasy easy;
  CURL* pEasy = curl_easy_init();
  easy.m_pEasy = pEasy;
  if (!pEasy) return easy;
  *pNew = true;
  // The options every request keeps.
  curl_easy_setopt(pEasy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_pHeaders));
  SetRdapTransportOptions(pEasy, m_options);
  curl_easy_setopt(pEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(pEasy, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(pEasy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(pEasy, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
  return easy;
}

void CRdapEasyPool::Give(CEasy easy) {
  lirabo::CMutexLock lock(m_mutex);
  m_free.push_back(easy);
}

CRdapTransfers::CRdapTransfers(CRdapOptions options, CRdapHolds& holds)
    : m_holds(holds), m_pool(std::move(options)), m_pMulti(MakeMulti()) {}

CRdapTransfers::~CRdapTransfers() {
  if (m_pMulti) curl_multi_cleanup(static_cast<CURLM*>(m_pMulti));
}

CRdapTransfers::CFlags& CRdapTransfers::FlagsOf(CTransfer& transfer) { return transfer.m_flags; }

CRdapFetch CRdapTransfers::Fetch(const std::string& origin, const std::string& url,
                                 const std::string& name, const std::atomic<bool>* pStop) {
  CTransfer transfer;
  transfer.m_pTransfers = this;
  bool bNew = false;
  transfer.m_easy = m_pool.Take(&bNew);
  if (!transfer.m_easy.m_pEasy) {
    transfer.m_fetch.m_reply.m_bTransportFailed = true;
    return transfer.m_fetch;
  }
  if (bNew) {
    CURL* pEasy = static_cast<CURL*>(transfer.m_easy.m_pEasy);
    curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(pEasy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(pEasy, CURLOPT_PREREQFUNCTION, OnPrereq);
  }
  transfer.m_pOrigin = &origin;
  SetUp(transfer, url, name, url.rfind("http://", 0) == 0);
  Run(transfer, pStop);
  m_pool.Give(transfer.m_easy);
  return std::move(transfer.m_fetch);  // done: the driver writes none of it any more
}

void CRdapTransfers::SetUp(CTransfer& transfer, const std::string& url, const std::string& name,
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
  curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, &transfer.m_fetch.m_reply.m_strBody);
  curl_easy_setopt(pEasy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(pEasy, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(pEasy, CURLOPT_PRIVATE, &transfer);
}

std::size_t CRdapTransfers::OnHeader(char* pData, std::size_t nSize, std::size_t nCount,
                                     void* pUser) {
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
  if (!bHolds || !StartsWithIgnoringAsciiCase(line, kRetryAfter)) return nBytes;
  // RFC 9110 section 10.2.3: seconds, or an HTTP date.
  std::string value(line.substr(kRetryAfter.size()));
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t\r\n") + 1);
  long nSeconds = 0;
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
    nSeconds = value.size() > 9 ? CRdapHolds::kMaxHoldSeconds : std::atol(value.c_str());
  } else if (const time_t when = curl_getdate(value.c_str(), nullptr); when > 0) {
    nSeconds = static_cast<long>(when - std::time(nullptr));
  }
  if (nSeconds > 0) transfer.m_pTransfers->m_holds.Hold(*transfer.m_pOrigin, nSeconds);
  return nBytes;
}

int CRdapTransfers::OnPrereq(void* pUser, char*, char*, int, int) {
  auto& transfer = *static_cast<CTransfer*>(pUser);
  CRdapTransfers& transfers = *transfer.m_pTransfers;
  if (!transfers.m_holds.IsHeldNow(*transfer.m_pOrigin)) return CURL_PREREQFUNC_OK;
  lirabo::CMutexLock lock(transfers.m_mutex);
  // Its server said to wait: it is sent once the hold has passed.
  transfers.FlagsOf(transfer).m_bHeld = true;
  return CURL_PREREQFUNC_ABORT;
}

void CRdapTransfers::Run(CTransfer& transfer, const std::atomic<bool>* pStop) {
  lirabo::CMutexLock lock(m_mutex);
  CFlags& flags = FlagsOf(transfer);
  if (m_freeWakes.empty()) {
    m_wakes.push_back(std::make_unique<lirabo::CCondVar>());
    m_freeWakes.push_back(m_wakes.back().get());
  }
  flags.m_pWake = m_freeWakes.back();
  m_freeWakes.pop_back();
  m_live.push_back(&transfer);
  m_pending.push_back(&transfer);
  // A driver that is not waiting in the multi handle looks at the pending transfers before
  // it waits again: only a waiting one needs waking.
  if (m_bDriving && m_bPolling) curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
  while (!FlagsOf(transfer).m_bDone) {
    if (!m_bDriving) {
      m_bDriving = true;
      lock.Unlock();
      Drive(transfer, pStop);
      lock.Lock();
      m_bDriving = false;
      continue;
    }
    if (StopRaised(pStop) && !FlagsOf(transfer).m_bCancel) {
      FlagsOf(transfer).m_bCancel = true;
      curl_multi_wakeup(static_cast<CURLM*>(m_pMulti));
    }
    FlagsOf(transfer).m_pWake->WaitFor(m_mutex, kWaitSlice);
  }
  m_live.remove(&transfer);
  m_freeWakes.push_back(FlagsOf(transfer).m_pWake);
  transfer.m_fetch.m_bHeld = FlagsOf(transfer).m_bHeld;
  transfer.m_fetch.m_bStopped = FlagsOf(transfer).m_bCancel;
  HandOver();
}

void CRdapTransfers::HandOver() {
  // Another waiting transfer takes over the driving, at once rather than at its next look.
  if (m_bDriving) return;
  for (CTransfer* pOther : m_live) {
    if (!FlagsOf(*pOther).m_bDone) {
      FlagsOf(*pOther).m_pWake->Signal();
      return;
    }
  }
}

void CRdapTransfers::Drive(CTransfer& own, const std::atomic<bool>* pStop) {
  CURLM* pMulti = static_cast<CURLM*>(m_pMulti);
  for (;;) {
    AddPending();
    int nRunning = 0;
    curl_multi_perform(pMulti, &nRunning);
    Collect();  // a Retry-After read here holds its server before anything more is added
    {
      lirabo::CMutexLock lock(m_mutex);
      CFlags& flags = FlagsOf(own);
      if (flags.m_bDone) return;
      if (StopRaised(pStop) && !flags.m_bCancel) {
        flags.m_bCancel = true;
        continue;  // taken out of the multi handle at once
      }
      if (!m_pending.empty()) continue;
      m_bPolling = true;
    }
    curl_multi_poll(pMulti, nullptr, 0, kPollMs, nullptr);
    lirabo::CMutexLock lock(m_mutex);
    m_bPolling = false;
  }
}

void CRdapTransfers::AddPending() {
  CURLM* pMulti = static_cast<CURLM*>(m_pMulti);
  lirabo::CMutexLock lock(m_mutex);
  for (CTransfer* pTransfer : m_pending) {
    CFlags& flags = FlagsOf(*pTransfer);
    if (flags.m_bCancel) {
      flags.m_bDone = true;
    } else if (m_holds.IsHeldNow(*pTransfer->m_pOrigin)) {
      flags.m_bHeld = true;  // its server said to wait: nothing is sent to it before
      flags.m_bDone = true;
    } else if (curl_multi_add_handle(pMulti, pTransfer->m_easy.m_pEasy) == CURLM_OK) {
      flags.m_bInMulti = true;
    } else {
      pTransfer->m_fetch.m_reply.m_bTransportFailed = true;
      flags.m_bDone = true;
    }
    if (flags.m_bDone) flags.m_pWake->Signal();
  }
  m_pending.clear();
  // Transfers whose owners were told to stop leave the multi handle unfinished.
  for (CTransfer* pTransfer : m_live) {
    CFlags& flags = FlagsOf(*pTransfer);
    if (flags.m_bCancel && flags.m_bInMulti && !flags.m_bDone) {
      curl_multi_remove_handle(pMulti, pTransfer->m_easy.m_pEasy);
      flags.m_bInMulti = false;
      flags.m_bDone = true;
      flags.m_pWake->Signal();
    }
  }
}

void CRdapTransfers::Collect() {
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

void CRdapTransfers::Finish(CTransfer& transfer, int nResult) {
  CURL* pEasy = static_cast<CURL*>(transfer.m_easy.m_pEasy);
  ReadFinished(pEasy, static_cast<CURLcode>(nResult), &transfer.m_fetch);
  const CRdapReply& reply = transfer.m_fetch.m_reply;
  const long nHold = transfer.m_fetch.m_nRetryAfter;
  long nConnects = 0;
  curl_easy_getinfo(pEasy, CURLINFO_NUM_CONNECTS, &nConnects);
  m_nConnections += nConnects;
  // RFC 9110 section 10.2.3: the server asks that nothing more be sent before the time given;
  // it holds the whole server, every name and base on it.
  if (nHold > 0 && !reply.m_bTransportFailed &&
      (reply.m_nStatus == 429 || reply.m_nStatus == 503)) {
    m_holds.Hold(*transfer.m_pOrigin, nHold);
  }
  lirabo::CCondVar* pWake = nullptr;
  {
    lirabo::CMutexLock lock(m_mutex);
    CFlags& flags = FlagsOf(transfer);
    flags.m_bInMulti = false;
    flags.m_bDone = true;
    pWake = flags.m_pWake;
  }
  // Woken with the lock let go, so the owner does not wake only to wait for it. The wake
  // outlives the transfer; one woken that serves another transfer by then looks and waits on.
  pWake->Signal();
}
