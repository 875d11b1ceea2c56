#pragma once
// The body the detectors' and session watchers' fuzz targets share (one target per plug-in, as
// each plug-in library has its own instance): an options byte (bit 0: the Token Ring edition's
// tree, bits 1-3: a stored SynThreshold, bits 4-7: the action word), then frames, each a
// protocol selector byte, a two-byte big-endian length and the bytes, run through the packet,
// text, apply and select messages over a fake host. Whatever the frames hold, every message
// answers 0 or -1, packet-list texts stay within their buffer, nothing that reaches the log or
// the pager carries a control character, and a reset brings every summary count back to 0.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "plugins/watchkit/testing/WatchTesting.h"

namespace zw::fuzz {

// The protocol ids the watchers ask about, and some they must refuse.
inline constexpr std::uint16_t kWatchProtocols[] = {
    1000, 2000, 1400, 1401, 1406, 1407, 1409, 1418, 1427, 1500, 1507, 1509, 1518, 1527, 1100, 2400,
    2401, 2407, 2409, 2418, 2427, 2500, 2507, 2509, 2518, 2527, 500,  0,    3000, 1402, 1423, 2406};

inline bool HasControl(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

template <typename PlugIn>
int FeedWatchFrames(const std::uint8_t* data, std::size_t size) {
  zw::ByteView input(data, size);
  std::uint8_t options = 0;
  if (!input.TryU8(0, options)) return 0;
  zxp::testing::Loaded<PlugIn> p;
  ZW_FUZZ_CHECK(p.loadResult == 0);
  if ((options & 1u) != 0) p.host.parents = zxp::testing::TokenRingParents();
  zxp::testing::FakeSettingsKey key;
  key.SetDword("SynThreshold", (options >> 1) & 7u);
  auto prefs = key.Params();
  p.plugin.Dispatch(zx::PlugInMsgReadPrefs, &prefs);
  const auto actions = static_cast<std::uint16_t>(options >> 4);

  std::size_t at = 1;
  std::int32_t number = 0;
  for (;;) {
    std::uint8_t selector = 0;
    std::uint16_t length = 0;
    if (!input.TryU8(at, selector) || !input.TryBE16(at + 1, length)) break;
    at += 3;
    const zw::ByteView frame = input.Sub(at, length);
    at += frame.size();
    if (frame.empty()) continue;  // a record holds at least one byte (a slice length of 0 means "whole")
    zx::PacketRecord header{};
    header.protocol = kWatchProtocols[selector % std::size(kWatchProtocols)];
    // Some frames claim a longer packet than they hold (a slice); the record holds exactly the
    // bytes it says, so a read past them is a read past the heap block.
    header.length = static_cast<std::uint16_t>(frame.size() + ((selector & 0x80u) != 0 ? 4 : 0));
    header.sliceLength = (selector & 0x80u) != 0 ? static_cast<std::uint16_t>(frame.size()) : 0;
    std::vector<std::uint8_t> record(sizeof header + frame.size());
    std::memcpy(record.data(), &header, sizeof header);
    std::memcpy(record.data() + sizeof header, frame.data(), frame.size());

    const std::int32_t packet = p.Packet(record, actions, number++);
    ZW_FUZZ_CHECK(packet == 0 || packet == -1);
    char text[zx::kPlugInTextSize + 1];
    std::memset(text, 0x55, sizeof text);
    text[0] = '\0';  // empty on entry, as the host hands it
    zx::PlugInTextParams textParams{reinterpret_cast<const zx::PacketRecord*>(record.data()), 0, text};
    const std::int32_t shown = p.plugin.Dispatch(zx::PlugInMsgGetPacketText, &textParams);
    ZW_FUZZ_CHECK(shown == 0 || shown == -1);
    ZW_FUZZ_CHECK(text[zx::kPlugInTextSize] == 0x55);  // nothing written past the buffer
    ZW_FUZZ_CHECK(std::memchr(text, 0, zx::kPlugInTextSize) != nullptr);
    for (std::uint16_t message : {zx::PlugInMsgApply, zx::PlugInMsgSelect}) {
      const std::int32_t answer = p.Phase(message, record, actions);
      ZW_FUZZ_CHECK(answer == 0 || answer == -1);
    }
  }
  for (const auto& line : p.host.logLines) ZW_FUZZ_CHECK(line.flags == 1 && !HasControl(line.text));
  for (const auto& page : p.host.pages) ZW_FUZZ_CHECK(!HasControl(page));
  for (const auto& mail : p.host.mails) ZW_FUZZ_CHECK(!HasControl(mail.subject));
  p.plugin.Dispatch(zx::PlugInMsgWritePrefs, &prefs);
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  for (std::size_t i = 0; i < 3; ++i) ZW_FUZZ_CHECK(p.plugin.Count(i) == 0);
  p.plugin.Dispatch(zx::PlugInMsgUnload, nullptr);
  return 0;
}

}  // namespace zw::fuzz
