// The library's export and its load-time notification: every message goes to the plug-in's
// Dispatch, and the plug-in hears of the library's attach before the first message.
#include <dlfcn.h>

#include <cstdint>

#include "plugins/framework/PlugInBase.h"

extern "C" __attribute__((visibility("default"))) std::int32_t PlugInMain(std::uint16_t message, void* block) {
  return zxp::ThePlugIn().Dispatch(message, block);
}

namespace {

// Runs when the library is loaded: the plug-in is built and told the library's base address
// (its module handle) with reason 1, attach.
__attribute__((constructor)) void AttachPlugIn() {
  Dl_info info{};
  void* base = nullptr;
  if (dladdr(reinterpret_cast<void*>(&AttachPlugIn), &info) != 0) base = info.dli_fbase;
  zxp::ThePlugIn().OnAttach(base, 1);
}

}  // namespace
