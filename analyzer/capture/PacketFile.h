#pragma once
// Packet files: the analyzer's own saved captures (extension .pkt in the Ethernet edition, .zqc
// in the Token Ring edition), which the expert program reads too. A 50-byte big-endian header
// (version, file length, packet count, start and end time in seconds since 1904) is followed by
// one record per packet: a record header, the stored bytes and a pad byte when their count is
// odd. Versions 5 and 6 have 26-byte record headers with times in milliseconds after the
// header's start time; version 7 records carry the capture buffer's own 16-byte record header
// in big-endian order. The readers append to the capture buffer of a CaptureLoadTarget; the
// writer saves version 7.
//
// Also here, for all readers and writers of capture files: the bounded reader through which
// every file is read (a fixed read buffer over a file of known size, or bytes in memory), the
// sink the writers write to (a temporary file renamed over the old one on success), the
// big-endian stores, the message texts, trace dates as day bases, and LoadPacketFile, which
// picks the reader by the file's extension.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/base/TimeBase.h"

namespace zx {

// ---- Reading ----------------------------------------------------------------------------------

// Sequential and positioned reads of a file whose size is fixed when it is opened, through one
// fixed read buffer, or of bytes in memory. No read goes past the size; a short count tells
// the end of the data (or a read error) to the caller.
class BoundedReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Reads `bytes` (not copied: they must outlive the reader).
  explicit BoundedReader(std::span<const std::uint8_t> bytes) noexcept;
  // Opens `file` for reading; IsOpen() tells whether that worked.
  explicit BoundedReader(const std::filesystem::path& file);
  ~BoundedReader();
  BoundedReader(const BoundedReader&) = delete;
  BoundedReader& operator=(const BoundedReader&) = delete;

  bool IsOpen() const noexcept { return open_; }
  std::uint64_t Size() const noexcept { return size_; }
  std::uint64_t Position() const noexcept { return pos_; }

  // Moves to `position`; false (position unchanged) past the end.
  bool Seek(std::uint64_t position) noexcept;
  // Moves `count` bytes on; false (position unchanged) past the end.
  bool Skip(std::uint64_t count) noexcept;
  // Reads up to `count` bytes; fewer at the end of the data or on a read error.
  std::size_t Read(void* out, std::size_t count) noexcept;
  // Reads exactly `count` bytes; false when fewer were there.
  bool ReadExact(void* out, std::size_t count) noexcept { return Read(out, count) == count; }

  // A big-endian value at `position` (the reader then stands after it); nullopt past the end.
  std::optional<std::uint8_t> ReadU8At(std::uint64_t position) noexcept;
  std::optional<std::uint16_t> ReadBE16At(std::uint64_t position) noexcept;
  std::optional<std::uint32_t> ReadBE32At(std::uint64_t position) noexcept;

 private:
  std::size_t ReadFile(std::uint64_t at, void* out, std::size_t count) noexcept;

  bool open_ = false;
  int fd_ = -1;
  const std::uint8_t* memory_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
};

// ---- Writing ----------------------------------------------------------------------------------

// Where a writer's bytes go. A failed write makes the sink failed for good.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* bytes, std::size_t count) = 0;
  virtual bool Failed() const = 0;
};

// Appends to a string.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool Write(const void* bytes, std::size_t count) override;
  bool Failed() const override { return false; }

 private:
  std::string& out_;
};

// Writes a file so that a failed save leaves the old one intact: the bytes go through a fixed
// buffer into a temporary file in the same folder, which Commit flushes to disk and renames
// over the file. Without a successful Commit the temporary file is removed.
class AtomicFileSink : public ByteSink {
 public:
  AtomicFileSink() = default;
  ~AtomicFileSink() override;
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  // Creates the temporary file for `file`; false with `error` set when that fails.
  bool Open(const std::filesystem::path& file, std::string* error = nullptr);
  bool Write(const void* bytes, std::size_t count) override;
  bool Failed() const override { return failed_; }
  // Flushes everything written and puts the file in place; false with `error` set on failure.
  bool Commit(std::string* error = nullptr);
  // Commits when the writer put everything in (`written`); otherwise removes the temporary
  // file and sets `error` naming the file and, when the disk refused a write, the reason.
  bool Finish(bool written, std::string* error = nullptr);

 private:
  bool Flush();
  void Discard();

  std::filesystem::path file_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  int errno_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
};

// Big-endian stores into a header being built.
inline void PutBE16(std::uint8_t* at, std::uint16_t v) noexcept {
  at[0] = static_cast<std::uint8_t>(v >> 8);
  at[1] = static_cast<std::uint8_t>(v);
}
inline void PutBE32(std::uint8_t* at, std::uint32_t v) noexcept {
  PutBE16(at, static_cast<std::uint16_t>(v >> 16));
  PutBE16(at + 2, static_cast<std::uint16_t>(v));
}
inline void PutBE64(std::uint8_t* at, std::uint64_t v) noexcept {
  PutBE32(at, static_cast<std::uint32_t>(v >> 32));
  PutBE32(at + 4, static_cast<std::uint32_t>(v));
}
// Little-endian stores, for the foreign trace formats.
inline void PutLE16(std::uint8_t* at, std::uint16_t v) noexcept {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* at, std::uint32_t v) noexcept {
  PutLE16(at, static_cast<std::uint16_t>(v));
  PutLE16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

// ---- The format ------------------------------------------------------------------------------

inline constexpr std::size_t kPktFileHeaderSize = 50;
inline constexpr std::size_t kPktRecordV5Size = 26;
inline constexpr std::size_t kPktRecordV7Size = 16;

// The messages of the readers ("\r\n" breaks the line; %s stands for a path).
inline constexpr std::string_view kMsgErrorOpening = "Error opening file \"%s\".";
inline constexpr std::string_view kMsgNotRecognized = "The file \"%s\" is not a type recognized.";
// %s stands for the edition's product title.
inline constexpr std::string_view kMsgCannotLoad =
    "This file cannot be loaded.\r\n\r\nIt may have been created by an earlier\r\nversion of %s for MacOS.";
inline constexpr std::string_view kMsgLengthError = "This is not a valid file.\r\n(Length error)";
inline constexpr std::string_view kMsgMemory =
    "Due to memory limitations, not all the packets could\r\nbe read. Try resizing the capture buffer and try again.";

// The packet file's extension in an edition: ".pkt" (Ethernet) or ".zqc" (Token Ring).
std::string_view PacketFileExtension(const Edition& edition);

// Reads the file at `path`, choosing the reader by its extension (case ignored): the edition's
// packet-file extension (version 5, 6 or 7), ".enc" (Sniffer) or ".tr1" (LANalyzer). A file
// that cannot be opened gives "Error opening file ..." and nothing else happens; otherwise the
// views and plug-ins are notified afterwards, whatever was loaded. True when the file was taken.
bool LoadPacketFile(CaptureLoadTarget& target, const std::filesystem::path& path);
// The same over an open reader; `path` names the file in messages and gives the extension.
bool LoadPacketFile(CaptureLoadTarget& target, BoundedReader& in, const std::filesystem::path& path);

// The readers of versions 5/6 and 7: true when the file was taken (even if not every packet
// fitted), false when nothing was loaded.
bool ReadPktV5(CaptureLoadTarget& target, BoundedReader& in);
bool ReadPktV7(CaptureLoadTarget& target, BoundedReader& in);

// Writes the packets of `source` as a version 7 packet file; false on a write error.
bool WritePacketFileV7(const CapturePacketSource& source, ByteSink& out);
// Saves them to `file` through a temporary file; false with `error` set when the save failed
// (the old file, if any, is then untouched).
bool SavePacketFileV7(const CapturePacketSource& source, const std::filesystem::path& file,
                      std::string* error = nullptr);

// Time stamp of the last packet in the buffer minus that of the first, in microseconds; 0 when
// the buffer is empty or the difference is not positive.
std::uint64_t GetCaptureDuration(const CaptureBuffer& buffer) noexcept;

// ---- Shared by the trace readers and writers ---------------------------------------------------

// `text` with its first "%s" replaced by `value`.
std::string FormatMessage(std::string_view text, std::string_view value);

// The time stamp of 00:00 local time on a date: the base of a foreign trace's frame times.
// 0 for a date before 1904.
Timestamp DayBase(int year, int month, int day) noexcept;

// The loop's end state of a reader, which decides its message.
enum class LoadEnd : std::uint8_t {
  Complete,   // every packet read
  BufferFull, // the next packet did not fit
  Truncated,  // the file ended inside or before a record it announced
};

// A reader's closing step: adds what was loaded to the document's counters, shows the memory
// message when the buffer filled or `truncatedMessage` when the file ended inside a record it
// announced, and marks the document changed.
void FinishLoad(CaptureLoadTarget& target, std::uint32_t packets, std::uint64_t bytes, LoadEnd end,
                std::string_view truncatedMessage);

// Appends one record whose header a reader has built: reserves its place in the buffer (the
// record and its entry), copies `header`, reads `fileBytes` bytes of data from `in` (at most
// the bytes the record holds; held bytes the file does not supply are zero), sets the 802.3
// flag when `mark8023` and the type/length word at offset 12 is 1500 or less, sets the
// protocol identifier from the bytes read and stores the record with the loaded-file code.
// Complete when stored; BufferFull when it does not fit; Truncated when the file ends first
// (nothing is stored then).
LoadEnd StoreLoadedRecord(CaptureBuffer& buffer, BoundedReader& in, const PacketRecord& header,
                          std::uint32_t fileBytes, bool mark8023) noexcept;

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
