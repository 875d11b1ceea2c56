#pragma once
// One plug-in loaded over the fake host, whose ancestry answers come from the real protocol tree,
// with one call per message: packets, texts, apply and select in their phases, reset, summary,
// settings; and the summary entries the plug-in pushed, read back as counts and pairs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "plugins/framework/testing/FakeHost.h"
#include "plugins/framework/testing/FakeSettingsKey.h"
#include "plugins/testing/CraftedFrames.h"

namespace zxp::testing {

template <typename PlugIn>
class PlugInUnderTest {
 public:
  explicit PlugInUnderTest(zx::Medium medium = zx::Medium::Ethernet) {
    const zx::TaxonTree& tree = Tree(medium);
    for (std::uint32_t id = 1; id <= 0xFFFF; ++id) {
      zx::TaxonId parent = 0;
      if (tree.Parent(static_cast<zx::TaxonId>(id), parent)) host.parents[static_cast<std::uint16_t>(id)] = parent;
    }
    char name[zx::kPlugInTextSize] = {};
    loaded.version = 2;
    loaded.name = name;
    loadResult = plugin.Dispatch(zx::PlugInMsgLoad, &loaded);
    loadedName = name;
    loaded.name = nullptr;
  }

  std::int32_t ReadPrefs() {
    auto params = settings.Params();
    return plugin.Dispatch(zx::PlugInMsgReadPrefs, &params);
  }
  std::int32_t WritePrefs() {
    auto params = settings.Params();
    return plugin.Dispatch(zx::PlugInMsgWritePrefs, &params);
  }

  std::int32_t Packet(const Bytes& record, std::uint16_t actions = zx::PlugInActions::kDisplay, std::int32_t number = 0) {
    zx::PlugInPacketParams params{};
    params.record = &AsRecord(record);
    params.number = number;
    params.actions = actions;
    return plugin.Dispatch(zx::PlugInMsgProcessPacket, &params);
  }
  // Message 4: the result and the text written (the buffer is checked for its terminator).
  std::pair<std::int32_t, std::string> Text(const Bytes& record) {
    char text[zx::kPlugInTextSize + 8];
    std::memset(text, 0x5A, sizeof text);
    text[0] = '\0';
    zx::PlugInTextParams params{&AsRecord(record), 0, text};
    const std::int32_t result = plugin.Dispatch(zx::PlugInMsgGetPacketText, &params);
    EXPECT_NE(std::memchr(text, '\0', zx::kPlugInTextSize), nullptr) << "text not terminated within its buffer";
    for (std::size_t i = zx::kPlugInTextSize; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x5A) << "written past the buffer";
    return {result, std::string(text, strnlen(text, zx::kPlugInTextSize))};
  }
  // Message 5 or 6 in phase 3 for one packet; phases 1 and 2 are checked to answer 0 around it.
  std::int32_t Phased(std::uint16_t message, const Bytes& record, std::uint16_t actions = 0) {
    zx::PlugInApplyParams block{};
    block.phase = zx::PlugInPhaseBegin;
    EXPECT_EQ(plugin.Dispatch(message, &block), 0);
    block.record = &AsRecord(record);
    block.phase = zx::PlugInPhasePacket;
    block.actions = actions;
    const std::int32_t result = plugin.Dispatch(message, &block);
    block.record = nullptr;
    block.phase = zx::PlugInPhaseEnd;
    EXPECT_EQ(plugin.Dispatch(message, &block), 0);
    return result;
  }
  std::int32_t Apply(const Bytes& record, std::uint16_t actions = zx::PlugInActions::kDisplay) {
    return Phased(zx::PlugInMsgApply, record, actions);
  }
  std::int32_t Select(const Bytes& record) { return Phased(zx::PlugInMsgSelect, record); }
  std::int32_t Reset() { return plugin.Dispatch(zx::PlugInMsgReset, nullptr); }
  std::int32_t Summary() { return plugin.Dispatch(zx::PlugInMsgSummary, nullptr); }

  // The summary entry as last pushed: a count, or a pair's (bytes, packets); nothing when never pushed.
  std::optional<std::uint64_t> Count(const std::string& name) const {
    auto it = host.summary.find(name);
    if (it == host.summary.end() || it->second.value.size() < 8) return std::nullopt;
    EXPECT_EQ(it->second.type, zx::PlugInSummaryType::kCount64) << name;
    std::uint64_t value = 0;
    std::memcpy(&value, it->second.value.data(), 8);
    return value;
  }
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Pair(const std::string& name) const {
    auto it = host.summary.find(name);
    if (it == host.summary.end() || it->second.value.size() < 16) return std::nullopt;
    EXPECT_EQ(it->second.type, zx::PlugInSummaryType::kPair) << name;
    std::uint64_t words[2] = {};
    std::memcpy(words, it->second.value.data(), 16);
    return std::make_pair(words[0], words[1]);
  }
  // The names pushed, in order, since the last ClearWrites.
  std::vector<std::string> WrittenNames() const {
    std::vector<std::string> names;
    for (const auto& write : host.summaryWrites) names.push_back(write.name);
    return names;
  }
  std::vector<std::string> LoggedTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : host.logLines) texts.push_back(line.text);
    return texts;
  }

  FakeHost host;
  FakeSettingsKey settings;
  PlugIn plugin;
  zx::PlugInLoadParams loaded{};
  std::int32_t loadResult = -1;
  std::string loadedName;
};

}  // namespace zxp::testing
