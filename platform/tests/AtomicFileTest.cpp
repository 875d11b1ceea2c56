#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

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

TEST(AtomicFileTest, AFullDiskNamesTheFileAndTheReasonAndLeavesTheOldFile) {
  test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path file = disk / "ZX.NAM";
  ASSERT_TRUE(WriteFileAtomically(file, "old content"));
  disk.Fill();
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(file, std::string(64 * 1024, 'n'), {}, &error));
  EXPECT_EQ(error, "Cannot save \"" + file.string() + "\": No space left on device");
  EXPECT_EQ(ReadFile(file), "old content");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(disk.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ZX.NAM", "filler"}));
}

// What a save cut short leaves is removed at the next start; nothing else is.
TEST(AtomicFileTest, OnlyOurOwnStaleTemporaryFilesAreRemoved) {
  TestFolder folder;
  struct Entry {
    const char* name;
    bool old;
    bool removed;
  };
  const Entry entries[] = {
      {".ZX.NAM.tmp-Ab3xY9", true, true},
      {".settings.ini.tmp-000000", true, true},
      {".ZX.NAM.tmp-Ab3xY8", false, false},   // a save under way
      {"ZX.NAM.tmp-Ab3xY9", true, false},     // not hidden: not ours
      {".ZX.NAM.tmp-Ab3xY", true, false},     // five letters
      {".ZX.NAM.tmp-Ab3xY!9", true, false},   // not mkstemp's letters
      {".ZX.NAM.tmp-Ab3xY9.bak", true, false},
      {".tmp-Ab3xY9", true, false},           // no file name
      {"ZX.NAM", true, false},
  };
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const Entry& e : entries) {
    WriteFile(folder / e.name, "x");
    if (e.old) fs::last_write_time(folder / e.name, longAgo);
  }
  // Of that form but a link or a folder: left alone.
  fs::create_symlink(folder / "ZX.NAM", folder / ".link.tmp-Ab3xY9");
  fs::create_directory(folder / ".dir.tmp-Ab3xY9");
  fs::last_write_time(folder / ".dir.tmp-Ab3xY9", longAgo);

  EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path()), 2u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(folder / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::is_symlink(folder / ".link.tmp-Ab3xY9"));
  EXPECT_TRUE(fs::is_directory(folder / ".dir.tmp-Ab3xY9"));
  EXPECT_EQ(RemoveStaleTemporaryFiles(folder / "missing"), 0u);
}

}  // namespace
}  // namespace zw
