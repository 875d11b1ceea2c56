// The writers' sinks (see ByteSink.h).

#include "analyzer/capture/ByteSink.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {

bool StringSink::Write(const void* bytes, std::size_t count) {
  out_.append(static_cast<const char*>(bytes), count);
  return true;
}

namespace {

constexpr std::size_t kSinkBufferSize = 64 * 1024;

bool WriteAllFd(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void SetError(std::string* error, const char* what, const std::string& path, int err) {
  if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

}  // namespace

AtomicFileSink::~AtomicFileSink() { Discard(); }

void AtomicFileSink::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool AtomicFileSink::Open(const std::filesystem::path& file, std::string* error) {
  Discard();
  failed_ = false;
  used_ = 0;
  file_ = file;
  if (!file.has_filename()) {
    if (error) *error = "Not a file name: \"" + file.string() + "\"";
    failed_ = true;
    return false;
  }
  fd_ = zw::CreateTemporaryFile(file, temp_);
  if (fd_ < 0) {
    SetError(error, "Cannot save", file.string(), errno);
    temp_.clear();
    failed_ = true;
    return false;
  }
  // What saves into this folder that were cut short left goes now.
  zw::RemoveAbandonedTemporaryFiles(file.parent_path());
  buffer_ = std::make_unique<std::uint8_t[]>(kSinkBufferSize);
  return true;
}

bool AtomicFileSink::Flush() {
  if (failed_ || fd_ < 0) return false;
  if (used_ && !WriteAllFd(fd_, buffer_.get(), used_)) {
    errno_ = errno;
    failed_ = true;
    return false;
  }
  used_ = 0;
  return true;
}

bool AtomicFileSink::Write(const void* bytes, std::size_t count) {
  if (failed_ || fd_ < 0) return false;
  auto* src = static_cast<const std::uint8_t*>(bytes);
  while (count) {
    std::size_t take = std::min(count, kSinkBufferSize - used_);
    std::memcpy(buffer_.get() + used_, src, take);
    used_ += take;
    src += take;
    count -= take;
    if (used_ == kSinkBufferSize && !Flush()) return false;
  }
  return true;
}

bool AtomicFileSink::Finish(bool written, std::string* error) {
  if (written) return Commit(error);
  if (failed_) {
    SetError(error, "Cannot save", file_.string(), errno_);  // the disk's reason, e.g. a full disk
  } else if (error) {
    *error = "Cannot save \"" + file_.string() + "\"";
  }
  Discard();
  failed_ = true;
  return false;
}

bool AtomicFileSink::Commit(std::string* error) {
  if (fd_ < 0) {
    if (error) *error = "Nothing to save to \"" + file_.string() + "\"";
    return false;
  }
  if (!Flush()) {
    SetError(error, "Cannot save", file_.string(), errno_);
    Discard();
    return false;
  }
  if (::fchmod(fd_, 0644) != 0 || ::fsync(fd_) != 0) {
    SetError(error, "Cannot save", file_.string(), errno);
    Discard();
    failed_ = true;
    return false;
  }
  // Renamed while still locked: a clean-up never takes a finished temporary for an abandoned one.
  if (::rename(temp_.c_str(), file_.c_str()) != 0) {
    SetError(error, "Cannot save", file_.string(), errno);
    Discard();
    failed_ = true;
    return false;
  }
  temp_.clear();
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    SetError(error, "Cannot save", file_.string(), errno);
    failed_ = true;
    return false;
  }
  std::filesystem::path folder = file_.parent_path();
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // makes the rename durable where the file system allows it
    ::close(dir);
  }
  if (error) error->clear();
  return true;
}

}  // namespace zx
