#pragma once
// What the select window's plug-in criterion asks of the plug-in host (InstallPluginHost fills
// it): the plug-ins whose capabilities say they can select, and one select message to plug-in
// `index` (phase 1 begin, 3 one packet with its record and row number, 2 end) giving the
// plug-in's answer (0: accepted, a match), -1 when there is no such plug-in. Empty without
// plug-ins.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zx {

struct PacketRecord;

// A plug-in that can select packets: its index in load order and its name.
struct SelectingPlugin {
  int index = 0;
  std::string name;
};

struct SelectPluginHooks {
  std::function<std::vector<SelectingPlugin>()> selectingPlugins;
  std::function<int(int index, int phase, const PacketRecord* record, std::uint32_t row)> pluginSelect;
};
SelectPluginHooks& SelectPlugins();

}  // namespace zx
