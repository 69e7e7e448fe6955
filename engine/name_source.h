#pragma once
// Where the names of a run come from: the names of one pattern, or the names of patterns read
// one per line as the run goes (several patterns in order, a file, standard input). The
// dispatcher pulls one name at a time, so memory stays flat however many names there are.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/position_ranges.h"
#include "pattern/domain_pattern.h"
#include "platform/line_reader.h"

struct CPatternFault;  // engine/pattern_check.h

// The part of a run's order that the run takes (--skip, --limit): so many names passed over,
// then at most so many given. Counted in the order of the names as a run hands them out, over
// all its patterns; what is left of each as the names go by.
struct CNameWindow {
  static constexpr std::uint64_t kNoLimit = UINT64_MAX;  // no --limit
  std::uint64_t m_nSkip = 0;                             // names still to pass over
  std::uint64_t m_nLimit = kNoLimit;                     // names still to give
};

// How many names of `total` (decimal) a window of `window` takes: total minus the skip, at most
// the limit (kNoLimit: however many are left), in decimal.
std::string NamesInWindow(const std::string& total, const CNameWindow& window);

// What a pull from a source gives.
enum class NameStep {
  kName,     // a name
  kEnd,      // no name is left
  kStopped,  // the run was asked to stop while the source waited for input
};

class CNameSource {
 public:
  virtual ~CNameSource() = default;

  // Once, on the dispatcher, before the first name, with the run's code page (nullptr: the
  // locale's). 0, or -1 when the source is refused as a whole (the run shows its input-error
  // line and ends rejected).
  virtual int Open(const char* codeset) = 0;
  // The next name into `*pName`. `fnStopRequested` is asked while the source waits for input.
  virtual NameStep Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) = 0;
  // The number of names, decimal, as far as it is known before the run: empty when it is not.
  // On the controlling thread, before Open.
  virtual std::string CountNames(const char* codeset) const = 0;
  // The position in the run's order (0: the first name of the whole order, before any skip) of
  // the name that the latest kName of Next gave. On the dispatcher.
  virtual std::uint64_t Position() const { return m_nPosition; }
  // After Open has refused the source: why, when the source can say (null otherwise).
  virtual const CPatternFault* Refusal() const { return nullptr; }

 protected:
  std::uint64_t m_nPosition = 0;  // of the latest name given
};

// The names of one pattern, in the enumerator's order.
class CPatternNames : public CNameSource {
 public:
  explicit CPatternNames(std::u16string pattern);
  ~CPatternNames() override;
  int Open(const char* codeset) override;
  NameStep Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) override;
  std::string CountNames(const char* codeset) const override;
  const CPatternFault* Refusal() const override;

 private:
  const std::u16string m_strPattern;
  const char* m_pCodeset = nullptr;
  CDomainPattern m_domains;
  std::unique_ptr<CPatternFault> m_pFault;  // why Open refused the pattern
  std::uint64_t m_nNextPosition = 0;        // of the next name given
};

// Lines of patterns, read as they are needed.
class CLineInput {
 public:
  // kWait: nothing yet, ask again. kLongLine: a line too long to be read whole; `*pLine` holds
  // its start and LineBytes() its length.
  enum class Step { kLine, kLongLine, kEnd, kWait };
  virtual ~CLineInput() = default;
  // The next line (bytes in the run's code page, or in Codeset(), without its line end) into
  // `*pLine`, waiting at most `nWaitMs` milliseconds for it.
  virtual Step Read(std::string* pLine, int nWaitMs) = 0;
  // The length of the last line read, bytes.
  virtual std::size_t LineBytes() const { return 0; }
  // The code set of the lines when the input itself says (a UTF-8 byte-order mark at its
  // start), else nullptr: they are in the run's code page.
  virtual const char* Codeset() const { return nullptr; }
  // Every line, when they are all known in advance (patterns given at once); else null.
  virtual const std::vector<std::string>* Known() const { return nullptr; }
};

// Lines given at once, in order.
class CKnownLines : public CLineInput {
 public:
  explicit CKnownLines(std::vector<std::string> lines) : m_lstLines(std::move(lines)) {}
  Step Read(std::string* pLine, int nWaitMs) override;
  const std::vector<std::string>* Known() const override { return &m_lstLines; }

 private:
  const std::vector<std::string> m_lstLines;
  std::size_t m_nNext = 0;
};

// Lines of a file, or of standard input ("-"), read as they come.
class CFileLines : public CLineInput {
 public:
  // `fnFailed` is told the system's reason when reading fails (the input then ends there); it
  // runs on the thread that reads.
  CFileLines(const std::string& path, std::function<void(const std::string&)> fnFailed);
  // Why the file could not be opened; empty when it was.
  const std::string& OpenError() const { return m_strOpenError; }
  Step Read(std::string* pLine, int nWaitMs) override;
  std::size_t LineBytes() const override { return m_reader.LineBytes(); }
  const char* Codeset() const override { return m_reader.Utf8Marked() ? "UTF-8" : nullptr; }

 private:
  lirabo::CLineReader m_reader;
  const std::string m_strOpenError;
  const std::function<void(const std::string&)> m_fnFailed;
  bool m_bFailed = false;
};

// The pattern of one line of a list: blanks (spaces, tabs) taken off both ends. False for a
// line that holds no pattern: an empty or blank line, or one whose first other character is '#'.
bool PatternOfLine(std::string* pLine);

// A pattern's build into `*pDomains` (the code-page and length checks, the placeholders) and,
// with `bSuffixTest`, the run's own checks: the suffix test of the query command and that some
// name can be a valid host name. 0, or -1 when the pattern is refused (why in `*pFault`, when
// given).
int PreparePattern(const std::u16string& pattern, const char* codeset, bool bSuffixTest,
                   CDomainPattern* pDomains, CPatternFault* pFault = nullptr);

// The pattern of a line's bytes in `codeset` (nullptr: the locale's), as the pattern box holds
// it: its letters a to z in capitals. -1 when the bytes are no text in that set.
int ReadLinePattern(const std::string& bytes, const char* codeset, std::u16string* pPattern);

// The names of every pattern of a list, one pattern after another, each line read only when
// the names of the line before are all handed out. A line that the run would refuse is
// skipped, and told to `fnRefused` with its number (the first line is 1) and its text.
class CPatternLines : public CNameSource {
 public:
  // A refused line: its number (the first line is 1), its bytes (at most a long line's start)
  // in `codeset` (nullptr: the run's code page) and why it was refused.
  using Refused = std::function<void(std::uint64_t nLine, const std::string& line,
                                     const char* codeset, const CPatternFault& fault)>;
  // How long one wait for input lasts before the stop request is looked at, milliseconds.
  static constexpr int kInputPollMs = 100;

  CPatternLines(std::unique_ptr<CLineInput> pInput, Refused fnRefused);
  // Takes only the names of `window` of the order. Before Open.
  void SetWindow(const CNameWindow& window) { m_window = window; }
  // Passes over the names at these positions of the window (they have their verdicts from an
  // earlier run): they count in the window's limit, but are not given. Before Open.
  void SetPassedOver(CPositionRanges positions) { m_doneBefore.SetPositions(std::move(positions)); }
  // Passes over, as above, every name for which `fnSaved` holds (found saved by an earlier
  // run). Before Open; it runs on the dispatcher.
  void SetPassedOverNames(std::function<bool(const std::u16string&)> fnSaved) {
    m_doneBefore.SetNames(std::move(fnSaved));
  }
  // Gives each name of each pattern under each of `suffixes` (u".COM"), every suffix of a name
  // before the next name; a pattern is then one label, checked with each suffix. Before Open.
  void SetSuffixes(std::vector<std::u16string> suffixes) { m_lstSuffixes = std::move(suffixes); }
  int Open(const char* codeset) override;
  NameStep Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) override;
  std::string CountNames(const char* codeset) const override;

 private:
  // What an earlier run has done, passed over: positions within the window, and names found
  // saved.
  class CDoneBefore {
   public:
    void SetPositions(CPositionRanges positions) { m_positions = std::move(positions); }
    void SetNames(std::function<bool(const std::u16string&)> fnSaved) {
      m_fnSaved = std::move(fnSaved);
    }
    // True when `name`, at `nPosition`, is passed over. Asked in the order's order: the
    // positions behind `nPosition` are let go.
    bool Holds(std::uint64_t nPosition, const std::u16string& name);
    std::uint64_t PositionCount() const { return m_positions.Count(); }

   private:
    CPositionRanges m_positions;
    std::function<bool(const std::u16string&)> m_fnSaved;  // null: none
  };

  // Reads lines until one holds a pattern the run accepts, parsed into m_domains.
  NameStep NextPattern(const std::function<bool()>& fnStopRequested);
  // The pattern of the line in m_strLine (of which only the start was read when `bLong`),
  // parsed into m_domains: true, or false for a line without one or a refused line.
  bool TakePattern(bool bLong);

  const std::unique_ptr<CLineInput> m_pInput;
  const Refused m_fnRefused;
  const char* m_pCodeset = nullptr;
  CDomainPattern m_domains;
  std::uint64_t m_nLine = 0;                  // lines read so far
  std::string m_strLine;                      // the line in hand
  CNameWindow m_window;                       // what is left of the names to pass over and to give
  CDoneBefore m_doneBefore;                   // names within the window not to give
  std::uint64_t m_nNextPosition = 0;          // the position of the next name of the order
  std::vector<std::u16string> m_lstSuffixes;  // empty: the patterns' own suffixes
  std::u16string m_strBase;                   // the pattern's name in hand, without its suffix
  std::size_t m_nSuffix = SIZE_MAX;           // the next of m_lstSuffixes to give it with
  std::size_t m_nSuffixSkip = 0;              // suffixes of the next name to pass over
  // The next name of the order into `*pName`: the pattern's own, or the one in hand under its
  // next suffix. False when the pattern has no more.
  bool NextOfOrder(std::u16string* pName);
  // Reads the pattern of a line into m_domains with the run's checks: 0, or -1 with the reason.
  int ReadPattern(std::u16string pattern, CPatternFault* pFault);
  // Passes over the first m_window.m_nSkip names of the pattern in m_domains, as far as it has.
  void SkipInPattern();
};
