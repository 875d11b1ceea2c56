#pragma once
// Formatting and lookup helpers of Tracewise: the small stateless functions every window uses
// to turn model values into text (durations, counts, addresses, IPX addresses with the vendor
// of the node's maker, transport and protocol names, port services, ratios), and the vendor
// table OuiTable with its lookup.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expert/model/ShortString.h"

namespace tw {

// ---- Vendor table ----------------------------------------------------------------------------

// Entries 1..count are used; entry 0 exists and stays empty. Entries keep the order of the
// vendor file, which must be ascending by OUI (the lookup is a binary search).
struct OuiEntry {
  ShortString<3> oui;   // the first three bytes of an address
  ShortString<6> name;  // the vendor's short name
};

// The table holds every assignment of the registry (tens of thousands today); a fixed cap
// would leave every newer adapter without a vendor.
struct OuiTable {
  std::vector<OuiEntry> entries = std::vector<OuiEntry>(1);
  std::int32_t count = 0;

  void Clear() { entries.assign(1, OuiEntry{}); count = 0; }
  // Appends one entry.
  bool Add(std::span<const std::uint8_t> oui, std::string_view name);
};

// The entry number (1..count) whose OUI equals the first three bytes of `address`, or 0 when
// none is found (also for an empty table or an address shorter than three bytes).
int OuiLookup(const OuiTable& table, std::span<const std::uint8_t> address);
template <std::size_t N>
int OuiLookup(const OuiTable& table, const ShortString<N>& address) { return OuiLookup(table, address.span()); }

// Loads the vendor-file text (one vendor per line: characters 1-6 the OUI as six upper-case
// hex digits, characters 8-13 the name; empty lines and lines whose first six characters hold
// "/*" are skipped; every line is kept). The table is cleared first.
// The text is not sorted here.
void LoadOuiText(OuiTable& table, std::string_view text);

// Converts the IEEE registry listing (Debian's ieee-data oui.txt: lines "XX-XX-XX   (hex)\t\tName")
// to the vendor-file text above: one line per assignment, sorted by OUI, names cut to six
// characters (trailing blanks removed). Used by the build step that writes OUI.TXT.
std::string ConvertIeeeOuiListing(std::string_view ieeeText);

// ---- Texts -----------------------------------------------------------------------------------

// "hh:mm:ss", hours not limited to 24; each part at least two digits. Negative input gives
// the text of 0.
std::string SecondsToHms(std::int32_t seconds);

// The date and time of the file's last change in the locale's short form ("%x %X"), or "" when
// the file cannot be opened. The File Summary page shows the part before the first blank.
std::string FileDateText(const std::filesystem::path& path);
// A date and time in DOS form (date in the high word, time in the low word) as the system's
// date-and-time text, like FileDateText; empty for a value that holds no date.
std::string DosDateText(std::uint32_t dosDateTime);

// The number with thousands separators and no decimals ("%1.0n"). The separator is always ","
// (the grids' numeric sort strips ","), whatever the locale says.
std::string ThousandsText(std::int64_t value);

// The number with thousands separators and `decimals` decimals ("%1.Nn"), "," grouping as above.
std::string GroupedNumberText(double value, int decimals);

// The first 6 bytes as 12 upper-case hex digits (fewer bytes give fewer digits).
std::string MacAddressText(std::span<const std::uint8_t> address);
// The first 4 bytes as 8 upper-case hex digits.
std::string LongHexText(std::span<const std::uint8_t> address);
// The first 4 bytes as dotted decimal; padded: each number right-aligned in 3 characters.
std::string IpAddressText(std::span<const std::uint8_t> address, bool padded);
template <std::size_t N> std::string MacAddressText(const ShortString<N>& a) { return MacAddressText(a.span()); }
template <std::size_t N> std::string LongHexText(const ShortString<N>& a) { return LongHexText(a.span()); }
template <std::size_t N> std::string IpAddressText(const ShortString<N>& a, bool padded) { return IpAddressText(a.span(), padded); }

// A 10-byte IPX address (4-byte network, 6-byte node) as "network.node"; with `withVendor`
// the node becomes the vendor name plus its last 6 hex digits when its OUI is in `table`;
// without `keepZeros` leading "0"s are removed while the character after the first is not ".".
std::string FormatIpxAddress(std::span<const std::uint8_t> address, bool keepZeros, bool withVendor,
                             const OuiTable& table);
template <std::size_t N>
std::string FormatIpxAddress(const ShortString<N>& a, bool keepZeros, bool withVendor, const OuiTable& table) {
  return FormatIpxAddress(a.span(), keepZeros, withVendor, table);
}

// Every pair of characters becomes one byte, left digit high; "0"-"9" and "A"-"F" are digits; a
// character that is neither leaves the value unchanged; an odd last character is ignored.
std::vector<std::uint8_t> HexToBytes(std::string_view text);

// Code tables. TransportKindName and the two ProtocolFamily functions use the code's low 7 bits.
std::string_view TransportKindName(unsigned code);
std::string_view ProtocolFamilyName(unsigned code);     // "" for codes above 16
struct Rgb { std::uint8_t red, green, blue; };
Rgb ProtocolFamilyColor(unsigned code);                 // black for codes above 16
std::string_view EncapsulationName(unsigned code);      // "" for codes above 4
std::string PortServiceName(unsigned port);             // "Port <n>" for unlisted ports

// "a:b" as a ratio with one decimal, the first ".0" removed: 6,2 -> "3:1"; 2,5 -> "1:2.5".
std::string RatioText(std::int64_t a, std::int64_t b);

}  // namespace tw
