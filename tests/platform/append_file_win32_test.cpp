// Results files on Windows: created new and exclusively, opened again for appending, folders
// refused, names in UTF-16 (given as UTF-8), an empty file removed through its own handle.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "tests/support/test_files.h"

namespace {

using lirabo::CAppendFile;
using lirabo::FileOpenResult;
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::WriteFileBytes;

// The non-ASCII characters make each test depend on the path being read as UTF-8, not in the code
// page of the system.
const std::string kName = "Lirabo 域名查询系统1.txt";  // UTF-8, as the engine hands it over

TEST(AppendFileWindows, CreateNewTakesOnlyAFreeNameAndAppends) {
  CTempFolder folder;
  const std::string path = folder.Path() + "/" + kName;
  {
    CAppendFile file;
    ASSERT_EQ(file.CreateNew(path), FileOpenResult::kOpened);
    EXPECT_EQ(file.AppendWhole("A\r\n", 3), 0);
    // Tried while the first object still has the file open, so the name has to come back as taken
    // both because it exists and because it is in use.
    CAppendFile second;
    EXPECT_EQ(second.CreateNew(path), FileOpenResult::kTaken) << "never shared";
  }
  {
    // The first object has gone out of scope by now, so this open meets a file nobody holds.
    CAppendFile again;
    ASSERT_EQ(again.OpenAppend(path), FileOpenResult::kOpened);
    EXPECT_EQ(again.AppendWhole("B\r\n", 3), 0);
  }
  // Both writes in order, six bytes, show that the second open neither truncated the file nor
  // wrote over its start.
  EXPECT_EQ(ReadFileBytes(path), "A\r\nB\r\n");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{kName});
}

TEST(AppendFileWindows, AFolderOfTheNameIsTakenForCreateAndRefusedForAppend) {
  CTempFolder folder;
  const std::string path = folder.Path() + "/" + kName;
  // The u8string makes the path constructor read the bytes as UTF-8; from a plain std::string it
  // would use the code page and create a folder of another name.
  ASSERT_TRUE(std::filesystem::create_directory(
      std::filesystem::path(std::u8string(path.begin(), path.end()))));
  CAppendFile file;
  EXPECT_EQ(file.CreateNew(path), FileOpenResult::kTaken);
  EXPECT_EQ(file.OpenAppend(path), FileOpenResult::kRefused);
  EXPECT_FALSE(file.IsOpen());
}

TEST(AppendFileWindows, MissingFolderFailsWithTheSystemsReason) {
  CTempFolder folder;
  CAppendFile file;
  EXPECT_EQ(file.CreateNew(folder.Path() + "/missing/" + kName), FileOpenResult::kFailed);
  // The reason must still be readable after the failed call, since SystemErrorText turns it into
  // the message.
  EXPECT_NE(file.Error(), 0);
  EXPECT_FALSE(lirabo::SystemErrorText(file.Error()).empty());
}

TEST(AppendFileWindows, CloseAndRemoveIfEmptyRemovesOnlyAnEmptyFile) {
  struct {
    std::string bytes;
    bool bKept;
  } const cases[] = {{"", false}, {"A\r\n", true}};
  for (const auto& c : cases) {
    CTempFolder folder;
    const std::string path = folder.Path() + "/" + kName;
    CAppendFile file;
    ASSERT_EQ(file.CreateNew(path), FileOpenResult::kOpened);
    if (!c.bytes.empty()) {
      ASSERT_EQ(file.AppendWhole(c.bytes.data(), c.bytes.size()), 0);
    }
    file.CloseAndRemoveIfEmpty();
    bool bExists = false;
    // An empty result alone cannot tell a removed file from an empty one, so bExists decides the
    // first case.
    EXPECT_EQ(ReadFileBytes(path, &bExists), c.bytes);
    EXPECT_EQ(bExists, c.bKept);
  }
}

TEST(AppendFileWindows, NamesSpellEveryCharacterWhateverTheCodePage) {
  for (const char* codeset : {"GBK", "ISO-8859-1", "UTF-8"}) {
    // ISO-8859-1 has no 域 or 名, so a conversion through the named set would lose them; the result
    // is the same UTF-8 for all three sets.
    EXPECT_EQ(lirabo::FileNameBytes(u"域名1.txt", codeset), "域名1.txt") << codeset;
  }
}

}  // namespace
