#pragma once
// Writers of two trace layouts that no tool here writes, shared by the readers' tests (small
// files with chosen fields, damaged ones included) and the reading benchmark (a million
// frames): DataGLANce's 128-byte blocks and LAN900's 64 KB pages. They write whatever they
// are told, so a test can also write what a reader must refuse.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

namespace tw::fixture {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe16(Bytes& v, std::size_t at, std::uint16_t x) {
  if (v.size() < at + 2) v.resize(at + 2, 0);
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
inline void PutLe32(Bytes& v, std::size_t at, std::uint32_t x) {
  PutLe16(v, at, static_cast<std::uint16_t>(x));
  PutLe16(v, at + 2, static_cast<std::uint16_t>(x >> 16));
}

// DataGLANce: a 512-byte header (flags at 131, start time at 144), then per frame a first
// block and (length / 88) continuation blocks of 128 bytes, each carrying 88 frame bytes from
// its offset 40. `Drain` hands what is written so far to a stream, so a big trace need not
// be held whole.
class DataGlanceWriter {
 public:
  static constexpr std::size_t kBlock = 128, kCarried = 88, kCarriedAt = 40;

  explicit DataGlanceWriter(std::uint8_t flags131 = 0, std::uint32_t startTime = 25200u + 86400u * 365 + 7200)
      : bytes(512, 0) {
    bytes[130] = 3;
    bytes[131] = flags131;
    PutLe32(bytes, 144, startTime);
  }

  // One frame: byte 0 (bit 5: high-resolution time), byte 1 (bits 1 and 2: error and status
  // flags), wire length = the data's size, captured length = that + 4, and the time words.
  void Frame(std::uint8_t b0, std::uint8_t b1, std::span<const std::uint8_t> data, std::uint16_t w8,
             std::uint16_t w10 = 0, std::uint16_t w6 = 0) {
    const std::size_t blocks = 1 + data.size() / kCarried;
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::size_t at = bytes.size();
      bytes.resize(at + kBlock, 0);
      if (i == 0) {
        bytes[at] = b0;
        bytes[at + 1] = b1;
        PutLe16(bytes, at + 2, static_cast<std::uint16_t>(data.size()));
        PutLe16(bytes, at + 4, static_cast<std::uint16_t>(data.size() + 4));
        PutLe16(bytes, at + 6, w6);
        PutLe16(bytes, at + 8, w8);
        PutLe16(bytes, at + 10, w10);
      }
      const std::size_t from = i * kCarried;
      const std::size_t n = std::min(kCarried, data.size() - std::min(data.size(), from));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n,
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + kCarriedAt));
    }
  }

  void Drain(std::ostream& out) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.clear();
  }

  Bytes bytes;
};

// LAN900: 64 KB pages; page 0 is the header (signature 03 94, first page number at 42, last at
// 44, from 8238 one 16-bit frame count per page), frame records fill pages 1, 2, ... A record
// is a 12-byte header (marker, type, stored length n, flags, tick words at 5, 7 and 9) and n
// data bytes: the 16-bit frame length, then the frame.
class Lan900Writer {
 public:
  static constexpr std::size_t kPage = 65536, kRecordHeader = 12, kCountsAt = 8238;

  Lan900Writer() : bytes(2 * kPage, 0) {
    bytes[0] = 0x03;
    bytes[1] = 0x94;
    PutLe16(bytes, 42, 1);
  }

  // Writes one record at the current place of the current page, whatever it holds.
  void Record(std::uint8_t marker, std::uint8_t type, std::uint8_t flags, std::uint16_t frameLength,
              std::span<const std::uint8_t> frame, std::uint16_t low, std::uint16_t high = 0,
              std::uint16_t count = 3) {
    const std::size_t end = at_ + kRecordHeader + 2 + frame.size();
    if (bytes.size() < end) bytes.resize(end, 0);
    bytes[at_] = marker;
    bytes[at_ + 1] = type;
    PutLe16(bytes, at_ + 2, static_cast<std::uint16_t>(frame.size() + 2));
    bytes[at_ + 4] = flags;
    PutLe16(bytes, at_ + 5, low);
    PutLe16(bytes, at_ + 7, high);
    PutLe16(bytes, at_ + 9, count);
    PutLe16(bytes, at_ + kRecordHeader, frameLength);
    std::copy(frame.begin(), frame.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at_ + kRecordHeader + 2));
    at_ = end;
  }

  // A whole Ethernet frame record counted in its page's frame count; it starts the next page
  // when it does not fit this one.
  void CountedFrame(std::span<const std::uint8_t> frame, std::uint16_t low, std::uint16_t high) {
    if (at_ + kRecordHeader + 2 + frame.size() > (page_ + 1) * kPage) NextPage();
    Record(0x82, 0x05, 0, static_cast<std::uint16_t>(frame.size() + 2), frame, low, high);
    SetCount(page_, Count(page_) + 1);
  }

  void NextPage() {
    ++page_;
    at_ = page_ * kPage;
    if (bytes.size() < at_ + kPage) bytes.resize(at_ + kPage, 0);
  }
  std::size_t Page() const { return page_; }

  void SetCount(std::size_t page, std::uint16_t count) { PutLe16(bytes, kCountsAt + 2 * (page - 1), count); }
  std::uint16_t Count(std::size_t page) const {
    const std::size_t at = kCountsAt + 2 * (page - 1);
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  // The file, its header giving `lastPage` as the last page number (by default the last page
  // written).
  const Bytes& Finish(std::optional<std::uint16_t> lastPage = std::nullopt) {
    PutLe16(bytes, 44, lastPage.value_or(static_cast<std::uint16_t>(page_)));
    return bytes;
  }

  Bytes bytes;

 private:
  std::size_t page_ = 1;
  std::size_t at_ = kPage;
};

}  // namespace tw::fixture
