// The land plug-in fed fuzzed frames (see WatchFramesFuzz.h).
#include "fuzz/WatchFramesFuzz.h"
#include "plugins/land/Land.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FeedWatchFrames<zxp::Land>(data, size);
}
