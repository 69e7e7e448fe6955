// The table of server states: the texts of each state and the state of each server.

#include "net/server_state.h"

#include <algorithm>
#include <string_view>

#include "platform/codepage.h"

namespace {

// Falls back to the first row of the table, the answering one, when no row matches, so the
// reference returned always points into the constant table.
const CServerStateRow& RowOf(ServerState nState) {
  for (const CServerStateRow& row : kServerStateTable) {
    if (row.m_nState == nState) return row;
  }
  return kServerStateTable[0];
}

constexpr bool EveryStateHasARow() {
  const ServerState states[] = {ServerState::kAnswering,     ServerState::kThrottling,
                                ServerState::kSilent,        ServerState::kNotUnderstood,
                                ServerState::kNotResolvable, ServerState::kRefusing,
                                ServerState::kDnsNotWorking, ServerState::kBaseRefused,
                                ServerState::kTlsFailure,    ServerState::kNoService};
  for (ServerState nState : states) {
    int nRows = 0;
    for (const CServerStateRow& row : kServerStateTable) nRows += row.m_nState == nState ? 1 : 0;
    // With no row, RowOf would describe the state by the answering row; a second row would never
    // be found, since RowOf stops at the first match.
    if (nRows != 1) return false;
  }
  return true;
}
static_assert(EveryStateHasARow(), "a server state has no row, or more than one");

// `text` with every "{name}" of the reading rule replaced.
std::string Fill(std::string_view text, const ServiceId& server, int nSeconds) {
  // Each key includes its closing brace, so "{host}" cannot match the start of "{host:port}" and
  // the order of the fields does not matter.
  struct {
    std::string_view key;
    std::string value;
  } fields[] = {{"{host:port}", ServerHostPortText(server)},
                {"{host}", ServerHostText(server)},
                {"{seconds}", std::to_string(nSeconds)}};
  std::string out;
  // One pass from left to right: a value put in is not scanned again, so braces inside a server's
  // text stay as they are. With 30 seconds, "for {seconds} s" becomes "for 30 s".
  for (std::size_t i = 0; i < text.size();) {
    bool bReplaced = false;
    for (const auto& field : fields) {
      if (text.substr(i, field.key.size()) == field.key) {
        out += field.value;
        i += field.key.size();
        bReplaced = true;
        break;
      }
    }
    // Bytes that start no known key are copied one at a time; this keeps UTF-8 text whole, because
    // a brace byte never occurs inside a multi-byte character.
    if (!bReplaced) out += text[i++];
  }
  return out;
}

}  // namespace

// HasPort is asked before Port, so a service without a port goes straight to its full text.
std::string ServerHostText(const ServiceId& server) {
  return server.HasPort() && server.Port() == kWhoisPort ? server.Host() : server.Text();
}

std::string ServerHostPortText(const ServiceId& server) { return server.Text(); }

std::u16string ServerStateNotice(const ServiceId& server, ServerState nState, bool bChinese) {
  const CServerStateRow& row = RowOf(nState);
  // No notice in the table uses "{seconds}", so the 0 never shows. The filling is done in UTF-8
  // and the result converted once.
  return lirabo::Utf16(Fill(bChinese ? row.m_pNotice : row.m_pEnglishNotice, server, 0));
}

std::string ServerGiveUpMessage(const ServiceId& server, ServerState nState, int nSeconds) {
  const char* pGiveUp = RowOf(nState).m_pGiveUp;
  // The null test must come before Fill, whose string_view parameter cannot be built from a null
  // pointer.
  return pGiveUp ? Fill(pGiveUp, server, nSeconds) : std::string();
}

// Works out the state that follows from one attempt. It updates the entry's failing streak itself
// but leaves m_nState to Report, which compares the old state with the new.
ServerState CServerStates::Next(CEntry& entry, AttemptCause nCause, bool bPaced,
                                CCheckClock::TimePoint start, CCheckClock::TimePoint now) {
  // Any other cause breaks the streak of attempts without a reply: a refusal between two time-outs
  // makes the silence count start over at the second one.
  if (nCause != AttemptCause::kNoReply && nCause != AttemptCause::kCutOff &&
      nCause != AttemptCause::kUnreachable) {
    entry.m_bFailing = false;
  }
  switch (nCause) {
    case AttemptCause::kAnswered:
      // Still paced after throttling: the user was told it is slowed, and it still is.
      if (bPaced && entry.m_nState == ServerState::kThrottling) return entry.m_nState;
      return ServerState::kAnswering;
    case AttemptCause::kQuotaUsedUp:
      return ServerState::kQuotaUsedUp;  // told once: no attempt follows in the run
    case AttemptCause::kThrottled:
      // Told only when the gate slows for it: a throttle the gate takes for the server's noise
      // (or a lone one) leaves it as fast as it was, and the state as it was.
      return bPaced ? ServerState::kThrottling : entry.m_nState;
    case AttemptCause::kNotUnderstood:
      return ServerState::kNotUnderstood;
    case AttemptCause::kNotResolved:
      return ServerState::kNotResolvable;
    case AttemptCause::kRefused:
      return ServerState::kRefusing;
    case AttemptCause::kBaseRefused:
      return ServerState::kBaseRefused;
    case AttemptCause::kTlsFailed:
      return ServerState::kTlsFailure;
    case AttemptCause::kNoReply:
    case AttemptCause::kUnreachable:
    case AttemptCause::kCutOff:  // as silent as no reply: nothing came whole
      break;
  }
  // Only the first failure of a streak sets the start; later ones measure from it. An attempt
  // begun at 0 s and cut off at 2 s changes nothing yet, but one begun at 3 s that fails at 11 s
  // gives 11 s of silence, past the 10 s limit.
  if (!entry.m_bFailing) {
    entry.m_bFailing = true;
    entry.m_failingSince = start;
  }
  if (now - entry.m_failingSince >= std::chrono::milliseconds(kSilentAfterMs)) {
    return ServerState::kSilent;
  }
  // Until the limit is reached the earlier state stands, so a refusing server stays refusing
  // through a first short failure.
  return entry.m_nState;
}

void CServerStates::Report(const ServiceId& server, AttemptCause nCause, bool bPaced,
                           CCheckClock::TimePoint start, CCheckClock::TimePoint now) {
  lirabo::CMutexLock lock(m_mutex);
  // A new entry starts as answering, so a server whose first attempt is answered causes no notice.
  auto [it, bNew] = m_entries.try_emplace(server.Key());
  CEntry& entry = it->second;
  if (bNew) entry.m_server = server;
  // Noted before the early return below, because contact counts for the whole run even when this
  // server's state does not change.
  NoteContact(nCause, start);
  const ServerState nState = Next(entry, nCause, bPaced, start, now);
  if (nState == entry.m_nState) return;
  entry.m_nState = nState;
  if (m_pListener) m_pListener->OnServerState(entry.m_server, nState);
}

void CServerStates::Enter(const ServiceId& server, ServerState nState) {
  lirabo::CMutexLock lock(m_mutex);
  auto [it, bNew] = m_entries.try_emplace(server.Key());
  CEntry& entry = it->second;
  if (bNew) entry.m_server = server;
  if (nState == entry.m_nState) return;
  entry.m_nState = nState;
  // A streak begun under the old state must not carry into the new one; the next failure starts
  // its own count.
  entry.m_bFailing = false;
  if (m_pListener) m_pListener->OnServerState(entry.m_server, nState);
}

void CServerStates::NoteContact(AttemptCause nCause, CCheckClock::TimePoint start) {
  switch (nCause) {
    case AttemptCause::kRefused:
    case AttemptCause::kNotResolved:
    case AttemptCause::kUnreachable:
      // Only the first fruitless attempt of the run sets the time; later ones must not move it
      // forward.
      if (!m_nothing.m_bTried.load()) {
        // Stored before the flag, so a reader that sees m_bTried set by this call also finds its
        // time.
        m_nothing.m_nFirstTry.store(start.time_since_epoch().count());
        m_nothing.m_bTried.store(true);
      }
      return;
    default:
      m_nothing.m_bContact = true;  // a server is there: it accepted, or said something
      return;
  }
}

void CServerStates::Answered() {
  lirabo::CMutexLock lock(m_mutex);
  m_nothing.m_bContact = true;
}

// Contact outweighs fruitless attempts: once it is set, the result stays 0 until BeginRun clears
// it, however many refusals follow.
std::chrono::nanoseconds CServerStates::NothingToTalkToFor(CCheckClock::TimePoint now) const {
  // No lock: see CNothing.
  if (m_nothing.m_bContact.load() || !m_nothing.m_bTried.load()) return std::chrono::nanoseconds(0);
  const CCheckClock::TimePoint firstTry{
      CCheckClock::TimePoint::duration(m_nothing.m_nFirstTry.load())};
  // Never negative: a `now` taken before the first attempt's start gives 0.
  return std::max<std::chrono::nanoseconds>(now - firstTry, {});
}

void CServerStates::BeginRun() {
  lirabo::CMutexLock lock(m_mutex);
  m_nothing.m_bContact.store(false);
  m_nothing.m_bTried.store(false);
  m_nothing.m_nFirstTry.store(0);
  for (auto& [key, entry] : m_entries) {
    // Cleared for every entry, also those that keep their state, so the time between two runs is
    // not counted as silence.
    entry.m_bFailing = false;
    switch (entry.m_nState) {
      case ServerState::kSilent:
      case ServerState::kNotUnderstood:
      case ServerState::kNotResolvable:
      case ServerState::kRefusing:
      case ServerState::kBaseRefused:
      case ServerState::kTlsFailure:
      case ServerState::kNoService:
      case ServerState::kQuotaUsedUp:
        // Set directly, without the listener. If the fault comes back, Report sees a change from
        // answering and tells it again.
        entry.m_nState = ServerState::kAnswering;
        break;
      default:
        break;
    }
  }
}

ServerState CServerStates::StateOf(const ServiceId& server) const {
  lirabo::CMutexLock lock(m_mutex);
  // Looks up without inserting, so asking about an unknown server does not add it to States.
  const auto it = m_entries.find(server.Key());
  return it == m_entries.end() ? ServerState::kAnswering : it->second.m_nState;
}

std::vector<std::pair<ServiceId, ServerState>> CServerStates::States() const {
  lirabo::CMutexLock lock(m_mutex);
  // Copied under the lock, so the caller can go through the list while checks keep reporting.
  std::vector<std::pair<ServiceId, ServerState>> states;
  for (const auto& [key, entry] : m_entries) states.emplace_back(entry.m_server, entry.m_nState);
  return states;
}
