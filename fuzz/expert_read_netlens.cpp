// Tracewise's reader of format kFormatNetLens on fuzzed files (see ExpertReaderFuzz.h).
#include "fuzz/ExpertReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FuzzExpertReader(tw::kFormatNetLens, "trace.s04", data, size);
}
