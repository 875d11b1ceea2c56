#pragma once
// Physical addresses as the duplicate address watcher's options show and accept them.

#include <optional>
#include <string>
#include <string_view>

#include "plugins/twinwatch/AddressTable.h"

namespace zxp {

// The longest text the parser looks at; the rest is ignored.
inline constexpr std::size_t kPhysicalAddressTextMax = 31;

// Parses the first 31 characters of `text`: an optional prefix "0x", "0X" or "$"; hexadecimal
// digits (either case) taken in pairs, each pair one byte; ":" or "-" may separate bytes and also
// end a byte after a single digit; any other character fails. Succeeds as soon as 6 bytes are
// complete (the rest is ignored); fails when the text ends first.
std::optional<PhysicalAddress> ParsePhysicalAddress(std::string_view text);

// "xx:xx:xx:xx:xx:xx" in lower-case hexadecimal.
std::string FormatPhysicalAddress(const PhysicalAddress& address);

}  // namespace zxp
