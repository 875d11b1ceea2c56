#pragma once
// The capture buffer: the one fixed block in which every captured or loaded packet lives. A
// 44-byte header is followed by a record area of S bytes; packet records grow upward from the
// start of the area and one 8-byte index entry per packet grows downward from its end, so that
// packet i is found in constant time. The buffer is full when the two would meet; it never
// wraps and never grows, and once full it stays full until it is reset.
//
// Threads. While a capture runs, the receive thread is the only writer of records, index
// entries, the next free record, the index bottom and the seen/stored counters; the sending
// code adds to the sent counters; the window thread takes the counters (each in one atomic
// exchange against 0), reads the free space and reads records below the count it has taken.
// A record and its entry are complete before the writer moves the index bottom and adds to the
// packets-stored counter (both with release ordering), so a count taken with acquire ordering
// never covers a record still being written. Resets and size changes run on the window thread
// while nothing writes into the block (the capture document holds the receive path off first).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "analyzer/capture/BlockAllocator.h"
#include "analyzer/capture/PacketRecord.h"

namespace zx {

// The block's first 44 bytes: eleven 32-bit words. The block is internal to the process, so the
// words that locate things hold offsets from the start of the block rather than addresses; they
// keep their order and meaning. Words 5-10 are delta counters that producers add to and the
// capture document's poll takes and zeroes.
struct CaptureBufferHeader {
  std::uint32_t firstRecord;                 // 0: the record area (always 44)
  std::uint32_t areaEnd;                     // 1: first record + S; entry i at areaEnd - 8 * (i + 1)
  std::atomic<std::uint32_t> nextFree;       // 2: where the next record will be written
  std::uint32_t firstRecordCopy;             // 3: the first record again, written at every reset
  std::atomic<std::uint32_t> indexBottom;    // 4: the lowest index entry written (areaEnd when empty)
  std::atomic<std::uint32_t> packetsSeen;    // 5: frames the receive path accepted
  std::atomic<std::uint32_t> bytesSeen;      // 6: sum of their length fields
  std::atomic<std::uint32_t> packetsStored;  // 7: frames the receive path stored
  std::atomic<std::uint32_t> bytesStored;    // 8: sum of their length fields
  std::atomic<std::uint32_t> packetsSent;    // 9: frames the board sent
  std::atomic<std::uint32_t> bytesSent;      // 10: sum of their lengths
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == 4);
static_assert(sizeof(CaptureBufferHeader) == 44, "eleven 32-bit words");

// The six delta counters of the header (words 5-10).
enum class CaptureCounter : std::uint8_t {
  PacketsSeen,
  BytesSeen,
  PacketsStored,
  BytesStored,
  PacketsSent,
  BytesSent,
};

// Raised when the block for a buffer cannot be had.
class BufferAllocationError : public std::runtime_error {
 public:
  BufferAllocationError();
};

class CaptureBuffer {
 public:
  // Smallest record area: 256 KB.
  static constexpr std::uint64_t kMinimumSize = 262'144;
  // Largest record area: the block (S + 44) and every offset kept in the header and the index
  // stay below 4 GiB, so 32-bit offsets never wrap. Larger sizes are lowered to it.
  static constexpr std::uint64_t kMaximumSize = 0xFFFF'0000;
  static constexpr std::uint32_t kHeaderSize = sizeof(CaptureBufferHeader);

  explicit CaptureBuffer(BlockAllocator& allocator = SystemBlockAllocator()) noexcept;
  ~CaptureBuffer();
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;

  // Allocates or resets the buffer. When `bytes` differs from the current size the old block
  // (if any) is freed; then, unless `bytes` is 0 (no buffer), it is raised to kMinimumSize,
  // lowered to kMaximumSize, and a block of S + 44 bytes is allocated (BufferAllocationError
  // when there is none; the buffer then has no block and size 0). A buffer that exists, new
  // or kept, is reset to empty.
  void SetBufferSize(std::uint64_t bytes);

  // The record-area size S (0 = no buffer) and whether there is a block.
  std::uint32_t Size() const noexcept { return size_; }
  bool HasBuffer() const noexcept { return block_ != nullptr; }
  // The block (header first) and its header; null without a buffer. The board borrows these.
  std::uint8_t* Block() noexcept { return block_; }
  CaptureBufferHeader* Header() noexcept { return reinterpret_cast<CaptureBufferHeader*>(block_); }
  const CaptureBufferHeader* Header() const noexcept { return reinterpret_cast<const CaptureBufferHeader*>(block_); }

  // --- Appending (one writer) ---------------------------------------------------------------

  // The receive path's full test for a record whose length field is `length` before slicing:
  // the place for the record (with room for 16 + `length` rounded up to even bytes and its
  // entry) or null when the buffer is full. A frame that does not fit marks the buffer full
  // (next free record = index bottom), so that it stays full and later frames are dropped even
  // if they would fit. The place may be written freely; nothing is stored until CommitRecord.
  PacketRecord* BeginRecord(std::uint32_t length) noexcept;

  // The file readers' test for a record holding `heldBytes`: the place for it when the record
  // and its entry fit, else null. Does not mark the buffer full. Backs the pages the record and
  // its entry need, with a margin that grows with what the buffer holds; null as well when
  // they cannot be backed.
  PacketRecord* BeginLoadedRecord(std::uint32_t heldBytes) noexcept;

  // Stores the record written at the place Begin* gave: writes its index entry (offset,
  // `filterResult`, summary word not asked), zeroes the pad byte of an odd `heldBytes`, then
  // advances the next free record by 16 + `heldBytes` rounded up to even and lowers the index
  // bottom by 8. False, with nothing stored, when the record and its entry do not fit.
  // Counts nothing: the receive path then calls PublishStored.
  bool CommitRecord(std::uint32_t heldBytes, FilterResultCode filterResult) noexcept;

  // Copies a whole record (header and the `bytes` it holds) with the receive path's full rule
  // (tested with the larger of its length field and the bytes held), stores it with
  // `filterResult` and publishes it. False when it was dropped: buffer full, or `bytes` longer
  // than 65535.
  bool Append(const PacketRecord& header, std::span<const std::uint8_t> bytes, FilterResultCode filterResult) noexcept;

  // The file readers' form: copies and stores a record with the loaded-file code when it fits,
  // without marking the buffer full and without counting. False when it does not fit or
  // `bytes` is longer than 65535.
  bool AppendLoaded(const PacketRecord& header, std::span<const std::uint8_t> bytes) noexcept;

  // --- Counters (words 5-10) ---------------------------------------------------------------

  // Counts a stored record: bytes stored + `length`, then packets stored + 1 with release
  // ordering, which makes the record visible to the reader that takes the count.
  void PublishStored(std::uint32_t length) noexcept;
  // Adds to one counter atomically; nothing without a buffer.
  void Add(CaptureCounter counter, std::uint32_t amount) noexcept;
  // Takes one counter and leaves 0 in it in one atomic exchange; 0 without a buffer.
  std::uint32_t Take(CaptureCounter counter) noexcept;
  // Reads one counter without taking it; 0 without a buffer.
  std::uint32_t Peek(CaptureCounter counter) const noexcept;

  // --- Backing ---------------------------------------------------------------------------

  // The block's pages are made present ahead of where they are written (see BlockAllocator.h).
  // BackAhead backs the next `recordBytes` of the record area after the next free record and
  // the `indexBytes` of index below the index bottom (never past where the two meet), once less
  // than half of either is backed; stretches of a huge page or more get huge pages. False when
  // the memory could not be had; BackingFailed then says so until the buffer is next reset.
  // Safe beside the one writer: it only reads the write positions, and backing changes no byte.
  // A backing before any capture does not keep a failure (`keepFailure` false), as BackFurther.
  bool BackAhead(std::uint32_t recordBytes, std::uint32_t indexBytes, bool keepFailure = true) noexcept;
  // Backs up to `bytes` more of the block past the records' backed end, towards the index's
  // backed start (whole huge pages where the stretch allows), so that the whole free part is
  // made present a piece at a time. Returns the bytes of the block still unbacked (0: all of it
  // is backed), or nothing when the memory could not be had. A capture's backing keeps that
  // failure as BackAhead keeps it (`keepFailure`); a backing before any capture does not (the
  // capture that comes tries again and reports it).
  std::optional<std::uint64_t> BackFurther(std::uint32_t bytes, bool keepFailure = true) noexcept;
  bool BackingFailed() const noexcept { return backingFailed_.load(std::memory_order_acquire); }
  // A capture is about to fill the block: huge pages where the system has them, for the pages
  // the receive path makes present itself too (when it comes past the backing, each small page's
  // first write cost it several times a huge page's share). Nothing without a block. Once asked
  // for the whole block, the stretches backed do not ask again: asking takes the process's memory
  // map for writing, and a back thread below ordinary work that a busy machine held up there
  // held up every thread of the window's that maps memory (a thread's start among them).
  void PreferHugePages() noexcept {
    if (!block_) return;
    allocator_.PreferHugePages(block_, blockBytes_);
    hugeAsked_.store(true, std::memory_order_release);
  }
  // Bytes of the block made present so far through BackAhead and BackFurther (both ends).
  std::size_t BackedBytes() const noexcept;
  // Gives the pages of the free part (between the next free record and the index bottom, which
  // hold nothing) back to the system, keeping every record and entry; a capture or a load makes
  // them present again. Only while nothing else writes into or backs the block (no board).
  void ReleaseFreePart() noexcept;

  // --- Reading ----------------------------------------------------------------------------

  // Free bytes between the next free record and the index bottom; 0 when full or no buffer.
  std::uint32_t FreeSpace() const noexcept;
  // The number of index entries, i.e. records stored (complete when counted); 0 without a buffer.
  std::uint32_t PacketCount() const noexcept;

  // Packet `index`: first record + the offset in its entry. Null when the index is not below
  // PacketCount(), except that packet 0 of an empty buffer is the first record: the place where
  // the next packet will be written (its bytes are not a packet yet).
  PacketRecord* GetRecord(std::uint32_t index) noexcept;
  const PacketRecord* GetRecord(std::uint32_t index) const noexcept;
  // Packet `index`'s entry; null when the index is not below PacketCount().
  PacketIndexEntry* GetIndexEntry(std::uint32_t index) noexcept;
  const PacketIndexEntry* GetIndexEntry(std::uint32_t index) const noexcept;

  // The capture filter's code of packet `index` (kFilterNoMatch for a wrong index), and the
  // clearing of its trigger bits once the trigger's actions have run.
  FilterResultCode FilterResult(std::uint32_t index) const noexcept;
  void ClearTriggerBits(std::uint32_t index) noexcept;

  // The summary-cache word of packet `index` (kSummaryNotAsked for a wrong index) and its setting.
  std::uint16_t SummaryWord(std::uint32_t index) const noexcept;
  void SetSummaryWord(std::uint32_t index, std::uint16_t word) noexcept;
  // Sets the summary-cache word of every packet to kSummaryNotAsked and returns how many were
  // reset; the capture document then tells its views.
  std::uint32_t ClearSummaryCache() noexcept;

  // The span of the time stamps of the first `count` packets: the latest minus the earliest, in
  // microseconds, whatever order they were stored in (a file appended after a later one); 0 for
  // fewer than two. The reader keeps the span as the count grows, so each packet is read once
  // until the buffer is reset; one reader thread.
  std::uint64_t TimeSpan(std::uint32_t count) const noexcept;

 private:
  // Whether a stretch that could take huge pages still asks for them.
  bool AskHuge(bool huge) const noexcept { return huge && !hugeAsked_.load(std::memory_order_acquire); }
  void ResetHeader() noexcept;
  std::atomic<std::uint32_t>& CounterWord(CaptureCounter counter) const noexcept;
  PacketIndexEntry* EntryAt(std::uint32_t index) const noexcept;
  const PacketRecord* RecordAt(std::uint32_t index) const noexcept;

  BlockAllocator& allocator_;
  std::uint8_t* block_ = nullptr;
  std::size_t blockBytes_ = 0;
  std::uint32_t size_ = 0;
  // Offsets in the block: [0, backedEnd_) and [backedStart_, blockBytes_) are backed.
  std::atomic<std::uint32_t> backedEnd_{0};
  std::atomic<std::uint32_t> backedStart_{0};
  std::atomic<bool> backingFailed_{false};
  std::atomic<bool> hugeAsked_{false};  // PreferHugePages covered the whole block
  // TimeSpan's reading so far: the packets it has read and their earliest and latest stamps.
  struct StampRange {
    std::uint32_t counted = 0;
    std::uint64_t earliest = 0;
    std::uint64_t latest = 0;
  };
  mutable StampRange stamps_;
};

// The span of the time stamps of the packets in the buffer (CaptureBuffer::TimeSpan), in
// microseconds; 0 when it holds fewer than two.
std::uint64_t GetCaptureDuration(const CaptureBuffer& buffer) noexcept;

}  // namespace zx
