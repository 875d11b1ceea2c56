// The NetwareDetails plug-in fed fuzzed frames through its packet, text, apply and select messages (see
// PluginFrames.h for the input's layout and the checks).
#include "fuzz/PluginFrames.h"
#include "plugins/netware/NetwareDetails.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zw::fuzz::FeedPlugInFrames<zxp::NetwareDetails>(data, size);
}
