#pragma once
// The analyzer's side of the shared receive ring: the ring memory and the wake-up event that
// the driver made and handed over when the ring was mapped (see RingMapping.h), and the
// reader that drains the records the driver has published.
//
// The reader takes records in ring order and never one whose bytes are not yet in place:
//  - it goes back to offset 0 (at the end marker, or with fewer than 28 bytes left) only once
//    bit 31 says the driver has wrapped, clears bit 31 after storing the read offset 0, and
//    re-reads the write offset before it takes the record at 0;
//  - it stops at a record whose transfer status still reads pending (0x103) and goes on
//    when the driver signals that the transfer has finished;
//  - Wait() consumes the event before the caller drains, so a frame stored during a drain
//    wakes the next Wait() at once and no wake-up is lost.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "driver/client/RingMapping.h"
#include "driver/client/Vane.h"

namespace vane {

class SharedRing {
 public:
  // Maps the memory and keeps the event the driver handed over for a ring of `dataSize` bytes
  // of data area; null with `error` set when they are not what was asked for.
  static std::unique_ptr<SharedRing> Adopt(UniqueFd memory, UniqueFd event, std::uint32_t dataSize,
                                           std::string& error);
  ~SharedRing();
  SharedRing(const SharedRing&) = delete;
  SharedRing& operator=(const SharedRing&) = delete;

  int MemoryFd() const { return memory_.Get(); }
  int EventFd() const { return event_.Get(); }
  std::uint8_t* Base() const { return base_; }
  std::uint32_t DataSize() const { return dataSize_; }

  std::uint64_t FramesDropped() const;
  std::uint64_t FramesStored() const;
  std::uint64_t BytesStored() const;
  std::uint64_t FramesRead() const;

 private:
  SharedRing() = default;
  UniqueFd memory_;
  UniqueFd event_;
  std::uint8_t* base_ = nullptr;
  std::size_t length_ = 0;
  std::uint32_t dataSize_ = 0;
  std::unique_ptr<PageToucher> toucher_;  // reads the pages ahead of the receive thread
};

struct RingFrame {
  std::span<const std::uint8_t> bytes;  // straight from the shared memory: copy what you keep
  std::uint64_t sequence = 0;
  std::uint64_t arrivalTime = 0;
  bool checksumNotReady = false;  // transferred with kTransferChecksumNotReady
};

class RingReader {
 public:
  explicit RingReader(SharedRing& ring) : ring_(ring) {}

  // Delivers every complete record present, in ring order; returns how many were delivered.
  // Records whose transfer failed are passed over without a call. With `limit`, stops once it
  // has taken that many records and sets `*cut` when it stopped so with records left (a reader
  // that the driver keeps busy gets its turn between drains).
  std::size_t Drain(const std::function<void(const RingFrame&)>& onFrame, std::size_t limit = SIZE_MAX,
                    bool* cut = nullptr);
  // Waits up to `timeoutMs` for the driver's event (or for `stopFd` to become readable, when
  // given) and consumes it. The driver closes its end of the event when it lets go of the ring
  // (unmapped, the connection ended, vaned gone): the wait that finds it closed answers Event
  // (drain what is left), and every wait after it answers Ended at once, unless the stop came.
  enum class Woken { Event, TimeOut, Stop, Ended };
  Woken Wait(int timeoutMs, int stopFd = -1);
  // Records whose length did not fit the data area: the reader skipped to the write offset.
  std::uint64_t Damaged() const { return damaged_; }
  // Frames the driver stored in the ring that never came to this reader: the driver numbers
  // the records it stores one after another, so a record whose number is ahead of the next one
  // expected shows how many were overwritten or passed over before they were read.
  std::uint64_t Lost() const { return lost_; }

 private:
  SharedRing& ring_;
  std::uint64_t damaged_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t nextSequence_ = 0;  // the number of the next record the driver stored
  bool eventEnded_ = false;  // the driver closed its end of the event
};

}  // namespace vane
