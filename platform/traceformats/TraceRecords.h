#pragma once
// The record layouts of the trace formats that the analyzer and Tracewise both read: packet
// files, Sniffer traces and LANalyzer traces. Each Parse function takes the bytes of one fixed
// record (as read from the file) and returns its fields; a record shorter than its layout
// yields nullopt, so no caller ever reads past what the file held. What a program does with
// the fields (lengths with or without the frame check sequence, flags, times) stays with it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ByteView.h"

namespace zw::tf {

// ---- Packet files (big-endian) ------------------------------------------------------------

inline constexpr std::size_t kPktFileHeaderSize = 50;
inline constexpr std::size_t kPktRecordV5Size = 26;  // versions 5 and 6
inline constexpr std::size_t kPktRecordV7Size = 16;

struct PktFileHeader {
  std::uint8_t version = 0;
  std::uint32_t fileLength = 0;
  std::uint32_t packetCount = 0;
  std::uint32_t startTime = 0;  // seconds since 1904-01-01 00:00
  std::uint32_t endTime = 0;
};
// The header needs its first 22 bytes (the fields above); the rest is not read.
std::optional<PktFileHeader> ParsePktFileHeader(ByteView bytes);

struct PktRecordHeader {
  std::uint16_t protocol = 0;     // version 7 only
  std::uint16_t length = 0;       // packet length
  std::uint16_t sliceLength = 0;  // 0 = the whole packet is stored
  std::uint8_t flags = 0;
  std::uint8_t flags2 = 0;
  std::uint32_t milliseconds = 0;  // versions 5 and 6: after the file's start time
  std::uint64_t timestamp = 0;     // version 7: microseconds since 1904-01-01 00:00
  // The bytes the record stores.
  constexpr std::uint32_t StoredLength() const noexcept { return sliceLength != 0 ? sliceLength : length; }
};
constexpr std::size_t PktRecordHeaderSize(bool version7) noexcept {
  return version7 ? kPktRecordV7Size : kPktRecordV5Size;
}
std::optional<PktRecordHeader> ParsePktRecordHeader(ByteView bytes, bool version7);

// ---- Sniffer traces (little-endian) ---------------------------------------------------------

inline constexpr std::string_view kSnifferSignature{"TRSNIFF data    \x1A", 17};
inline constexpr std::uint16_t kSnifferRecordVersion = 1;
inline constexpr std::uint16_t kSnifferRecordEnd = 3;
inline constexpr std::uint16_t kSnifferRecordFrame = 4;
inline constexpr std::uint16_t kSnifferRecordFrame2 = 5;
inline constexpr std::uint16_t kSnifferRecordLineSpeed = 7;
inline constexpr std::uint16_t kSnifferRecordFrame4 = 12;  // the longer frame header of later versions
inline constexpr std::size_t kSnifferRecordHeaderSize = 6;
inline constexpr std::size_t kSnifferVersionSize = 18;
inline constexpr std::size_t kSnifferFrameHeaderSize = 14;
inline constexpr std::size_t kSnifferFrame4HeaderSize = 34;

struct SnifferRecordHeader {
  std::uint16_t type = 0;
  std::uint16_t length = 0;  // bytes of the record's data
};
std::optional<SnifferRecordHeader> ParseSnifferRecordHeader(ByteView bytes);

struct SnifferVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint8_t traceType = 0;
  std::uint8_t networkType = 0;
  std::uint8_t format = 0;
  std::uint8_t timeUnit = 0;
};
std::optional<SnifferVersion> ParseSnifferVersion(ByteView bytes);

struct SnifferFrameHeader {
  std::uint16_t timeLow = 0;
  std::uint16_t timeMiddle = 0;
  std::uint8_t timeHigh = 0;
  std::uint8_t dayCount = 0;
  std::uint16_t size = 0;  // stored bytes
  std::uint8_t status = 0;
  std::uint8_t flags = 0;
  std::uint16_t trueSize = 0;  // 0 unless the frame was sliced
  // The 40-bit tick count.
  constexpr std::uint64_t Ticks() const noexcept {
    return timeLow | (std::uint64_t{timeMiddle} << 16) | (std::uint64_t{timeHigh} << 32);
  }
};
std::optional<SnifferFrameHeader> ParseSnifferFrameHeader(ByteView bytes);

// ---- LANalyzer traces (little-endian) -------------------------------------------------------

inline constexpr std::uint16_t kLanalyzerRecordHeader = 0x1001;
inline constexpr std::uint16_t kLanalyzerRecordSummary = 0x1002;
inline constexpr std::uint16_t kLanalyzerRecordSubfileSummary = 0x1003;
inline constexpr std::uint16_t kLanalyzerRecordPacket = 0x1005;
inline constexpr std::uint16_t kLanalyzerRecordCyclicHeader = 0x1007;
inline constexpr std::uint16_t kLanalyzerRecordIndex = 0x1009;
inline constexpr std::size_t kLanalyzerRecordHeaderSize = 4;
inline constexpr std::size_t kLanalyzerSummarySize = 210;
inline constexpr std::size_t kLanalyzerPacketHeaderSize = 32;

struct LanalyzerRecordHeader {
  std::uint16_t type = 0;
  std::uint16_t length = 0;
};
std::optional<LanalyzerRecordHeader> ParseLanalyzerRecordHeader(ByteView bytes);

// The start date and time of the summary record (its first 11 bytes).
struct LanalyzerSummaryDate {
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint16_t year = 0;
  std::uint8_t second = 0;
  std::uint8_t minute = 0;
  std::uint8_t hour = 0;
};
std::optional<LanalyzerSummaryDate> ParseLanalyzerSummaryDate(ByteView bytes);
// The frame count of the subfile summary record (its first 6 bytes).
std::optional<std::uint32_t> ParseLanalyzerSubfileCount(ByteView bytes);

struct LanalyzerPacketHeader {
  std::uint16_t receiveStatus = 0;
  std::uint16_t status = 0;
  std::uint16_t length = 0;  // frame length, with the frame check sequence
  std::uint16_t stored = 0;  // bytes that follow the header
  // Time in half microseconds: 48 bits from three words.
  std::uint64_t halfMicroseconds = 0;
};
std::optional<LanalyzerPacketHeader> ParseLanalyzerPacketHeader(ByteView bytes);

}  // namespace zw::tf
