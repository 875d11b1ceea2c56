// Tracewise's reader of format kFormatDa30 on fuzzed files (see ExpertReaderFuzz.h).
#include "fuzz/ExpertReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FuzzExpertReader(tw::kFormatDa30, "trace.an1", data, size);
}
