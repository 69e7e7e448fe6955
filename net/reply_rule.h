#pragma once
// What a WHOIS server's reply says about the name asked: the rules that the registry table's
// rows name, and the reader that holds a reply to its rule line by line as the reply arrives.

#include <cstddef>
#include <string>
#include <string_view>

// The longest throttle or error phrase of the no-answer table, bytes.
constexpr std::size_t kMaxReplyPhraseBytes = 64;

// How a reply is read (the verdict needs evidence about the name asked):
// - Available only when a line holds the server's available wording about the name asked.
//   "{name}" in the wording stands for the name asked (its A-label, ASCII case ignored); the
//   rest of the wording is matched as written, or ignoring ASCII case where the row says so.
//   Where the row checks the names on the line, a line that names a domain (a word with a dot
//   inside, such as X in `No match for "X".`) counts only when one of them is the name asked.
// - Registered only when a line is the registry's record of the name asked: the record label,
//   a colon and the name (label case and spacing as registries write them: `Domain Name: X`,
//   `   domain name:  x`), the name as its A-label or, where the row says so, as the Unicode
//   form in UTF-8 that the registry shows; or, where the row has one, the name alone on a line
//   of a list of matching records that ends with the row's list end; or a line that holds one
//   of the row's wordings for a name that cannot be registered (ASCII case ignored).
// - A reply with evidence both ways has no verdict; so has a reply holding the record line of
//   another name (it is about that name, whatever else it says), and every other reply. A line
//   holding a throttle or error phrase (HoldsNoAnswerPhrase) makes the reply a throttle reply.
// - Reading ends at the server's close or at the line holding the row's end marker.
// Lines end at LF (a CR before it is dropped); every other byte, NUL too, is data. Only the
// first kMaxLineBytes of a line are looked at.
struct CReplyRule {
  const char* m_pAvailable;           // the available wording
  bool m_bAvailableAnyCase;           // ASCII case ignored in all of the wording
  bool m_bAvailableNamesChecked;      // a domain named on the wording's line must be the name asked
  const char* m_pRecordLabel;         // before the colon of the record line
  bool m_bUnicodeRecord;              // the record may name the Unicode form (UTF-8)
  const char* m_pListEnd;             // the end of a list of matching records; nullptr: none
  const char* m_apNotRegistrable[4];  // nullptr-terminated
  const char* m_pEndMarker;           // the line that ends a reply; nullptr: the close only
};

// Verisign (.COM, .NET, .CC): `No match for "NAME".`, `   Domain Name: NAME`, the older list
// form, and `>>> Last update of whois database: ... <<<` after the record.
inline constexpr CReplyRule kVerisignReplyRule = {
    "No match for \"{name}\".",
    false,
    false,
    "Domain Name",
    false,
    "To single out one record, look it up with \"xxx\"",
    {nullptr},
    ">>> Last update of whois database"};
// CNNIC (.CN): `No matching record.` (older servers wrote it in lower case), `Domain Name: x`
// with a Chinese name in its own script, and three wordings for names that cannot be had.
inline constexpr CReplyRule kCnnicReplyRule = {
    "No matching record",
    true,
    false,
    "Domain Name",
    true,
    nullptr,
    {"the domain you want to register is reserved", "in the reserved list",
     "The domain you requested is prohibited.", nullptr},
    nullptr};
// Any other server (one given on the command line or by the build, standing in for any
// registry): "No match", about the name asked where the line names one.
inline constexpr CReplyRule kOtherReplyRule = {
    "No match", false,   true,      "Domain Name",
    false,      nullptr, {nullptr}, ">>> Last update of whois database"};

// True when text[0..nLength) holds a phrase of the no-answer table (reply_rule.cpp) that
// applies to replies read by `rule`.
bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const CReplyRule& rule);

// What a whole reply said.
enum class ReplyReading {
  kAvailable,      // the available wording about the name asked, and no record of it
  kRegistered,     // the record of the name asked (or a not-registrable wording), and no
                   // available wording
  kThrottled,      // a throttle or error phrase
  kNotUnderstood,  // anything else: empty, about another name, both ways, cut off, unknown
};

// Reads one reply after another by one server's rule, for one name. The rule comes with the
// name (its registry row's, net/registry_table.h), never from the server's host.
class CReplyReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 16384;  // bytes of a line looked at
  static constexpr int kHeadLines = 5;                 // lines of the reply kept to be shown
  static constexpr std::size_t kMaxHeadBytes = 1024;   // ... at most this many bytes

  // Replies read by `rule` (its wordings and its throttle phrases), about `name` as asked
  // (ASCII). The rule must outlive the reader: one of static storage.
  void SetQuestion(const CReplyRule& rule, const std::string& name);
  // A new reply begins: everything seen of the one before is forgotten.
  void BeginReply();
  // Takes in the next bytes of the reply; true when the reply has ended (its end marker or a
  // throttle phrase came), so nothing after them is read.
  bool Take(const char* pData, std::size_t nLength);
  // The reply is over (closed, or Take said so): what it said.
  ReplyReading Finish();
  // The first kHeadLines lines of the reply (at most kMaxHeadBytes), as received.
  const std::string& Head() const { return m_strHead; }

 private:
  void LookAtLine(std::string_view line);
  // The value of a record line ("Domain Name: X" gives X); false when `line` is none.
  bool RecordValue(std::string_view line, std::string_view* pValue) const;
  bool IsNameAsked(std::string_view text) const;

  const CReplyRule* m_pRule = &kOtherReplyRule;
  std::string m_strName;     // as asked
  std::string m_strUnicode;  // its Unicode form in UTF-8 where the rule reads one; else empty
  // The reply so far.
  std::string m_strLine;  // the line being received (its first kMaxLineBytes)
  std::string m_strHead;
  int m_nHeadLines = 0;
  bool m_bEnded = false;
  bool m_bAvailable = false;
  bool m_bRegistered = false;
  bool m_bOtherRecord = false;  // a record line of another name
  bool m_bListed = false;       // the name alone on a line, before a list end
  bool m_bThrottled = false;
};
