#pragma once
// The bounded reader through which the analyzer reads every capture file: sequential and
// positioned reads of a file whose size is fixed when it is opened (through one fixed read
// buffer), or of bytes in memory, never past that size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace zx {

// Sequential and positioned reads of a file whose size is fixed when it is opened, through one
// fixed read buffer, or of bytes in memory. No read goes past the size; a short count tells
// the end of the data (or a read error) to the caller.
class BoundedReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Reads `bytes` (not copied: they must outlive the reader).
  explicit BoundedReader(std::span<const std::uint8_t> bytes) noexcept;
  // Opens `file` for reading; IsOpen() tells whether that worked. Only a regular file opens
  // (a FIFO or a device is refused at once, never waited on).
  explicit BoundedReader(const std::filesystem::path& file);
  ~BoundedReader();
  BoundedReader(const BoundedReader&) = delete;
  BoundedReader& operator=(const BoundedReader&) = delete;

  bool IsOpen() const noexcept { return open_; }
  // Whether the file was there but is not a regular file.
  bool NotARegularFile() const noexcept { return notRegular_; }
  // Why the file did not open (an errno value: not found, no permission...); 0 when it opened
  // or is not a regular file.
  int OpenError() const noexcept { return openError_; }
  std::uint64_t Size() const noexcept { return size_; }
  std::uint64_t Position() const noexcept { return pos_; }

  // Moves to `position`; false (position unchanged) past the end.
  bool Seek(std::uint64_t position) noexcept;
  // Moves `count` bytes on; false (position unchanged) past the end.
  bool Skip(std::uint64_t count) noexcept;
  // Reads up to `count` bytes; fewer at the end of the data or on a read error.
  std::size_t Read(void* out, std::size_t count) noexcept;
  // Reads exactly `count` bytes; false when fewer were there.
  bool ReadExact(void* out, std::size_t count) noexcept { return Read(out, count) == count; }

  // A big-endian value at `position` (the reader then stands after it); nullopt past the end.
  std::optional<std::uint8_t> ReadU8At(std::uint64_t position) noexcept;
  std::optional<std::uint16_t> ReadBE16At(std::uint64_t position) noexcept;
  std::optional<std::uint32_t> ReadBE32At(std::uint64_t position) noexcept;

 private:
  std::size_t ReadFile(std::uint64_t at, void* out, std::size_t count) noexcept;

  bool open_ = false;
  bool notRegular_ = false;
  int openError_ = 0;
  int fd_ = -1;
  const std::uint8_t* memory_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
};

}  // namespace zx
