// Writing a file through a temporary file in the same folder, flushed and renamed over the old one.

#include "platform/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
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
  std::string temp = TemporaryFileTemplate(file);
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "Cannot save", file, errno);

  auto failWith = [&](int err) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return Fail(error, "Cannot save", file, err);
  };
  if (!WriteAll(fd, contents)) return failWith(errno);
  if (fchmod(fd, options.mode) != 0) return failWith(errno);
  if (fsync(fd) != 0) return failWith(errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return failWith(errno);
  if (rename(temp.c_str(), file.c_str()) != 0) return failWith(errno);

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

std::string TemporaryFileTemplate(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  return (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
}

bool IsTemporaryFileName(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kRandom = 6;  // mkstemp's letters and digits
  if (name.size() < 1 + 1 + kMark.size() + kRandom || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kRandom);
  for (char c : tail)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - kRandom - kMark.size(), kMark.size()) == kMark;
}

namespace {

// Removes the stale temporaries in `folder` that `wanted` accepts; with `depth` > 0 also in its
// sub-folders (real folders only, never a link), that many levels down.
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
    if (!IsTemporaryFileName(name) || !wanted(name)) continue;
    struct stat st {};
    // lstat: a link of that name is not followed, and only our own regular files go.
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    std::error_code timeError;
    const auto changed = std::filesystem::last_write_time(it->path(), timeError);
    if (timeError || now - changed < minimumAge) continue;
    if (unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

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
    const std::string prefix = "." + file.filename().string() + ".tmp-";
    removed += RemoveStaleIn(file.parent_path(), minimumAge, 0, [&](std::string_view name) {
      return name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix;
    });
  }
  return removed;
}

}  // namespace zw
