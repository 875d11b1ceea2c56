#pragma once
// Reading and writing trace files of other tools: classic pcap (microsecond or nanosecond time
// stamps, either byte order) and pcapng (section, interface description, enhanced and
// simple packet blocks). Every read of the file's bytes is bounds-checked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zw {

// Link types of the media the suite handles.
inline constexpr std::uint32_t kLinkTypeEthernet = 1;
inline constexpr std::uint32_t kLinkTypeTokenRing = 6;
inline constexpr std::uint32_t kLinkTypeFddi = 10;

struct TraceFrame {
  std::uint64_t timeNs = 0;  // since the epoch of the file's clock
  std::uint32_t originalLength = 0;
  std::vector<std::uint8_t> bytes;
};

struct Trace {
  std::uint32_t linkType = 0;
  std::vector<TraceFrame> frames;
  std::string problem;  // set when the file ended inside a record: the frames before it are kept
};

// The largest frame a trace may hold.
inline constexpr std::uint32_t kMaxTraceFrame = 262144;

std::optional<Trace> ParseTrace(std::span<const std::uint8_t> bytes, std::string& error);
std::optional<Trace> ReadTrace(const std::filesystem::path& file, std::string& error);
// A classic pcap file (microseconds, little-endian) of `trace`; for tests and tools.
std::vector<std::uint8_t> WritePcap(const Trace& trace);

}  // namespace zw
