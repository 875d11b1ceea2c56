#include "analyzer/stats/MediaTable.h"

#include <cstring>

namespace zx {
namespace {

constexpr std::size_t kInitialSlots = 256;  // a power of two

inline std::uint64_t Mix(std::uint64_t x) noexcept {
  // The finaliser of SplitMix64: every input bit reaches every output bit.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

MediaKey MediaKey::Of(const MediaSpec& value) {
  MediaKey key;
  const int n = value.ComponentCount();
  key.kind = static_cast<std::uint8_t>(value.TypeCode());
  key.count = static_cast<std::uint8_t>(n);
  key.mask = value.Mask();
  for (int i = 0; i < n && i < 8; ++i) {
    if (value.IsComponentSpecified(i)) key.components[i] = static_cast<std::uint16_t>(value.GetComponent(i));
  }
  return key;
}

std::uint64_t MediaKey::Hash() const noexcept {
  std::uint64_t words[2];
  std::memcpy(words, components, sizeof words);
  const std::uint64_t head = std::uint64_t{kind} | std::uint64_t{count} << 8 | std::uint64_t{mask} << 16;
  return Mix(Mix(words[0] ^ head) ^ words[1]);
}

MediaTable::MediaTable() : slots_(kInitialSlots) {}

TMediaStat* MediaTable::Find(const MediaKey& key) const noexcept {
  const std::uint64_t hash = key.Hash();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.row == kEmpty) return nullptr;
    if (slot.hash == hash && keys_[slot.row] == key) return rows_[slot.row].get();
  }
}

TMediaStat* MediaTable::Insert(std::unique_ptr<TMediaStat> row) {
  const MediaKey key = MediaKey::Of(row->Spec());
  return Insert(key, std::move(row));
}

TMediaStat* MediaTable::Insert(const MediaKey& key, std::unique_ptr<TMediaStat> row) {
  if ((rows_.size() + 1) * 2 > slots_.size()) Grow();
  const std::uint64_t hash = key.Hash();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].row != kEmpty) i = (i + 1) & mask;
  slots_[i] = Slot{hash, static_cast<std::uint32_t>(rows_.size())};
  keys_.push_back(key);
  rows_.push_back(std::move(row));
  return rows_.back().get();
}

void MediaTable::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.row == kEmpty) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].row != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void MediaTable::Clear() {
  rows_.clear();
  keys_.clear();
  slots_.assign(kInitialSlots, Slot{});
}

}  // namespace zx
