#pragma once
// One analysis plug-in (NETWARE, IP, ATALK, CKSM or ICMP; one fuzz target each) fed fuzzed
// frames: a settings byte (edition, action word, LogPings), then frames, each with a flag byte (bit 0: keep the
// protocol tree's id, else take the next two bytes as the id; bit 1: mark 802.3; bit 2: slice one
// byte short, when that leaves a byte) and a length byte. Every frame goes through the plug-in's packet, text, apply and
// select messages over a fake host whose ancestry is the real protocol tree's. Results are 0 or
// -1, every text ends inside its buffer and holds no control character, and a reset brings every
// counter back to 0.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "plugins/framework/SummaryCounters.h"
#include "plugins/framework/testing/FakeHost.h"
#include "plugins/framework/testing/FakeSettingsKey.h"
#include "plugins/testing/CraftedFrames.h"

namespace zw::fuzz {

// The tree's ancestry for the fake host, made once per edition.
inline const std::map<std::uint16_t, std::uint16_t>& Parents(zx::Medium medium) {
  static std::map<std::uint16_t, std::uint16_t> parents[2];
  auto& table = parents[medium == zx::Medium::TokenRing ? 1 : 0];
  if (table.empty()) {
    for (std::uint32_t id = 1; id <= 0xFFFF; ++id) {
      zx::TaxonId parent = 0;
      if (zxp::testing::Tree(medium).Parent(static_cast<zx::TaxonId>(id), parent)) {
        table[static_cast<std::uint16_t>(id)] = parent;
      }
    }
  }
  return table;
}

inline void CheckText(const char* text) {
  const void* end = std::memchr(text, '\0', zx::kPlugInTextSize);
  ZW_FUZZ_CHECK(end != nullptr);
  for (const char* c = text; c != end; ++c) ZW_FUZZ_CHECK(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F);
}

template <typename PlugIn>
int FeedPlugInFrames(const std::uint8_t* data, std::size_t size) {
  zw::ByteView input(data, size);
  std::uint8_t settings = 0;
  if (!input.TryU8(0, settings)) return 0;
  const zx::Medium medium = (settings & 1u) != 0 ? zx::Medium::TokenRing : zx::Medium::Ethernet;

  zxp::testing::FakeHost host;
  host.parents = Parents(medium);
  PlugIn instance;
  zxp::PlugInBase* plugins[] = {&instance};
  zxp::testing::FakeSettingsKey key;
  key.SetDword("LogPings", (settings >> 1) & 1u);
  for (zxp::PlugInBase* plugin : plugins) {
    char name[zx::kPlugInTextSize] = {};
    zx::PlugInLoadParams load{};
    load.version = 2;
    load.name = name;
    ZW_FUZZ_CHECK(plugin->Dispatch(zx::PlugInMsgLoad, &load) == 0);
    auto prefs = key.Params();
    plugin->Dispatch(zx::PlugInMsgReadPrefs, &prefs);
  }
  const auto actions = static_cast<std::uint16_t>((settings >> 2) & 0x0Fu);

  std::size_t at = 1;
  for (std::int32_t number = 0;; ++number) {
    std::uint8_t flags = 0;
    std::uint8_t length = 0;
    if (!input.TryU8(at, flags) || !input.TryU8(at + 1, length)) break;
    at += 2;
    std::uint16_t id = 0;
    if ((flags & 1u) == 0) {
      if (!input.TryLE16(at, id)) break;
      at += 2;
    }
    zw::ByteView frame = input.Sub(at, length);
    at += frame.size();
    // Only records a reader can make: a slice holds at least one byte (a slice length of 0
    // means the whole frame is held).
    const std::size_t held = (flags & 4u) != 0 && frame.size() > 1 ? frame.size() - 1 : frame.size();
    zx::PacketRecord header{};
    header.protocol = (flags & 1u) != 0 ? zxp::testing::Tree(medium).Classify(frame.Sub(0, held)) : id;
    header.length = static_cast<std::uint16_t>(frame.size());
    header.sliceLength = static_cast<std::uint16_t>(held < frame.size() ? held : 0);
    header.flags = (flags & 2u) != 0 ? zx::PacketRecord::kFlagIeee8023 : 0;
    // The record alone in a block of its exact size, so that a read past it is caught.
    auto record = std::make_unique<std::uint8_t[]>(sizeof header + held);
    std::memcpy(record.get(), &header, sizeof header);
    if (held != 0) std::memcpy(record.get() + sizeof header, frame.data(), held);
    const auto* packet = reinterpret_cast<const zx::PacketRecord*>(record.get());

    for (zxp::PlugInBase* plugin : plugins) {
      zx::PlugInPacketParams params{packet, number, actions};
      const std::int32_t counted = plugin->Dispatch(zx::PlugInMsgProcessPacket, &params);
      ZW_FUZZ_CHECK(counted == 0 || counted == -1);
      char text[zx::kPlugInTextSize] = {};
      zx::PlugInTextParams textParams{packet, number, text};
      const std::int32_t described = plugin->Dispatch(zx::PlugInMsgGetPacketText, &textParams);
      ZW_FUZZ_CHECK(described == 0 || described == -1);
      CheckText(text);
      for (std::uint16_t message : {std::uint16_t{zx::PlugInMsgApply}, std::uint16_t{zx::PlugInMsgSelect}}) {
        zx::PlugInApplyParams apply{};
        apply.record = packet;
        apply.number = number;
        apply.phase = zx::PlugInPhasePacket;
        apply.actions = actions;
        const std::int32_t answer = plugin->Dispatch(message, &apply);
        ZW_FUZZ_CHECK(answer == 0 || answer == -1);
      }
    }
  }
  for (const auto& line : host.logLines) CheckText(line.text.c_str());

  for (zxp::PlugInBase* plugin : plugins) {
    plugin->Dispatch(zx::PlugInMsgSummary, nullptr);
    plugin->Dispatch(zx::PlugInMsgReset, nullptr);
  }
  const zxp::SummaryCounters& counters = instance.Counters();
  for (std::size_t i = 0; i < counters.Size(); ++i) ZW_FUZZ_CHECK(counters.Count(i) == 0 && counters.Bytes(i) == 0);
  for (zxp::PlugInBase* plugin : plugins) plugin->Dispatch(zx::PlugInMsgUnload, nullptr);
  return 0;
}

}  // namespace zw::fuzz
