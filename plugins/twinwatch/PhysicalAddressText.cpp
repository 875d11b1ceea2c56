#include "plugins/twinwatch/PhysicalAddressText.h"

namespace zxp {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<PhysicalAddress> ParsePhysicalAddress(std::string_view text) {
  text = text.substr(0, kPhysicalAddressTextMax);
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    text.remove_prefix(1);
  }
  PhysicalAddress address{};
  std::size_t count = 0;
  int digits = 0;  // digits of the byte in progress
  unsigned value = 0;
  for (char c : text) {
    int hex = HexValue(c);
    if (hex >= 0) {
      value = value << 4 | static_cast<unsigned>(hex);
      ++digits;
    } else if (c == ':' || c == '-') {
      if (digits == 0) continue;
      digits = 2;  // a single digit is a whole byte
    } else {
      return std::nullopt;
    }
    if (digits == 2) {
      address[count++] = static_cast<std::uint8_t>(value);
      if (count == address.size()) return address;
      digits = 0;
      value = 0;
    }
  }
  return std::nullopt;
}

std::string FormatPhysicalAddress(const PhysicalAddress& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(17);
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i != 0) text += ':';
    text += kHex[address[i] >> 4];
    text += kHex[address[i] & 0xF];
  }
  return text;
}

}  // namespace zxp
