#include "plugins/framework/PacketText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Utf8.h"
#include "plugins/framework/PlugInHelpers.h"

namespace zxp {

namespace {

// Appends the whole characters of `text` (UTF-8) that fit while `out` holds at most `limit` bytes.
void AppendWhole(std::string& out, std::string_view text, std::size_t limit) {
  if (out.size() < limit) out += zw::Utf8PrefixBytes(text, limit - out.size());
}

}  // namespace

void AppendPrintable(std::string& out, std::string_view bytes, std::size_t limit) {
  if (out.size() >= limit) return;
  std::string kept;
  kept.reserve(bytes.size());
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    kept += c;
  }
  AppendWhole(out, zw::TextToUtf8(kept), limit);
}

std::string CodePageText(std::string_view bytes, std::size_t limit) {
  std::string out;
  AppendWhole(out, zw::Windows1252ToUtf8(bytes), limit);
  return out;
}

std::string CleanText(std::string_view raw, std::size_t limit) {
  std::string out;
  AppendPrintable(out, raw, limit);
  return out;
}

std::string CleanName(std::string_view raw, std::size_t limit) {
  // The padding in front does not count against the limit.
  raw.remove_prefix(std::min(raw.find_first_not_of(' '), raw.size()));
  std::string out = CleanText(raw, limit);
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, first);
  return out;
}

std::string FormatText(const char* format, ...) {
  char buffer[zx::kPlugInTextSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string LookupNameText(zx::LookupNameCallbackFn lookup, const void* address, std::uint16_t type) {
  if (lookup == nullptr) return {};
  char name[zx::kPlugInTextSize] = {};
  if (lookup(address, type, name) != 0) return {};
  name[zx::kPlugInTextSize - 1] = '\0';
  return CleanName(name, zx::kPlugInTextSize - 1);
}

std::int32_t PutPacketText(char* out, std::string_view text) {
  if (out == nullptr) return -1;
  const std::size_t n = zw::Utf8PrefixBytes(text, zx::kPlugInTextSize - 1).size();
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n != 0 ? 0 : -1;
}

std::uint8_t LlcRoutingLength(const zx::PacketRecord& record, bool llcFamily) noexcept {
  if (!llcFamily || (record.flags & zx::PacketRecord::kFlagIeee8023) != 0) return 0;
  return TokenRingRoutingLength(record);
}

}  // namespace zxp
