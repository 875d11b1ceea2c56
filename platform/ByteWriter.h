#pragma once
// ByteWriter: builds a fixed record field after field in a span of bytes, front to back. A put
// that does not fit in the room left writes nothing and marks the writer failed; from then on
// nothing more is written. No byte outside the span is ever touched. A caller puts the whole
// record and checks Failed() once at the end (or sizes the span so that it cannot fail).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/ByteView.h"

namespace zw {

class ByteWriter {
 public:
  constexpr ByteWriter() noexcept = default;
  constexpr explicit ByteWriter(std::span<std::uint8_t> out) noexcept : out_(out) {}

  // True once a put, skip or seek did not fit; it stays true.
  constexpr bool Failed() const noexcept { return failed_; }
  constexpr std::size_t Position() const noexcept { return pos_; }
  constexpr std::size_t Remaining() const noexcept { return out_.size() - pos_; }
  // The bytes from the start of the span up to the position.
  constexpr std::span<std::uint8_t> Written() const noexcept { return out_.first(pos_); }

  void PutU8(std::uint8_t v) noexcept {
    if (Fits(1)) out_[pos_++] = v;
  }
  void PutBE16(std::uint16_t v) noexcept { Put(__builtin_bswap16(v)); }
  void PutBE32(std::uint32_t v) noexcept { Put(__builtin_bswap32(v)); }
  void PutBE64(std::uint64_t v) noexcept { Put(__builtin_bswap64(v)); }
  void PutLE16(std::uint16_t v) noexcept { Put(v); }
  void PutLE32(std::uint32_t v) noexcept { Put(v); }
  void PutLE64(std::uint64_t v) noexcept { Put(v); }

  // Copies all of `bytes`, or nothing when they do not fit.
  void PutBytes(ByteView bytes) noexcept {
    if (!Fits(bytes.size())) return;
    if (!bytes.empty()) std::memcpy(out_.data() + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
  }
  // Writes `count` zero bytes.
  void Zero(std::size_t count) noexcept {
    // No span is larger than PTRDIFF_MAX; saying so lets the compiler see the bound as well.
    if (count > static_cast<std::size_t>(PTRDIFF_MAX) || !Fits(count)) {
      failed_ = true;
      return;
    }
    if (count) std::memset(out_.data() + pos_, 0, count);
    pos_ += count;
  }
  // Passes over `count` bytes, leaving them as they are.
  void Skip(std::size_t count) noexcept {
    if (Fits(count)) pos_ += count;
  }
  // Moves to `offset` from the start of the span (at most its size).
  void Seek(std::size_t offset) noexcept {
    if (failed_ || offset > out_.size()) {
      failed_ = true;
      return;
    }
    pos_ = offset;
  }

 private:
  // True when `count` more bytes fit; marks the writer failed otherwise.
  bool Fits(std::size_t count) noexcept {
    if (!failed_ && count <= out_.size() - pos_) return true;
    failed_ = true;
    return false;
  }
  // `v` already in the byte order it is to have in memory.
  template <typename T>
  void Put(T v) noexcept {
    if (!Fits(sizeof(T))) return;
    std::memcpy(out_.data() + pos_, &v, sizeof(T));
    pos_ += sizeof(T);
  }

  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace zw
