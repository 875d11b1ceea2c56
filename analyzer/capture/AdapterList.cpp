// The adapter list (see AdapterList.h).

#include "analyzer/capture/AdapterList.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "analyzer/capture/DriverAccess.h"
#include "driver/client/Vane.h"
#include "platform/ByteView.h"

namespace zx {

namespace fs = std::filesystem;

namespace {

const char kUnknownText[] = "Unknown";
const char kDefaultNetworkClassRoot[] = "/sys/class/net";

std::mutex gRootLock;
fs::path gRoot;  // empty: the system's

fs::path NetworkClassRoot() {
  std::lock_guard lock(gRootLock);
  return gRoot.empty() ? fs::path(kDefaultNetworkClassRoot) : gRoot;
}

// The first line of a small system file, without trailing white space; nullopt when unreadable.
std::optional<std::string> ReadLine(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (in.bad()) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// A whole decimal number that fits; nullopt otherwise.
std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The interface index of one interface folder, or nullopt.
std::optional<std::uint32_t> InterfaceIndex(const fs::path& folder) {
  auto text = ReadLine(folder / "ifindex");
  if (!text) return std::nullopt;
  auto index = ParseDecimal(*text);
  if (!index || *index == 0) return std::nullopt;
  return index;
}

// The key name of an interface index: its decimal digits, NUL-padded; nullopt when they do not
// fit the 8 bytes (a cut name could name another interface).
std::optional<AdapterKeyName> KeyOf(std::uint32_t index) {
  const std::string digits = std::to_string(index);
  if (digits.size() > 8) return std::nullopt;
  AdapterKeyName key{};
  std::memcpy(key.data(), digits.data(), digits.size());
  return key;
}

// The interface index a key name holds, or nullopt.
std::optional<std::uint32_t> IndexOf(const AdapterKeyName& key) {
  const auto* bytes = reinterpret_cast<const char*>(key.data());
  const std::size_t length = static_cast<std::size_t>(std::find(key.begin(), key.end(), 0) - key.begin());
  // Only NUL may follow the digits.
  if (std::any_of(key.begin() + static_cast<std::ptrdiff_t>(length), key.end(), [](std::uint8_t b) { return b != 0; }))
    return std::nullopt;
  return ParseDecimal(std::string_view(bytes, length));
}

struct SystemEntry {
  std::uint32_t index = 0;
  std::string ifname;
  std::string driver;        // the kernel driver's name, when the interface has a device
  std::int32_t medium = -1;  // from the link type; -1 when it cannot be read
};

// The NDIS medium of a link type (the ARPHRD_* number in the interface's "type" file).
std::int32_t MediumOfLinkType(const fs::path& folder) {
  const auto text = ReadLine(folder / "type");
  const auto type = text ? ParseDecimal(*text) : std::nullopt;
  if (!type) return -1;
  switch (*type) {
    case 1:    // Ethernet
    case 772:  // the loopback, which the driver presents as Ethernet
      return 0;
    case 6:    // IEEE 802 (Token Ring)
    case 800:  // Token Ring
      return 1;
    default:
      return kMediumNone;
  }
}

// One pass over the interface folders: every interface with a usable index, in folder order.
// Nullopt when the folder itself cannot be read (no system list).
std::optional<std::vector<SystemEntry>> ListInterfaces() {
  std::error_code ec;
  fs::directory_iterator it(NetworkClassRoot(), ec);
  if (ec) return std::nullopt;
  std::vector<SystemEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    const auto index = InterfaceIndex(folder);
    if (!index) continue;
    SystemEntry entry;
    entry.index = *index;
    entry.ifname = folder.filename().string();
    entry.medium = MediumOfLinkType(folder);
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(folder / "device" / "driver", linkError);
    if (!linkError) entry.driver = driver.filename().string();
    entries.push_back(std::move(entry));
  }
  return entries;
}

void CopyField(std::array<char, 260>& field, const std::string& text) {
  const std::size_t n = std::min(text.size(), field.size() - 1);
  std::memcpy(field.data(), text.data(), n);
  field[n] = '\0';
}

}  // namespace

// ---------------------------------------------------------------- TAdapterInfo

TAdapterInfo::TAdapterInfo(const AdapterKeyName& key) { ReadRegistry(key); }

bool TAdapterInfo::ReadRegistry(const AdapterKeyName& key) {
  if (registryRead_) return true;
  keyName_ = key;
  const auto entries = ListInterfaces();
  if (!entries) return false;
  const auto index = IndexOf(key);
  const auto found = std::find_if(entries->begin(), entries->end(),
                                  [&](const SystemEntry& e) { return index && e.index == *index; });
  if (found == entries->end()) Describe(key, {}, {});
  else Describe(key, found->ifname, found->driver, found->medium);
  return true;
}

void TAdapterInfo::Describe(const AdapterKeyName& key, const std::string& ifname, const std::string& driver,
                            std::int32_t linkMedium) {
  keyName_ = key;
  linkMedium_ = linkMedium;
  if (!ifname.empty()) {
    // The interface name is what the system and the driver call the adapter.
    title_ = ifname;
    serviceName_ = ifname;
    devicePath_ = ifname;
    productName_ = driver;
    description_ = driver.empty() ? ifname : ifname + " (" + driver + ")";
  }
  // Nothing on Linux marks an interface hidden from users; every adapter is listed as visible.
  hidden_ = false;
  if (title_.empty()) title_ = kUnknownText;
  if (productName_.empty()) productName_ = kUnknownText;
  if (serviceName_.empty()) serviceName_ = kUnknownText;
  if (devicePath_.empty()) devicePath_ = kUnknownText;
  if (description_.empty()) description_ = title_;
  registryRead_ = true;
}

std::uint32_t CurrentAddressOid(std::int32_t medium) {
  switch (medium) {
    case 0:
    case 5: return vane::kOid8023CurrentAddress;   // 0x01010102
    case 1: return vane::kOid8025CurrentAddress;   // 0x02010102
    case 2: return 0x03010102;                     // FDDI
    case 3: return 0x04010102;                     // WAN
    case 4: return 0x05010102;                     // LocalTalk
    case 6:
    case 7: return 0x06010102;                     // ARCNET
    case 8: return 0x08010105;                     // ATM
    case 9: return 0x0901010C;                     // wireless WAN
    default: return 0;
  }
}

bool TAdapterInfo::Probe() {
  if (probed_) return true;
  if (!registryRead_) return false;
  DriverDevice device = OpenDriverDevice(devicePath_);
  if (!device) return false;
  // The answers land in the entry only when all three queries succeed.
  std::uint8_t medium[4] = {};
  std::uint8_t speed[4] = {};
  StationAddress address{};
  auto query = [&](std::uint32_t oid, std::span<std::uint8_t> into) {
    vane::OidRequest block = vane::MakeOidRequest(vane::kRequestQueryInformation, oid,
                                                  static_cast<std::uint32_t>(into.size()));
    return AdapterRequest(device.get(), block, into) == vane::kNdisSuccess;
  };
  bool ok = query(vane::kOidGenMediaInUse, medium) && query(vane::kOidGenLinkSpeed, speed);
  if (ok) {
    const auto mediumInUse = static_cast<std::int32_t>(zw::ByteView(medium).LE32(0).value_or(0));
    ok = query(CurrentAddressOid(mediumInUse), address);
    if (ok) {
      medium_ = mediumInUse;
      linkSpeed_ = zw::ByteView(speed).LE32(0).value_or(0);
      currentAddress_ = address;
      probed_ = true;
    }
  }
  CloseDriverDevice(device);
  return probed_;
}

bool TAdapterInfo::GetBindId(AdapterKeyName& out) const {
  out = keyName_;
  return registryRead_;
}

namespace {
bool CopyOut(const std::string& value, std::string& out) {
  out = value;
  return !out.empty();
}
}  // namespace

bool TAdapterInfo::GetTitle(std::string& out) const { return CopyOut(title_, out); }
bool TAdapterInfo::GetProductName(std::string& out) const { return CopyOut(productName_, out); }
bool TAdapterInfo::GetServiceName(std::string& out) const { return CopyOut(serviceName_, out); }
bool TAdapterInfo::GetDevicePath(std::string& out) const { return CopyOut(devicePath_, out); }
bool TAdapterInfo::GetName(std::string& out) const { return CopyOut(description_, out); }

bool TAdapterInfo::GetCurrentAddress(StationAddress& out) const {
  out = currentAddress_;
  return registryRead_;
}

// ---------------------------------------------------------------- the list

std::unique_ptr<AdapterList> EnumerateAdapters() {
  auto entries = ListInterfaces();
  if (!entries) return nullptr;
  // Interface-index order; an index whose digits do not fit the key name is left out, and an
  // index listed twice is taken once.
  std::erase_if(*entries, [](const SystemEntry& e) { return !KeyOf(e.index); });
  std::stable_sort(entries->begin(), entries->end(),
                   [](const SystemEntry& a, const SystemEntry& b) { return a.index < b.index; });
  entries->erase(std::unique(entries->begin(), entries->end(),
                             [](const SystemEntry& a, const SystemEntry& b) { return a.index == b.index; }),
                 entries->end());
  auto list = std::make_unique<AdapterList>();
  for (const SystemEntry& e : *entries) {
    auto info = std::make_unique<TAdapterInfo>();
    info->Describe(*KeyOf(e.index), e.ifname, e.driver, e.medium);
    list->push_back(std::move(info));
  }
  if (list->empty()) return nullptr;
  return list;
}

void SetNetworkClassRoot(const fs::path& root) {
  std::lock_guard lock(gRootLock);
  gRoot = root;
}

std::uint32_t GetAdapterRegistryInfo(AdapterRegistryRecord& record, const AdapterKeyName& key) {
  record = AdapterRegistryRecord{};
  TAdapterInfo info;
  const bool read = info.ReadRegistry(key);
  std::string description, title, service;
  info.GetName(description);
  info.GetTitle(title);
  info.GetServiceName(service);
  if (!read) description = title = service = kUnknownText;
  CopyField(record.description, description);
  CopyField(record.title, title);
  CopyField(record.serviceName, service);
  return read && info.DevicePath() != kUnknownText ? 0u : 2u;
}

}  // namespace zx
