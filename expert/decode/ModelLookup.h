#pragma once
// ModelLookup: hashed look-ups beside the model that the per-packet decoder keeps for one
// read. The model's chains (peers of a station, conversations of a peer, packets of a
// conversation) keep their order for the windows; the index finds a station, a peer or a
// conversation, and the end of a chain, in constant time, so decoding a trace costs time
// linear in its frames. Nothing outside the decoder reads it.

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "expert/model/BlockMemory.h"
#include "expert/model/Model.h"

namespace tw {

// Up to 24 bytes of key material (an address, or two addresses with a reference or numbers).
struct IndexKey {
  std::uint64_t a = 0, b = 0, c = 0;
  bool operator==(const IndexKey&) const = default;
};

inline std::uint64_t HashIndexKey(const IndexKey& k) noexcept {
  auto rotl = [](std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  std::uint64_t h = k.a * 0x9E3779B97F4A7C15ull ^ rotl(k.b * 0xC2B2AE3D27D4EB4Full, 23) ^
                    rotl(k.c * 0x165667B19E3779F9ull, 47);
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 29;
  return h;
}

// A growable array of trivially copyable records for the decoder's large indexes; its large
// blocks lie in huge pages (BlockMemory.h).
template <typename T>
class IndexArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  IndexArray() = default;
  friend void swap(IndexArray& x, IndexArray& y) noexcept {
    std::swap(x.block_, y.block_);
    std::swap(x.size_, y.size_);
    std::swap(x.capacity_, y.capacity_);
  }
  IndexArray(const IndexArray&) = delete;
  IndexArray& operator=(const IndexArray&) = delete;
  ~IndexArray() { FreeBlock(block_); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }

  // Resizes to `n` records; new records are copies of `fill`.
  void Resize(std::size_t n, const T& fill = T{}) {
    if (n > capacity_) Reserve(std::max(n, capacity_ * 2));
    for (std::size_t i = size_; i < n; ++i) data()[i] = fill;
    size_ = n;
  }
  // Drops every record and makes `n` records of all-zero bytes (mapped blocks come zeroed, so
  // a large array costs no clearing pass of its own).
  void AssignZeroed(std::size_t n) {
    Clear();
    Reserve(n);
    if (!block_.mappedBytes) std::memset(block_.data, 0, n * sizeof(T));
    size_ = n;
  }
  void PushBack(const T& v) {
    if (size_ == capacity_) Reserve(std::max<std::size_t>(64, capacity_ * 2));
    data()[size_++] = v;
  }
  void Clear() {
    FreeBlock(block_);
    size_ = capacity_ = 0;
  }

 private:
  T* data() const noexcept { return static_cast<T*>(block_.data); }

  void Reserve(std::size_t n) {
    std::size_t usable = 0;
    MemoryBlock fresh = AllocateBlock(n * sizeof(T), usable);
    if (size_) std::memcpy(fresh.data, block_.data, size_ * sizeof(T));
    FreeBlock(block_);
    block_ = fresh;
    capacity_ = usable / sizeof(T);
  }

  MemoryBlock block_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// An open-addressing hash map from IndexKey to a small value: keys and values lie inline in
// one array, each slot within one cache line (one cache miss per look-up), linear probing, at
// most half full. Entries are never removed, only all at once. The keys of this index never set
// the top bit of their last word; a slot in use carries it there, so that a slot needs no
// further flag.
template <typename V>
class FlatMap {
 public:
  // Starts loading the slot where a look-up of `key` begins, for a look-up soon after.
  void Prefetch(const IndexKey& key) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[HashIndexKey(key) & mask_]);
  }
  // The value of `key`, or nullptr.
  V* Find(const IndexKey& key) noexcept {
    if (slots_.empty()) return nullptr;
    const IndexKey stored = Stored(key);
    for (std::size_t i = HashIndexKey(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!Used(s)) return nullptr;
      if (s.key == stored) return &s.value;
    }
  }
  // The value of `key`, inserted with `value` when absent; `inserted` tells which.
  V& Insert(const IndexKey& key, V value, bool& inserted) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    const IndexKey stored = Stored(key);
    for (std::size_t i = HashIndexKey(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!Used(s)) {
        s.key = stored;
        s.value = value;
        ++size_;
        inserted = true;
        return s.value;
      }
      if (s.key == stored) {
        inserted = false;
        return s.value;
      }
    }
  }
  // Sets the value of `key`.
  void Set(const IndexKey& key, V value) {
    bool inserted = false;
    Insert(key, value, inserted) = value;
  }
  void Clear() {
    slots_.Clear();
    size_ = 0;
    mask_ = 0;
  }
  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::uint64_t kUsed = std::uint64_t{1} << 63;

  struct Entry {
    IndexKey key;  // as stored: with kUsed set in c; all zero while the slot is free
    V value{};
  };
  // Slots of a power-of-two size up to a cache line, so that no slot straddles two lines.
  struct alignas(std::min<std::size_t>(std::bit_ceil(sizeof(Entry)), kBlockAlignment)) Slot : Entry {};

  static IndexKey Stored(const IndexKey& key) noexcept {
    assert(!(key.c & kUsed) && "index keys keep the top bit of their last word clear");
    return IndexKey{key.a, key.b, key.c | kUsed};
  }
  static bool Used(const Slot& s) noexcept { return (s.key.c & kUsed) != 0; }

  void Grow() {
    IndexArray<Slot> old;
    swap(old, slots_);
    slots_.AssignZeroed(old.empty() ? 1024 : old.size() * 2);  // all zero: every slot free
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (!Used(old[i])) continue;
      const IndexKey key{old[i].key.a, old[i].key.b, old[i].key.c & ~kUsed};
      bool inserted = false;
      Insert(key, old[i].value, inserted);
    }
  }

  IndexArray<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

// The bytes and length of a short string folded into two words.
template <std::size_t N>
inline void PackAddress(const ShortString<N>& s, std::uint64_t& lo, std::uint64_t& hi) noexcept {
  static_assert(N <= 14);
  std::uint8_t raw[16] = {};
  std::memcpy(raw, s.bytes.data(), s.length);
  raw[15] = s.length;
  std::memcpy(&lo, raw, 8);
  std::memcpy(&hi, raw + 8, 8);
}

template <std::size_t N>
inline IndexKey AddressKey(const ShortString<N>& s) noexcept {
  IndexKey k;
  PackAddress(s, k.a, k.b);
  return k;
}

inline std::uint64_t RefKey(const void* p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }

// The last packets of a TCP conversation direction, newest last, as the retransmission test
// examines them (kept here so that the test reads one small record instead of ten packets).
struct RecentTcpPackets {
  static constexpr std::size_t kDepth = 10;
  struct Entry {
    double sequence = 0;
    std::int32_t index = -1;        // in AnalysisPacketList
    std::uint8_t hops = 0;
    bool carriesData = false;       // payload, or FIN, SYN or RST
    bool hasPrevious = false;
  };
  std::array<Entry, kDepth> entries{};
  std::uint8_t count = 0;
  std::uint8_t newest = 0;          // position of the newest entry

  void Push(const Entry& e) {
    newest = static_cast<std::uint8_t>(count == 0 ? 0 : (newest + 1) % kDepth);
    entries[newest] = e;
    if (count < kDepth) ++count;
  }
  // The entry `back` places before the newest (0 = the newest); `back` below count.
  const Entry& Back(std::size_t back) const { return entries[(newest + kDepth - back) % kDepth]; }
};

// A DLC source and destination seen together: both stations and the source's TDLCPeer.
struct DlcPair {
  DlcTree::Node* source = nullptr;
  DlcTree::Node* destination = nullptr;
  std::int32_t peer = -1;
};
// A network source and destination seen together: both stations and the source's TNetPeer,
// and the conversation of the last packet between them with that packet's kind and ports
// (the conversation a kind and ports lead to never changes once found, so it is asked for
// only when they change).
struct NetPair {
  NetTree::Node* source = nullptr;
  NetTree::Node* destination = nullptr;
  std::int32_t peer = -1;
  std::int32_t head = -1;              // -1 = none yet
  std::int32_t lastPacket = -1;        // the packet appended last for the pair: a hint for loading
  std::uint16_t firstPort = 0;
  std::uint16_t secondPort = 0;
  std::uint8_t kind = 0;
};

// Both addresses of a pair folded into one key (each at most 10 bytes and its length).
template <std::size_t N>
inline IndexKey PairKey(const ShortString<N>& source, const ShortString<N>& destination) noexcept {
  static_assert(N <= 11);
  std::uint8_t raw[24] = {};
  std::memcpy(raw, source.bytes.data(), source.length);
  raw[11] = source.length;
  std::memcpy(raw + 12, destination.bytes.data(), destination.length);
  raw[23] = destination.length;
  IndexKey k;
  std::memcpy(&k.a, raw, 8);
  std::memcpy(&k.b, raw + 8, 8);
  std::memcpy(&k.c, raw + 16, 8);
  return k;
}

class ModelLookup {
 public:
  void Clear() {
    dlcStations.Clear();
    netStations.Clear();
    dlcPairs.Clear();
    netPairs.Clear();
    portHeads.Clear();
    kindHeads.Clear();
    lastPeer.Clear();
    headExtra.Clear();
    recentTcp.Clear();
    headListSize = 0;
    packetListSize = 0;
  }

  // What the index keeps for head-list object `index`: the last object of the chain that hangs
  // from it (a TNetPeer's last TTransHead, a TTransHead's last TPacket; -1 when none), for a
  // TTransHead its kind and, for a TCP conversation, its recent packets (-1 when none yet).
  struct HeadExtra {
    std::int32_t tail = -1;
    std::int32_t recent = -1;
    std::uint8_t kind = 0xFF;
  };
  HeadExtra& Extra(std::int32_t index) {
    auto i = static_cast<std::size_t>(index);
    if (i >= headExtra.size()) headExtra.Resize(i + 1);
    return headExtra[i];
  }
  // Starts loading what the index keeps for head-list object `index`.
  void PrefetchExtra(std::int32_t index) const noexcept {
    auto i = static_cast<std::size_t>(index);
    if (index >= 0 && i < headExtra.size()) __builtin_prefetch(&headExtra[i]);
  }
  void PrefetchRecent(std::int32_t recent) const noexcept {
    auto i = static_cast<std::size_t>(recent);
    if (recent >= 0 && i < recentTcp.size()) __builtin_prefetch(&recentTcp[i]);
  }
  std::int32_t Tail(std::int32_t index) const noexcept {
    auto i = static_cast<std::size_t>(index);
    return index >= 0 && i < headExtra.size() ? headExtra[i].tail : -1;
  }
  void SetTail(std::int32_t index, std::int32_t tail) { Extra(index).tail = tail; }
  RecentTcpPackets& Recent(std::int32_t head) {
    HeadExtra& e = Extra(head);
    if (e.recent < 0) {
      e.recent = static_cast<std::int32_t>(recentTcp.size());
      recentTcp.PushBack(RecentTcpPackets{});
    }
    return recentTcp[static_cast<std::size_t>(e.recent)];
  }

  FlatMap<DlcTree::Node*> dlcStations;  // station address -> node
  FlatMap<NetTree::Node*> netStations;  // network address -> node
  FlatMap<DlcPair> dlcPairs;            // (source, destination address) -> stations and TDLCPeer
  FlatMap<NetPair> netPairs;            // (source, destination address) -> stations and TNetPeer
  FlatMap<std::int32_t> portHeads;      // (TNetPeer, ports) -> first port-matched TTransHead
  FlatMap<std::int32_t> kindHeads;      // (TNetPeer, kind) -> first kind-matched TTransHead
  FlatMap<std::int32_t> lastPeer;       // source node -> last TDLCPeer or TNetPeer
  IndexArray<HeadExtra> headExtra;      // by head-list index
  IndexArray<RecentTcpPackets> recentTcp;

  // What the index was built against; a smaller list means a new read began.
  std::size_t headListSize = 0;
  std::size_t packetListSize = 0;
};

}  // namespace tw
