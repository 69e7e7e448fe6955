#pragma once
// The surface that status lines are drawn on: the dialog's window, a terminal, a test recorder.

#include <chrono>
#include <cstdint>
#include <string>

#include "net/name_check.h"
#include "net/whois_check.h"

// What a status line tells, so that a surface can place it without reading its text.
enum class StatusKind {
  kVerdict,      // a name with its verdict, or a line handed to the output routine from outside
  kNotice,       // a server's state, told once per change
  kInputError,   // "输入错误 请检查！！！": the pattern was refused
  kSaveFailure,  // "结果文件写入失败：REASON！！！": saving has begun to fail
  kCompletion,   // "查询完成！！！": every name of the run has its verdict
};

// What a run tells of one name with its verdict.
struct CNameVerdict {
  std::u16string m_strName;   // as the pattern gave it
  std::u16string m_strAsked;  // as it was put to the server
  Verdict m_nVerdict = Verdict::kNoVerdict;
  ServiceId m_server;  // the server that answered: a WHOIS server, an RDAP base, a DNS server
  VerdictSource m_nSource = VerdictSource::kWhois;  // the service that answered
  int m_nAttempts = 0;                              // attempts made, the one that answered included
  std::chrono::milliseconds m_elapsed{0};           // from the first attempt to the answer
  std::uint64_t m_nPosition = 0;  // the name's place in the run's order (CNameSource::Position)
  // The run that found it (CRun::m_nSerial); 0: none of this process (a stopped run's find).
  std::uint64_t m_nRun = 0;
  // An available name whose results line is in a file by the time the surface is told of it
  // (not waiting for room, nor lost).
  bool m_bWritten = false;
};

// Status lines take thirteen positions in turn, 0 to 12, and the fourteenth line goes to
// position 0 again; where a position lies on the screen is the surface's own.
class CStatusSurface {
 public:
  static constexpr int kLineCount = 13;  // line positions

  virtual ~CStatusSurface() = default;
  // Erases the status line at position `nLine` (0 to kLineCount - 1).
  virtual void BlankLine(int nLine) = 0;
  // Draws the first `nCount` characters of `text` at position `nLine`. `text` is the whole
  // status text; the line shows only its first nCount characters. `nKind` says what it tells.
  // Called from any thread, always under the output lock; must not block on the UI thread.
  virtual void DrawStatus(int nLine, const std::u16string& text, int nCount, StatusKind nKind) = 0;
  // A verdict of a run, `text` its whole status text. Called under the output lock just
  // before the verdict's status line would be blanked and drawn; true when the surface has
  // shown the verdict itself and wants no BlankLine / DrawStatus for it (the line position
  // moves on all the same). The default shows it as a status line.
  virtual bool OnVerdict(const CNameVerdict& verdict, const std::u16string& text) {
    (void)verdict;
    (void)text;
    return false;
  }
  // A notice about the run, such as a server that throttles or does not answer: `text`
  // whole, never saved. Called from any thread under the output lock, once per change of what
  // it tells. True when the surface has shown it itself; otherwise it is drawn whole (all its
  // characters) as the next status line.
  // An available name of a run, just before its results line is written (so that a record of
  // the run can say the name may be in a file, whatever becomes of the process). Under the
  // output lock.
  virtual void OnSaving(const CNameVerdict& verdict) { (void)verdict; }
  virtual bool OnNotice(const std::u16string& text) {
    (void)text;
    return false;
  }
};
