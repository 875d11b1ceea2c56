#pragma once
// The summary counters of a plug-in: a fixed list of named entries in summary order, each a
// pair (bytes, then packets; summary type 6) or a plain 64-bit count (type 5). Message 16
// pushes every entry that is not 0, and an entry that came back to 0 since its last push (an
// unanswered count whose requests were all answered), so the summary never keeps a stale value;
// message 8 sets each entry back to 0 and pushes the 0, so the summary window follows at once:
// the entries that were not 0 (or that the summary holds as not 0), or every entry, as the plug-in
// chooses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analyzer/pluginhost/PlugInInterface.h"

namespace zxp {

class SummaryCounters {
 public:
  struct Entry {
    const char* name;
    bool pair;  // bytes and packets; otherwise a plain count
  };

  // Which entries a reset pushes: those not 0 or held as not 0 by the summary, or every one.
  enum class ResetPush { kHeld, kEvery };

  // `entries` must outlive the counters (a static table).
  explicit SummaryCounters(std::span<const Entry> entries, ResetPush resetPush = ResetPush::kHeld);

  // A pair: `bytes` added to its bytes and 1 to its packets.
  void AddPacket(std::size_t entry, std::uint64_t bytes) noexcept;
  // A count: plus 1, or minus 1 when above 0.
  void Increment(std::size_t entry) noexcept;
  void DecrementIfAbove0(std::size_t entry) noexcept;

  // A count's value, or a pair's packets.
  std::uint64_t Count(std::size_t entry) const noexcept;
  // A pair's bytes (0 for a count).
  std::uint64_t Bytes(std::size_t entry) const noexcept;
  std::size_t Size() const noexcept { return entries_.size(); }
  const Entry& At(std::size_t entry) const noexcept { return entries_[entry]; }

  // Message 16: every entry that is not 0, and every one that fell to 0 since it was last
  // pushed, in order.
  void Push(zx::SummaryModifyEntryCallbackFn modify);
  // Message 8: every entry set to 0, and the 0 pushed for those the reset policy names.
  void Reset(zx::SummaryModifyEntryCallbackFn modify);

 private:
  // A pair's value as the summary takes it: bytes, then packets. A count uses the first word.
  using Value = std::array<std::uint64_t, 2>;
  bool IsZero(std::size_t entry) const noexcept { return values_[entry][0] == 0 && values_[entry][1] == 0; }
  void PushOne(zx::SummaryModifyEntryCallbackFn modify, std::size_t entry);

  std::span<const Entry> entries_;
  ResetPush resetPush_;
  std::vector<Value> values_;
  // Whether the summary holds a value that is not 0 for the entry (its last push).
  std::vector<bool> pushedNonZero_;
};

}  // namespace zxp
