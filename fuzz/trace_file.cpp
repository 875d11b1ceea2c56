// The replay adapter's trace reader: ParseTrace on fuzzed pcap and pcapng bytes. A trace that
// parses is written as pcap again and must read back with the same frames.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TraceFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto trace = zw::ParseTrace({data, size}, error);
  if (!trace) {
    ZW_FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const zw::TraceFrame& frame : trace->frames) ZW_FUZZ_CHECK(frame.bytes.size() <= zw::kMaxTraceFrame);
  const auto written = zw::WritePcap(*trace);
  std::string again;
  auto reread = zw::ParseTrace(written, again);
  ZW_FUZZ_CHECK(reread.has_value());
  ZW_FUZZ_CHECK(reread->linkType == trace->linkType);
  ZW_FUZZ_CHECK(reread->frames.size() == trace->frames.size());
  for (std::size_t i = 0; i < trace->frames.size(); ++i)
    ZW_FUZZ_CHECK(reread->frames[i].bytes == trace->frames[i].bytes);
  return 0;
}
