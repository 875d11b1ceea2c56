// The smtp plug-in fed fuzzed frames (see WatchFramesFuzz.h).
#include "fuzz/WatchFramesFuzz.h"
#include "plugins/smtp/SmtpWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FeedWatchFrames<zxp::SmtpWatch>(data, size);
}
