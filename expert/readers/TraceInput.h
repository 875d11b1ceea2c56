#pragma once
// TraceInput: the trace file a reader works on. Reads go through one buffer (no system call
// per record); every read says how many bytes it delivered, so a reader can tell a short or
// damaged file from a good one. Positions are 64-bit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tw {

class TraceInput {
 public:
  TraceInput() = default;
  ~TraceInput();
  TraceInput(const TraceInput&) = delete;
  TraceInput& operator=(const TraceInput&) = delete;

  // Opens the file read-only. False with errno-style text in `error` when it cannot be opened
  // or is not a regular file; `accessDenied` tells a permission problem from the others.
  bool Open(const std::filesystem::path& path, std::string* error = nullptr, bool* accessDenied = nullptr);
  void Close();
  bool IsOpen() const noexcept { return fd_ >= 0; }

  std::int64_t Size() const noexcept { return size_; }
  std::int64_t Position() const noexcept { return position_; }
  bool AtEnd() const noexcept { return position_ >= size_; }

  // Reads up to `count` bytes at the position and moves on by what was read; returns that number.
  std::size_t Read(void* destination, std::size_t count);
  // Reads exactly `count` bytes; false when fewer were there (the position then stands after
  // what was read).
  bool ReadExact(void* destination, std::size_t count) { return Read(destination, count) == count; }
  // Moves to `position` (0..Size()); false, and no move, outside the file.
  bool Seek(std::int64_t position);
  // Moves on by `count` bytes; false (position at the end) when the file ends first.
  bool Skip(std::int64_t count);

  // The file's last change in DOS form (time in the low word, date in the high word), local time.
  std::uint32_t DosDate() const noexcept { return dosDate_; }

 private:
  bool Fill(std::int64_t at);

  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::uint32_t dosDate_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::int64_t bufferStart_ = 0;   // file offset of buffer_[0]
  std::size_t bufferLength_ = 0;   // valid bytes in buffer_
};

// A date and time in DOS form (date in the high word). Years outside 1980..2107 are clamped.
std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace tw
