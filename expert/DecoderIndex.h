#pragma once
// DecoderIndex: hashed look-ups beside the model that the per-packet decoder keeps for one
// read. The model's chains (peers of a station, conversations of a peer, packets of a
// conversation) keep their order for the windows; the index finds a station, a peer or a
// conversation, and the end of a chain, in constant time, so decoding a trace costs time
// linear in its frames. Nothing outside the decoder reads it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "expert/Model.h"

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

// A growable array of trivially copyable records for the decoder's large indexes. Blocks of
// 2 MB and more are mapped directly and offered to the kernel for huge pages: the indexes are
// read at random once per frame, and with small pages the address translation, not the data,
// costs most of the time.
template <typename T>
class IndexArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  IndexArray() = default;
  friend void swap(IndexArray& x, IndexArray& y) noexcept {
    std::swap(x.data_, y.data_);
    std::swap(x.size_, y.size_);
    std::swap(x.capacity_, y.capacity_);
    std::swap(x.mappedBytes_, y.mappedBytes_);
  }
  IndexArray(const IndexArray&) = delete;
  IndexArray& operator=(const IndexArray&) = delete;
  ~IndexArray() { Release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

  // Resizes to `n` records; new records are copies of `fill`.
  void Resize(std::size_t n, const T& fill = T{}) {
    if (n > capacity_) Reserve(std::max(n, capacity_ * 2));
    for (std::size_t i = size_; i < n; ++i) data_[i] = fill;
    size_ = n;
  }
  void PushBack(const T& v) {
    if (size_ == capacity_) Reserve(std::max<std::size_t>(64, capacity_ * 2));
    data_[size_++] = v;
  }
  void Clear() {
    Release();
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  static constexpr std::size_t kHuge = std::size_t{2} << 20;

  void Reserve(std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    T* fresh = nullptr;
    bool mapped = bytes >= kHuge;
    if (mapped) {
      bytes = (bytes + kHuge - 1) / kHuge * kHuge;
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      madvise(p, bytes, MADV_HUGEPAGE);
      fresh = static_cast<T*>(p);
      n = bytes / sizeof(T);
    } else {
      fresh = static_cast<T*>(std::malloc(bytes));
      if (!fresh) throw std::bad_alloc();
    }
    if (size_) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
    Release();
    data_ = fresh;
    capacity_ = n;
    mappedBytes_ = mapped ? bytes : 0;
  }
  void Release() noexcept {
    if (!data_) return;
    if (mappedBytes_) {
      munmap(data_, mappedBytes_);
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    mappedBytes_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mappedBytes_ = 0;
};

// An open-addressing hash map from IndexKey to a small value: keys and values lie inline in
// one array (one cache miss per look-up), linear probing, at most half full. Entries are never
// removed, only all at once.
template <typename V>
class FlatMap {
 public:
  // The value of `key`, or nullptr.
  V* Find(const IndexKey& key) noexcept {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = HashIndexKey(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  // The value of `key`, inserted with `value` when absent; `inserted` tells which.
  V& Insert(const IndexKey& key, V value, bool& inserted) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (std::size_t i = HashIndexKey(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = Slot{key, value, true};
        ++size_;
        inserted = true;
        return s.value;
      }
      if (s.key == key) {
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
  struct Slot {
    IndexKey key;
    V value{};
    bool used = false;
  };
  void Grow() {
    IndexArray<Slot> old;
    swap(old, slots_);
    slots_.Resize(old.empty() ? 1024 : old.size() * 2);
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (!old[i].used) continue;
      bool inserted = false;
      Insert(old[i].key, old[i].value, inserted);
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
// A network source and destination seen together: both stations and the source's TNetPeer.
struct NetPair {
  NetTree::Node* source = nullptr;
  NetTree::Node* destination = nullptr;
  std::int32_t peer = -1;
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

class DecoderIndex {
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
