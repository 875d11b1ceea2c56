#include "plugins/twinwatch/AddressTable.h"

#include <new>
#include <stdexcept>

namespace zxp {

AddressTable::AddressTable() { heads_.fill(-1); }

int AddressTable::Bucket(const IpAddress& ip) noexcept {
  std::uint32_t value = std::uint32_t{ip[0]} | std::uint32_t{ip[1]} << 8 | std::uint32_t{ip[2]} << 16 |
                        std::uint32_t{ip[3]} << 24;
  return static_cast<int>((value / 16u) % static_cast<std::uint32_t>(kBuckets));
}

AddressTable::Entry* AddressTable::Find(const IpAddress& ip) noexcept {
  for (std::int32_t at = heads_[static_cast<std::size_t>(Bucket(ip))]; at >= 0;) {
    Entry& entry = entries_[static_cast<std::size_t>(at)];
    if (entry.ip == ip) return &entry;
    at = entry.next;
  }
  return nullptr;
}

bool AddressTable::Add(std::span<const Pair> pairs) {
  try {
    entries_.reserve(entries_.size() + pairs.size());
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  for (const Pair& pair : pairs) {
    auto bucket = static_cast<std::size_t>(Bucket(pair.ip));
    entries_.push_back({heads_[bucket], pair.ip, pair.mac, 0});
    heads_[bucket] = static_cast<std::int32_t>(entries_.size() - 1);
  }
  return true;
}

void AddressTable::Clear() noexcept {
  entries_.clear();
  heads_.fill(-1);
}

void AddressTable::FreeAll() noexcept {
  std::vector<Entry>().swap(entries_);
  heads_.fill(-1);
}

}  // namespace zxp
