#pragma once
// A capture document holding a small fixture of real frames for the packet list's tests:
// settings in memory, the protocol tree, the filter document, a global name table. Frames are
// built byte by byte and classified by the protocol tree as the receive path would.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/capture/tests/RecordingProgress.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/decode/PacketListHooks.h"
#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/PacketList.h"
#include "analyzer/widgets/ColumnHeader.h"
#include "analyzer/widgets/PacketColumns.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/tests/ScriptFolder.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"
#include "platform/SettingsStore.h"

namespace zx::test {

using Mac = std::array<std::uint8_t, 6>;
using Ip = std::array<std::uint8_t, 4>;

inline constexpr Mac kMacA{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
inline constexpr Mac kMacB{0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
inline constexpr Mac kMacC{0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};
inline constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Ip kIp1{10, 0, 0, 1};
inline constexpr Ip kIp2{10, 0, 0, 2};
inline constexpr Ip kIp3{10, 0, 0, 3};

// 2024-02-29 13:45:07 local, in the capture clock's microseconds since 1904.
inline constexpr Timestamp kFirstStamp = (1709214307ull + 2082844800ull) * 1000000ull;

inline std::vector<std::uint8_t> EthernetHeader(const Mac& dst, const Mac& src, std::uint16_t type) {
  std::vector<std::uint8_t> f(dst.begin(), dst.end());
  f.insert(f.end(), src.begin(), src.end());
  f.push_back(static_cast<std::uint8_t>(type >> 8));
  f.push_back(static_cast<std::uint8_t>(type));
  return f;
}

// An IPv4 frame with a TCP (6) or UDP (17) header between the ports, padded to 60 bytes.
inline std::vector<std::uint8_t> IpFrame(const Mac& dst, const Mac& src, const Ip& from, const Ip& to,
                                         std::uint8_t protocol, std::uint16_t sport, std::uint16_t dport) {
  std::vector<std::uint8_t> f = EthernetHeader(dst, src, 0x0800);
  const std::uint16_t l4 = protocol == 6 ? 20 : 8;
  const std::uint16_t total = 20 + l4;
  const std::uint8_t ip[20] = {0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total), 0, 1, 0x40, 0,
                               64,   protocol, 0, 0, from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3]};
  f.insert(f.end(), ip, ip + 20);
  f.push_back(static_cast<std::uint8_t>(sport >> 8));
  f.push_back(static_cast<std::uint8_t>(sport));
  f.push_back(static_cast<std::uint8_t>(dport >> 8));
  f.push_back(static_cast<std::uint8_t>(dport));
  if (protocol == 6) {
    const std::uint8_t tcp[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x10, 0x20, 0, 0, 0, 0, 0};
    f.insert(f.end(), tcp, tcp + 16);
  } else {
    const std::uint8_t udp[4] = {0, 8, 0, 0};
    f.insert(f.end(), udp, udp + 4);
  }
  f.resize(std::max<std::size_t>(f.size(), 60), 0);
  return f;
}

inline std::vector<std::uint8_t> ArpFrame(const Mac& src, const Ip& from, const Ip& to) {
  std::vector<std::uint8_t> f = EthernetHeader(kBroadcast, src, 0x0806);
  const std::uint8_t head[8] = {0, 1, 8, 0, 6, 4, 0, 1};
  f.insert(f.end(), head, head + 8);
  f.insert(f.end(), src.begin(), src.end());
  f.insert(f.end(), from.begin(), from.end());
  f.insert(f.end(), 6, 0);
  f.insert(f.end(), to.begin(), to.end());
  f.resize(60, 0);
  return f;
}

class PacketListEnv {
 public:
  void SetUpEnv() {
    savedPluginColumns_ = PacketListPlugins();
    savedFilterWindows_ = FilterWindows();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    ASSERT_TRUE(InitTaxons());
    SetMessageOwner(&sink, "CableVane");
    ResetPacketColumnTable(Medium::Ethernet);
    filters = std::make_unique<FiltDoc>();
    names = std::make_unique<NmTab>();
    SetGlobalNameTable(names.get());
    doc = std::make_unique<zxCapDoc>(nullptr, docUi);
  }
  void TearDownEnv() {
    list.reset();
    doc.reset();
    SetGlobalNameTable(nullptr);
    names.reset();
    filters.reset();
    SetMessageOwner(nullptr, {});
    PacketListPlugins() = savedPluginColumns_;
    FilterWindows() = savedFilterWindows_;
  }

  // Appends one frame (length with the 4 frame check bytes) taken `offsetUs` after the first.
  void Add(const std::vector<std::uint8_t>& frame, std::uint64_t offsetUs, std::uint8_t flags = 0) {
    PacketRecord record{};
    record.protocol = GetPacketTaxonId(frame.data(), frame.size());
    record.length = static_cast<std::uint16_t>(frame.size() + 4);
    record.flags = flags;
    record.timestamp = kFirstStamp + offsetUs;
    ASSERT_TRUE(doc->Buffer().AppendLoaded(record, frame));
  }

  // Makes the list and feeds it every packet of the buffer, as the capture window does.
  PktList& MakeList() {
    doc->AddLoaded(doc->Buffer().PacketCount(), 0, 0);
    list = std::make_unique<PktList>(*doc, header);
    list->RebuildColumns();
    for (std::uint32_t i = 0; i < doc->GetPacketCount(); ++i) list->AddPacket(i);
    return *list;
  }

  // A name for a value whose every component is given.
  void Name(std::string name, int kind, std::vector<std::uint8_t> bytes, int colorIndex) {
    std::unique_ptr<MediaSpec> value = NewMediaSpec(kind, bytes, 0);
    value->SetMask(static_cast<std::uint8_t>((1u << value->ComponentCount()) - 1));
    auto entry = std::make_unique<NTI>(std::move(name), std::move(value));
    entry->SetColorIndex(colorIndex);
    names->Add(std::move(entry));
  }

  // Decodes run over a program folder holding the scripts of `decodes`.
  void UseScripts(const std::filesystem::path& decodes) {
    UseDecodeScripts(folder_.path(), decodes);
    ResetDecodeEngineForTests();
  }

  void Select(std::initializer_list<int> rows) {
    std::vector<RowRange> ranges;
    for (int r : rows) ranges.push_back({r, r});
    list->SelectRanges(std::move(ranges));
  }

  zw::RecordingMessageSink sink;
  // The capture document's interface, with a progress indicator that records.
  struct ProgressDocUi : NullCaptureDocUi {
    LoadProgress& Progress() override { return progress; }
    RecordingProgress progress;
  } docUi;
  std::unique_ptr<FiltDoc> filters;
  std::unique_ptr<NmTab> names;
  std::unique_ptr<zxCapDoc> doc;
  TColumnHeaderModel header;
  std::unique_ptr<PktList> list;

 private:
  zw::test::TestFolder folder_;
  PacketListPluginHooks savedPluginColumns_;
  FilterWindowHooks savedFilterWindows_;
};

}  // namespace zx::test
