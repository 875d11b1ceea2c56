// The driver's side of the shared receive ring (see RingMapping.h).

#include "driver/client/RingMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>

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

namespace {

bool IsEventFd(int fd) {
  char link[64];
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  return std::strcmp(link, "anon_inode:[eventfd]") == 0;
}

}  // namespace

std::shared_ptr<RingMapping> RingMapping::Map(UniqueFd memory, UniqueFd event, std::uint32_t& status) {
  status = kStatusInvalidParameter;
  if (!memory.Valid() || !event.Valid()) return nullptr;
  struct stat st {};
  if (::fstat(memory.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Without the shrink seal the analyzer could cut the file under the driver's writes.
  int seals = ::fcntl(memory.Get(), F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK)) return nullptr;
  if (st.st_size < static_cast<off_t>(kRingHeaderSize + kFrameRecordSize) ||
      st.st_size > static_cast<off_t>(kRingHeaderSize + kMaxRingDataSize))
    return nullptr;
  if (!IsEventFd(event.Get())) return nullptr;
  // The event is written from the adapter's receive thread: a blocking eventfd whose count
  // the analyzer holds at its limit would stop that thread, so only non-blocking ones serve.
  const int eventFlags = ::fcntl(event.Get(), F_GETFL);
  if (eventFlags < 0 || !(eventFlags & O_NONBLOCK)) return nullptr;

  auto length = static_cast<std::size_t>(st.st_size);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory.Get(), 0);
  if (base == MAP_FAILED) {
    status = kStatusInsufficientResources;
    return nullptr;
  }
  std::shared_ptr<RingMapping> ring(new RingMapping());
  ring->base_ = static_cast<std::uint8_t*>(base);
  ring->length_ = length;
  ring->memory_ = std::move(memory);
  ring->event_ = std::move(event);
  ring->dataSize_ = HeaderWord32(ring->base_, ringhdr::kDataSize).load(std::memory_order_acquire);
  ring->usable_ = ring->dataSize_ >= kFrameRecordSize && ring->dataSize_ <= length - kRingHeaderSize;
  status = kStatusSuccess;
  return ring;
}

RingMapping::~RingMapping() {
  if (base_) ::munmap(base_, length_);
}

std::optional<RingMapping::Placement> RingMapping::FindRoom(std::uint64_t need) const {
  if (!usable_ || need > dataSize_) return std::nullopt;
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
  // The analyzer shares the event's file status flags and may have made it blocking since
  // it was mapped: such an event is no longer written.
  const int flags = ::fcntl(event_.Get(), F_GETFL);
  if (flags < 0 || !(flags & O_NONBLOCK)) return;
  std::uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(event_.Get(), &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

}  // namespace vane
