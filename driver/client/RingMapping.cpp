// The driver's side of the shared receive ring (see RingMapping.h).

#include "driver/client/RingMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  ring->dataSize_ = dataSize;
  StoreLE32(ring->base_ + ringhdr::kDataSize, dataSize);
  status = kStatusSuccess;
  return ring;
}

RingMapping::~RingMapping() {
  if (base_) ::munmap(base_, length_);
}

std::optional<RingMapping::Placement> RingMapping::FindRoom(std::uint64_t need) const {
  if (need > dataSize_) return std::nullopt;
  const std::uint32_t flags = HeaderWord32(base_, ringhdr::kFlags).load(std::memory_order_acquire);
  const std::uint32_t write = HeaderWord32(base_, ringhdr::kWriteOffset).load(std::memory_order_relaxed);
  const std::uint32_t read = HeaderWord32(base_, ringhdr::kReadOffset).load(std::memory_order_acquire);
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
  if (placement.wrap) {
    const std::uint32_t old = HeaderWord32(base_, ringhdr::kWriteOffset).load(std::memory_order_relaxed);
    if (old <= dataSize_ && dataSize_ - old >= kFrameRecordSize)
      zw::ByteWriter(std::span(Data() + old, kFrameRecordSize)).PutLE32(kRingEndMarker);
  }
  HeaderWord32(base_, ringhdr::kWriteOffset).store(placement.offset + need, std::memory_order_release);
  if (placement.wrap) HeaderWord32(base_, ringhdr::kFlags).fetch_or(kRingWrappedFlag, std::memory_order_seq_cst);
  auto stored = HeaderWord64(base_, ringhdr::kFramesStored);
  stored.store(stored.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  auto bytes = HeaderWord64(base_, ringhdr::kBytesStored);
  bytes.store(bytes.load(std::memory_order_relaxed) + frameLength, std::memory_order_release);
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
