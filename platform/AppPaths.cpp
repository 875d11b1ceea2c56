// The program folder, the per-user XDG folders and the resolution of old-style relative paths.

#include "platform/AppPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zw {
namespace fs = std::filesystem;
namespace {

std::mutex gMutex;
std::optional<fs::path> gProgramFolder;  // guarded by gMutex

// The value of `name` when it is an absolute path; the XDG rules ignore relative ones.
std::optional<fs::path> AbsoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path HomeFolder() {
  if (auto home = AbsoluteFromEnv("HOME")) return *home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return fs::path("/");
}

fs::path XdgFolder(const char* variable, const char* defaultUnderHome) {
  if (auto folder = AbsoluteFromEnv(variable)) return *folder;
  return HomeFolder() / defaultUnderHome;
}

// True when `folder` is a real folder (not a link) that only this user owns and can enter.
bool IsPrivateFolder(const fs::path& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// True when the open folder `fd` is a folder that only this user owns and can enter.
bool IsPrivateFolder(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

// "zw-runtime-<host>": this user's meeting folder in its cache folder.
std::string CacheFolderName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  return std::string("zw-runtime-") + host;
}

// "<cache folder>/zw-runtime-<host>", made private when it is not there; nothing when it cannot be
// had as a private folder of ours (a cache folder others may write to is not trusted either: it is
// named to other programs), or when its path leaves no room for a socket's name in a socket address.
fs::path PrivateFolderInCache() {
  const fs::path cache = XdgFolder("XDG_CACHE_HOME", ".cache");
  const fs::path folder = cache / CacheFolderName();
  if (folder.native().size() > 80) return {};
  std::error_code ec;
  fs::create_directories(cache, ec);
  struct stat st {};
  if (lstat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0022) != 0) {
    return {};
  }
  if (mkdir(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);
  return IsPrivateFolder(folder) ? folder : fs::path();
}

}  // namespace

fs::path ProgramFolder() {
  std::lock_guard lock(gMutex);
  if (!gProgramFolder) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    gProgramFolder = ec ? fs::current_path(ec) : exe.parent_path();
  }
  return *gProgramFolder;
}

void SetProgramFolder(const fs::path& folder) {
  std::lock_guard lock(gMutex);
  gProgramFolder = folder;
}

fs::path ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
fs::path DataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
fs::path CacheHome() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

// Without $XDG_RUNTIME_DIR the sockets go to "zw-runtime-<uid>" in the temporary folder. That
// name is predictable, so another user could make it first: it is used only when it is a real
// folder of ours with mode 0700. Otherwise they go to "zw-runtime-<host>" in the user's cache
// folder, which only the user can make, so that every start of the user still meets the others
// there (a folder of its own per start would make each start of a program a copy of its own);
// only when that cannot be had either does a start make a private folder with a random name.
fs::path RuntimeFolder() {
  if (auto folder = AbsoluteFromEnv("XDG_RUNTIME_DIR")) return *folder;

  static fs::path lastBase, lastFolder;  // guarded by gMutex; one random folder per base
  std::lock_guard lock(gMutex);
  fs::path base = AbsoluteFromEnv("TMPDIR").value_or("/tmp");
  if (base == lastBase && IsPrivateFolder(lastFolder)) return lastFolder;

  fs::path folder = base / ("zw-runtime-" + std::to_string(geteuid()));
  if (mkdir(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);
  if (!IsPrivateFolder(folder)) folder = PrivateFolderInCache();
  if (folder.empty()) {
    std::string name = (base / ("zw-runtime-" + std::to_string(geteuid()) + "-XXXXXX")).string();
    folder = mkdtemp(name.data()) ? fs::path(name) : fs::path();
  }
  lastBase = base;
  lastFolder = folder;
  return folder;
}

namespace {

bool AnyFolder(int) { return true; }

// Whether `folder` names the folder open at `fd` (not a link, nor another folder put in its place).
bool Names(const fs::path& folder, int fd) {
  struct stat named {}, held {};
  return lstat(folder.c_str(), &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// A descriptor on `folder`, kept open for the rest of the process (socket paths made through it
// stay usable whatever becomes of the name); the same one while the name still leads to it and it
// holds what `check` asks. -1 when it cannot be opened or fails `check`.
int KeptDescriptor(const fs::path& folder, bool (*check)(int)) {
  static std::map<std::string, int> kept;  // guarded by gMutex
  std::lock_guard lock(gMutex);
  if (auto it = kept.find(folder.native()); it != kept.end() && check(it->second) && Names(folder, it->second)) {
    return it->second;
  }
  // A folder checked for its owner is opened only as itself, never through a link put in its place.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (check == AnyFolder ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  if (!check(fd)) {
    close(fd);
    return -1;
  }
  kept[folder.native()] = fd;  // one kept before stays open
  return fd;
}

}  // namespace

fs::path MeetingFolder() {
  int fd = -1;
  if (auto runtime = AbsoluteFromEnv("XDG_RUNTIME_DIR")) {
    fd = KeptDescriptor(*runtime, AnyFolder);
  } else {
    const fs::path usual = AbsoluteFromEnv("TMPDIR").value_or("/tmp") / ("zw-runtime-" + std::to_string(geteuid()));
    if (mkdir(usual.c_str(), 0700) == 0) chmod(usual.c_str(), 0700);
    fd = KeptDescriptor(usual, IsPrivateFolder);
    if (fd < 0) {
      // The cache folder may be long, or open to the user's group: the folder in it is made by
      // this user alone and checked through the descriptor that is used from then on.
      const fs::path cache = XdgFolder("XDG_CACHE_HOME", ".cache");
      std::error_code ec;
      fs::create_directories(cache, ec);
      const fs::path folder = cache / CacheFolderName();
      if (mkdir(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);
      fd = KeptDescriptor(folder, IsPrivateFolder);
    }
  }
  const fs::path alias = fs::path("/proc/self/fd") / std::to_string(fd);
  std::error_code ec;
  if (fd < 0 || !fs::is_directory(alias, ec)) return RuntimeFolder();  // no /proc
  return alias;
}

fs::path SettingsFileFor(std::string_view vendor, std::string_view product) {
  return ConfigHome() / vendor / (std::string(product) + ".conf");
}

fs::path ResolveDataPath(std::string_view stored, const fs::path& userFolder) {
  if (stored.empty()) return {};
  std::string text(stored);
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path path(text);
  if (path.is_absolute()) return path;

  std::error_code ec;
  fs::path inUser = userFolder / path;
  if (fs::exists(inUser, ec)) return inUser;
  fs::path inProgram = ProgramFolder() / path;
  if (fs::exists(inProgram, ec)) return inProgram;
  return inUser;
}

}  // namespace zw
