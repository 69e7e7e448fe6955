// Results files on Windows: CreateFileW with CREATE_NEW, FILE_APPEND_DATA and
// FILE_FLAG_OPEN_REPARSE_POINT (a link is opened as itself, never followed), UTF-16 names.

#include <windows.h>

#include <string>

#include "platform/append_file.h"
#include "platform/append_system.h"
#include "platform/codepage.h"

namespace lirabo {
namespace {

// Writes go to the end of the file; the write right is there only to cut a torn line back
// off. No delete right: other programs may read the file while it is open.
constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES;
// Delete sharing lets CloseAndRemoveIfEmpty open the same file a second time with DELETE while the
// first handle is still open; without it that open would fail.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

HANDLE Native(std::intptr_t nHandle) { return reinterpret_cast<HANDLE>(nHandle); }

// wchar_t is 16 bits on Windows, so the units are copied one for one. Utf16 reads up to the first
// NUL, and invalid UTF-8 bytes become U+FFFD.
std::wstring WideName(const std::string& utf8) {
  const std::u16string name = Utf16(utf8);
  return std::wstring(name.begin(), name.end());
}

bool Exists(const std::wstring& name) {
  return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A missing name gives false. INVALID_FILE_ATTRIBUTES has every bit set, so without the first test
// a missing name would pass for a folder.
bool IsFolderOrLink(const std::wstring& name) {
  const DWORD nAttributes = GetFileAttributesW(name.c_str());
  return nAttributes != INVALID_FILE_ATTRIBUTES &&
         (nAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

bool FileSize(HANDLE h, LARGE_INTEGER* pSize) { return GetFileSizeEx(h, pSize) != 0; }

}  // namespace

namespace append_system {

int NotOpenError() { return ERROR_INVALID_HANDLE; }

int FileSize(std::intptr_t nHandle, std::uint64_t* pSize) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(Native(nHandle), &size)) return static_cast<int>(GetLastError());
  *pSize = static_cast<std::uint64_t>(size.QuadPart);
  return 0;
}

std::size_t WriteAtEnd(std::intptr_t nHandle, const char* pBytes, std::size_t nBytes, int* pError) {
  const HANDLE h = Native(nHandle);
  // A plain cast of 4 GiB to DWORD would give 0. Capped at 1 GiB, a 5 GiB request takes at least
  // five calls, which the loop in AppendWhole makes.
  const DWORD nChunk = nBytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nBytes);
  DWORD nWritten = 0;
  // At the end of the file, wherever another writer of it has left it.
  LARGE_INTEGER end = {};
  // With FILE_WRITE_DATA in kAccess the system writes at the handle's pointer, not at the end by
  // itself, so each chunk seeks first.
  if (SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END) &&
      WriteFile(h, pBytes, nChunk, &nWritten, nullptr) && nWritten > 0) {
    return nWritten;
  }
  *pError = static_cast<int>(GetLastError());
  if (*pError == 0) *pError = ERROR_WRITE_FAULT;
  return 0;
}

// With 100 bytes in the file and a 40-byte line that fails after 25, AppendWhole passes 100 and
// the 25 go. The result is dropped, so m_nError keeps the write's error.
void CutBack(std::intptr_t nHandle, std::uint64_t nSize) {
  FILE_END_OF_FILE_INFO eof = {};
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(nSize);
  SetFileInformationByHandle(Native(nHandle), FileEndOfFileInfo, &eof, sizeof eof);
}

}  // namespace append_system

CAppendFile::~CAppendFile() { Close(); }

FileOpenResult CAppendFile::CreateNew(const std::string& name) {
  if (IsOpen()) return FileOpenResult::kFailed;
  const std::wstring wide = WideName(name);
  // CREATE_NEW fails on any existing name, a link (dangling or not) or a folder included.
  HANDLE h = CreateFileW(wide.c_str(), kAccess, kShare, nullptr, CREATE_NEW, kFlags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    m_nError = static_cast<int>(GetLastError());
    // Access denied can mean a name that is in use or a folder that takes no new files; Exists
    // tells them apart. The error is saved first because that call may overwrite it.
    const bool bTaken = m_nError == ERROR_FILE_EXISTS || m_nError == ERROR_ALREADY_EXISTS ||
                        (m_nError == ERROR_ACCESS_DENIED && Exists(wide));
    return bTaken ? FileOpenResult::kTaken : FileOpenResult::kFailed;
  }
  return Adopt(reinterpret_cast<std::intptr_t>(h), name);
}

FileOpenResult CAppendFile::OpenAppend(const std::string& name) {
  if (IsOpen()) return FileOpenResult::kFailed;
  const std::wstring wide = WideName(name);
  // The name can come to stand for something else between this check and the open, so Adopt checks
  // again on the handle itself.
  if (IsFolderOrLink(wide)) return FileOpenResult::kRefused;
  HANDLE h = CreateFileW(wide.c_str(), kAccess, kShare, nullptr, OPEN_ALWAYS, kFlags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    m_nError = static_cast<int>(GetLastError());
    return IsFolderOrLink(wide) ? FileOpenResult::kRefused : FileOpenResult::kFailed;
  }
  return Adopt(reinterpret_cast<std::intptr_t>(h), name);
}

// Takes ownership of the handle: it is closed on each failing path, and m_nHandle and m_strName
// are set only on success.
FileOpenResult CAppendFile::Adopt(std::intptr_t nHandle, const std::string& name) {
  HANDLE h = Native(nHandle);
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(h, &info)) {
    m_nError = static_cast<int>(GetLastError());
    CloseHandle(h);
    return FileOpenResult::kFailed;
  }
  if (GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    m_nError = ERROR_INVALID_PARAMETER;
    CloseHandle(h);
    return FileOpenResult::kRefused;
  }
  m_nHandle = nHandle;
  m_strName = name;
  return FileOpenResult::kOpened;
}

void CAppendFile::CloseAndRemoveIfEmpty() {
  if (!IsOpen()) return;
  HANDLE h = Native(m_nHandle);
  LARGE_INTEGER size = {};
  BY_HANDLE_FILE_INFORMATION open = {};
  // The size comes from the file as it is now, so text from an earlier run or another writer keeps
  // it from being removed.
  if (FileSize(h, &size) && size.QuadPart == 0 && GetFileInformationByHandle(h, &open)) {
    // Only when the name still stands for this very file: opened again to be deleted at its
    // close, and let go again when it is another.
    HANDLE hNamed = CreateFileW(WideName(m_strName).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShare,
                                nullptr, OPEN_EXISTING, kFlags, nullptr);
    BY_HANDLE_FILE_INFORMATION named = {};
    // Volume serial number and file index together identify a file. The first handle stays open
    // during the comparison, so its index cannot pass to a new file.
    if (hNamed != INVALID_HANDLE_VALUE && GetFileInformationByHandle(hNamed, &named) &&
        named.dwVolumeSerialNumber == open.dwVolumeSerialNumber &&
        named.nFileIndexHigh == open.nFileIndexHigh && named.nFileIndexLow == open.nFileIndexLow) {
      FILE_DISPOSITION_INFO disposition = {};
      disposition.DeleteFile = TRUE;
      // This only marks the file; it goes once the handles to it are closed, here hNamed and then
      // the one in Close.
      SetFileInformationByHandle(hNamed, FileDispositionInfo, &disposition, sizeof disposition);
    }
    if (hNamed != INVALID_HANDLE_VALUE) CloseHandle(hNamed);
  }
  Close();
}

// Calling it again does nothing, so the destructor may follow CloseAndRemoveIfEmpty. The name is
// cleared here, so anything that needs it must run before.
void CAppendFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(Native(m_nHandle));
  m_nHandle = kNoHandle;
  m_strName.clear();
}

// The set is ignored because names are held as UTF-8 here, which WideName turns back into UTF-16.
std::string FileNameBytes(const std::u16string& name, const char* /*codeset*/) {
  return Utf8(name);
}

bool IsRefusal(int nError) {
  return nError == ERROR_ACCESS_DENIED || nError == ERROR_WRITE_PROTECT;
}

std::string SystemErrorText(int nError) {
  wchar_t* pText = nullptr;
  // The system allocates the text, hence the pointer's address passed as a buffer and the
  // LocalFree below. Inserts such as %1 stay as written, since no arguments are given for them.
  const DWORD nLength = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(nError), 0, reinterpret_cast<wchar_t*>(&pText), 0, nullptr);
  if (nLength == 0 || !pText) return "error " + std::to_string(nError);
  std::u16string text(pText, pText + nLength);
  LocalFree(pText);
  // System messages end in a line break: "Access is denied.\r\n" becomes "Access is denied.", fit
  // to stand inside a longer line.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
    text.pop_back();
  }
  return ToCodePage(text);
}

}  // namespace lirabo
