#pragma once
// What every capture-file reader shares: the messages for a file that ended inside a record or
// did not fit, trace dates as day bases, where a typed record's data lies, the step that appends
// one loaded record to the capture buffer, the closing step of a load and the progress ticker.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "analyzer/capture/BoundedReader.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/FrameRules.h"
#include "analyzer/base/TimeBase.h"

namespace zx {

// The messages of a load that did not read every packet ("\r\n" breaks the line).
inline constexpr std::string_view kMsgLengthError = "This is not a valid file.\r\n(Length error)";
inline constexpr std::string_view kMsgMemory =
    "Due to memory limitations, not all the packets could\r\nbe read. Try resizing the capture buffer and try again.";

// Where a typed record's data lies in the file (the Sniffer and LANalyzer scans).
struct TraceRecordPlace {
  bool found = false;
  std::uint64_t offset = 0;  // of the data, after the record header
  std::uint16_t length = 0;  // of the data
};

// The time stamp of 00:00 local time on a date: the base of a foreign trace's frame times.
// 0 for a date before 1904.
Timestamp DayBase(int year, int month, int day) noexcept;

// The loop's end state of a reader, which decides its message.
enum class LoadEnd : std::uint8_t {
  Complete,   // every packet read
  BufferFull, // the next packet did not fit
  Truncated,  // the file ended inside or before a record it announced
};

// What a load adds to the document's counters, record by record: the packets and their lengths.
// A loaded packet counts as a captured frame that was stored does, whatever part of it the file
// holds: its length goes to bytes seen and to bytes stored alike.
struct LoadedCounts {
  std::uint32_t packets = 0;
  std::uint64_t bytes = 0;

  void Add(const PacketRecord& record) noexcept {
    ++packets;
    bytes += record.length;
  }
};

// A reader's closing step: adds what was loaded to the document's counters, shows the memory
// message when the buffer filled or `truncatedMessage` when the file ended inside a record it
// announced, and marks the document changed.
void FinishLoad(CaptureLoadTarget& target, const LoadedCounts& loaded, LoadEnd end, std::string_view truncatedMessage);

// The longest record (check sequence included) a loaded frame may have before it is flagged
// oversize, as the receive path flags it: the Ethernet maximum, 0 (no limit) for other media.
std::uint32_t LoadedFrameLimit(const CaptureLoadTarget& target);
// Puts a record header that a reader built from a file in order: a slice length above the frame
// length is no slice (the record holds the frame's length), and a frame longer
// than `limit` (when not 0) is flagged oversize. Readers count the record after this.
void CheckLoadedLengths(PacketRecord& header, std::uint32_t limit) noexcept;

// Appends one record whose header a reader has built: reserves its place in the buffer (the
// record and its entry), copies `header`, reads `fileBytes` bytes of data from `in` (at most
// the bytes the record holds; held bytes the file does not supply are zero, file bytes beyond
// them are passed over), adds the status the frame's bytes earn under `rules` (802.3 or routed;
// none when `rules` is null: the header's status is kept as the file stored it), sets the
// protocol identifier from the bytes read and stores the record with the loaded-file code.
// Complete when stored; BufferFull when it does not fit; Truncated when the file ends first
// (nothing is stored then).
LoadEnd StoreLoadedRecord(CaptureBuffer& buffer, BoundedReader& in, const PacketRecord& header,
                          std::uint32_t fileBytes, const FrameRules* rules) noexcept;

// Moves a progress indicator to `position` of `size` in a range of 1000, only when the shown
// value changes.
class ProgressTicker {
 public:
  ProgressTicker(LoadProgress& progress, std::uint64_t size) : progress_(progress), size_(size) {}
  void Update(std::uint64_t position) {
    std::uint32_t value = size_ ? static_cast<std::uint32_t>(std::min<std::uint64_t>(position, size_) * 1000 / size_) : 0;
    if (value != last_) {
      last_ = value;
      progress_.SetPosition(value);
    }
  }

 private:
  LoadProgress& progress_;
  std::uint64_t size_;
  std::uint32_t last_ = 0xFFFFFFFF;
};

}  // namespace zx
