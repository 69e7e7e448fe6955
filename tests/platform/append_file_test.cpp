// Results files in the platform layer: exclusive creation, appending that never follows a
// link, a failed write cut back off, an empty file removed.

#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

using lirabo::CAppendFile;
using lirabo::FileOpenResult;

namespace {

namespace fs = std::filesystem;

class AppendFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lirabo-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { fs::remove_all(m_folder); }

  std::string In(const std::string& name) const { return m_folder + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Makes `name` what the row says: nothing, a file with `bytes`, a link to a missing file or
  // to a file with `bytes` outside the name, a folder, a FIFO.
  enum Kind { kMissing, kFile, kDanglingLink, kLinkToFile, kFolder, kFifo };
  void Make(Kind nKind, const std::string& name, const std::string& bytes) {
    const std::string target = In("elsewhere");
    switch (nKind) {
      case kMissing:
        break;
      case kFile:
        Write(In(name), bytes);
        break;
      case kDanglingLink:
        fs::create_symlink(target, In(name));
        break;
      case kLinkToFile:
        Write(target, bytes);
        fs::create_symlink(target, In(name));
        break;
      case kFolder:
        fs::create_directory(In(name));
        break;
      case kFifo:
        ASSERT_EQ(mkfifo(In(name).c_str(), 0600), 0);
        break;
    }
  }

  std::string m_folder;
};

TEST_F(AppendFile, CreateNewTakesOnlyAFreeNameOpenAppendRefusesLinks) {
  struct {
    Kind nKind;
    std::string bytes;
    FileOpenResult nCreate;  // CreateNew
    FileOpenResult nAppend;  // OpenAppend
  } const cases[] = {
      {kMissing, "", FileOpenResult::kOpened, FileOpenResult::kOpened},
      {kFile, "", FileOpenResult::kTaken, FileOpenResult::kOpened},
      {kFile, "old\r\n", FileOpenResult::kTaken, FileOpenResult::kOpened},
      {kDanglingLink, "", FileOpenResult::kTaken, FileOpenResult::kRefused},
      {kLinkToFile, "", FileOpenResult::kTaken, FileOpenResult::kRefused},
      {kLinkToFile, "old\r\n", FileOpenResult::kTaken, FileOpenResult::kRefused},
      {kFolder, "", FileOpenResult::kTaken, FileOpenResult::kRefused},
      {kFifo, "", FileOpenResult::kTaken, FileOpenResult::kRefused},
  };
  for (const auto& c : cases) {
    for (bool bCreate : {true, false}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.nKind << " '" << c.bytes << "' "
                                      << (bCreate ? "CreateNew" : "OpenAppend"));
      TearDown();
      SetUp();
      Make(c.nKind, "r.txt", c.bytes);
      CAppendFile file;
      const FileOpenResult nResult =
          bCreate ? file.CreateNew(In("r.txt")) : file.OpenAppend(In("r.txt"));
      EXPECT_EQ(nResult, bCreate ? c.nCreate : c.nAppend);
      EXPECT_EQ(file.IsOpen(), nResult == FileOpenResult::kOpened);
      if (file.IsOpen()) {
        ASSERT_EQ(file.AppendWhole("new\r\n", 5), 0);
        file.Close();
        EXPECT_EQ(Read(In("r.txt")), c.bytes + "new\r\n");
      } else if (c.nKind == kLinkToFile) {
        EXPECT_EQ(Read(In("elsewhere")), c.bytes) << "the link's target is never written";
      } else if (c.nKind == kDanglingLink) {
        EXPECT_FALSE(fs::exists(In("elsewhere"))) << "the link's target is never created";
      }
    }
  }
}

// A write that the system takes only in part leaves the file as it was: cut back to its real
// end, also right after it was opened again with bytes already in it.
TEST_F(AppendFile, WriteThatFailsHalfWayIsCutBackToTheRealEnd) {
  struct {
    std::string before;  // in the file when it is opened
    rlim_t nLimit;       // the file-size limit during the write, bytes
  } const cases[] = {
      {"", 3},
      {"0123456789\r\n", 12},  // no room at all
      {"0123456789\r\n", 15},  // room for 3 of the 8 bytes
  };
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.before << "' limit " << c.nLimit);
    Write(In("r.txt"), c.before);
    CAppendFile file;
    ASSERT_EQ(file.OpenAppend(In("r.txt")), FileOpenResult::kOpened);
    rlimit limited = saved;
    limited.rlim_cur = c.nLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int nResult = file.AppendWhole("ABCDEF\r\n", 8);
    const int nError = file.Error();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(nResult, -1);
    EXPECT_EQ(nError, EFBIG);
    EXPECT_EQ(Read(In("r.txt")), c.before);
    // With room again the same line goes in whole, once.
    ASSERT_EQ(file.AppendWhole("ABCDEF\r\n", 8), 0);
    EXPECT_EQ(Read(In("r.txt")), c.before + "ABCDEF\r\n");
  }
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(lirabo::SystemErrorText(EFBIG), "File too large");
  EXPECT_EQ(lirabo::SystemErrorText(ENOSPC), "No space left on device");
}

TEST_F(AppendFile, CloseAndRemoveIfEmptyRemovesOnlyItsOwnEmptyFile) {
  struct {
    std::string written;
    bool bReplaced;  // the name stands for another file by the time it closes
    bool bRemoved;
  } const cases[] = {{"", false, true}, {"line\r\n", false, false}, {"", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.written << "' replaced " << c.bReplaced);
    fs::remove(In("r.txt"));
    CAppendFile file;
    ASSERT_EQ(file.CreateNew(In("r.txt")), FileOpenResult::kOpened);
    if (!c.written.empty()) {
      ASSERT_EQ(file.AppendWhole(c.written.data(), c.written.size()), 0);
    }
    if (c.bReplaced) {
      fs::remove(In("r.txt"));
      Write(In("r.txt"), "");
    }
    file.CloseAndRemoveIfEmpty();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(fs::exists(In("r.txt")), !c.bRemoved);
    file.CloseAndRemoveIfEmpty();  // idempotent
  }
}

}  // namespace
