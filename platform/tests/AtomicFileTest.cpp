#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <unistd.h>
#include <thread>
#include <sys/wait.h>
#include <sys/file.h>
#include <fcntl.h>
#include <csignal>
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

// A save's temporary names the file, the suite's mark and its writer, and is locked while the
// writer lives. Whether a temporary goes (at a start's clean-up or at the next save into its
// folder) follows its writer, never its age: one whose writer is gone goes at once, one whose
// writer lives stays however old; the earlier form, which carries no writer, only at the start and
// once old; a user's file of a similar name, a link or a folder never.
TEST(AtomicFile, TemporariesGoWhenTheirWriterIsGoneAndOnlyThen) {
  TestFolder folder;
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  std::string made;
  const int live = CreateTemporaryFile(folder / "ZX.NAM", made);  // a save under way: locked
  ASSERT_GE(live, 0);
  const std::string liveName = fs::path(made).filename();
  EXPECT_EQ(liveName.rfind(".ZX.NAM.zw-tmp-" + std::to_string(getpid()) + "-", 0), 0u) << liveName;
  EXPECT_EQ(TemporaryNameKind(liveName), TemporaryName::Own);
  fs::last_write_time(made, longAgo);

  struct Row {
    const char* name;
    bool old;
    bool goesAtSave;   // RemoveAbandonedTemporaryFiles (a save into the folder)
    bool goesAtStart;  // RemoveInterruptedSaves (a program's start)
  };
  const Row rows[] = {
      {".ZX.NAM.zw-tmp-4242-Ab3xY9", false, true, true},     // writer gone (no lock), fresh
      {".settings.ini.zw-tmp-1-000000", true, true, true},   // writer gone, old
      {".ZX.NAM.tmp-Ab3xY9", true, false, true},             // the earlier form, old
      {".ZX.NAM.tmp-Ab3xY8", false, false, false},           // the earlier form, fresh
      {"ZX.NAM.zw-tmp-4242-Ab3xY9", true, false, false},     // not hidden: the user's
      {".ZX.NAM.zw-tmp-abc-Ab3xY9", true, false, false},     // no process id
      {".ZX.NAM.zw-tmp-4242Ab3xY9", true, false, false},     // no dash after it
      {".ZX.NAM.zw-tmp-4242-Ab3xY", true, false, false},     // five letters
      {".ZX.NAM.zw-tmp-4242-Ab3x!9", true, false, false},    // not mkstemp's letters
      {".ZX.NAM.zw-tmp-4242-Ab3xY9.bak", true, false, false},
      {".zw-tmp-4242-Ab3xY9", true, false, false},           // no file name
      {".notes.tmp-backup", true, false, true},              // the earlier form's shape: only in our folders, at a start
      {".notes.tmp-bak", true, false, false},                // a user's own hidden file
      {"ZX.NAM", true, false, false},
  };
  auto plant = [&] {
    for (const Row& r : rows) {
      if (fs::exists(folder / r.name)) continue;
      WriteFile(folder / r.name, "x");
      if (r.old) fs::last_write_time(folder / r.name, longAgo);
    }
  };
  // Of our form but a link or a folder: left alone.
  fs::create_symlink(folder / "ZX.NAM", folder / ".link.zw-tmp-4242-Ab3xY9");
  fs::create_directory(folder / ".dir.zw-tmp-4242-Ab3xY9");

  plant();
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(folder.path()), 2u);
  for (const Row& r : rows) EXPECT_EQ(fs::exists(folder / r.name), !r.goesAtSave) << "at a save: " << r.name;
  plant();
  EXPECT_EQ(RemoveInterruptedSaves({folder.path()}), 4u);
  for (const Row& r : rows) EXPECT_EQ(fs::exists(folder / r.name), !r.goesAtStart) << "at a start: " << r.name;
  EXPECT_TRUE(fs::exists(made)) << "the live writer's temporary went";
  EXPECT_TRUE(fs::is_symlink(folder / ".link.zw-tmp-4242-Ab3xY9"));
  EXPECT_TRUE(fs::is_directory(folder / ".dir.zw-tmp-4242-Ab3xY9"));

  // A save into the folder cleans it as well, and leaves the live writer's alone.
  plant();
  ASSERT_TRUE(WriteFileAtomically(folder / "ZX.FLT", "filters"));
  for (const Row& r : rows) EXPECT_EQ(fs::exists(folder / r.name), !r.goesAtSave) << "at a save: " << r.name;
  EXPECT_TRUE(fs::exists(made));
  // Once its writer lets go (a kill closes every descriptor), it goes.
  ::close(live);
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(folder.path()), 1u);
  EXPECT_FALSE(fs::exists(made));
}

// The start-up clean-up: stale temporaries in the program's folders and their sub-folders
// (CONFIG/ and the like), and in shared folders only those of the program's own files.
TEST(AtomicFile, RemoveInterruptedSavesCoversSubFoldersAndOnlyOurFilesInSharedFolders) {
  test::TestFolder folder;
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  auto stale = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    WriteFile(path, "x");
    fs::last_write_time(path, longAgo);
  };
  const fs::path own = folder / "data", shared = folder / "applications", elsewhere = folder / "elsewhere";
  stale(own / ".settings.conf.tmp-Ab3xY9");
  stale(own / "CONFIG" / ".ZX.NAM.tmp-Ab3xY9");
  stale(own / "CONFIG" / "deeper" / ".ZX.FLT.tmp-000000");
  stale(shared / ".zx.desktop.tmp-Ab3xY9");
  stale(shared / ".other.desktop.tmp-Ab3xY9");      // another program's
  stale(shared / ".zx.desktop.tmp-Ab3xY9.x");       // not a temporary
  stale(elsewhere / ".ZX.NAM.tmp-Ab3xY9");          // behind a link: not followed
  fs::create_directory_symlink(elsewhere, own / "link");
  WriteFile(own / "CONFIG" / ".ZX.HTM.tmp-fresh1", "x");  // a save under way

  EXPECT_EQ(RemoveInterruptedSaves({own, fs::path()}, {shared / "zx.desktop"}), 4u);
  EXPECT_FALSE(fs::exists(own / "CONFIG" / ".ZX.NAM.tmp-Ab3xY9"));
  EXPECT_FALSE(fs::exists(own / "CONFIG" / "deeper" / ".ZX.FLT.tmp-000000"));
  EXPECT_FALSE(fs::exists(shared / ".zx.desktop.tmp-Ab3xY9"));
  EXPECT_TRUE(fs::exists(shared / ".other.desktop.tmp-Ab3xY9"));
  EXPECT_TRUE(fs::exists(shared / ".zx.desktop.tmp-Ab3xY9.x"));
  EXPECT_TRUE(fs::exists(elsewhere / ".ZX.NAM.tmp-Ab3xY9"));
  EXPECT_TRUE(fs::exists(own / "CONFIG" / ".ZX.HTM.tmp-fresh1"));
}

// Saves killed with SIGKILL at any moment (the name, filter, HTML and settings files are all
// saved this way): the file is always one whole version, never a mix or a cut-short one, and the
// start-up clean-up takes what the killed saves left.
TEST(AtomicFile, AKillAtAnyMomentOfASaveLeavesOneWholeVersion) {
  test::TestFolder folder;
  const fs::path file = folder / "ZX.NAM";
  const std::string versions[2] = {std::string(3 << 20, 'a'), std::string(1 << 20, 'b') + "end"};
  ASSERT_TRUE(WriteFileAtomically(file, versions[0]));
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (int i = 1;; ++i) WriteFileAtomically(file, versions[i % 2]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = test::ReadFile(file);
    EXPECT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
  }
  // The killed writers are gone: their temporaries go at once, whatever their age.
  RemoveInterruptedSaves({folder.path()});
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"ZX.NAM"});
}

}  // namespace
}  // namespace zw
