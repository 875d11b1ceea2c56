// Writing a file through a temporary file in the same folder, flushed and renamed over the old one.

#include "platform/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw {
namespace {

bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
  if (error) *error = what + " \"" + path.string() + "\": " + std::strerror(err);
  return false;
}

// Makes every missing folder of `folder`, each with mode 0700.
bool MakeFolders(const std::filesystem::path& folder, std::string* error) {
  std::filesystem::path sofar;
  for (const auto& part : folder) {
    sofar /= part;
    if (mkdir(sofar.c_str(), 0700) == 0) {
      chmod(sofar.c_str(), 0700);  // the umask must not leave it unusable
    } else if (errno != EEXIST) {
      return Fail(error, "Cannot create the folder", sofar, errno);
    }
  }
  return true;
}

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t n = write(fd, contents.data(), contents.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         const AtomicWriteOptions& options, std::string* error) {
  if (!file.has_filename()) {
    if (error) *error = "Not a file name: \"" + file.string() + "\"";
    return false;
  }
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  if (options.createFolders && !MakeFolders(folder, error)) return false;

  // Each failure names the file being saved: the temporary file is ours, not the user's.
  std::string temp;
  int fd = CreateTemporaryFile(file, temp);
  if (fd < 0) return Fail(error, "Cannot save", file, errno);
  // What saves into this folder that were cut short left goes now.
  RemoveAbandonedTemporaryFiles(folder);

  auto failWith = [&](int err) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return Fail(error, "Cannot save", file, err);
  };
  if (!WriteAll(fd, contents)) return failWith(errno);
  if (fchmod(fd, options.mode) != 0) return failWith(errno);
  if (fsync(fd) != 0) return failWith(errno);
  // Renamed while still locked: a clean-up never takes a finished temporary for an abandoned one.
  if (rename(temp.c_str(), file.c_str()) != 0) return failWith(errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return Fail(error, "Cannot save", file, errno);

  // Make the rename itself durable. Some file systems cannot flush a folder (EINVAL).
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    int synced = fsync(dir);
    int err = errno;
    close(dir);
    if (synced != 0 && err != EINVAL) return Fail(error, "Cannot flush the folder", folder, err);
  }
  if (error) error->clear();
  return true;
}

namespace {

constexpr std::string_view kOwnMark = ".zw-tmp-";
constexpr std::string_view kEarlierMark = ".tmp-";
constexpr std::size_t kRandom = 6;  // mkstemp's letters and digits

bool AllAlnum(std::string_view text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Whether `file`'s name in its folder still is the file open on `fd`.
bool StillNamed(const std::string& file, int fd) {
  struct stat named {}, open {};
  return lstat(file.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

}  // namespace

std::string TemporaryFileTemplate(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  return (folder / ("." + file.filename().string() + std::string(kOwnMark) + std::to_string(getpid()) + "-XXXXXX"))
      .string();
}

int CreateTemporaryFile(const std::filesystem::path& file, std::string& temp) {
  // A clean-up may take the new file's lock in the moment before the writer does, and remove it:
  // the writer then finds its name gone and makes another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = TemporaryFileTemplate(file);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0 && StillNamed(temp, fd)) return fd;
    const int err = locked != 0 ? errno : EEXIST;
    close(fd);
    if (locked != 0) {
      unlink(temp.c_str());
      errno = err;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

TemporaryName TemporaryNameKind(std::string_view name) {
  if (name.size() < 2 + kEarlierMark.size() + kRandom || name.front() != '.') return TemporaryName::None;
  if (!AllAlnum(name.substr(name.size() - kRandom))) return TemporaryName::None;
  const std::string_view head = name.substr(0, name.size() - kRandom);
  if (head.ends_with(kEarlierMark)) return TemporaryName::Earlier;
  // ".<name>.zw-tmp-<pid>-": the process id in digits before the last '-'.
  if (!head.ends_with('-')) return TemporaryName::None;
  const std::string_view beforeDash = head.substr(0, head.size() - 1);
  const std::size_t mark = beforeDash.rfind(kOwnMark);
  if (mark == std::string_view::npos || mark < 2) return TemporaryName::None;
  const std::string_view pid = beforeDash.substr(mark + kOwnMark.size());
  if (pid.empty() || pid.size() > 10) return TemporaryName::None;
  for (char c : pid)
    if (!std::isdigit(static_cast<unsigned char>(c))) return TemporaryName::None;
  return TemporaryName::Own;
}

bool IsTemporaryFileName(std::string_view name) { return TemporaryNameKind(name) != TemporaryName::None; }

namespace {

// Removes `path` when it is a regular file of this user whose writer is gone: its lock can be
// taken (a writer holds it until its rename). The lock is taken on the very file the name
// stands for, without following a link or waiting for a device.
bool RemoveIfAbandoned(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      StillNamed(path.string(), fd)) {
    removed = unlink(path.c_str()) == 0;
  }
  close(fd);  // lets go of the lock
  return removed;
}

// Removes the stale temporaries in `folder` that `wanted` accepts: this suite's whose writer is
// gone, and with `minimumAge` > 0 also the earlier form's not changed for that long; with
// `depth` > 0 also in its sub-folders (real folders only, never a link), that many levels down.
std::size_t RemoveStaleIn(const std::filesystem::path& folder, std::chrono::seconds minimumAge, int depth,
                          const std::function<bool(std::string_view)>& wanted) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (depth > 0) {
      std::error_code typeError;
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        removed += RemoveStaleIn(it->path(), minimumAge, depth - 1, wanted);
        continue;
      }
    }
    const TemporaryName kind = TemporaryNameKind(name);
    if (kind == TemporaryName::None || !wanted(name)) continue;
    if (kind == TemporaryName::Earlier) {
      if (minimumAge.count() <= 0) continue;
      struct stat st {};
      if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::error_code timeError;
      const auto changed = std::filesystem::last_write_time(it->path(), timeError);
      if (timeError || now - changed < minimumAge) continue;
    }
    if (RemoveIfAbandoned(it->path())) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder) {
  return RemoveStaleIn(folder.empty() ? std::filesystem::path(".") : folder, std::chrono::seconds(0), 0,
                       [](std::string_view) { return true; });
}

std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds minimumAge) {
  return RemoveStaleIn(folder, minimumAge, 0, [](std::string_view) { return true; });
}

std::size_t RemoveInterruptedSaves(std::initializer_list<std::filesystem::path> folders,
                                   std::initializer_list<std::filesystem::path> files, std::chrono::seconds minimumAge) {
  constexpr int kDepth = 4;
  std::size_t removed = 0;
  for (const auto& folder : folders)
    if (!folder.empty()) removed += RemoveStaleIn(folder, minimumAge, kDepth, [](std::string_view) { return true; });
  for (const auto& file : files) {
    if (file.empty()) continue;
    // Only this file's: ".<name>" and one of the two marks right behind it.
    const std::string own = "." + file.filename().string() + std::string(kOwnMark);
    const std::string earlier = "." + file.filename().string() + std::string(kEarlierMark);
    removed += RemoveStaleIn(file.parent_path(), minimumAge, 0, [&](std::string_view name) {
      return name.starts_with(own) || (name.size() == earlier.size() + kRandom && name.starts_with(earlier));
    });
  }
  return removed;
}

}  // namespace zw
