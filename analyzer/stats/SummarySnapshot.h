#pragma once
// The summary statistics' table of named values. A snapshot holds entries in insertion order (the
// order in which the summary window, the statistics file and the HTML output list them) and finds
// them by name without regard to letter case. Snapshot 0 is the current one; the others are frozen
// copies the user took. Analysis plug-ins add values of their own to the current snapshot.
//
// Each entry has a name, a value type (SummaryValueType), a 20-byte value area (the first 4, 8 or
// 16 bytes hold the value by type, the rest stay zero), an `origin` byte (254 for the built-in
// entries, 0 for plug-in entries; kept and stored, never interpreted) and the `set` flag (the entry
// holds a value to show and to store).
//
// A new snapshot holds the built-in entries (seven fixed ones, then one per packet-size class of
// the edition: fourteen on Ethernet, seventeen on Token Ring), zero and unset. Adding an entry announces it
// to the snapshot's listeners with SummaryEntryAddedCode and the entry's name as parameter.
//
// Values are in the machine's byte order. Everything runs on the user-interface thread.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analyzer/base/Broadcaster.h"

namespace zw {
class SettingsStore;
}

namespace zx {

// The kind of value an entry holds. Any other code is kept unchanged and carries no value bytes.
enum SummaryValueType : std::uint8_t {
  kSummaryDate = 1,      // int32 seconds since 1 January 1970, shown as a local date
  kSummaryTime = 2,      // the same kind of value, shown as a local time of day
  kSummaryDuration = 3,  // int32 seconds
  kSummaryCount32 = 4,   // uint32 count
  kSummaryCount64 = 5,   // uint64 count
  kSummaryPair = 6,      // uint64 bytes, then uint64 packets
};

// The number of value bytes of a value type: 4, 8, 16, or 0 for a code outside 1-6.
constexpr std::size_t SummaryValueSize(std::uint8_t type) {
  if (type >= kSummaryDate && type <= kSummaryCount32) return 4;
  if (type == kSummaryCount64) return 8;
  if (type == kSummaryPair) return 16;
  return 0;
}

// Sent to a snapshot's listeners when an entry was added; the parameter is the entry's name as a
// NUL-terminated text (valid only during the call).
inline constexpr std::int32_t SummaryEntryAddedCode = 16723;
// The answer of AddEntry and ModifyEntry for a null name.
inline constexpr int kSummaryNoName = INT_MAX;
// The origin of the built-in entries.
inline constexpr std::uint8_t kSummaryBuiltInOrigin = 254;
// The origin of entries the plug-ins add.
inline constexpr std::uint8_t kSummaryPluginOrigin = 0;
inline constexpr std::size_t kSummaryValueArea = 20;

// One pair value, laid out as a type 6 value.
struct SummaryPair {
  std::uint64_t bytes = 0;
  std::uint64_t packets = 0;
};
static_assert(sizeof(SummaryPair) == 16);

class TSummaryEntry {
 public:
  // `set` clear, value area zero, value type `type`, then SetValue(value, type).
  TSummaryEntry(std::string_view entryName, std::uint8_t type, const void* value, std::uint8_t entryOrigin);

  // When `value` is not null: the value type becomes `type` and its value bytes (4, 8 or 16) are
  // copied from `value`; the rest of the value area is zeroed. Nothing happens for a null value.
  void SetValue(const void* value, std::uint8_t type);
  const std::uint8_t* GetValue() const { return value; }
  const std::string& Name() const { return name; }

  // The value read by type (0 when the entry holds another type).
  std::uint32_t GetCount32() const;
  std::uint64_t GetCount64() const;
  SummaryPair GetPair() const;

  // The display text (SummaryDisplayOption `option`, 0-5): "-" when unset; a duration as
  // "1d 01h 01m 01s" down to "05s"; a date or time of day in local time ("" for 0); a count or
  // pair as packets or bytes, per second or as a percentage of `divisor` ("-" when the option
  // does not apply or the divisor is 0). The divisor is 64-bit: totals past 4 GiB stay right.
  std::string Format(int option, std::uint64_t divisor = 0) const;

  // The stored record of the entry: 28 bytes (origin, type, 1, 0, four zero bytes, value area).
  static constexpr std::size_t kRecordSize = 28;
  std::array<std::uint8_t, kRecordSize> Record() const;

  std::uint8_t valueType = 0;
  std::uint8_t value[kSummaryValueArea] = {};
  std::uint8_t origin = 0;
  bool set = false;

 private:
  std::string name;
};

class TSummarySnapshot : public TBroadcaster {
 public:
  // The fourteen built-in entries, zero, unset, origin 254.
  TSummarySnapshot();
  // For each entry of `other` in order: an entry with the same name, value type, value and origin,
  // `set` clear. Listeners are not copied.
  TSummarySnapshot(const TSummarySnapshot& other);
  TSummarySnapshot& operator=(const TSummarySnapshot&) = delete;
  ~TSummarySnapshot() override;

  // Removes an entry of the same name first, then appends a new unset entry and announces it.
  // Returns its position; kSummaryNoName for a null name.
  int AddEntry(const char* entryName, std::uint8_t type, const void* value, std::uint8_t entryOrigin);
  // A present entry becomes set and, when `value` is not null, takes the type and the value (its
  // origin is kept); returns 0. An absent name is added (unset) and AddEntry's result is returned.
  // kSummaryNoName for a null name.
  int ModifyEntry(const char* entryName, std::uint8_t type, const void* value, std::uint8_t entryOrigin);
  // Case-insensitive lookup; null when absent.
  TSummaryEntry* FindEntry(std::string_view entryName);
  const TSummaryEntry* FindEntry(std::string_view entryName) const;
  // -1 when the name or `valueOut` is null or the name is absent; else 0 with the entry's type, its
  // origin (each written only through a non-null pointer) and a pointer to its value area (valid
  // while the entry lives).
  int GetEntry(const char* entryName, std::uint8_t* typeOut, std::uint8_t* originOut,
               const std::uint8_t** valueOut) const;

  // Access by position in insertion order.
  std::size_t EntryCount() const { return entries.size(); }
  TSummaryEntry* GetEntryAt(std::size_t position);
  const TSummaryEntry* GetEntryAt(std::size_t position) const;
  // Null past the end.
  const char* GetEntryNameAt(std::size_t position) const;
  // 0, or -1 past the end; the outputs as GetEntry gives them.
  int GetEntryInfoAt(std::size_t position, std::uint8_t* typeOut, std::uint8_t* originOut,
                     const std::uint8_t** valueOut) const;

  // Removes and deletes the entry of that name; nothing when absent.
  void RemoveEntry(std::string_view entryName);
  // Clears `set` on every entry (a reset of the current snapshot).
  void ClearSetFlags();

  // Writes every set entry whose value area is not all zero as a record under `key`; false when
  // a write failed. A snapshot with no such entry makes no key.
  bool Store(zw::SettingsStore& store, const std::string& key) const;
  // Reads every record of `key` into this snapshot (ModifyEntry, then `set`). Values that are
  // not 28-byte binary records are skipped. Returns how many records were taken.
  int Load(const zw::SettingsStore& store, const std::string& key);

 private:
  static std::string Key(std::string_view entryName);

  std::vector<std::unique_ptr<TSummaryEntry>> entries;
  std::unordered_map<std::string, TSummaryEntry*> dictionary;
};

// The names of the built-in entries before the size classes, in their order; the size classes'
// entries follow (SizeClasses.h, the edition's table).
inline constexpr std::string_view kSummaryFixedNames[] = {
    "Start Date", "Start Time", "Duration", "Total", "Collected", "Broadcast Packets", "Multicast Packets",
};
inline constexpr std::size_t kSummaryFirstSizeClass = std::size(kSummaryFixedNames);

// How counts are shown (the summary window's drop-down list, the HTML summary table).
enum SummaryDisplayOption : int {
  kShowPackets = 0,
  kShowBytes = 1,
  kShowPacketsPerSecond = 2,
  kShowBytesPerSecond = 3,
  kShowPacketPercent = 4,
  kShowBytePercent = 5,
};
inline constexpr int kSummaryDisplayOptions = 6;
// The option's name in the drop-down list.
std::string_view SummaryDisplayOptionName(int option);
// The divisor a value of `snapshot` is formatted with under `option`: the set "Duration" for the
// per-second options, the set "Total" packets or bytes for the percentages (the set "Collected"
// ones when they are larger, so that no share passes 100 %), else 0.
std::uint64_t SummaryDivisor(const TSummarySnapshot& snapshot, int option);

}  // namespace zx
