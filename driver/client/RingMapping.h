#pragma once
// The driver's side of the shared receive ring: the ring memory and the wake-up event, both
// made by the driver and handed to the analyzer, and the writer's rules for finding room,
// placing a record and publishing it.
//
// The driver writes into the ring from an adapter's receive thread, so nothing the analyzer
// can do to what it was handed may stop or kill that thread:
//  - the memory is an ordinary memfd the driver made (never huge pages, whose backing can
//    run out under a write), sealed against shrinking, growing and further seals: the
//    analyzer can at most punch a hole, and the next write simply gets a fresh page;
//  - the event is one end of a stream socket pair: the driver keeps the other end, whose
//    file status flags only it can change, and writes a byte with MSG_DONTWAIT; a full
//    socket means a wake-up is already waiting. The analyzer's end cannot write back.
//
// The header lies in memory the analyzer can write, so every value read from it is checked
// against the driver's own data size before it is used; a value that does not fit means
// "no room".
//
// Publishing order (one writer per ring):
//  - a record's header and bytes are written before the write offset moves past it;
//  - at a wrap the record at offset 0 is written, then the end marker, then the write offset,
//    then bit 31 of the flags; a reader wraps only once it sees bit 31, and re-reads the write
//    offset after wrapping, so it never takes a record at 0 that is not yet there.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "driver/client/Vane.h"

namespace vane {
class PageToucher;
}

namespace vane {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1);
  // A duplicate (close-on-exec); invalid when this one is.
  UniqueFd Dup() const;
  static UniqueFd DupOf(int fd);

 private:
  int fd_ = -1;
};

// Atomic access to a 32- or 64-bit word of the shared header.
inline std::atomic_ref<std::uint32_t> HeaderWord32(std::uint8_t* base, std::size_t offset) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base + offset));
}
inline std::atomic_ref<std::uint64_t> HeaderWord64(std::uint8_t* base, std::size_t offset) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base + offset));
}

// A record's transfer status. Records lie at any byte offset, so the status is published
// through its low byte alone: 0x03 there means "still on its way" (0x103, pending); the
// driver writes the other three bytes first and the low byte last with release ordering,
// and never finishes a transfer with another status whose low byte is 0x03.
inline void StoreTransferStatus(std::uint8_t* record, std::uint32_t status) {
  if (status != kNdisPending && (status & 0xFF) == (kNdisPending & 0xFF)) status = kNdisFailure;
  std::uint8_t* field = record + framerec::kTransferStatus;
  field[1] = static_cast<std::uint8_t>(status >> 8);
  field[2] = static_cast<std::uint8_t>(status >> 16);
  field[3] = static_cast<std::uint8_t>(status >> 24);
  std::atomic_ref<std::uint8_t>(field[0]).store(static_cast<std::uint8_t>(status), std::memory_order_release);
}
inline std::uint32_t LoadTransferStatus(std::uint8_t* record) {
  std::uint8_t* field = record + framerec::kTransferStatus;
  std::uint8_t low = std::atomic_ref<std::uint8_t>(field[0]).load(std::memory_order_acquire);
  if (low == (kNdisPending & 0xFF)) return kNdisPending;
  return low | (std::uint32_t{field[1]} << 8) | (std::uint32_t{field[2]} << 16) | (std::uint32_t{field[3]} << 24);
}

// What a ring's writer has handed its reader so far, counted apart from the ring's header (which the
// reader's process may write): frames and their bytes, and of those the frames (and bytes) the
// host sent itself (see HeldFrame::sentHere). One writer adds; anyone may read. The frames the host
// sent are counted after all frames: read first (acquire), they are never more than all frames
// read after them.
struct RingHanded {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> sentHereFrames{0};
  std::atomic<std::uint64_t> sentHereBytes{0};
  void Add(std::uint64_t addFrames, std::uint64_t addBytes, bool sentHere = false) {
    Bump(frames, addFrames);
    Bump(bytes, addBytes);
    if (sentHere) {
      Bump(sentHereBytes, addBytes, std::memory_order_release);
      Bump(sentHereFrames, addFrames, std::memory_order_release);
    }
  }

 private:
  static void Bump(std::atomic<std::uint64_t>& count, std::uint64_t by,
                   std::memory_order order = std::memory_order_relaxed) {
    count.store(count.load(std::memory_order_relaxed) + by, order);
  }
};

class RingMapping {
 public:
  // Makes a ring with `dataSize` bytes of data area (kFrameRecordSize to kMaxRingDataSize):
  // the memory, its header (data size set, everything else zero) and the event. On failure
  // returns null and sets `status` (kStatusInvalidParameter for a size out of range).
  static std::shared_ptr<RingMapping> Create(std::uint32_t dataSize, std::uint32_t& status);
  ~RingMapping();
  // Ends the making ready of the ring's pages (see Create) and waits for it: for a ring let
  // go, whose pages are taken back, so that none is made again afterwards.
  void StopTouching();
  RingMapping(const RingMapping&) = delete;
  RingMapping& operator=(const RingMapping&) = delete;

  struct Placement {
    std::uint32_t offset = 0;  // where the record goes in the data area
    bool wrap = false;         // the writer goes back to offset 0 for it
  };
  // Room for a record of `need` bytes (28 + frame length), or none.
  std::optional<Placement> FindRoom(std::uint64_t need) const;
  // The record at `offset` (need bytes) is in place: end marker, write offset, bit 31 and counters.
  void Publish(const Placement& placement, std::uint32_t need, std::uint32_t frameLength);
  void CountDrop();
  std::uint64_t NextSequence() const;
  // Wakes the reader; never blocks.
  void Signal();

  // A run of records placed and published together by the ring's one writer. The header
  // shares its cache line with the reader's words, so touching it for every record makes the
  // line travel between the two cores twice per frame; a run reads the reader's words once
  // (again only when they show no room) and stores the write offset and counters once, when
  // it ends. What the reader may see is unchanged: every record's bytes are in place before
  // the write offset moves past it, and a wrap first publishes the records before it and then
  // follows the single record's order. A stale read offset only ever shows less room than
  // there is. Pending records are published by Finish() or when the run goes away.
  class Run {
   public:
    explicit Run(RingMapping& ring);
    ~Run() { Finish(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    std::optional<Placement> FindRoom(std::uint64_t need);
    std::uint64_t NextSequence() const { return stored_; }
    // `sentHere`: the frame is one the host sent itself (counted apart in Handed()).
    void Publish(const Placement& placement, std::uint32_t need, std::uint32_t frameLength, bool sentHere = false);
    void Finish();

   private:
    void ReadReader();
    RingMapping& ring_;
    bool wrapped_ = false;
    std::uint32_t write_ = 0, read_ = 0;
    std::uint32_t published_ = 0;  // the write offset the header holds
    std::uint64_t stored_ = 0, bytes_ = 0;
    bool pending_ = false;
  };

  // What the analyzer maps: a duplicate of the memory, and the reading end of the event
  // (handed out once; invalid afterwards).
  UniqueFd ShareMemory() const { return memory_.Dup(); }
  UniqueFd TakeReaderEvent() { return std::move(readerEvent_); }
  // The ring's count of what it handed over, which outlives the ring.
  std::shared_ptr<const RingHanded> Handed() const { return handed_; }

  std::uint8_t* Base() const { return base_; }
  std::uint8_t* Data() const { return base_ + kRingHeaderSize; }
  std::uint32_t DataSize() const { return dataSize_; }
  std::size_t MappedLength() const { return length_; }

 private:
  RingMapping() = default;
  // The writer's rule for a ring in state (`flags`, `write`, `read`).
  std::optional<Placement> RoomIn(std::uint32_t flags, std::uint32_t write, std::uint32_t read,
                                  std::uint64_t need) const;
  // Stores the write offset and counters; at a wrap the end marker goes at `oldWrite` first
  // and bit 31 is set last.
  void Store(const Placement& placement, std::uint32_t need, std::uint32_t oldWrite, std::uint64_t stored,
             std::uint64_t bytes);
  std::uint8_t* base_ = nullptr;
  std::size_t length_ = 0;
  std::uint32_t dataSize_ = 0;
  UniqueFd memory_;
  UniqueFd event_;        // the driver's end
  UniqueFd readerEvent_;  // the analyzer's end, until handed out
  std::unique_ptr<PageToucher> toucher_;  // makes the pages ready after the ring is handed out
  std::shared_ptr<RingHanded> handed_ = std::make_shared<RingHanded>();
};

}  // namespace vane
