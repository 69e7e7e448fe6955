#pragma once
// A results file that is only ever appended to: created new and exclusively, or opened again,
// never through a link; each line written whole or cut back off.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lirabo {

enum class FileOpenResult {
  kOpened,   // open for appending
  kTaken,    // CreateNew: something of that name is there already (file, folder, link)
  kRefused,  // OpenAppend: the name is a link or no regular file
  kFailed,   // the system refused (no room, no right, no such folder): Error() tells why
};

class CAppendFile {
 public:
  CAppendFile() = default;
  ~CAppendFile();  // Close()
  CAppendFile(const CAppendFile&) = delete;
  CAppendFile& operator=(const CAppendFile&) = delete;

  // Creates `name` as a new, empty file and opens it for appending, in one step: when anything
  // of that name exists, a link that points nowhere included, nothing is opened (kTaken), so
  // two processes never share a new file. Only for a closed object.
  FileOpenResult CreateNew(const std::string& name);
  // Opens `name` for appending, creating it empty when it is missing; a link or anything but a
  // regular file is refused. Only for a closed object.
  FileOpenResult OpenAppend(const std::string& name);

  bool IsOpen() const { return m_nHandle != kNoHandle; }

  // Appends the `nBytes` bytes at `pBytes` at the file's end, in full. When the system takes
  // only part of them (no room, a size limit), the file is cut back to its real size before
  // the call (taken from the file itself, so never below what it held when it was opened):
  // it holds no torn line.
  // 0, or -1 (Error() tells why).
  int AppendWhole(const char* pBytes, std::size_t nBytes);

  // Closes the file; when it is empty, removes it first (the file this object opened, not
  // whatever its name may stand for by then). Idempotent.
  void CloseAndRemoveIfEmpty();
  void Close();  // idempotent

  // The system's error number of the last failure.
  int Error() const { return m_nError; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;

  FileOpenResult Adopt(std::intptr_t nHandle, const std::string& name);

  std::intptr_t m_nHandle = kNoHandle;  // the system's handle of the open file
  std::string m_strName;                // the name it was opened under
  int m_nError = 0;
};

// The bytes of the file name `name` as CAppendFile takes them: in `codeset` (nullptr: the
// locale's) on POSIX; in UTF-8 on Windows, whose file names are UTF-16 and so spell every
// character, whatever the code page.
std::string FileNameBytes(const std::u16string& name, const char* codeset);

// The system's text for error number `nError` (from CAppendFile::Error), in the locale's
// character set.
std::string SystemErrorText(int nError);

// True when error number `nError` (from CAppendFile::Error) says the folder or the file will
// not take the write on its own (no right, a read-only file system), unlike a full disk, which
// takes it again once there is room.
bool IsRefusal(int nError);

}  // namespace lirabo
