#include "plugins/framework/PlugInHelpers.h"

#include <cstring>

namespace zxp {

std::uint8_t TokenRingRoutingLength(const zx::PacketRecord& record) noexcept {
  zw::ByteView frame = record.Data();
  std::uint8_t frameControl = 0;
  std::uint8_t sourceFirst = 0;
  std::uint8_t routingControl = 0;
  if (!frame.TryU8(1, frameControl) || !frame.TryU8(8, sourceFirst) || !frame.TryU8(14, routingControl)) return 0;
  if ((frameControl & 0xC0u) != 0x40u || (sourceFirst & 0x80u) == 0) return 0;
  return static_cast<std::uint8_t>(routingControl & 0x1Fu);
}

std::optional<std::uint32_t> ReadDword(const zx::PlugInSettingsKey* key, const char* name) {
  if (key == nullptr || key->query == nullptr) return std::nullopt;
  std::uint8_t bytes[4] = {};
  std::uint32_t size = sizeof bytes;
  std::uint32_t kind = 0;
  if (key->query(key->context, name, &kind, bytes, &size) != 0 || size > sizeof bytes) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::optional<std::vector<std::uint8_t>> ReadBinary(const zx::PlugInSettingsKey* key, const char* name) {
  if (key == nullptr || key->query == nullptr) return std::nullopt;
  std::uint32_t kind = 0;
  std::uint32_t size = 0;
  if (key->query(key->context, name, &kind, nullptr, &size) != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (size == 0) return bytes;
  // The value may change between the two questions only if the host is broken; take what fits.
  std::uint32_t got = size;
  if (key->query(key->context, name, &kind, bytes.data(), &got) != 0 || got > size) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

bool WriteDword(const zx::PlugInSettingsKey* key, const char* name, std::uint32_t value) {
  if (key == nullptr || key->set == nullptr) return false;
  return key->set(key->context, name, zx::PlugInValueDword, &value, sizeof value) == 0;
}

bool WriteBinary(const zx::PlugInSettingsKey* key, const char* name, std::span<const std::uint8_t> bytes) {
  if (key == nullptr || key->set == nullptr) return false;
  return key->set(key->context, name, zx::PlugInValueBinary, bytes.data(),
                  static_cast<std::uint32_t>(bytes.size())) == 0;
}

}  // namespace zxp
