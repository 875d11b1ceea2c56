// The analyzer's side of the shared receive ring (see ReceiveRing.h).

#include "driver/client/ReceiveRing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "driver/client/Pages.h"
#include "platform/ByteView.h"

namespace vane {

std::unique_ptr<SharedRing> SharedRing::Adopt(UniqueFd memory, UniqueFd event, std::uint32_t dataSize,
                                              std::string& error) {
  struct stat st {};
  if (!memory.Valid() || !event.Valid() || ::fstat(memory.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != static_cast<off_t>(kRingHeaderSize + dataSize)) {
    error = "the driver handed over no ring of the size asked for";
    return nullptr;
  }
  std::unique_ptr<SharedRing> ring(new SharedRing());
  ring->length_ = kRingHeaderSize + dataSize;
  void* base = ::mmap(nullptr, ring->length_, PROT_READ | PROT_WRITE, MAP_SHARED, memory.Get(), 0);
  if (base == MAP_FAILED) {
    error = std::string("mmap: ") + std::strerror(errno);
    return nullptr;
  }
  ring->base_ = static_cast<std::uint8_t*>(base);
  // Every page is read once by a thread of its own from the start on, ahead of the receive
  // thread's first pass at full rate, while frames may already be read (reading them all first
  // held the capture's first frame up by up to a second on a busy host). It runs below ordinary
  // work: made by the receive thread, it would otherwise run beside the window of a user who may
  // not raise it (at the ordinary place, or at the nice value vaned gave the reader) and take its
  // processor as the capture starts. A real-time reader's toucher stays real-time, as before.
  ring->toucher_ = std::make_unique<PageToucher>(ring->base_, ring->length_, PageToucher::Mode::kRead,
                                                 PageToucher::Priority::kBelowOrdinary);
  ring->dataSize_ = dataSize;
  ring->memory_ = std::move(memory);
  ring->event_ = std::move(event);
  return ring;
}

SharedRing::~SharedRing() {
  // The toucher runs below ordinary work and may wait long for a processor: the ring's owner (the
  // window, as a capture stops) does not wait for it; the mapping goes once it touches no more.
  if (!base_) return;
  auto unmap = [base = base_, length = length_] { ::munmap(base, length); };
  if (toucher_) {
    toucher_->LetGo(unmap);
  } else {
    unmap();
  }
}

std::uint64_t SharedRing::FramesDropped() const { return HeaderWord64(base_, ringhdr::kFramesDropped).load(std::memory_order_acquire); }
std::uint64_t SharedRing::FramesStored() const { return HeaderWord64(base_, ringhdr::kFramesStored).load(std::memory_order_acquire); }
std::uint64_t SharedRing::BytesStored() const { return HeaderWord64(base_, ringhdr::kBytesStored).load(std::memory_order_acquire); }
std::uint64_t SharedRing::FramesRead() const { return HeaderWord64(base_, ringhdr::kFramesRead).load(std::memory_order_acquire); }

std::size_t RingReader::Drain(const std::function<void(const RingFrame&)>& onFrame, std::size_t limit, bool* cut) {
  if (cut) *cut = false;
  std::size_t records = 0;
  std::uint8_t* base = ring_.Base();
  std::uint8_t* data = base + kRingHeaderSize;
  const std::uint32_t size = ring_.DataSize();
  auto flagsWord = HeaderWord32(base, ringhdr::kFlags);
  auto writeWord = HeaderWord32(base, ringhdr::kWriteOffset);
  auto readWord = HeaderWord32(base, ringhdr::kReadOffset);
  auto framesRead = HeaderWord64(base, ringhdr::kFramesRead);
  std::uint32_t read = readWord.load(std::memory_order_relaxed);
  std::uint64_t taken = 0;  // records passed since the read offset was last stored
  std::size_t delivered = 0;
  // The read offset and the frames-read counter share the header's cache line with the
  // driver's words, so they are stored every few records rather than after each one.
  auto publish = [&] {
    if (!taken) return;
    readWord.store(read, std::memory_order_release);
    framesRead.store(framesRead.load(std::memory_order_relaxed) + taken, std::memory_order_release);
    taken = 0;
  };

  for (;;) {
    const bool wrapped = (flagsWord.load(std::memory_order_acquire) & kRingWrappedFlag) != 0;
    const std::uint32_t write = writeWord.load(std::memory_order_acquire);
    if (!wrapped && read == write) break;
    if (records == limit) {
      if (cut) *cut = true;
      break;
    }
    if (read > size || write > size) {  // not a state the driver makes
      ++damaged_;
      read = write <= size ? write : 0;
      readWord.store(read, std::memory_order_release);
      break;
    }
    const zw::ByteView rest(data + read, size - read);  // the record at the read offset and what follows
    const std::optional<std::uint32_t> length =
        rest.Has(0, kFrameRecordSize) ? rest.LE32(framerec::kFrameLength) : std::nullopt;
    if (!length || *length == kRingEndMarker) {
      // The driver's wrap is complete only once bit 31 is set; until then the record at 0
      // is not ours to read.
      if (!wrapped) break;
      read = 0;
      readWord.store(0, std::memory_order_release);
      flagsWord.fetch_and(~kRingWrappedFlag, std::memory_order_seq_cst);
      if (taken) {
        framesRead.store(framesRead.load(std::memory_order_relaxed) + taken, std::memory_order_release);
        taken = 0;
      }
      continue;  // re-read the write offset before taking the record at 0
    }
    if (*length > rest.size() - kFrameRecordSize) {
      ++damaged_;
      publish();
      read = write;
      readWord.store(read, std::memory_order_release);
      if (wrapped) flagsWord.fetch_and(~kRingWrappedFlag, std::memory_order_seq_cst);
      break;
    }
    const std::uint32_t status = LoadTransferStatus(data + read);
    if (status == kNdisPending) break;  // its bytes are still on their way
    const std::uint64_t sequence = rest.LE64(framerec::kSequence).value_or(nextSequence_);
    if (sequence > nextSequence_) lost_ += sequence - nextSequence_;
    if (sequence >= nextSequence_) nextSequence_ = sequence + 1;
    if (status == kNdisSuccess || status == kTransferChecksumNotReady) {
      if (onFrame) {
        RingFrame frame;
        frame.bytes = rest.Sub(framerec::kFrame, *length).span();
        frame.sequence = sequence;
        frame.arrivalTime = rest.LE64(framerec::kArrivalTime).value_or(0);
        frame.checksumNotReady = status == kTransferChecksumNotReady;
        onFrame(frame);
      }
      ++delivered;
    }
    read += static_cast<std::uint32_t>(kFrameRecordSize) + *length;
    ++records;
    if (++taken == 32) publish();
  }
  publish();
  return delivered;
}

RingReader::Woken RingReader::Wait(int timeoutMs, int stopFd) {
  // Once the driver has let go of the ring its end of the event is closed: nothing more will
  // come, which the caller hears at once (after a stop that is already there).
  pollfd fds[2] = {{eventEnded_ ? -1 : ring_.EventFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
  int n;
  do {
    n = ::poll(fds, stopFd >= 0 ? 2 : 1, eventEnded_ ? 0 : timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n > 0 && stopFd >= 0 && (fds[1].revents & POLLIN)) return Woken::Stop;
  if (eventEnded_) return Woken::Ended;
  if (n <= 0 || !(fds[0].revents & (POLLIN | POLLHUP))) return Woken::TimeOut;
  // Consumed before the caller drains: a frame stored during the drain signals again. The
  // driver writes a byte per wake-up; all that are waiting are taken.
  std::uint8_t bytes[256];
  for (;;) {
    const ssize_t got = ::recv(ring_.EventFd(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < static_cast<ssize_t>(sizeof bytes)) {
      // All that was waiting is taken; a closed end sends nothing more.
      if (got == 0 || (fds[0].revents & POLLHUP)) eventEnded_ = true;
      break;
    }
  }
  return Woken::Event;
}

}  // namespace vane
