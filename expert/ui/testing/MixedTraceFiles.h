#pragma once
// Big traces on disk for the window tests and the benchmark: generated mixed frames written as a
// pcap file (what tshark reads) and converted by editcap to a Sniffer trace (what Tracewise reads).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "expert/benchmarks/MixedTrace.h"

namespace tw::testing {

inline bool WriteMixedPcap(const std::filesystem::path& file, std::size_t frames) {
  bench::MixedTrace t;
  bench::Generator(t).Run(frames);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  auto le32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  le32(0xA1B2C3D4);
  le16(2);
  le16(4);
  le32(0);
  le32(0);
  le32(65535);
  le32(1);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(t.offsets[i + 1] - t.offsets[i]);
    const auto us = static_cast<std::uint64_t>(t.times[i]);
    le32(static_cast<std::uint32_t>(1700000000 + us / 1000000));
    le32(static_cast<std::uint32_t>(us % 1000000));
    le32(n);
    le32(n);
    out.write(reinterpret_cast<const char*>(&t.bytes[t.offsets[i]]), n);
  }
  return static_cast<bool>(out.flush());
}

// The pcap file and beside it a Sniffer trace (".enc") of the same frames; false when editcap
// is missing or fails.
inline bool WriteMixedTraces(const std::filesystem::path& pcap, const std::filesystem::path& sniffer, std::size_t frames) {
  if (!WriteMixedPcap(pcap, frames)) return false;
  const std::string command = "editcap -F ngsniffer '" + pcap.string() + "' '" + sniffer.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace tw::testing
