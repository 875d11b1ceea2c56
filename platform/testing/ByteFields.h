#pragma once
// Test support: fields written into byte vectors through ByteWriter, for the frames, records and
// files that tests build by hand. The Put forms write over bytes already there, the Append forms
// add the field at the end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteWriter.h"

namespace zw::test {

namespace detail {
// Runs `put` on a writer at `at` of `bytes`; false (nothing written) when it does not fit.
template <typename Put>
bool WriteAt(std::vector<std::uint8_t>& bytes, std::size_t at, Put put) {
  ByteWriter out(bytes);
  out.Seek(at);
  put(out);
  return !out.Failed();
}
// Adds `size` bytes to `bytes` and runs `put` over them.
template <typename Put>
void Append(std::vector<std::uint8_t>& bytes, std::size_t size, Put put) {
  bytes.resize(bytes.size() + size);
  WriteAt(bytes, bytes.size() - size, put);
}
}  // namespace detail

// `value` written big-endian over the bytes at `at`; nothing is written, and the answer is false,
// when the field does not fit in `bytes`.
inline bool PutBE16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  return detail::WriteAt(bytes, at, [value](ByteWriter& out) { out.PutBE16(value); });
}
inline bool PutBE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  return detail::WriteAt(bytes, at, [value](ByteWriter& out) { out.PutBE32(value); });
}

// `value` added at the end of `bytes`, big- or little-endian.
inline void AppendBE16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  detail::Append(bytes, 2, [value](ByteWriter& out) { out.PutBE16(value); });
}
inline void AppendBE32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  detail::Append(bytes, 4, [value](ByteWriter& out) { out.PutBE32(value); });
}
inline void AppendLE16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  detail::Append(bytes, 2, [value](ByteWriter& out) { out.PutLE16(value); });
}
inline void AppendLE32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  detail::Append(bytes, 4, [value](ByteWriter& out) { out.PutLE32(value); });
}

// The bytes of `value`, big-endian.
inline std::vector<std::uint8_t> BE16(std::uint16_t value) {
  std::vector<std::uint8_t> bytes;
  AppendBE16(bytes, value);
  return bytes;
}
inline std::vector<std::uint8_t> BE32(std::uint32_t value) {
  std::vector<std::uint8_t> bytes;
  AppendBE32(bytes, value);
  return bytes;
}

}  // namespace zw::test
