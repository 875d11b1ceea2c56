// The telnet plug-in fed fuzzed frames (see WatchFramesFuzz.h).
#include "fuzz/WatchFramesFuzz.h"
#include "plugins/telnet/TelnetWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FeedWatchFrames<zxp::TelnetWatch>(data, size);
}
