#pragma once
// What the statistics ask of the plug-in host (InstallPluginHost fills it) and of the capture
// window's packet list (InstallDecodeWindows). An empty entry is a service the program does not
// have: the caller does nothing. The accessors are inline so that an installer includes this
// header alone.
#include <functional>

namespace zx {

class MediaSpec;

struct StatsPluginHooks {
  // Message 16 to the plug-ins that keep summary values (they write them into the summary).
  std::function<void()> refreshPluginSummaries;
};
inline StatsPluginHooks& StatsPlugins() {
  static StatsPluginHooks hooks;
  return hooks;
}

struct StatsPacketListHooks {
  // A statistics row's Select Related: selects the packets of `value` in the capture window's
  // packet list; how many, -1 with no list.
  std::function<int(const MediaSpec& value)> selectMatchingPackets;
};
inline StatsPacketListHooks& StatsPacketList() {
  static StatsPacketListHooks hooks;
  return hooks;
}

}  // namespace zx
