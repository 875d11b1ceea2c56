#pragma once
// ShortString<N>: the expert program's address and name strings. Each is a length and at most
// N bytes, kept inline; they compare as byte strings (a shorter string that is a prefix of a
// longer one sorts first), which is how the address trees order their keys.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace tw {

template <std::size_t N>
struct ShortString {
  static_assert(N > 0 && N < 256);
  static constexpr std::size_t kCapacity = N;

  std::uint8_t length = 0;
  std::array<std::uint8_t, N> bytes{};

  // The first min(count, N) bytes of `data`.
  static ShortString From(const std::uint8_t* data, std::size_t count) noexcept {
    ShortString s;
    s.length = static_cast<std::uint8_t>(std::min(count, N));
    if (s.length) std::memcpy(s.bytes.data(), data, s.length);
    return s;
  }
  static ShortString From(std::span<const std::uint8_t> data) noexcept { return From(data.data(), data.size()); }
  static ShortString From(std::string_view text) noexcept {
    return From(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // A string of another width, cut to this one.
  template <std::size_t M>
  static ShortString From(const ShortString<M>& other) noexcept {
    return From(other.bytes.data(), other.length);
  }

  std::size_t size() const noexcept { return length; }
  bool empty() const noexcept { return length == 0; }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
  std::span<const std::uint8_t> span() const noexcept { return {bytes.data(), length}; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(bytes.data()), length}; }
  std::string str() const { return std::string(view()); }
  std::uint8_t operator[](std::size_t i) const noexcept { return i < length ? bytes[i] : 0; }
};

// Byte-string comparison: <0, 0, >0.
template <std::size_t A, std::size_t B>
int Compare(const ShortString<A>& a, const ShortString<B>& b) noexcept {
  std::size_t n = std::min<std::size_t>(a.length, b.length);
  if (n) {
    int c = std::memcmp(a.bytes.data(), b.bytes.data(), n);
    if (c) return c;
  }
  return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}
template <std::size_t A, std::size_t B>
bool operator==(const ShortString<A>& a, const ShortString<B>& b) noexcept {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes.data(), b.bytes.data(), a.length) == 0);
}
template <std::size_t A, std::size_t B>
bool operator<(const ShortString<A>& a, const ShortString<B>& b) noexcept {
  return Compare(a, b) < 0;
}

using Address6 = ShortString<6>;    // a DLC station address
using Address10 = ShortString<10>;  // a network address: 4 bytes IP, 10 bytes IPX network and node
using Name41 = ShortString<41>;     // a station name, or an address used as a name-tree key

}  // namespace tw
