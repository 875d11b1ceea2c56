#pragma once
// The duplicate address watcher's table: the first physical address seen with each IP address.
// Entries live in one growable array in insertion order; 101 bucket chains index them by IP
// address, and a new entry goes to the head of its chain, so that of two entries with the same
// IP address (added from one packet) the later one is found.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zxp {

using IpAddress = std::array<std::uint8_t, 4>;         // as it stands in the packet
using PhysicalAddress = std::array<std::uint8_t, 6>;

class AddressTable {
 public:
  static constexpr int kBuckets = 101;

  struct Entry {
    std::int32_t next;      // next entry of the bucket chain, -1 ends it
    IpAddress ip;
    PhysicalAddress mac;    // the first physical address seen with this IP address; never changes
    std::uint8_t reports;   // reports made for this IP address, wrapping at 256
  };

  struct Pair {
    IpAddress ip;
    PhysicalAddress mac;
  };

  AddressTable();

  // The bucket of an IP address: its four bytes read as a little-endian 32-bit value, divided by
  // 16, modulo 101.
  static int Bucket(const IpAddress& ip) noexcept;

  // The entry of the IP address (the newest one when there are several); null when none.
  Entry* Find(const IpAddress& ip) noexcept;

  // Adds the pairs, in order, as new entries with report count 0. All or nothing: false, and the
  // table unchanged, when the array cannot grow.
  bool Add(std::span<const Pair> pairs);

  // Empties the table (all chains empty); FreeAll also gives the array's memory back.
  void Clear() noexcept;
  void FreeAll() noexcept;

  std::size_t Size() const noexcept { return entries_.size(); }
  const Entry& At(std::size_t index) const { return entries_.at(index); }
  std::int32_t Head(int bucket) const { return heads_.at(static_cast<std::size_t>(bucket)); }

 private:
  std::vector<Entry> entries_;
  std::array<std::int32_t, kBuckets> heads_;
};

}  // namespace zxp
