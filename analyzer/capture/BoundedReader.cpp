// The bounded reader (see BoundedReader.h).

#include "analyzer/capture/BoundedReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ByteView.h"

namespace zx {

BoundedReader::BoundedReader(std::span<const std::uint8_t> bytes) noexcept
    : open_(true), memory_(bytes.data()), size_(bytes.size()) {}

BoundedReader::BoundedReader(const std::filesystem::path& file) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer for good.
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    openError_ = errno;
    return;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    notRegular_ = true;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<std::uint64_t>(st.st_size);
  buffer_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  open_ = true;
}

BoundedReader::~BoundedReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool BoundedReader::Seek(std::uint64_t position) noexcept {
  if (position > size_) return false;
  pos_ = position;
  return true;
}

bool BoundedReader::Skip(std::uint64_t count) noexcept {
  if (count > size_ - pos_) return false;
  pos_ += count;
  return true;
}

std::size_t BoundedReader::ReadFile(std::uint64_t at, void* out, std::size_t count) noexcept {
  auto* dst = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, dst + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t BoundedReader::Read(void* out, std::size_t count) noexcept {
  if (!open_) return 0;
  std::uint64_t left = size_ - pos_;
  if (count > left) count = static_cast<std::size_t>(left);
  if (count == 0) return 0;
  auto* dst = static_cast<std::uint8_t*>(out);
  if (memory_) {
    std::memcpy(dst, memory_ + pos_, count);
    pos_ += count;
    return count;
  }
  std::size_t done = 0;
  while (done < count) {
    if (pos_ >= bufferStart_ && pos_ < bufferStart_ + bufferLength_) {
      std::size_t offset = static_cast<std::size_t>(pos_ - bufferStart_);
      std::size_t take = std::min(count - done, bufferLength_ - offset);
      std::memcpy(dst + done, buffer_.get() + offset, take);
      done += take;
      pos_ += take;
      continue;
    }
    if (count - done >= kBufferSize) {  // a large block goes straight to its place
      std::size_t got = ReadFile(pos_, dst + done, count - done);
      done += got;
      pos_ += got;
      break;
    }
    bufferStart_ = pos_;
    bufferLength_ = ReadFile(pos_, buffer_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size_ - pos_)));
    if (bufferLength_ == 0) break;
  }
  return done;
}

std::optional<std::uint8_t> BoundedReader::ReadU8At(std::uint64_t position) noexcept {
  std::uint8_t b[1];
  if (!Seek(position) || !ReadExact(b, sizeof b)) return std::nullopt;
  return b[0];
}

std::optional<std::uint16_t> BoundedReader::ReadBE16At(std::uint64_t position) noexcept {
  std::uint8_t b[2];
  if (!Seek(position) || !ReadExact(b, sizeof b)) return std::nullopt;
  return zw::ByteView(b, sizeof b).BE16(0);
}

std::optional<std::uint32_t> BoundedReader::ReadBE32At(std::uint64_t position) noexcept {
  std::uint8_t b[4];
  if (!Seek(position) || !ReadExact(b, sizeof b)) return std::nullopt;
  return zw::ByteView(b, sizeof b).BE32(0);
}

}  // namespace zx
