#pragma once
// ByteView: a read-only window on outside bytes (a frame, a file record, a socket message)
// whose every read is bounds-checked. Code that looks into frames or files reads through it
// and never indexes raw memory with an offset taken from the data itself.
//
// Reads come in two forms:
//   - Try-forms (TryU8, TryBE16, ...) return false and leave `out` untouched when the bytes
//     are not all inside the view; they are the fast form for hot paths.
//   - Optional forms (U8, BE16, ...) return std::nullopt in the same case.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace zw {

class ByteView {
 public:
  constexpr ByteView() noexcept = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(data ? size : 0) {}
  constexpr ByteView(std::span<const std::uint8_t> bytes) noexcept : data_(bytes.data()), size_(bytes.size()) {}
  template <std::size_t N>
  constexpr ByteView(const std::array<std::uint8_t, N>& bytes) noexcept : data_(bytes.data()), size_(N) {}

  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const std::uint8_t* data() const noexcept { return data_; }
  constexpr std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }

  // True when `count` bytes starting at `offset` lie inside the view (no overflow for any input).
  constexpr bool Has(std::size_t offset, std::size_t count) const noexcept {
    return offset <= size_ && count <= size_ - offset;
  }

  // The bytes from `offset` on, at most `count` of them; an empty view when offset is past the end.
  constexpr ByteView Sub(std::size_t offset, std::size_t count = SIZE_MAX) const noexcept {
    if (offset >= size_) return {};
    std::size_t left = size_ - offset;
    return {data_ + offset, count < left ? count : left};
  }

  bool TryU8(std::size_t offset, std::uint8_t& out) const noexcept {
    if (offset >= size_) return false;
    out = data_[offset];
    return true;
  }
  bool TryBE16(std::size_t offset, std::uint16_t& out) const noexcept { return TryLoad(offset, out, true); }
  bool TryBE32(std::size_t offset, std::uint32_t& out) const noexcept { return TryLoad(offset, out, true); }
  bool TryBE64(std::size_t offset, std::uint64_t& out) const noexcept { return TryLoad(offset, out, true); }
  bool TryLE16(std::size_t offset, std::uint16_t& out) const noexcept { return TryLoad(offset, out, false); }
  bool TryLE32(std::size_t offset, std::uint32_t& out) const noexcept { return TryLoad(offset, out, false); }
  bool TryLE64(std::size_t offset, std::uint64_t& out) const noexcept { return TryLoad(offset, out, false); }

  // Copies `count` bytes at `offset` into `out`; false (nothing copied) when they are not all there.
  bool TryCopy(std::size_t offset, std::size_t count, void* out) const noexcept {
    if (!Has(offset, count)) return false;
    if (count) std::memcpy(out, data_ + offset, count);
    return true;
  }

  std::optional<std::uint8_t> U8(std::size_t offset) const noexcept { return Opt<std::uint8_t>(offset, true); }
  std::optional<std::uint16_t> BE16(std::size_t offset) const noexcept { return Opt<std::uint16_t>(offset, true); }
  std::optional<std::uint32_t> BE32(std::size_t offset) const noexcept { return Opt<std::uint32_t>(offset, true); }
  std::optional<std::uint64_t> BE64(std::size_t offset) const noexcept { return Opt<std::uint64_t>(offset, true); }
  std::optional<std::uint16_t> LE16(std::size_t offset) const noexcept { return Opt<std::uint16_t>(offset, false); }
  std::optional<std::uint32_t> LE32(std::size_t offset) const noexcept { return Opt<std::uint32_t>(offset, false); }
  std::optional<std::uint64_t> LE64(std::size_t offset) const noexcept { return Opt<std::uint64_t>(offset, false); }

  // The bytes as text (no decoding); for magic numbers and fixed-width names.
  std::string_view AsChars() const noexcept {
    return {reinterpret_cast<const char*>(data_), size_};
  }

 private:
  template <typename T>
  bool TryLoad(std::size_t offset, T& out, bool bigEndian) const noexcept {
    if (!Has(offset, sizeof(T))) return false;
    T v;
    std::memcpy(&v, data_ + offset, sizeof(T));
    out = bigEndian ? FromBig(v) : v;
    return true;
  }
  template <typename T>
  std::optional<T> Opt(std::size_t offset, bool bigEndian) const noexcept {
    T v{};
    if constexpr (sizeof(T) == 1) {
      (void)bigEndian;
      if (!TryU8(offset, v)) return std::nullopt;
    } else if (!TryLoad(offset, v, bigEndian)) {
      return std::nullopt;
    }
    return v;
  }
  static constexpr std::uint16_t FromBig(std::uint16_t v) noexcept { return __builtin_bswap16(v); }
  static constexpr std::uint32_t FromBig(std::uint32_t v) noexcept { return __builtin_bswap32(v); }
  static constexpr std::uint64_t FromBig(std::uint64_t v) noexcept { return __builtin_bswap64(v); }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte-order helpers assume a little-endian host");

}  // namespace zw
