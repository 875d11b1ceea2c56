// Formatting and lookup helpers of Tracewise.

#include "expert/model/Format.h"

#include <cmath>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace tw {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0x0F]);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

}  // namespace

// ---- Vendor table ----------------------------------------------------------------------------

bool OuiTable::Add(std::span<const std::uint8_t> oui, std::string_view name) {
  entries.push_back(OuiEntry{ShortString<3>::From(oui), ShortString<6>::From(name)});
  ++count;
  return true;
}

int OuiLookup(const OuiTable& table, std::span<const std::uint8_t> address) {
  if (address.size() < 3) return 0;
  const ShortString<3> key = ShortString<3>::From(address.first(3));
  int lo = 1;
  int hi = table.count;
  int mid = 0;
  do {
    mid = (lo + hi) / 2;
    if (key < table.entries[static_cast<std::size_t>(mid)].oui) hi = mid - 1; else lo = mid + 1;
  } while (!(key == table.entries[static_cast<std::size_t>(mid)].oui) && hi >= lo);
  return key == table.entries[static_cast<std::size_t>(mid)].oui ? mid : 0;
}

void LoadOuiText(OuiTable& table, std::string_view text) {
  table.Clear();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = TrimLineEnd(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    if (line.substr(0, 6).find("/*") != std::string_view::npos) continue;
    std::vector<std::uint8_t> oui = HexToBytes(line.substr(0, 6));
    std::string_view name = line.size() > 7 ? line.substr(7, 6) : std::string_view();
    table.Add(oui, name);
  }
}

std::string ConvertIeeeOuiListing(std::string_view ieeeText) {
  std::map<std::string, std::string> byOui;  // sorted, first name wins
  while (!ieeeText.empty()) {
    std::size_t end = ieeeText.find('\n');
    std::string_view line = TrimLineEnd(ieeeText.substr(0, end));
    ieeeText = end == std::string_view::npos ? std::string_view() : ieeeText.substr(end + 1);
    // "XX-XX-XX   (hex)\t\tName"
    if (line.size() < 8 || line[2] != '-' || line[5] != '-') continue;
    std::string oui;
    bool ok = true;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
      char c = line[i];
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
      if (HexValue(c) < 0) ok = false;
      oui.push_back(c);
    }
    std::size_t tag = line.find("(hex)");
    if (!ok || tag == std::string_view::npos) continue;
    std::string_view name = line.substr(tag + 5);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    // Six characters of plain ASCII (the vendor file is read as single bytes).
    std::string shortName;
    for (char c : name) {
      if (shortName.size() == 6) break;
      shortName.push_back(static_cast<unsigned char>(c) < 0x80 && c >= ' ' ? c : '?');
    }
    while (!shortName.empty() && shortName.back() == ' ') shortName.pop_back();
    if (shortName.empty()) continue;
    byOui.emplace(std::move(oui), std::move(shortName));
  }
  std::string out;
  out.reserve(byOui.size() * 15);
  for (const auto& [oui, name] : byOui) {
    out += oui;
    out += ' ';
    out += name;
    out += '\n';
  }
  return out;
}

// ---- Texts -----------------------------------------------------------------------------------

std::string SecondsToHms(std::int32_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return buf;
}

std::string DosDateText(std::uint32_t dos) {
  const unsigned date = dos >> 16, time = dos & 0xFFFF;
  std::tm tm{};
  tm.tm_year = static_cast<int>(date >> 9) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1) return {};
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return std::string(buf, n);
}

std::string FileDateText(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  int rc = ::fstat(fd, &st);
  ::close(fd);
  if (rc != 0) return {};
  std::tm tm{};
  time_t t = st.st_mtime;
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  return std::string(buf, n);
}

std::string ThousandsText(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
  std::string out;
  if (value < 0) out.push_back('-');
  std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out += digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); i += 3) {
    out.push_back(',');
    out += digits.substr(i, 3);
  }
  return out;
}

std::string MacAddressText(std::span<const std::uint8_t> address) {
  std::string out;
  AppendHex(out, address, 6);
  return out;
}

std::string LongHexText(std::span<const std::uint8_t> address) {
  std::string out;
  AppendHex(out, address, 4);
  return out;
}

std::string IpAddressText(std::span<const std::uint8_t> address, bool padded) {
  std::string out;
  for (std::size_t i = 0; i < 4 && i < address.size(); ++i) {
    if (i) out.push_back('.');
    char buf[8];
    std::snprintf(buf, sizeof buf, padded ? "%3u" : "%u", static_cast<unsigned>(address[i]));
    out += buf;
  }
  return out;
}

std::string FormatIpxAddress(std::span<const std::uint8_t> address, bool keepZeros, bool withVendor,
                             const OuiTable& table) {
  std::span<const std::uint8_t> network = address.first(std::min<std::size_t>(4, address.size()));
  std::span<const std::uint8_t> node = address.size() > 4 ? address.subspan(4) : std::span<const std::uint8_t>();
  std::string nodeText = MacAddressText(node);
  if (withVendor) {
    int entry = OuiLookup(table, node);
    if (entry > 0 && nodeText.size() == 12)
      nodeText = table.entries[static_cast<std::size_t>(entry)].name.str() + nodeText.substr(6);
  }
  std::string text = LongHexText(network) + "." + nodeText;
  if (!keepZeros) {
    std::size_t n = 0;
    while (n + 1 < text.size() && text[n] == '0' && text[n + 1] != '.') ++n;
    text.erase(0, n);
  }
  return text;
}

std::vector<std::uint8_t> HexToBytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  int high = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int first = HexValue(text[i]);
    int second = HexValue(text[i + 1]);
    if (first >= 0) high = first;  // a bad first digit keeps the previous pair's high part
    int value = high;
    if (second >= 0) value = value * 16 + second;  // a bad second digit skips the shift
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

std::string_view TransportKindName(unsigned code) {
  static constexpr std::string_view kNames[] = {
      "ICMP", "IGMP", "GGP", "TCP", "EGP", "UDP", "IGRP", "Unknown", "NCP", "SPX", "SPXII",
      "NetBIOS", "SMB", "RIP", "PBurst", "Echo", "Error", "WAN Bdcast", "SAP", "NetWare Lite", "LIP Echo", "Unknown"};
  code &= 0x7F;
  return code < std::size(kNames) ? kNames[code] : std::string_view("Other");
}

std::string_view ProtocolFamilyName(unsigned code) {
  static constexpr std::string_view kNames[] = {
      "Appletalk", "ARP/RARP", "BPDU", "DECnet", "IP", "IPX", "ISO", "LAT", "LAVC",
      "NetBIOS-LLC", "NetBIOS-IP", "NetBIOS-IPX", "SNA", "XNS", "VINES", "MAC", "Other"};
  code &= 0x7F;
  return code < std::size(kNames) ? kNames[code] : std::string_view();
}

Rgb ProtocolFamilyColor(unsigned code) {
  static constexpr Rgb kColors[] = {
      {255, 0, 0},   {192, 220, 192}, {255, 255, 0}, {0, 255, 0},     {0, 0, 255},   {128, 0, 128},
      {0, 0, 0},     {128, 0, 0},     {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {0, 128, 128},
      {128, 128, 128}, {192, 192, 192}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  code &= 0x7F;
  return code < std::size(kColors) ? kColors[code] : Rgb{0, 0, 0};
}

std::string_view EncapsulationName(unsigned code) {
  static constexpr std::string_view kNames[] = {"Etype", "LLC", "NovRaw", "SNAP", "MAC"};
  return code < std::size(kNames) ? kNames[code] : std::string_view();
}

std::string PortServiceName(unsigned port) {
  switch (port) {
    case 20: return "FTP Data";
    case 21: return "FTP Control";
    case 23: return "Telnet";
    case 25: return "SMTP";
    case 53: return "DNS";
    case 67: case 68: return "Bootp";
    case 79: return "Finger";
    case 80: return "HTTP";
    case 107: return "Remote Telnet";
    case 109: return "POP2";
    case 110: return "POP3";
    case 111: case 127: return "Sun RPC";
    case 115: return "Simple File Transfer";
    case 119: return "NNTP";
    case 123: return "Network Time Protocol";
    case 137: return "NetBIOS Name";
    case 138: return "NetBIOS Datagram";
    case 139: return "NetBIOS Session";
    case 161: return "SNMP";
    case 162: return "SNMP Trap";
    case 194: return "Internet Relay Chat";
    case 213: return "IPS";
    case 396: return "NetWare";
    case 515: return "Print";
    case 532: return "Readnews";
    case 666: return "Doom";
    case 1525: return "Oracle";
    default: return "Port " + std::to_string(port);
  }
}

std::string RatioText(std::int64_t a, std::int64_t b) {
  char buf[64];
  std::string text;
  if (b < a) {
    if (b != 0) {
      std::snprintf(buf, sizeof buf, "%2.1f", static_cast<double>(a) / static_cast<double>(b));
      text = std::string(buf) + ":1";
    } else {
      text = std::to_string(a) + ":0.0";
    }
  } else if (a != 0) {
    std::snprintf(buf, sizeof buf, "%2.1f", static_cast<double>(b) / static_cast<double>(a));
    text = "1:" + std::string(buf);
  } else {
    text = "0.0:" + std::to_string(b);
  }
  std::size_t dot = text.find(".0");
  if (dot != std::string::npos) text.erase(dot, 2);
  return text;
}

std::string GroupedNumberText(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(std::fabs(value) * scale);
  const auto whole = static_cast<std::int64_t>(std::floor(rounded / scale));
  std::string text = ThousandsText(whole);
  if (value < 0 && rounded != 0) text.insert(0, "-");
  if (decimals > 0) {
    const auto fraction = static_cast<std::int64_t>(rounded - static_cast<double>(whole) * scale);
    char digits[32];
    std::snprintf(digits, sizeof digits, ".%0*lld", decimals, static_cast<long long>(fraction));
    text += digits;
  }
  return text;
}

}  // namespace tw
