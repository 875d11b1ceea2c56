#pragma once
// twinwatch, the duplicate address plug-in: watches IP traffic for one IP address used by two
// physical addresses and reports each finding to the log, the pager or e-mail, as the user
// chooses. It remembers the first physical address seen with each IP address, can report a
// conflict only once (SupressRedundantReports), and ignores a user-edited list of physical
// addresses (routers and the like). Its count of reports is the summary entry
// "Duplicate Addresses".

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/framework/PlugInBase.h"
#include "plugins/twinwatch/AddressTable.h"

namespace zxp {

// Protocol ids of IP over Ethernet type 2 (IP header at frame offset 14) and of IP behind an
// 802.2 SNAP header (IP header at offset 22).
inline constexpr std::uint16_t kTaxonIpEthernet = 1000;
inline constexpr std::uint16_t kTaxonIpSnap = 2000;

inline constexpr int kStringDuplicateReport = 2000;
inline constexpr const char* kDuplicateSummaryEntry = "Duplicate Addresses";
inline constexpr const char* kDuplicateMailSubject = "Duplicate Address";
inline constexpr const char* kSuppressValue = "SupressRedundantReports";
inline constexpr const char* kIgnoredValue = "IgnoredAddressArray";

// The ignore list in force when none is stored: the broadcast address.
inline constexpr PhysicalAddress kBroadcastAddress = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class Twinwatch final : public PlugInBase {
 public:
  Twinwatch();

  std::int32_t OnLoad(zx::PlugInLoadParams* params) override;
  std::int32_t OnUnload() override;
  std::int32_t OnPacket(zx::PlugInPacketParams* params) override;
  std::int32_t OnReset() override;
  std::int32_t OnOptions() override;
  std::int32_t OnReadPrefs(zx::PlugInPrefsParams* params) override;
  std::int32_t OnWritePrefs(zx::PlugInPrefsParams* params) override;

  std::uint64_t DuplicateCount() const { return Count(0); }
  bool SuppressRedundantReports() const { return suppress_; }
  const std::vector<PhysicalAddress>& IgnoreList() const { return ignored_; }
  const AddressTable& Table() const { return table_; }

 protected:
  std::int32_t RunOptionsDialog() override;

 private:
  bool Ignored(const PhysicalAddress& address) const;
  void Report(const IpAddress& ip, const PhysicalAddress& seen, const PhysicalAddress& stored, std::uint16_t actions);

  AddressTable table_;
  bool suppress_ = true;
  std::vector<PhysicalAddress> ignored_{kBroadcastAddress};
};

}  // namespace zxp
