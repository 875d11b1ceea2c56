// StCurrentDirectory and StFileIterator in a private temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/base/StCurrentDirectory.h"
#include "platform/testing/TestFolder.h"
#include "analyzer/base/StFileIterator.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

// A private folder, made current for the test; the previous current folder comes back and the
// folder is removed afterwards.
class DirectoryScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = fs::current_path();
    ASSERT_FALSE(folder_.path().empty());
    root_ = folder_.path();
    fs::current_path(root_);
  }
  void TearDown() override {
    std::error_code error;
    fs::current_path(start_, error);
  }
  void Touch(const fs::path& file) { std::ofstream(root_ / file) << "x"; }

  // The names and kinds an iterator walks through.
  static std::vector<std::string> Walk(const std::string& pattern) {
    std::vector<std::string> seen;
    for (StFileIterator it(pattern); !it.done(); it.Next()) {
      seen.push_back(it.fileName() + (it.isDirectory() ? "/" : ""));
    }
    return seen;
  }

  zw::test::TestFolder folder_;
  fs::path start_;
  fs::path root_;
};

TEST_F(DirectoryScopeTest, GuardRestoresTheFolder) {
  fs::create_directory(root_ / "sub");
  {
    StCurrentDirectory guard("sub");
    EXPECT_TRUE(guard.wasRead());
    EXPECT_TRUE(guard.changed());
    EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "sub"));
  }
  EXPECT_EQ(fs::current_path(), fs::canonical(root_));

  {
    StCurrentDirectory guard;
    fs::current_path(root_ / "sub");
  }
  EXPECT_EQ(fs::current_path(), fs::canonical(root_));
}

TEST_F(DirectoryScopeTest, FailedChangeStaysAndStillRestores) {
  {
    StCurrentDirectory guard("no-such-folder");
    EXPECT_TRUE(guard.wasRead());
    EXPECT_FALSE(guard.changed());
    EXPECT_EQ(fs::current_path(), fs::canonical(root_));
  }
  EXPECT_EQ(fs::current_path(), fs::canonical(root_));
}

TEST_F(DirectoryScopeTest, RemovedFolderIsNotRestoredAndDoesNotThrow) {
  fs::create_directory(root_ / "gone");
  fs::create_directory(root_ / "other");
  fs::current_path(root_ / "gone");
  {
    StCurrentDirectory guard(root_ / "other");
    EXPECT_TRUE(guard.changed());
    fs::remove(root_ / "gone");
  }  // restoring fails quietly
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "other"));

  // A current folder that no longer exists cannot be read, so nothing is restored.
  fs::create_directory(root_ / "gone2");
  fs::current_path(root_ / "gone2");
  fs::remove(root_ / "gone2");
  {
    StCurrentDirectory guard(root_);
    EXPECT_FALSE(guard.wasRead());
    EXPECT_TRUE(guard.changed());
  }
  EXPECT_EQ(fs::current_path(), fs::canonical(root_));
}

TEST_F(DirectoryScopeTest, NoMatchIsDoneAndStaysDone) {
  Touch("a.txt");
  for (const char* pattern : {"*.IDX", "missing-folder/*.IDX", "sub/", ""}) {
    StFileIterator it(pattern);
    EXPECT_TRUE(it.done()) << pattern;
    EXPECT_EQ(it.fileName(), "") << pattern;
    EXPECT_FALSE(it.isDirectory()) << pattern;
    it.Next();
    EXPECT_TRUE(it.done()) << pattern;
    it.Next();
    EXPECT_TRUE(it.done()) << pattern;
  }
}

// Names match and are visited without regard to case (as a file search lists them where case does
// not count); names equal but for case follow in byte order.
TEST_F(DirectoryScopeTest, MatchesAndOrdersIgnoringCase) {
  Touch("ip.idx");
  Touch("TCP.IDX");
  Touch("arp.Idx");
  Touch("IP.IDX");
  Touch("notes.txt");
  Touch("idx");
  Touch("ip.idx.bak");
  fs::create_directory(root_ / "folder.idx");
  EXPECT_EQ(Walk("*.IDX"), (std::vector<std::string>{"arp.Idx", "folder.idx/", "IP.IDX", "ip.idx", "TCP.IDX"}));
  EXPECT_EQ(Walk("?P.IDX"), (std::vector<std::string>{"IP.IDX", "ip.idx"}));
  EXPECT_EQ(Walk("notes.txt"), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(DirectoryScopeTest, PatternWithFolderPart) {
  fs::create_directories(root_ / "DECODES");
  Touch("DECODES/ether.txt");
  Touch("DECODES/IP.TXT");
  Touch("DECODES/ip.idx");
  Touch("top.txt");
  const std::vector<std::string> expected{"ether.txt", "IP.TXT"};
  EXPECT_EQ(Walk("DECODES/*.TXT"), expected);
  EXPECT_EQ(Walk("DECODES\\*.TXT"), expected);
  EXPECT_EQ(Walk((root_ / "DECODES").string() + "/*.txt"), expected);
  // Only * and ? are wild: brackets are plain characters, not a set.
  Touch("DECODES/x.txt");
  EXPECT_EQ(Walk("DECODES/[x].txt"), (std::vector<std::string>{}));
  Touch("DECODES/[X].TXT");
  EXPECT_EQ(Walk("DECODES/[x].txt"), (std::vector<std::string>{"[X].TXT"}));
}

TEST_F(DirectoryScopeTest, IteratorWithGuardAsCallersUseThem) {
  fs::create_directories(root_ / "DECODES");
  Touch("DECODES/a.idx");
  Touch("DECODES/b.IDX");
  Touch("DECODES/c.txt");
  {
    StCurrentDirectory guard("DECODES");
    ASSERT_TRUE(guard.changed());
    for (StFileIterator it("*.IDX"); !it.done(); it.Next()) fs::remove(it.fileName());
  }
  EXPECT_EQ(fs::current_path(), fs::canonical(root_));
  EXPECT_FALSE(fs::exists(root_ / "DECODES/a.idx"));
  EXPECT_FALSE(fs::exists(root_ / "DECODES/b.IDX"));
  EXPECT_TRUE(fs::exists(root_ / "DECODES/c.txt"));
}

}  // namespace
}  // namespace zx
