#pragma once
// The media table of the statistics documents: one row per distinct address or protocol value.
//
// Rows are found by value equality (same kind, same component count, same mask, equal specified
// components: MediaSpec::IsEqual). The lookup is on the packet path, twice per packet for nodes,
// so the table is an open-addressing hash over a compact key made of the whole value (kind,
// mask and every component), mixed so that a flood of distinct addresses spreads evenly; the
// name table's component sum would put 00:00:00:00:01:02 and 00:00:00:00:02:01 in one bucket.
//
// The table owns its rows, and each row owns the clone of its value (the key). Row pointers stay
// valid until Clear.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/base/MediaSpec.h"

namespace zx {

// A row: its value, shared with the table as the key.
class TMediaStat {
 public:
  explicit TMediaStat(std::unique_ptr<MediaSpec> value) : spec_(std::move(value)) {}
  virtual ~TMediaStat() = default;
  TMediaStat(const TMediaStat&) = delete;
  TMediaStat& operator=(const TMediaStat&) = delete;

  const MediaSpec& Spec() const { return *spec_; }

 private:
  std::unique_ptr<MediaSpec> spec_;
};

// A node: packets it sent (source) and received (destination).
class TNodeStat final : public TMediaStat {
 public:
  using TMediaStat::TMediaStat;
  std::uint32_t sent = 0;
  std::uint32_t received = 0;
};

// A protocol: packets of exactly this value; the protocol window sets the parent link (the row
// of the parent protocol in the tree) and adds placeholder rows (packets 0, not seen) for
// ancestors. Subtree counts are the window's own.
class TProtoStat final : public TMediaStat {
 public:
  using TMediaStat::TMediaStat;
  std::uint32_t packets = 0;
  bool seen = false;
  TProtoStat* parent = nullptr;
};

// The whole value in a fixed form: kind, component count, mask and the specified components
// (an unspecified component is 0, so equal keys mean IsEqual values).
struct MediaKey {
  std::uint8_t kind = 0;
  std::uint8_t count = 0;
  std::uint8_t mask = 0;
  std::uint16_t components[8] = {};

  static MediaKey Of(const MediaSpec& value);
  std::uint64_t Hash() const noexcept;
  bool operator==(const MediaKey&) const = default;
};

class MediaTable {
 public:
  MediaTable();

  TMediaStat* Find(const MediaKey& key) const noexcept;
  TMediaStat* Find(const MediaSpec& value) const { return Find(MediaKey::Of(value)); }
  // Adds `row` under `key` (the key of its value; the caller has looked it up and found none).
  TMediaStat* Insert(const MediaKey& key, std::unique_ptr<TMediaStat> row);
  TMediaStat* Insert(std::unique_ptr<TMediaStat> row);

  std::size_t Size() const noexcept { return rows_.size(); }
  // The rows in the order they were added.
  const std::vector<std::unique_ptr<TMediaStat>>& Rows() const noexcept { return rows_; }
  // Deletes every row and its value.
  void Clear();

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t row = kEmpty;
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  void Grow();

  std::vector<Slot> slots_;
  std::vector<MediaKey> keys_;  // parallel to rows_
  std::vector<std::unique_ptr<TMediaStat>> rows_;
};

}  // namespace zx
