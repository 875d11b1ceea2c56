#pragma once
// The adapter list: which network adapters the system has, under which names the capture
// driver opens them, what medium and link speed each reports and its own station address.
//
// The system's description comes from /sys/class/net (under a root that tests can move): each
// interface is one entry, keyed by its interface index written as decimal text in the 8-byte key
// name (interface names are longer than 8 bytes and would collide when cut). The adapter about
// to be used is completed by three NDIS queries through the capture driver (Probe).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zx {

using AdapterKeyName = std::array<std::uint8_t, 8>;
using StationAddress = std::array<std::uint8_t, 6>;

class TAdapterInfo {
 public:
  // Empty entry: flags false, key name zero, strings empty, medium -1, speed 0, address zero.
  TAdapterInfo() = default;
  // Empty entry, then ReadRegistry(key).
  explicit TAdapterInfo(const AdapterKeyName& key);
  TAdapterInfo(const TAdapterInfo&) = default;
  TAdapterInfo& operator=(const TAdapterInfo&) = default;

  // Reads the system's description of the interface the key names; returns the
  // registry-read flag and does nothing when it is already set.
  bool ReadRegistry(const AdapterKeyName& key);
  // Asks the driver for medium, link speed and current address; returns the probed flag.
  bool Probe();

  bool GetBindId(AdapterKeyName& out) const;  // false when the description was not read
  bool GetTitle(std::string& out) const;
  bool GetProductName(std::string& out) const;
  bool GetServiceName(std::string& out) const;
  bool GetDevicePath(std::string& out) const;  // the name the driver opens the adapter by
  bool GetName(std::string& out) const;        // the display name (description)
  bool GetCurrentAddress(StationAddress& out) const;  // false when the description was not read
  bool SameAdapter(const TAdapterInfo& other) const { return keyName_ == other.keyName_; }

  bool HasAdapterInfo() const { return registryRead_; }
  bool IsProbed() const { return probed_; }
  bool IsHidden() const { return hidden_; }
  const AdapterKeyName& KeyName() const { return keyName_; }
  const std::string& DevicePath() const { return devicePath_; }
  const std::string& Description() const { return description_; }
  std::int32_t Medium() const { return medium_; }          // NDIS medium, -1 until probed
  // The medium as far as it is known without asking the driver: the probed one, else what the
  // system's link type says (0 for Ethernet and the loopback, 1 for Token Ring,
  // kMediumNone for a link the packet driver does not capture from), else -1.
  std::int32_t KnownMedium() const { return probed_ ? medium_ : linkMedium_; }
  std::uint32_t LinkSpeed() const { return linkSpeed_; }   // units of 100 bit/s, 0 until probed
  const StationAddress& CurrentAddress() const { return currentAddress_; }

 private:
  friend std::unique_ptr<std::vector<std::unique_ptr<TAdapterInfo>>> EnumerateAdapters();
  // Takes the description of the interface `ifname` (empty: not found; its strings get the
  // "Unknown" defaults) for `key` and sets the registry-read flag.
  void Describe(const AdapterKeyName& key, const std::string& ifname, const std::string& driver,
                std::int32_t linkMedium = -1);

  bool registryRead_ = false;
  bool probed_ = false;
  bool hidden_ = false;
  AdapterKeyName keyName_{};
  std::string title_;
  std::string productName_;
  std::string serviceName_;
  std::string devicePath_;
  std::string description_;
  std::int32_t medium_ = -1;
  std::int32_t linkMedium_ = -1;
  std::uint32_t linkSpeed_ = 0;
  StationAddress currentAddress_{};
};

// KnownMedium of a link that carries neither Ethernet nor Token Ring frames (a tunnel, say).
inline constexpr std::int32_t kMediumNone = -2;

// An owning list; deleting it deletes every entry.
using AdapterList = std::vector<std::unique_ptr<TAdapterInfo>>;

// A new list in interface-index order, or null when no adapter was found.
std::unique_ptr<AdapterList> EnumerateAdapters();

// The folder read as /sys/class/net (tests point it at a fixture tree); empty restores it.
void SetNetworkClassRoot(const std::filesystem::path& root);

// The plain-record form of the system's description for callers without TAdapterInfo: the
// description, title and service name by the same rules as ReadRegistry, each NUL-terminated
// (cut to fit).
struct AdapterRegistryRecord {
  std::array<char, 260> description{};
  std::array<char, 260> title{};
  std::array<char, 260> serviceName{};
};
// 0 when the interface the key names was found; 2 when not (the fields then hold "Unknown").
std::uint32_t GetAdapterRegistryInfo(AdapterRegistryRecord& record, const AdapterKeyName& key);

// The current-address OID that Probe asks for an adapter of `medium` (0 for a medium without
// one, which the adapter refuses).
std::uint32_t CurrentAddressOid(std::int32_t medium);

}  // namespace zx
