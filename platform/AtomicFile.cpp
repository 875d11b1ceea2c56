// Writing a file through a temporary file in the same folder, flushed and renamed over the old one.

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

  std::string temp = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "Cannot create a temporary file in", folder, errno);

  auto failWith = [&](const char* what, const std::filesystem::path& path, int err) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return Fail(error, what, path, err);
  };
  if (!WriteAll(fd, contents)) return failWith("Cannot write", temp, errno);
  if (fchmod(fd, options.mode) != 0) return failWith("Cannot set the permissions of", temp, errno);
  if (fsync(fd) != 0) return failWith("Cannot flush", temp, errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return failWith("Cannot write", temp, errno);
  if (rename(temp.c_str(), file.c_str()) != 0) return failWith("Cannot replace", file, errno);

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

}  // namespace zw
