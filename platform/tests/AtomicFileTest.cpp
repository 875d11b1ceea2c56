#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/TestFolder.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TestFolder;
using test::WriteFile;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AtomicFileTest, ReplacesTheContentAndAppliesTheMode) {
  TestFolder folder;
  const fs::path file = folder / "names.txt";
  std::string error = "stale";
  ASSERT_TRUE(WriteFileAtomically(file, "old", {0644, false}, &error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(ModeOf(file), 0644u);

  const std::string big(1 << 20, 'z');
  ASSERT_TRUE(WriteFileAtomically(file, big, {0600, false}));
  EXPECT_EQ(ReadFile(file), big);
  EXPECT_EQ(ModeOf(file), 0600u);
  ASSERT_TRUE(WriteFileAtomically(file, ""));
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"names.txt"});
}

TEST(AtomicFileTest, MakesMissingFoldersPrivateOnlyWhenAsked) {
  TestFolder folder;
  const fs::path file = folder / "a/b/settings.conf";
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(file, "x", {}, &error));
  EXPECT_NE(error.find(file.parent_path().string()), std::string::npos) << error;

  ASSERT_TRUE(WriteFileAtomically(file, "x", {0600, true}, &error)) << error;
  EXPECT_EQ(ReadFile(file), "x");
  EXPECT_EQ(ModeOf(folder / "a"), 0700u);
  EXPECT_EQ(ModeOf(folder / "a/b"), 0700u);
  EXPECT_EQ(ModeOf(folder.path()), 0755u) << "an existing folder keeps its mode";
}

// Failures: the old content survives and no temporary file is left in the folder.
TEST(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TestFolder folder;
  const fs::path file = folder / "filter.flt";
  WriteFile(file, "old content");
  std::string error;

  if (!test::RunningAsRoot()) {  // root writes into read-only folders
    ASSERT_EQ(chmod(folder.path().c_str(), 0500), 0);
    EXPECT_FALSE(WriteFileAtomically(file, "new content", {}, &error));
    EXPECT_NE(error.find(folder.path().string()), std::string::npos) << error;
    ASSERT_EQ(chmod(folder.path().c_str(), 0700), 0);
    EXPECT_EQ(ReadFile(file), "old content");
  }

  // A folder in the way of the rename: the temporary file is written and must be removed.
  const fs::path blocked = folder / "blocked";
  fs::create_directory(blocked);
  WriteFile(blocked / "inside", "kept");
  EXPECT_FALSE(WriteFileAtomically(blocked, "new content", {}, &error));
  EXPECT_NE(error.find(blocked.string()), std::string::npos) << error;
  EXPECT_EQ(ReadFile(blocked / "inside"), "kept");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"blocked", "filter.flt"}));

  EXPECT_FALSE(WriteFileAtomically(folder.path() / "", "x", {}, &error)) << "no file name";
  EXPECT_EQ(ReadFile(file), "old content");
}

}  // namespace
}  // namespace zw
