// The driver's side of the shared receive ring (see RingMapping.h).

#include "driver/client/RingMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/client/Pages.h"
#include "platform/ByteWriter.h"

namespace vane {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

UniqueFd UniqueFd::Dup() const {
  if (fd_ < 0) return UniqueFd();
  return UniqueFd(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

UniqueFd UniqueFd::DupOf(int fd) {
  if (fd < 0) return UniqueFd();
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

std::shared_ptr<RingMapping> RingMapping::Create(std::uint32_t dataSize, std::uint32_t& status) {
  status = kStatusInvalidParameter;
  if (dataSize < kFrameRecordSize || dataSize > kMaxRingDataSize) return nullptr;
  status = kStatusInsufficientResources;
  std::shared_ptr<RingMapping> ring(new RingMapping());
  ring->memory_.Reset(::memfd_create("vane-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!ring->memory_.Valid()) return nullptr;
  const std::size_t length = kRingHeaderSize + dataSize;
  if (::ftruncate(ring->memory_.Get(), static_cast<off_t>(length)) != 0 ||
      ::fcntl(ring->memory_.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    return nullptr;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return nullptr;
  ring->event_.Reset(pair[0]);
  ring->readerEvent_.Reset(pair[1]);
  // One way only: what the analyzer writes into its end fails instead of queueing here.
  ::shutdown(ring->event_.Get(), SHUT_RD);
  ::shutdown(ring->readerEvent_.Get(), SHUT_WR);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, ring->memory_.Get(), 0);
  if (base == MAP_FAILED) return nullptr;
  ring->base_ = static_cast<std::uint8_t*>(base);
  ring->length_ = length;
  // Every page is made ready before the receive path's first pass at full rate reaches it, but
  // not before the ring is handed out: a thread writes the pages in place from the start while
  // frames may already come in (writing every page first took up to a second on a busy host, and
  // the capture took no frame meanwhile).
  ring->toucher_ = std::make_unique<PageToucher>(ring->base_, length, PageToucher::Mode::kWrite);
  ring->dataSize_ = dataSize;
  StoreLE32(ring->base_ + ringhdr::kDataSize, dataSize);
  status = kStatusSuccess;
  return ring;
}

RingMapping::~RingMapping() {
  StopTouching();
  if (base_) ::munmap(base_, length_);
}

void RingMapping::StopTouching() {
  if (toucher_) toucher_->Stop();
}

std::optional<RingMapping::Placement> RingMapping::FindRoom(std::uint64_t need) const {
  const std::uint32_t flags = HeaderWord32(base_, ringhdr::kFlags).load(std::memory_order_acquire);
  const std::uint32_t write = HeaderWord32(base_, ringhdr::kWriteOffset).load(std::memory_order_relaxed);
  const std::uint32_t read = HeaderWord32(base_, ringhdr::kReadOffset).load(std::memory_order_acquire);
  return RoomIn(flags, write, read, need);
}

std::optional<RingMapping::Placement> RingMapping::RoomIn(std::uint32_t flags, std::uint32_t write,
                                                          std::uint32_t read, std::uint64_t need) const {
  if (need > dataSize_) return std::nullopt;
  if (write > dataSize_ || read > dataSize_) return std::nullopt;
  const bool wrapped = (flags & kRingWrappedFlag) != 0;
  if (wrapped && read >= write) {
    // The writer is behind the reader: the gap up to the read offset is free.
    if (read - write >= need) return Placement{write, false};
    return std::nullopt;
  }
  if (!wrapped && read > write) return std::nullopt;  // not a state this writer makes
  // Not wrapped; or the reader has just gone back to 0 and not yet cleared bit 31, in which
  // case everything up to the write offset is still to be read and the writer must not wrap.
  if (dataSize_ - write >= need) return Placement{write, false};
  if (!wrapped && read >= need) return Placement{0, true};
  return std::nullopt;
}

void RingMapping::Publish(const Placement& placement, std::uint32_t need, std::uint32_t frameLength) {
  const std::uint32_t old = HeaderWord32(base_, ringhdr::kWriteOffset).load(std::memory_order_relaxed);
  const std::uint64_t stored = HeaderWord64(base_, ringhdr::kFramesStored).load(std::memory_order_relaxed);
  const std::uint64_t bytes = HeaderWord64(base_, ringhdr::kBytesStored).load(std::memory_order_relaxed);
  Store(placement, need, old, stored + 1, bytes + frameLength);
  handed_->Add(1, frameLength);
}

void RingMapping::Store(const Placement& placement, std::uint32_t need, std::uint32_t oldWrite,
                        std::uint64_t stored, std::uint64_t bytes) {
  if (placement.wrap && oldWrite <= dataSize_ && dataSize_ - oldWrite >= kFrameRecordSize)
    zw::ByteWriter(std::span(Data() + oldWrite, kFrameRecordSize)).PutLE32(kRingEndMarker);
  HeaderWord32(base_, ringhdr::kWriteOffset).store(placement.offset + need, std::memory_order_release);
  if (placement.wrap) HeaderWord32(base_, ringhdr::kFlags).fetch_or(kRingWrappedFlag, std::memory_order_seq_cst);
  HeaderWord64(base_, ringhdr::kFramesStored).store(stored, std::memory_order_release);
  HeaderWord64(base_, ringhdr::kBytesStored).store(bytes, std::memory_order_release);
}

RingMapping::Run::Run(RingMapping& ring) : ring_(ring) {
  write_ = published_ = HeaderWord32(ring.base_, ringhdr::kWriteOffset).load(std::memory_order_relaxed);
  stored_ = HeaderWord64(ring.base_, ringhdr::kFramesStored).load(std::memory_order_relaxed);
  bytes_ = HeaderWord64(ring.base_, ringhdr::kBytesStored).load(std::memory_order_relaxed);
  ReadReader();
}

void RingMapping::Run::ReadReader() {
  wrapped_ = (HeaderWord32(ring_.base_, ringhdr::kFlags).load(std::memory_order_acquire) & kRingWrappedFlag) != 0;
  read_ = HeaderWord32(ring_.base_, ringhdr::kReadOffset).load(std::memory_order_acquire);
}

std::optional<RingMapping::Placement> RingMapping::Run::FindRoom(std::uint64_t need) {
  std::optional<Placement> placement = ring_.RoomIn(wrapped_ ? kRingWrappedFlag : 0, write_, read_, need);
  if (!placement && need <= ring_.dataSize_) {
    // The reader may have moved on since its words were read.
    ReadReader();
    placement = ring_.RoomIn(wrapped_ ? kRingWrappedFlag : 0, write_, read_, need);
    // Still full: what is pending goes to the reader now, to make room for what follows.
    if (!placement) Finish();
  }
  // The records before a wrap are published first, so that the end marker follows them.
  if (placement && placement->wrap) Finish();
  return placement;
}

void RingMapping::Run::Publish(const Placement& placement, std::uint32_t need, std::uint32_t frameLength,
                                bool sentHere) {
  ++stored_;
  bytes_ += frameLength;
  ring_.handed_->Add(1, frameLength, sentHere);
  write_ = placement.offset + need;
  if (placement.wrap) {
    ring_.Store(placement, need, published_, stored_, bytes_);
    wrapped_ = true;
    published_ = write_;
    pending_ = false;
  } else {
    pending_ = true;
  }
}

void RingMapping::Run::Finish() {
  if (!pending_) return;
  ring_.Store(Placement{write_, false}, 0, published_, stored_, bytes_);
  published_ = write_;
  pending_ = false;
}

void RingMapping::CountDrop() {
  auto dropped = HeaderWord64(base_, ringhdr::kFramesDropped);
  dropped.store(dropped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::uint64_t RingMapping::NextSequence() const {
  return HeaderWord64(base_, ringhdr::kFramesStored).load(std::memory_order_relaxed);
}

void RingMapping::Signal() {
  // MSG_DONTWAIT holds for this call whatever flags the socket has; a full socket already
  // holds a wake-up, and an analyzer that closed its end has nobody to wake.
  const std::uint8_t one = 1;
  ssize_t n;
  do {
    n = ::send(event_.Get(), &one, sizeof one, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
}

}  // namespace vane
