// The trace file a reader works on: buffered reads over one descriptor.

#include "expert/readers/TraceInput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tw {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

TraceInput::~TraceInput() { Close(); }

bool TraceInput::Open(const std::filesystem::path& path, std::string* error, bool* accessDenied) {
  Close();
  if (accessDenied) *accessDenied = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (accessDenied) *accessDenied = errno == EACCES || errno == EPERM;
    if (error) *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not a regular file";
    ::close(fd);
    return false;
  }
  // Blocking reads from here on (O_NONBLOCK only kept a FIFO from hanging the open).
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = st.st_size;
  position_ = 0;
  bufferStart_ = 0;
  bufferLength_ = 0;
  buffer_.resize(kBufferSize);
  std::tm tm{};
  time_t t = st.st_mtime;
  dosDate_ = localtime_r(&t, &tm) ? DosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) : 0;
  return true;
}

void TraceInput::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = position_ = 0;
  bufferStart_ = 0;
  bufferLength_ = 0;
}

bool TraceInput::Fill(std::int64_t at) {
  bufferStart_ = at;
  bufferLength_ = 0;
  while (bufferLength_ < buffer_.size()) {
    ssize_t n = ::pread(fd_, buffer_.data() + bufferLength_, buffer_.size() - bufferLength_,
                        static_cast<off_t>(at + static_cast<std::int64_t>(bufferLength_)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bufferLength_ += static_cast<std::size_t>(n);
  }
  return bufferLength_ > 0;
}

std::size_t TraceInput::Read(void* destination, std::size_t count) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t done = 0;
  while (done < count) {
    std::int64_t offset = position_ - bufferStart_;
    if (offset < 0 || offset >= static_cast<std::int64_t>(bufferLength_)) {
      if (!Fill(position_)) break;
      offset = 0;
    }
    std::size_t available = bufferLength_ - static_cast<std::size_t>(offset);
    std::size_t take = std::min(available, count - done);
    std::memcpy(out + done, buffer_.data() + offset, take);
    done += take;
    position_ += static_cast<std::int64_t>(take);
  }
  return done;
}

bool TraceInput::Seek(std::int64_t position) {
  if (fd_ < 0 || position < 0 || position > size_) return false;
  position_ = position;
  return true;
}

bool TraceInput::Skip(std::int64_t count) {
  if (count < 0) return false;
  if (count > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += count;
  return true;
}

std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  year = std::clamp(year, 1980, 2107);
  auto field = [](int v, int lo, int hi) { return static_cast<std::uint32_t>(std::clamp(v, lo, hi)); };
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) | (field(month, 1, 12) << 5) | field(day, 1, 31);
  std::uint32_t time = (field(hour, 0, 23) << 11) | (field(minute, 0, 59) << 5) | (field(second, 0, 59) / 2);
  return (date << 16) | time;
}

}  // namespace tw
