#pragma once
// What the operation families share: a line's flag word, its two common flags, and the label
// and data prefix that lead every value they write.
#include <cstdint>
#include <string>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/dcOp.h"

namespace zx::ops {

inline constexpr std::uint32_t kNoPrefix = 0x80000000u;  // also: signed decimal, 7-bit characters
inline constexpr std::uint32_t kLittleEndian = 0x40000000u;

inline std::uint32_t Flags(const dcData& line) { return static_cast<std::uint32_t>(line.val); }

inline void Lead(const dcData& line, std::string& out) {
  dcOp::EmitLabel(line, out);
  dcOp::EmitDataPrefix(line, out);
}

}  // namespace zx::ops
