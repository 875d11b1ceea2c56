// Tracewise's reader of format kFormatFireBerd on fuzzed files (see ExpertReaderFuzz.h).
#include "fuzz/ExpertReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FuzzExpertReader(tw::kFormatFireBerd, "trace.pkt", data, size);
}
