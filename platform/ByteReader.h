#pragma once
// ByteReader: reads a fixed record field after field from a ByteView, front to back. A read
// that does not fit in what is left yields 0 (a copy yields zero bytes) and marks the reader
// failed; from then on every read yields 0 and the position stays where it was. A caller reads
// the whole record and checks Failed() once at the end, instead of checking every field.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/ByteView.h"

namespace zw {

class ByteReader {
 public:
  constexpr ByteReader() noexcept = default;
  constexpr explicit ByteReader(ByteView view) noexcept : view_(view) {}

  // True once a read, skip or seek did not fit; it stays true.
  constexpr bool Failed() const noexcept { return failed_; }
  constexpr std::size_t Position() const noexcept { return pos_; }
  constexpr std::size_t Remaining() const noexcept { return view_.size() - pos_; }

  std::uint8_t U8() noexcept { return Take<std::uint8_t>(); }
  std::uint16_t BE16() noexcept { return __builtin_bswap16(Take<std::uint16_t>()); }
  std::uint32_t BE32() noexcept { return __builtin_bswap32(Take<std::uint32_t>()); }
  std::uint64_t BE64() noexcept { return __builtin_bswap64(Take<std::uint64_t>()); }
  std::uint16_t LE16() noexcept { return Take<std::uint16_t>(); }
  std::uint32_t LE32() noexcept { return Take<std::uint32_t>(); }
  std::uint64_t LE64() noexcept { return Take<std::uint64_t>(); }

  // Copies the next out.size() bytes into `out`; when they are not all there, `out` is zeroed.
  void Copy(std::span<std::uint8_t> out) noexcept {
    if (Fits(out.size())) {
      if (!out.empty()) std::memcpy(out.data(), view_.data() + pos_, out.size());
      pos_ += out.size();
    } else if (!out.empty()) {
      std::memset(out.data(), 0, out.size());
    }
  }
  // The next `count` bytes as a view (not copied); an empty view when they are not all there.
  ByteView Bytes(std::size_t count) noexcept {
    if (!Fits(count)) return {};
    ByteView bytes = view_.Sub(pos_, count);
    pos_ += count;
    return bytes;
  }
  // Passes over `count` bytes.
  void Skip(std::size_t count) noexcept {
    if (Fits(count)) pos_ += count;
  }
  // Moves to `offset` from the start of the view (at most its size).
  void Seek(std::size_t offset) noexcept {
    if (failed_ || offset > view_.size()) {
      failed_ = true;
      return;
    }
    pos_ = offset;
  }

 private:
  // True when `count` more bytes are there; marks the reader failed otherwise.
  bool Fits(std::size_t count) noexcept {
    if (!failed_ && view_.Has(pos_, count)) return true;
    failed_ = true;
    return false;
  }
  // The next sizeof(T) bytes as they lie in memory (0 when they are not all there).
  template <typename T>
  T Take() noexcept {
    T v = 0;
    if (Fits(sizeof(T))) {
      std::memcpy(&v, view_.data() + pos_, sizeof(T));
      pos_ += sizeof(T);
    }
    return v;
  }

  ByteView view_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace zw
