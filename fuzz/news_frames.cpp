// The news plug-in fed fuzzed frames (see WatchFramesFuzz.h).
#include "fuzz/WatchFramesFuzz.h"
#include "plugins/news/NewsWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FeedWatchFrames<zxp::NewsWatch>(data, size);
}
