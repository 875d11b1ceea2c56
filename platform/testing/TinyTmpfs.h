#pragma once
// A full disk for tests: a tmpfs of a few hundred kilobytes mounted on a fresh folder, which
// a filler file can take up entirely. Mounting needs privilege; where the test may not mount,
// Mounted() is false and the test skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/TestFolder.h"

namespace zw::test {

class TinyTmpfs {
 public:
  explicit TinyTmpfs(std::size_t bytes = 256 * 1024) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("zw-test", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~TinyTmpfs() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  TinyTmpfs(const TinyTmpfs&) = delete;
  TinyTmpfs& operator=(const TinyTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return folder_.path() / name; }
  // The names in the file system's root, sorted.
  std::vector<std::string> Names() const { return folder_.Names(); }

  // Takes every byte left with a filler file; Free() gives them back.
  void Fill() {
    const int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 0);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  void Free() { ::unlink(Filler().c_str()); }
  std::filesystem::path Filler() const { return folder_.path() / "filler"; }

 private:
  TestFolder folder_;
  bool mounted_ = false;
};

}  // namespace zw::test
