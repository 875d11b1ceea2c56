#include "analyzer/capture/CaptureBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zx {

BufferAllocationError::BufferAllocationError() : std::runtime_error("The packet buffer could not be allocated.") {}

CaptureBuffer::CaptureBuffer(BlockAllocator& allocator) noexcept : allocator_(allocator) {}

CaptureBuffer::~CaptureBuffer() {
  if (block_) allocator_.Free(block_, blockBytes_);
}

void CaptureBuffer::SetBufferSize(std::uint64_t bytes) {
  std::uint64_t wanted = bytes == 0 ? 0 : std::clamp(bytes, kMinimumSize, kMaximumSize);
  if (wanted != size_ || (wanted != 0 && !block_)) {
    if (block_) allocator_.Free(block_, blockBytes_);
    block_ = nullptr;
    blockBytes_ = 0;
    size_ = 0;
    if (wanted != 0) {
      std::size_t blockBytes = static_cast<std::size_t>(wanted) + kHeaderSize;
      void* block = allocator_.Allocate(blockBytes);
      if (!block) throw BufferAllocationError();
      block_ = static_cast<std::uint8_t*>(block);
      blockBytes_ = blockBytes;
      size_ = static_cast<std::uint32_t>(wanted);
      backedEnd_.store(0, std::memory_order_relaxed);
      backedStart_.store(static_cast<std::uint32_t>(blockBytes), std::memory_order_relaxed);
      hugeAsked_.store(false, std::memory_order_relaxed);
      new (block_) CaptureBufferHeader();
    }
  }
  backingFailed_.store(false, std::memory_order_release);
  stamps_ = {};
  if (block_) ResetHeader();
}

void CaptureBuffer::ResetHeader() noexcept {
  CaptureBufferHeader* h = Header();
  h->firstRecord = kHeaderSize;
  h->areaEnd = kHeaderSize + size_;
  h->firstRecordCopy = kHeaderSize;
  h->packetsSeen.store(0, std::memory_order_relaxed);
  h->bytesSeen.store(0, std::memory_order_relaxed);
  h->packetsStored.store(0, std::memory_order_relaxed);
  h->bytesStored.store(0, std::memory_order_relaxed);
  h->packetsSent.store(0, std::memory_order_relaxed);
  h->bytesSent.store(0, std::memory_order_relaxed);
  // The offset field of the first index slot, so that it reads 0 before entry 0 is written.
  std::memset(block_ + h->areaEnd - sizeof(PacketIndexEntry), 0, sizeof(std::uint32_t));
  h->nextFree.store(kHeaderSize, std::memory_order_release);
  h->indexBottom.store(h->areaEnd, std::memory_order_release);
}

// --- Appending -------------------------------------------------------------------------------

PacketRecord* CaptureBuffer::BeginRecord(std::uint32_t length) noexcept {
  if (!block_) return nullptr;
  CaptureBufferHeader* h = Header();
  std::uint32_t next = h->nextFree.load(std::memory_order_relaxed);
  std::uint32_t bottom = h->indexBottom.load(std::memory_order_relaxed);
  std::uint64_t free = bottom > next ? bottom - next : 0;
  if (free < RecordFootprint(length) + sizeof(PacketIndexEntry)) {
    // Full: leave no free space, so that every later frame is dropped as well.
    h->nextFree.store(bottom, std::memory_order_release);
    return nullptr;
  }
  return reinterpret_cast<PacketRecord*>(block_ + next);
}

PacketRecord* CaptureBuffer::BeginLoadedRecord(std::uint32_t heldBytes) noexcept {
  if (!block_) return nullptr;
  const CaptureBufferHeader* h = Header();
  std::uint32_t next = h->nextFree.load(std::memory_order_relaxed);
  std::uint32_t bottom = h->indexBottom.load(std::memory_order_relaxed);
  std::uint64_t free = bottom > next ? bottom - next : 0;
  const std::uint64_t footprint = RecordFootprint(heldBytes);
  if (free < footprint + sizeof(PacketIndexEntry)) return nullptr;
  if (next + footprint > backedEnd_.load(std::memory_order_relaxed) ||
      bottom - sizeof(PacketIndexEntry) < backedStart_.load(std::memory_order_relaxed)) {
    // Back a stretch ahead: 64 KB at first, then a sixty-fourth of what each end holds, so
    // that the memory in use stays within a few percent of the bytes held.
    const std::uint64_t recordsHeld = next - h->firstRecord, indexHeld = h->areaEnd - bottom;
    const std::uint64_t recordChunk = std::max({std::uint64_t{64} << 10, recordsHeld / 64, 2 * footprint});
    const std::uint64_t indexChunk = std::max<std::uint64_t>(std::uint64_t{16} << 10, indexHeld / 64);
    if (!BackAhead(static_cast<std::uint32_t>(std::min<std::uint64_t>(recordChunk, kMaximumSize)),
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(indexChunk, kMaximumSize))))
      return nullptr;
  }
  return reinterpret_cast<PacketRecord*>(block_ + next);
}

bool CaptureBuffer::CommitRecord(std::uint32_t heldBytes, FilterResultCode filterResult) noexcept {
  if (!block_) return false;
  CaptureBufferHeader* h = Header();
  std::uint32_t next = h->nextFree.load(std::memory_order_relaxed);
  std::uint32_t bottom = h->indexBottom.load(std::memory_order_relaxed);
  std::uint64_t footprint = RecordFootprint(heldBytes);
  std::uint64_t free = bottom > next ? bottom - next : 0;
  if (free < footprint + sizeof(PacketIndexEntry)) return false;
  if (heldBytes & 1u) block_[next + sizeof(PacketRecord) + heldBytes] = 0;
  PacketIndexEntry entry{next - h->firstRecord, filterResult, kSummaryNotAsked};
  std::memcpy(block_ + bottom - sizeof(PacketIndexEntry), &entry, sizeof entry);
  // The record and its entry are complete: move both ends, publishing them to readers.
  h->nextFree.store(next + static_cast<std::uint32_t>(footprint), std::memory_order_release);
  h->indexBottom.store(bottom - static_cast<std::uint32_t>(sizeof(PacketIndexEntry)), std::memory_order_release);
  return true;
}

bool CaptureBuffer::Append(const PacketRecord& header, std::span<const std::uint8_t> bytes,
                           FilterResultCode filterResult) noexcept {
  if (bytes.size() > 0xFFFF) return false;
  auto held = static_cast<std::uint32_t>(bytes.size());
  PacketRecord* place = BeginRecord(std::max<std::uint32_t>(header.length, held));
  if (!place) return false;
  std::memcpy(place, &header, sizeof(PacketRecord));
  if (held) std::memcpy(place->Bytes(), bytes.data(), held);
  if (!CommitRecord(held, filterResult)) return false;
  PublishStored(header.length);
  return true;
}

bool CaptureBuffer::AppendLoaded(const PacketRecord& header, std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() > 0xFFFF) return false;
  auto held = static_cast<std::uint32_t>(bytes.size());
  PacketRecord* place = BeginLoadedRecord(held);
  if (!place) return false;
  std::memcpy(place, &header, sizeof(PacketRecord));
  if (held) std::memcpy(place->Bytes(), bytes.data(), held);
  return CommitRecord(held, kFilterLoadedFromFile);
}

// --- Backing ---------------------------------------------------------------------------------

namespace {

// Raises `mark` to `value` (never lowers it).
void RaiseTo(std::atomic<std::uint32_t>& mark, std::uint32_t value) noexcept {
  std::uint32_t seen = mark.load(std::memory_order_relaxed);
  while (seen < value && !mark.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// Lowers `mark` to `value` (never raises it).
void LowerTo(std::atomic<std::uint32_t>& mark, std::uint32_t value) noexcept {
  std::uint32_t seen = mark.load(std::memory_order_relaxed);
  while (seen > value && !mark.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

constexpr std::uint64_t kSmallPage = 4096;

}  // namespace

bool CaptureBuffer::BackAhead(std::uint32_t recordBytes, std::uint32_t indexBytes, bool keepFailure) noexcept {
  if (!block_) return false;
  const CaptureBufferHeader* h = Header();
  const std::uint64_t next = h->nextFree.load(std::memory_order_acquire);
  const std::uint64_t bottom = h->indexBottom.load(std::memory_order_acquire);
  const std::uint64_t limit = blockBytes_;
  bool ok = true;
  // Records: from the backed end up to `recordBytes` past the next free record.
  const std::uint64_t recordTarget = std::min(next + recordBytes, std::max(bottom, next));
  const std::uint64_t backedEnd = backedEnd_.load(std::memory_order_relaxed);
  if (backedEnd < std::min(next + recordBytes / 2, recordTarget) || backedEnd < next) {
    const bool huge = recordTarget - backedEnd >= kHugePageBytes;
    const std::uint64_t step = huge ? kHugePageBytes : kSmallPage;
    const std::uint64_t end = std::min(limit, (recordTarget + step - 1) / step * step);
    if (end > backedEnd) {
      if (allocator_.Back(block_ + backedEnd, end - backedEnd, AskHuge(huge))) RaiseTo(backedEnd_, static_cast<std::uint32_t>(end));
      else ok = false;
    }
  }
  // Index: from `indexBytes` below the index bottom up to the backed start.
  const std::uint64_t indexTarget = bottom > next + indexBytes ? bottom - indexBytes : std::min(next, bottom);
  const std::uint64_t backedStart = backedStart_.load(std::memory_order_relaxed);
  if (backedStart > std::max<std::uint64_t>(bottom > indexBytes / 2 ? bottom - indexBytes / 2 : 0, indexTarget) ||
      backedStart + sizeof(PacketIndexEntry) > bottom) {
    const bool huge = backedStart - indexTarget >= kHugePageBytes;
    const std::uint64_t step = huge ? kHugePageBytes : kSmallPage;
    const std::uint64_t start = indexTarget / step * step;
    if (start < backedStart) {
      if (allocator_.Back(block_ + start, backedStart - start, AskHuge(huge))) LowerTo(backedStart_, static_cast<std::uint32_t>(start));
      else ok = false;
    }
  }
  if (!ok && keepFailure) backingFailed_.store(true, std::memory_order_release);
  return ok;
}

std::optional<std::uint64_t> CaptureBuffer::BackFurther(std::uint32_t bytes, bool keepFailure) noexcept {
  if (!block_) return 0;
  const std::uint64_t end = backedEnd_.load(std::memory_order_relaxed);
  const std::uint64_t start = backedStart_.load(std::memory_order_relaxed);
  if (end >= start) return 0;
  // Pieces end on a huge-page boundary where they can, so that each one is made of whole huge
  // pages (the block of a large buffer starts on one).
  std::uint64_t to = std::min(start, end + bytes);
  if (const std::uint64_t aligned = to / kHugePageBytes * kHugePageBytes; aligned > end && to < start) to = aligned;
  else to = std::min(start, (to + kSmallPage - 1) / kSmallPage * kSmallPage);
  if (!allocator_.Back(block_ + end, to - end, AskHuge(to - end >= kHugePageBytes))) {
    if (keepFailure) backingFailed_.store(true, std::memory_order_release);
    return std::nullopt;
  }
  RaiseTo(backedEnd_, static_cast<std::uint32_t>(to));
  if (to < start) return start - to;
  // All of it: both marks say so, so that a capture's stretch ahead of either end is not backed
  // again.
  RaiseTo(backedEnd_, static_cast<std::uint32_t>(blockBytes_));
  LowerTo(backedStart_, 0);
  return 0;
}

std::size_t CaptureBuffer::BackedBytes() const noexcept {
  if (!block_) return 0;
  const std::size_t end = backedEnd_.load(std::memory_order_relaxed);
  const std::size_t start = backedStart_.load(std::memory_order_relaxed);
  return start <= end ? blockBytes_ : end + (blockBytes_ - start);
}

void CaptureBuffer::ReleaseFreePart() noexcept {
  if (!block_) return;
  const CaptureBufferHeader* h = Header();
  const std::uint64_t next = h->nextFree.load(std::memory_order_relaxed);
  const std::uint64_t bottom = h->indexBottom.load(std::memory_order_relaxed);
  if (bottom <= next) return;
  allocator_.Release(block_ + next, bottom - next);
  // What stays backed: up to the page that holds the next free record, from the one that holds
  // the index bottom (the block of a buffer is page-aligned).
  const auto end = static_cast<std::uint32_t>((next + kSmallPage - 1) / kSmallPage * kSmallPage);
  const auto start = static_cast<std::uint32_t>(bottom / kSmallPage * kSmallPage);
  if (backedEnd_.load(std::memory_order_relaxed) > end) backedEnd_.store(end, std::memory_order_relaxed);
  if (backedStart_.load(std::memory_order_relaxed) < start) backedStart_.store(start, std::memory_order_relaxed);
}

// --- Counters --------------------------------------------------------------------------------

std::atomic<std::uint32_t>& CaptureBuffer::CounterWord(CaptureCounter counter) const noexcept {
  CaptureBufferHeader* h = reinterpret_cast<CaptureBufferHeader*>(block_);
  switch (counter) {
    case CaptureCounter::PacketsSeen: return h->packetsSeen;
    case CaptureCounter::BytesSeen: return h->bytesSeen;
    case CaptureCounter::PacketsStored: return h->packetsStored;
    case CaptureCounter::BytesStored: return h->bytesStored;
    case CaptureCounter::PacketsSent: return h->packetsSent;
    case CaptureCounter::BytesSent: break;
  }
  return h->bytesSent;
}

void CaptureBuffer::PublishStored(std::uint32_t length) noexcept {
  if (!block_) return;
  CaptureBufferHeader* h = Header();
  h->bytesStored.fetch_add(length, std::memory_order_release);
  h->packetsStored.fetch_add(1, std::memory_order_release);
}

void CaptureBuffer::Add(CaptureCounter counter, std::uint32_t amount) noexcept {
  if (block_) CounterWord(counter).fetch_add(amount, std::memory_order_release);
}

std::uint32_t CaptureBuffer::Take(CaptureCounter counter) noexcept {
  return block_ ? CounterWord(counter).exchange(0, std::memory_order_acq_rel) : 0;
}

std::uint32_t CaptureBuffer::Peek(CaptureCounter counter) const noexcept {
  return block_ ? CounterWord(counter).load(std::memory_order_acquire) : 0;
}

// --- Reading ---------------------------------------------------------------------------------

std::uint32_t CaptureBuffer::FreeSpace() const noexcept {
  if (!block_) return 0;
  const CaptureBufferHeader* h = Header();
  std::uint32_t bottom = h->indexBottom.load(std::memory_order_relaxed);
  std::uint32_t next = h->nextFree.load(std::memory_order_relaxed);
  return bottom > next ? bottom - next : 0;
}

std::uint32_t CaptureBuffer::PacketCount() const noexcept {
  if (!block_) return 0;
  const CaptureBufferHeader* h = Header();
  return (h->areaEnd - h->indexBottom.load(std::memory_order_acquire)) / std::uint32_t{sizeof(PacketIndexEntry)};
}

PacketIndexEntry* CaptureBuffer::EntryAt(std::uint32_t index) const noexcept {
  std::uint64_t at = Header()->areaEnd - (std::uint64_t{index} + 1) * sizeof(PacketIndexEntry);
  return reinterpret_cast<PacketIndexEntry*>(block_ + at);
}

PacketIndexEntry* CaptureBuffer::GetIndexEntry(std::uint32_t index) noexcept {
  return index < PacketCount() ? EntryAt(index) : nullptr;
}

const PacketIndexEntry* CaptureBuffer::GetIndexEntry(std::uint32_t index) const noexcept {
  return index < PacketCount() ? EntryAt(index) : nullptr;
}

const PacketRecord* CaptureBuffer::RecordAt(std::uint32_t index) const noexcept {
  if (!block_) return nullptr;
  std::uint32_t count = PacketCount();
  std::uint32_t offset;
  if (index < count)
    offset = EntryAt(index)->recordOffset;
  else if (index == 0)
    offset = 0;  // the first record of an empty buffer
  else
    return nullptr;
  return reinterpret_cast<const PacketRecord*>(block_ + Header()->firstRecord + offset);
}

PacketRecord* CaptureBuffer::GetRecord(std::uint32_t index) noexcept {
  return const_cast<PacketRecord*>(RecordAt(index));
}

const PacketRecord* CaptureBuffer::GetRecord(std::uint32_t index) const noexcept { return RecordAt(index); }

FilterResultCode CaptureBuffer::FilterResult(std::uint32_t index) const noexcept {
  const PacketIndexEntry* entry = GetIndexEntry(index);
  return entry ? entry->filterResult : kFilterNoMatch;
}

void CaptureBuffer::ClearTriggerBits(std::uint32_t index) noexcept {
  if (PacketIndexEntry* entry = GetIndexEntry(index)) entry->filterResult &= kFilterTriggerClearMask;
}

std::uint16_t CaptureBuffer::SummaryWord(std::uint32_t index) const noexcept {
  const PacketIndexEntry* entry = GetIndexEntry(index);
  return entry ? entry->summaryCache : kSummaryNotAsked;
}

void CaptureBuffer::SetSummaryWord(std::uint32_t index, std::uint16_t word) noexcept {
  if (PacketIndexEntry* entry = GetIndexEntry(index)) entry->summaryCache = word;
}

std::uint32_t CaptureBuffer::ClearSummaryCache() noexcept {
  std::uint32_t count = PacketCount();
  for (std::uint32_t i = 0; i < count; ++i) EntryAt(i)->summaryCache = kSummaryNotAsked;
  return count;
}

std::uint64_t CaptureBuffer::TimeSpan(std::uint32_t count) const noexcept {
  count = std::min(count, PacketCount());
  if (count < stamps_.counted) stamps_ = {};
  for (; stamps_.counted < count; ++stamps_.counted) {
    const PacketRecord* record = GetRecord(stamps_.counted);
    if (record == nullptr) break;
    const std::uint64_t t = record->timestamp;
    if (stamps_.counted == 0 || t < stamps_.earliest) stamps_.earliest = t;
    if (stamps_.counted == 0 || t > stamps_.latest) stamps_.latest = t;
  }
  return stamps_.counted < 2 ? 0 : stamps_.latest - stamps_.earliest;
}

std::uint64_t GetCaptureDuration(const CaptureBuffer& buffer) noexcept { return buffer.TimeSpan(buffer.PacketCount()); }

}  // namespace zx
