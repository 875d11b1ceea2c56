#pragma once
// Small helpers the plug-ins share: the source-routing length of a Token Ring frame, and reading
// and writing values under the plug-in's settings key.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analyzer/pluginhost/PlugInInterface.h"

namespace zxp {

// For a Token Ring frame, the length of its source-routing field: when the frame-control byte
// (frame byte 1) has its top two bits 01 (an LLC frame) and the routing-information bit (top bit
// of the first source-address byte, frame byte 8) is set, the low 5 bits of the routing-control
// byte (frame byte 14); otherwise, or when the frame is too short to tell, 0.
std::uint8_t TokenRingRoutingLength(const zx::PacketRecord& record) noexcept;

// Values under a plug-in's settings key (messages 14 and 15). A null key reads nothing and
// writes nothing.

// The 4-byte value `name`; nothing when it is missing or larger than 4 bytes (a shorter value
// reads as its bytes with the rest 0).
std::optional<std::uint32_t> ReadDword(const zx::PlugInSettingsKey* key, const char* name);
// The bytes of value `name`; nothing when it is missing.
std::optional<std::vector<std::uint8_t>> ReadBinary(const zx::PlugInSettingsKey* key, const char* name);
// True when stored.
bool WriteDword(const zx::PlugInSettingsKey* key, const char* name, std::uint32_t value);
bool WriteBinary(const zx::PlugInSettingsKey* key, const char* name, std::span<const std::uint8_t> bytes);

}  // namespace zxp
