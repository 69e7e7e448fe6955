#pragma once
// What a WHOIS server's reply says about the name asked: the rules of the registries' servers,
// and the reader that holds a reply to its rule line by line as the reply arrives.

#include <cstddef>
#include <string>
#include <string_view>

// The longest throttle or error phrase of the no-answer table, bytes.
constexpr std::size_t kMaxReplyPhraseBytes = 64;

// How a reply is read (a verdict needs evidence about the name asked):
// - A wording is text looked for anywhere in a line: "{name}" in it stands for the name asked
//   (its A-label, or where the rule says so its Unicode form in UTF-8; ASCII case ignored), a
//   "^" first ties it to the line's start (after spaces, tabs and zero bytes), a "$" last to
//   the line's end (before them), a space stands for one or more spaces or tabs; the rest is
//   matched as written, or ignoring ASCII case where the rule says so. A wording without
//   "{name}" counts only on a line that names no other domain (a word with a dot inside, such
//   as X in `No match for "X".`), in a reply whose record or subject lines name no other
//   name, and, where the rule's replies always name their subject (kSubjectNeeded), only once
//   one of them named the name asked.
// - A record line is a record label, a colon and the name (label case and spacing as
//   registries write them: `Domain Name: X`, `   domain:  x`, `Domain Name.....: x`; a label
//   in brackets without the colon: `[Domain Name]   X`; a tab in place of the colon: `Domain
//   name<TAB>x`); with nothing after the colon, the
//   next line that is not blank holds the name (`Domain name:` then `    x.uk`). A record line
//   of the name asked is evidence of registration; a subject line (the same form, with one of
//   the rule's subject labels) names what the reply is about and proves nothing alone
//   (`Domain: x.de` above `Status: free`). A record or subject line of another name makes the
//   reply one about that name.
// - Available only on an available wording about the name asked; registered on the record of
//   the name asked, on a registered or not-registrable wording about it, or (where the rule has
//   a list end) the name alone on a line of a list of matching records ending in that list end.
// - A reply holding the record of the name asked is registered, whatever phrase stands in its
//   other lines (a field of a record may say "try again later"), unless it also holds an
//   available wording about the name. Otherwise a throttle or error phrase (the rule's own or
//   one of the no-answer table, HoldsNoAnswerPhrase) makes the reply a throttle reply, and a
//   daily-quota wording a quota reply, whatever else it says. A reply with evidence both ways,
//   about another name, or with none has no verdict.
// - Reading ends at the server's close or at the line holding the rule's end marker.
// Lines end at LF (a CR before it is dropped); every other byte, NUL too, is data. Only the
// first kMaxLineBytes of a line are looked at. Where the rule names the reply's character set,
// each line is turned from it into UTF-8 before it is looked at.
inline constexpr std::size_t kMaxRuleWordings = 8;  // per list, the last one always nullptr

struct CReplyRule {
  // The rule's flags (m_nFlags).
  enum : unsigned {
    kAnyCase = 1u << 0,        // ASCII case ignored in all of every wording
    kUnicodeRecord = 1u << 1,  // the record may name the Unicode form (UTF-8)
    kSubjectNeeded = 1u << 2,  // every reply names its subject: wordings need it named
  };
  const char* m_pHost = nullptr;  // the WHOIS server read by it; nullptr: no server's own
  unsigned m_nFlags = 0;
  const char* m_apAvailable[kMaxRuleWordings] = {};       // the name is not registered
  const char* m_apRecordLabels[kMaxRuleWordings] = {};    // before the colon of the record line
  const char* m_apSubjectLabels[kMaxRuleWordings] = {};   // ... of a subject line
  const char* m_apRegistered[kMaxRuleWordings] = {};      // a status that says registered
  const char* m_apNotRegistrable[kMaxRuleWordings] = {};  // reserved, blocked, not allowed
  const char* m_apThrottle[kMaxRuleWordings] = {};  // the server's own throttle or error texts
  const char* m_apQuota[kMaxRuleWordings] = {};     // the server's daily quota is used up
  const char* m_pListEnd = nullptr;    // the end of a list of matching records; nullptr: none
  const char* m_pEndMarker = nullptr;  // the line that ends a reply; nullptr: the close only
  // The request line before CR LF, "{name}" standing for the name; nullptr: the name alone.
  const char* m_pRequest = nullptr;
  // The replies' character set (an iconv name: "ISO-8859-1"); nullptr: ASCII or UTF-8.
  const char* m_pCharset = nullptr;
};

// Verisign (.COM, .NET, .CC): `No match for "NAME".`, `   Domain Name: NAME`, the older list
// form, and `>>> Last update of whois database: ... <<<` after the record.
inline constexpr CReplyRule kVerisignReplyRule = {
    .m_pHost = nullptr,
    .m_nFlags = 0,
    .m_apAvailable = {"No match for \"{name}\"."},
    .m_apRecordLabels = {"Domain Name"},
    .m_apThrottle = {"Sorry, the Whois database is currently down."},
    .m_pListEnd = "To single out one record, look it up with \"xxx\"",
    .m_pEndMarker = ">>> Last update of whois database"};
// CNNIC (.CN): `No matching record.` (older servers wrote it in lower case), `Domain Name: x`
// with a Chinese name in its own script, and three wordings for names that cannot be had.
inline constexpr CReplyRule kCnnicReplyRule = {
    .m_pHost = nullptr,
    .m_nFlags = CReplyRule::kAnyCase | CReplyRule::kUnicodeRecord,
    .m_apAvailable = {"No matching record"},
    .m_apRecordLabels = {"Domain Name"},
    .m_apNotRegistrable = {"the domain you want to register is reserved", "in the reserved list",
                           "The domain you requested is prohibited."},
    .m_apThrottle = {"Queried interval is too short.",
                     "Your access is too fast,please try again later."}};
// Any other server (one given on the command line or by the build, standing in for any
// registry, or a registry's server the host table does not know): available only on a
// not-found line that names the name asked and says nothing else (`No match for "NAME".`,
// `NOT FOUND: NAME`); "No match" alone, or among other words (an error text such as `No
// matching servers available`), is no verdict.
inline constexpr CReplyRule kOtherReplyRule = {
    .m_pHost = nullptr,
    .m_nFlags = 0,
    .m_apAvailable = {"^No match for \"{name}\".$", "^No match for \"{name}\"$",
                      "^No match for {name}.$", "^No match for {name}$", "^NOT FOUND: {name}$",
                      "^Not found: {name}$"},
    .m_apRecordLabels = {"Domain Name"},
    .m_pEndMarker = ">>> Last update of whois database"};

// The rule of the host table (net/reply_rule_table.cpp) whose server is `host` (ASCII case
// ignored); nullptr when none is.
const CReplyRule* HostReplyRule(std::string_view host);
// The rule that a row made at run time for a registry whose WHOIS server is `host` reads its
// replies by: the host table's, or kOtherReplyRule for a host it does not know (which gives a
// verdict only on a not-found line naming the name asked, and tells the rest not understood).
const CReplyRule& ReplyRuleForHost(std::string_view host);

// True when text[0..nLength) holds a phrase of the no-answer table (reply_rule.cpp) that
// applies to replies read by `rule`.
bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const CReplyRule& rule);

// What a whole reply said.
enum class ReplyReading {
  kAvailable,      // the available wording about the name asked, and no record of it
  kRegistered,     // the record of the name asked (or a registered or not-registrable wording
                   // about it), and no available wording
  kThrottled,      // a throttle or error phrase, and no record of the name asked
  kQuotaUsedUp,    // the server's daily quota for this client is used up, and no record of the
                   // name asked: a throttle reply that no slowing mends before the day ends
  kNotUnderstood,  // anything else: empty, about another name, both ways, cut off, unknown
};

// What a reply is read about: the rule it is read by and the name asked, in both its forms.
class CReplyQuestion {
 public:
  // Replies read by `rule` about `name` as asked (ASCII). The rule must outlive the question:
  // one of static storage.
  void Set(const CReplyRule& rule, const std::string& name);
  const CReplyRule& Rule() const { return *m_pRule; }
  const std::string& Name() const { return m_strName; }
  // Its Unicode form in UTF-8 where the rule reads one; else empty.
  const std::string& Unicode() const { return m_strUnicode; }
  // `text` is the name asked, in either form (ASCII case ignored).
  bool IsNameAsked(std::string_view text) const;

 private:
  const CReplyRule* m_pRule = &kOtherReplyRule;
  std::string m_strName;  // as asked
  std::string m_strUnicode;
};

// The lines of one reply as its bytes come, whatever the network cut it into: the line being
// received (its first kMaxLineBytes) and the reply's first lines, kept to be shown.
class CReplyLines {
 public:
  static constexpr std::size_t kMaxLineBytes = 16384;  // bytes of a line looked at
  static constexpr int kHeadLines = 5;                 // lines of the reply kept to be shown
  static constexpr std::size_t kMaxHeadBytes = 1024;   // ... at most this many bytes

  // A new reply begins.
  void Clear();
  // Takes in `piece`, which holds no line feed; `bLineEnd`: one came after it, ending the line.
  void Append(std::string_view piece, bool bLineEnd);
  // The line being received, up to its line feed.
  const std::string& Line() const { return m_strLine; }
  // The line has been looked at: the next begins.
  void EndLine() { m_strLine.clear(); }
  // The first kHeadLines lines of the reply (at most kMaxHeadBytes), as received.
  const std::string& Head() const { return m_strHead; }

 private:
  std::string m_strLine;
  std::string m_strHead;
  int m_nHeadLines = 0;
};

// Reads one reply after another by one server's rule, for one name. The rule comes with the
// name (its registry row's, net/registry_table.h), never from the server's host.
class CReplyReader {
 public:
  static constexpr std::size_t kMaxLineBytes = CReplyLines::kMaxLineBytes;
  static constexpr int kHeadLines = CReplyLines::kHeadLines;
  static constexpr std::size_t kMaxHeadBytes = CReplyLines::kMaxHeadBytes;

  // Replies read by `rule` (its wordings and its throttle phrases), about `name` as asked
  // (ASCII). The rule must outlive the reader: one of static storage.
  void SetQuestion(const CReplyRule& rule, const std::string& name);
  // A new reply begins: everything seen of the one before is forgotten.
  void BeginReply();
  // Takes in the next bytes of the reply; true when the reply has ended (its end marker
  // came), so nothing after them is read.
  bool Take(const char* pData, std::size_t nLength);
  // The reply is over (closed, or Take said so): what it said.
  ReplyReading Finish();
  // The first kHeadLines lines of the reply (at most kMaxHeadBytes), as received.
  const std::string& Head() const { return m_lines.Head(); }

 private:
  void LookAtLine(std::string_view line);
  void LookForRecord(std::string_view line);
  void LookForWordings(std::string_view line);
  // The value of a line with one of `apLabels` ("Domain Name: X" gives X); false when `line`
  // is none.
  static bool LabelValue(std::string_view line, const char* const* apLabels,
                         std::string_view* pValue);
  void TakeRecordValue(std::string_view value, bool bRecord);
  // Which wording of `apWordings` `line` holds about the name asked: 2 one naming it, 1 one
  // that names no domain, 0 none.
  int WordingAbout(std::string_view line, const char* const* apWordings) const;

  CReplyQuestion m_question;
  // The reply so far.
  CReplyLines m_lines;
  bool m_bEnded = false;
  int m_nValueNext = 0;          // a label with an empty value, its name next: 1 subject, 2 record
  bool m_bSubjectAsked = false;  // a record or subject line names the name asked
  bool m_bOtherRecord = false;   // a record or subject line names another name
  bool m_bListed = false;        // the name alone on a line, before a list end
  bool m_bRecord = false;        // the record of the name asked
  // Wordings seen: 2 one naming the name asked, 1 one naming no domain, 0 none.
  int m_nAvailable = 0;
  int m_nRegistered = 0;  // registered and not-registrable wordings
  bool m_bThrottled = false;
  bool m_bQuota = false;
};
