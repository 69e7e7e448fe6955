#pragma once
// The numbered results files: which number is current, the lines that could not be written
// yet, and which files this engine has written to. One thread at a time (the output routine
// holds its lock around every call).

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/append_file.h"

// A count above this begins a new file: every file takes 10001 lines.
constexpr int kMaxFileLineCount = 10000;

// The name of results file `nNumber`, as the system forms it: "./Lirabo 域名查询系统%d.txt".
extern const char16_t kResultFileFormat[];

// The file name of results file `nNumber` in `folder`, converted to `codeset` (empty: the
// locale's): the bytes handed to the system to open it.
std::string ResultFileName(const std::string& folder, const std::string& codeset, int nNumber);

// Saved lines not (yet) in any results file: how many, the file they were meant for and the
// system's reason. After the files are closed: the names that were lost.
struct CUnsavedNames {
  int nCount = 0;
  std::string strFile;    // bytes, as the file was named to the system; empty when nCount is 0
  std::string strReason;  // the system's text, in the locale's character set
};

class CResultFiles {
 public:
  CResultFiles() = default;
  CResultFiles(const CResultFiles&) = delete;
  CResultFiles& operator=(const CResultFiles&) = delete;

  // Settings, made before the first saved line.
  void SetFolder(const std::string& folder);  // bytes as given; empty: "."
  const std::string& Folder() const { return m_strFolder; }
  void SetCodeset(const std::string& codeset);  // of the lines and the names; empty: the locale's
  const std::string& Codeset() const { return m_strCodeset; }
  // Called with the name of a results file just before it is created, so a test can hold one
  // process there while another takes the number.
  void SetBeforeCreate(std::function<void(const std::string& name)> fnBeforeCreate);

  // Appends `text` whole as one line (in the code page, with CR LF) after every line still
  // waiting, beginning a new file when the current one is full. A line that cannot be written
  // leaves nothing of itself in the file and waits, with those after it, for the next saved
  // line, reopen or close; SaveError then tells why.
  void Save(const std::u16string& text);
  // Closes the current file and opens its number again for appending (never through a link;
  // a missing file is created, number 0 before the first saved line). The waiting lines are
  // written then; a file that cannot be opened now is tried again at the next saved line.
  void Reopen();
  // Writes what can still be written and closes the current file, removing a file begun for a
  // line that it never took. A later Save opens the current number again.
  void Close();

  int FileNumber() const { return m_nFileNumber; }  // the current file; 0 before the first
  int FileLines() const { return m_nFileLines; }    // in the current file; 0: begin a new one
  bool IsOpen() const { return m_pFile != nullptr; }
  // Why the waiting lines could not be written; empty while saving works.
  const std::string& SaveError() const { return m_strSaveError; }
  // The folder refused the latest line that could not be written (no right, a read-only file
  // system): it will not take the waiting lines on its own, unlike a full disk.
  bool Refused() const { return m_bRefused; }
  CUnsavedNames Unsaved() const;
  // Every results file that has taken a saved line from this object, in the order of their
  // numbers: files of other processes, or of an earlier start, are never in it.
  const std::vector<std::string>& Written() const { return m_written; }

 private:
  std::string FileName(int nNumber) const;
  void NoteFailure(const std::string& name, int nError);
  int BeginFile();
  int OpenCurrent(bool bNoteFailure);
  void WritePending();
  void NoteWritten();

  std::string m_strFolder = ".";
  std::string m_strCodeset;
  std::function<void(const std::string& name)> m_fnBeforeCreate;
  std::unique_ptr<lirabo::CAppendFile> m_pFile;  // the current file while it is open
  int m_nFileNumber = 0;                         // the current file; 0 before the first
  // Lines in the current file, 0: the next saved line begins a new one.
  int m_nFileLines = 0;
  std::deque<std::string> m_lstPending;  // saved lines not yet written, oldest first
  // The current file was begun for the oldest waiting line and has not taken it yet: it stays
  // the current file (no other number is used up) until it does, and is removed at Close if
  // it never takes a line.
  bool m_bFreshFile = false;
  std::string m_strSaveError;    // why the waiting lines could not be written; empty: it works
  bool m_bRefused = false;       // ... and the system refused it (lirabo::IsRefusal)
  std::string m_strUnsavedFile;  // the results file they were meant for (bytes, as opened)
  std::vector<std::string> m_written;
  int m_nLastWritten = -1;  // the number of the last file in m_written; -1: none yet
};
