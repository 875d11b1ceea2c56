#pragma once
// The services the plug-in callbacks reach in other subsystems: the name table (names for
// addresses, addresses for names, new names) and the current summary snapshot. Each subsystem
// installs its adapter when it starts and removes it (null) when it ends; until then the callbacks
// answer as without that service: an address is shown by its display text, a name is not found,
// nothing is added, and the summary callbacks answer "not running".
//
// Also here: which name-table kind the callbacks' address types stand for in this edition.
//
// Everything runs on the user-interface thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/MediaSpec.h"

namespace zx {

class TSummarySnapshot;

// What the callbacks ask of the name table.
class PluginNameTable {
 public:
  virtual ~PluginNameTable() = default;
  // The name of the entry for `address` (wildcard entries of its kind included); nothing when none.
  virtual std::optional<std::string> LookupName(const AddrSpec& address) = 0;
  // The raw address bytes (at most 6) of the entry named `name` of `kind`; nothing when there is
  // no such entry or it has no address.
  virtual std::optional<std::vector<std::uint8_t>> FindAddress(std::string_view name, MediaSpecKind kind) = 0;
  // Adds or updates the entry; 0 when the table did so, INT_MAX when it did nothing.
  virtual int AddNameEntry(std::string_view name, std::span<const std::uint8_t> raw, MediaSpecKind kind,
                           std::int32_t flags) = 0;
};

// The name table the callbacks use; null (the start): no name table.
void SetPluginNameTable(PluginNameTable* table);
PluginNameTable* CurrentPluginNameTable();

// Where the callbacks find the current summary snapshot (snapshot 0).
class PluginSummarySource {
 public:
  virtual ~PluginSummarySource() = default;
  // Null when the summary statistics are not running.
  virtual TSummarySnapshot* CurrentSnapshot() = 0;
};

// Null (the start): the summary statistics are not running.
void SetPluginSummarySource(PluginSummarySource* source);
PluginSummarySource* CurrentPluginSummarySource();
// The current snapshot through the installed source; null without one.
TSummarySnapshot* CurrentPluginSummarySnapshot();

// The program's source: snapshot 0 of the running summary statistics (null while they do not
// run). Snapshot 0 changes when the user takes a snapshot; this follows it.
class SummaryStatsPluginSource final : public PluginSummarySource {
 public:
  TSummarySnapshot* CurrentSnapshot() override;
};

// The number of address bytes of a name-callback address type (PlugInAddressType); 0 for a type
// outside 1-4.
std::size_t PluginAddressSize(std::uint16_t type);
// The name-table kind of an address type in the current edition (the physical address is an
// Ethernet address in the Ethernet edition and a Token Ring address in the Token Ring edition);
// nothing for a type outside 1-4.
std::optional<MediaSpecKind> PluginAddressKind(std::uint16_t type);

}  // namespace zx
