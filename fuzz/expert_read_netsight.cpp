// Tracewise's reader of format kFormatNetSight on fuzzed files (see ExpertReaderFuzz.h).
#include "fuzz/ExpertReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FuzzExpertReader(tw::kFormatNetSight, "trace.cap", data, size);
}
