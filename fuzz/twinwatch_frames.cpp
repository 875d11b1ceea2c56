// The duplicate address plug-in fed fuzzed frames: a settings byte (suppression, action word,
// whether an ignore list is stored), then frames, each with a protocol selector byte and a length
// byte, run through the plug-in's packet message over a fake host. Every report the plug-in logs
// is counted, and a reset must leave the table empty and the counter 0.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "plugins/framework/testing/FakeHost.h"
#include "plugins/framework/testing/FakeSettingsKey.h"
#include "plugins/twinwatch/Twinwatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zw::ByteView input(data, size);
  std::uint8_t settings = 0;
  if (!input.TryU8(0, settings)) return 0;

  zxp::testing::FakeHost host;
  host.parents = {{1017, zxp::kTaxonIpEthernet}, {zxp::kTaxonIpEthernet, 1}, {zxp::kTaxonIpSnap, 2}};
  zxp::Twinwatch plugin;
  char name[zx::kPlugInTextSize] = {};
  zx::PlugInLoadParams load{};
  load.version = 2;
  load.name = name;
  ZW_FUZZ_CHECK(plugin.Dispatch(zx::PlugInMsgLoad, &load) == 0);

  zxp::testing::FakeSettingsKey key;
  key.SetDword(zxp::kSuppressValue, settings & 1u);
  if ((settings & 2u) != 0) key.SetBinary(zxp::kIgnoredValue, std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 13)));
  auto prefs = key.Params();
  plugin.Dispatch(zx::PlugInMsgReadPrefs, &prefs);
  const auto actions = static_cast<std::uint16_t>(zx::PlugInActions::kLog | (settings >> 4));

  static constexpr std::uint16_t kProtocols[] = {zxp::kTaxonIpEthernet, zxp::kTaxonIpSnap, 1017, 1500};
  std::size_t at = 1;
  std::int32_t number = 0;
  for (;;) {
    std::uint8_t selector = 0;
    std::uint8_t length = 0;
    if (!input.TryU8(at, selector) || !input.TryU8(at + 1, length)) break;
    at += 2;
    zw::ByteView frame = input.Sub(at, length);
    at += frame.size();
    std::vector<std::uint8_t> record(sizeof(zx::PacketRecord) + frame.size());
    zx::PacketRecord header{};
    header.protocol = kProtocols[selector & 3u];
    // A sliced frame holds fewer bytes than its length; a record without a slice length holds
    // them all, so an empty frame has no length beyond what it holds.
    header.length = static_cast<std::uint16_t>(frame.size() + (frame.empty() ? 0 : selector >> 4));
    header.sliceLength = static_cast<std::uint16_t>(frame.size());
    std::memcpy(record.data(), &header, sizeof header);
    if (!frame.empty()) std::memcpy(record.data() + sizeof header, frame.data(), frame.size());
    zx::PlugInPacketParams packet{};
    packet.record = reinterpret_cast<const zx::PacketRecord*>(record.data());
    packet.number = number++;
    packet.actions = actions;
    std::int32_t result = plugin.Dispatch(zx::PlugInMsgProcessPacket, &packet);
    ZW_FUZZ_CHECK(result == 0 || result == -1);
  }

  ZW_FUZZ_CHECK(plugin.DuplicateCount() == host.logLines.size());
  for (const auto& line : host.logLines) {
    ZW_FUZZ_CHECK(line.flags == 1);
    ZW_FUZZ_CHECK(line.text.starts_with("Duplicate IP addresses detected! IP: "));
  }
  plugin.Dispatch(zx::PlugInMsgWritePrefs, &prefs);
  plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  ZW_FUZZ_CHECK(plugin.Table().Size() == 0 && plugin.DuplicateCount() == 0);
  plugin.Dispatch(zx::PlugInMsgUnload, nullptr);
  return 0;
}
