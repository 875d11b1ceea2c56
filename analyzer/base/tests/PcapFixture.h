#pragma once
// Reads the protocol tree's fixture captures (classic pcap files) and their .expected files for
// the tests and the classification benchmark, through the shared trace reader.

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/base/TaxonId.h"
#include "platform/TraceFile.h"

namespace zx::testing {

struct PcapCapture {
  std::uint32_t linkType = 0;
  std::vector<std::vector<std::uint8_t>> frames;
  std::string error;  // empty when the file was read completely
};

inline PcapCapture ReadPcap(const std::string& path) {
  PcapCapture capture;
  std::string error;
  std::optional<zw::Trace> trace = zw::ReadTrace(path, error);
  if (!trace) {
    capture.error = path + ": " + error;
    return capture;
  }
  capture.linkType = trace->linkType;
  for (zw::TraceFrame& frame : trace->frames) capture.frames.push_back(std::move(frame.bytes));
  if (!trace->problem.empty()) capture.error = path + ": " + trace->problem;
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
