#pragma once
// Reads the protocol tree's fixture captures (classic pcap files) and their .expected files for
// the tests and the classification benchmark. Every read of the file's bytes goes through ByteView.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/shell/TaxonId.h"
#include "platform/ByteView.h"

namespace zx::testing {

struct PcapCapture {
  std::uint32_t linkType = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  std::string error;  // empty when the file was read completely
};

inline PcapCapture ReadPcap(const std::string& path) {
  PcapCapture capture;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zw::ByteView file(bytes.data(), bytes.size());
  std::uint32_t magic = 0;
  if (!file.TryLE32(0, magic)) {
    capture.error = path + ": not a pcap file";
    return capture;
  }
  bool little = magic == 0xA1B2C3D4 || magic == 0xA1B23C4D;
  bool big = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
  if (!little && !big) {
    capture.error = path + ": not a pcap file";
    return capture;
  }
  auto u32 = [&](std::size_t at, std::uint32_t& v) { return little ? file.TryLE32(at, v) : file.TryBE32(at, v); };
  if (!u32(20, capture.linkType)) {
    capture.error = path + ": header cut off";
    return capture;
  }
  std::size_t pos = 24;
  while (pos < bytes.size()) {
    std::uint32_t included = 0;
    if (!u32(pos + 8, included) || !file.Has(pos + 16, included)) {
      capture.error = path + ": record cut off";
      return capture;
    }
    zw::ByteView frame = file.Sub(pos + 16, included);
    capture.frames.emplace_back(frame.data(), frame.data() + frame.size());
    pos += 16 + std::size_t{included};
  }
  return capture;
}

// Lines "n: id id id | comment" -> the id paths in frame order.
inline std::vector<std::vector<TaxonId>> ReadExpectedPaths(const std::string& path) {
  std::vector<std::vector<TaxonId>> paths;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t colon = line.find(':'), bar = line.find('|');
    std::istringstream ids(line.substr(colon + 1, bar == std::string::npos ? std::string::npos : bar - colon - 1));
    std::vector<TaxonId> p;
    unsigned id = 0;
    while (ids >> id) p.push_back(static_cast<TaxonId>(id));
    paths.push_back(std::move(p));
  }
  return paths;
}

}  // namespace zx::testing
