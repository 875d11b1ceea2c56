#include "platform/AppPaths.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/testing/TestFolder.h"

namespace zw {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TestFolder;
using test::WriteFile;

// Every test runs with $HOME in a temporary folder and no XDG variables.
class AppPathsTest : public ::testing::Test {
 protected:
  TestFolder home;
  ScopedEnv homeEnv{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
};

TEST_F(AppPathsTest, XdgFoldersComeFromAbsoluteVariablesOtherwiseFromHome) {
  struct Case {
    const char* variable;
    fs::path (*folder)();
    const char* underHome;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", ConfigHome, ".config"},
      {"XDG_DATA_HOME", DataHome, ".local/share"},
      {"XDG_CACHE_HOME", CacheHome, ".cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(c.folder(), home.path() / c.underHome);
    {
      ScopedEnv set(c.variable, "/elsewhere/xdg");
      EXPECT_EQ(c.folder(), fs::path("/elsewhere/xdg"));
    }
    for (const char* ignored : {"relative/xdg", "", "~/xdg"}) {
      ScopedEnv set(c.variable, ignored);
      EXPECT_EQ(c.folder(), home.path() / c.underHome) << '"' << ignored << '"';
    }
  }
  ScopedEnv absolute("XDG_CONFIG_HOME", "/etc/xdg-test");
  EXPECT_EQ(SettingsFileFor("zwgroup", "zx"), fs::path("/etc/xdg-test/zwgroup/zx.conf"));
}

TEST_F(AppPathsTest, TheProgramFolderHoldsTheRunningProgramUnlessReplaced) {
  const fs::path real = ProgramFolder();
  EXPECT_TRUE(real.is_absolute());
  EXPECT_TRUE(fs::exists(real / fs::path(program_invocation_name).filename())) << real;
  SetProgramFolder(home.path());
  EXPECT_EQ(ProgramFolder(), home.path());
  SetProgramFolder(real);
}

TEST_F(AppPathsTest, StoredPathsResolveInTheUserFolderFirstThenTheProgramFolder) {
  const fs::path user = home / "user", program = home / "program";
  fs::create_directories(user / "CONFIG");
  fs::create_directories(program / "CONFIG");
  WriteFile(user / "CONFIG/MINE.FLT", "");
  WriteFile(program / "CONFIG/MINE.FLT", "");
  WriteFile(program / "CONFIG/ZX.FLT", "");
  const fs::path realProgram = ProgramFolder();
  SetProgramFolder(program);

  EXPECT_EQ(ResolveDataPath("CONFIG\\MINE.FLT", user), user / "CONFIG/MINE.FLT");
  EXPECT_EQ(ResolveDataPath("CONFIG\\ZX.FLT", user), program / "CONFIG/ZX.FLT");
  EXPECT_EQ(ResolveDataPath("CONFIG/ZX.FLT", user), program / "CONFIG/ZX.FLT");
  EXPECT_EQ(ResolveDataPath("CONFIG\\NEW.FLT", user), user / "CONFIG/NEW.FLT") << "a new file belongs to the user";
  EXPECT_EQ(ResolveDataPath("/srv/filters/ZX.FLT", user), fs::path("/srv/filters/ZX.FLT"));
  EXPECT_EQ(ResolveDataPath("\\srv\\filters\\ZX.FLT", user), fs::path("/srv/filters/ZX.FLT"));
  EXPECT_EQ(ResolveDataPath("", user), fs::path()) << "no stored path, no file";
  SetProgramFolder(realProgram);
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

void ExpectPrivateFolder(const fs::path& folder) {
  struct stat st = StatOf(folder);
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
  EXPECT_EQ(st.st_uid, geteuid()) << folder;
  EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
}

TEST_F(AppPathsTest, TheRuntimeFolderIsXdgRuntimeDirOrAPrivateFolderOfOurOwn) {
  {
    ScopedEnv set("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(RuntimeFolder(), fs::path("/run/user/4242"));
  }
  TestFolder tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  ScopedEnv relative("XDG_RUNTIME_DIR", "run/relative");
  const fs::path folder = RuntimeFolder();
  EXPECT_EQ(folder.parent_path(), tmp.path());
  ExpectPrivateFolder(folder);
  EXPECT_EQ(RuntimeFolder(), folder) << "the same folder for the whole run";
}

// Without $XDG_RUNTIME_DIR the fallback name is predictable; whatever someone else could have
// put there first is refused in favour of a private folder in the user's cache folder.
TEST_F(AppPathsTest, APreparedRuntimeFolderThatIsNotPrivatelyOursIsRefused) {
  std::string usualName;
  {
    TestFolder clean;
    ScopedEnv tmpdir("TMPDIR", clean.path().string());
    usualName = RuntimeFolder().filename();
  }
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& usual, const fs::path& tmp);
    bool needsRoot;
  };
  const Case cases[] = {
      {"open to everyone", [](const fs::path& usual, const fs::path&) {
         fs::create_directory(usual);
         chmod(usual.c_str(), 0777);
       }, false},
      {"group may enter", [](const fs::path& usual, const fs::path&) {
         fs::create_directory(usual);
         chmod(usual.c_str(), 0750);
       }, false},
      {"a link to another folder", [](const fs::path& usual, const fs::path& tmp) {
         fs::create_directory(tmp / "target");
         chmod((tmp / "target").c_str(), 0700);
         fs::create_directory_symlink(tmp / "target", usual);
       }, false},
      {"a plain file", [](const fs::path& usual, const fs::path&) { WriteFile(usual, "x"); }, false},
      {"owned by someone else", [](const fs::path& usual, const fs::path&) {
         fs::create_directory(usual);
         chmod(usual.c_str(), 0700);
         EXPECT_EQ(chown(usual.c_str(), 65534, 65534), 0);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !test::RunningAsRoot()) continue;  // only root can give a folder away
    TestFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const fs::path usual = tmp.path() / usualName;
    c.prepare(usual, tmp.path());
    const fs::path folder = RuntimeFolder();
    EXPECT_NE(folder, usual);
    EXPECT_EQ(folder.parent_path(), home.path() / ".cache");
    ExpectPrivateFolder(folder);
  }
}

// Runs `work` in a child process as the user `uid`; answers what it wrote to the pipe it was given.
std::string AsUser(uid_t uid, const std::function<void(int)>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (uid != geteuid() &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
      ::_exit(2);
    work(pipeFds[1]);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got;
}

// Another local user makes the runtime folder named for this user in the shared temporary folder
// before this user's first start (open to all, or private to that user). Every start of this user
// still finds the same private folder of its own, so the programs' single-copy sockets meet and
// each start does not become a copy of its own (they each made a folder with a random name).
TEST_F(AppPathsTest, AnotherUserWhoMakesTheRuntimeFolderFirstDoesNotSplitTheStarts) {
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root to act as two other users";
  constexpr uid_t kUser = 23456, kOther = 23457;
  for (const mode_t mode : {mode_t(0777), mode_t(0700)}) {
    SCOPED_TRACE(mode);
    TestFolder shared;  // the shared temporary folder
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    TestFolder userHome;
    ASSERT_EQ(chown(userHome.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(userHome.path().c_str(), 0700), 0);
    ScopedEnv tmpdir("TMPDIR", shared.path().string());
    ScopedEnv userHomeEnv("HOME", userHome.path().string());
    const fs::path usual = shared.path() / ("zw-runtime-" + std::to_string(kUser));
    EXPECT_EQ(AsUser(kOther, [&](int out) {
                const bool made = mkdir(usual.c_str(), mode) == 0 && chmod(usual.c_str(), mode) == 0;
                (void)!::write(out, made ? "made" : "not made", made ? 4 : 8);
              }),
              "made");
    const auto start = [&] {
      return AsUser(kUser, [](int out) {
        const std::string folder = RuntimeFolder().string();
        struct stat st {};
        const bool ours = lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                          (st.st_mode & 0777) == 0700;
        const std::string told = folder + (ours ? " private" : " not private");
        (void)!::write(out, told.data(), told.size());
      });
    };
    const std::string first = start();
    const std::string second = start();
    EXPECT_EQ(first, second) << "two starts of the same user, two folders";
    EXPECT_FALSE(first.starts_with(usual.string() + " ")) << "the other user's folder";
    EXPECT_TRUE(first.ends_with(" private")) << first;
  }
}

// The folder where a program's starts meet: the same folder for every start of the user, reached
// through a short path, where the cache folder is open to the user's group or its path is long and
// the usual folder in the temporary folder is taken. A link put in the folder's place afterwards
// (as a member of the group could) is followed by no one: the running process keeps its folder, a
// new one does not go where the link points. Two starts used to get two folders with random names.
TEST_F(AppPathsTest, TheMeetingFolderIsOneForEveryStartAndOnlyEverOurs) {
  struct Case {
    const char* what;
    std::size_t cacheLength;  // 0: a short one
    mode_t cacheMode;
  };
  const Case cases[] = {{"the cache folder open to the group", 0, 0775},
                        {"a cache folder path of 116 characters", 116, 0700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    WriteFile(tmp.path() / ("zw-runtime-" + std::to_string(geteuid())), "taken");
    fs::path cacheFolder = home.path() / "cache";
    if (c.cacheLength > 0) cacheFolder = home.path() / std::string(c.cacheLength - home.path().native().size() - 1, 'c');
    fs::create_directories(cacheFolder);
    ASSERT_EQ(chmod(cacheFolder.c_str(), c.cacheMode), 0);
    ScopedEnv cacheEnv("XDG_CACHE_HOME", cacheFolder.string());
    // The folder a start meets the others in, told by its identity.
    const auto meet = [] {
      const fs::path folder = MeetingFolder();
      struct stat st {};
      if (folder.native().size() > 40 || stat(folder.c_str(), &st) != 0) return std::string("none: ") + folder.string();
      return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) +
             ((st.st_mode & 0777) == 0700 && st.st_uid == geteuid() ? " private" : " not private");
    };
    const auto inAnotherProcess = [&] {
      return AsUser(geteuid(), [&](int out) {
        const std::string told = meet();
        (void)!::write(out, told.data(), told.size());
      });
    };
    const std::string here = meet(), first = inAnotherProcess(), second = inAnotherProcess();
    EXPECT_TRUE(here.ends_with(" private")) << here;
    EXPECT_EQ(first, here);
    EXPECT_EQ(second, here);
    // The folder moved away, a link to someone's folder in its place.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const fs::path named = cacheFolder / (std::string("zw-runtime-") + host);
    TestFolder elsewhere;
    ASSERT_EQ(chmod(elsewhere.path().c_str(), 0700), 0);
    const fs::path kept = MeetingFolder();
    fs::rename(named, cacheFolder / "moved");
    fs::create_directory_symlink(elsewhere.path(), named);
    struct stat st {}, target {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0) << "a running copy's socket path stays usable";
    EXPECT_EQ(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " private", here);
    ASSERT_EQ(stat(elsewhere.path().c_str(), &target), 0);
    const std::string linked = std::to_string(target.st_dev) + ":" + std::to_string(target.st_ino) + " private";
    EXPECT_NE(meet(), linked);
    EXPECT_NE(inAnotherProcess(), linked);
  }
}

}  // namespace
}  // namespace zw
