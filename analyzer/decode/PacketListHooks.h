#pragma once
// What the packet list asks of the plug-in host for its plug-in columns (InstallPluginHost fills
// it): the text a plug-in gives for the packet and that plug-in's name (`text` replaced; false
// when empty). The packet carries its buffer number and summary-cache word. Empty entries leave
// the columns blank. The accessor is inline so that the installer includes this header alone.
#include <functional>
#include <string>

namespace zx {

class Packet;

struct PacketListPluginHooks {
  std::function<bool(Packet&packet, std::string&text)> pluginPacketText, pluginNameForPacket;
};
inline PacketListPluginHooks& PacketListPlugins() {
  static PacketListPluginHooks hooks;
  return hooks;
}

}  // namespace zx
