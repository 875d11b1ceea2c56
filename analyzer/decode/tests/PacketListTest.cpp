// The packet list over a capture document with five real frames: row texts per column and time
// form, node formats with names, flag letters, the Filter column, colour schemes, hidden rows,
// the column table, and the packet commands' selections.
#include <gtest/gtest.h>

#include <functional>

#include "analyzer/base/CommandIds.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/tests/PacketListSupport.h"

namespace zx {
namespace {

using namespace test;

class PacketListTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    SetUpEnv();
    Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 0);              // row 0
    Add(IpFrame(kMacA, kMacB, kIp2, kIp1, 6, 80, 1025), 1000);           // row 1
    Add(IpFrame(kMacC, kMacA, kIp1, kIp3, 17, 1030, 53), 2'500'000);     // row 2
    Add(ArpFrame(kMacA, kIp1, kIp3), 2'500'100);                         // row 3
    Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 3'000'000, 0x42);  // row 4: CRC, trigger
    Name("alpha", kMediaIPAddr, {10, 0, 0, 1}, 2);
    Name("bravo-mac", kMediaEtherAddr, {0x02, 0, 0, 0, 0, 0x0B}, 3);
    MakeList();
  }
  void TearDown() override { TearDownEnv(); }

  std::string Cell(std::uint32_t row, int column) { return PacketRow(*list, row).Text(column); }
  void SetDisplay(std::string_view name, int value) { PutPrefInt("Display", name, value); }
};

TEST_F(PacketListTest, RowTextsPerColumnNodeFormatAndTimeForm) {
  struct Case {
    std::string_view setting;
    int value;
    std::uint32_t row;
    int column;
    std::string expected;
  };
  const std::string micro = "\u00B5";
  const Case cases[] = {
      {"NodeFormat", 3, 0, 0, "1"},
      {"NodeFormat", 3, 0, 1, "alpha"},                    // network address, named
      {"NodeFormat", 3, 1, 1, "IP-10.0.0.2"},              // network address, no name
      {"NodeFormat", 3, 1, 5, "alpha"},
      {"NodeFormat", 3, 3, 5, "ff:ff:ff:ff:ff:ff"},        // no network pair: the station address
      {"NodeFormat", 1, 0, 1, "IP-10.0.0.1"},              // no names
      {"NodeFormat", 2, 1, 1, "bravo-mac"},                // station addresses with names
      {"NodeFormat", 0, 1, 1, "02:00:00:00:00:0b"},
      {"NodeFormat", 3, 0, 2, "IP-10.0.0.1"},              // never a name in the fixed columns
      {"NodeFormat", 3, 1, 3, "02:00:00:00:00:0b"},
      {"NodeFormat", 3, 0, 6, "IP-10.0.0.2"},
      {"NodeFormat", 3, 3, 6, ""},
      {"NodeFormat", 3, 0, 11, "64"},
      {"NodeFormat", 3, 0, 12, "02/29/2024"},
      {"TimeStampFormat", 0, 2, 13, "13:45:09.500000"},
      {"TimeStampPrecision", 0, 2, 13, "13:45:09.500"},
      {"TimeStampFormat", 1, 2, 13, "02s 500000" + micro},  // since the first row
      {"TimeStampFormat", 2, 1, 13, "00s 001000" + micro},  // since the row before
      {"TimeStampFormat", 2, 0, 14, "00s 000000" + micro},  // row 0 against itself
      {"TimeStampFormat", 7, 0, 13, ""},
      {"NodeFormat", 3, 4, 0, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.setting << "=" << c.value << " row " << c.row << " column " << c.column);
    SetDisplay("NodeFormat", 3);
    SetDisplay("TimeStampFormat", 0);
    SetDisplay("TimeStampPrecision", 1);
    SetDisplay(c.setting, c.value);
    EXPECT_EQ(Cell(c.row, c.column), c.expected);
  }
  // The protocol column names the protocol-tree node; the ports come from the packet.
  const PacketRecord* tcp = list->GetRowPacket(0);
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(Cell(0, 10), GetTaxonShortName(tcp->protocol).value_or("?"));
  EXPECT_FALSE(Cell(0, 4).empty());
  EXPECT_FALSE(Cell(0, 8).empty());
}

TEST_F(PacketListTest, FlagLettersFollowTheStoredValue) {
  struct Case {
    std::string value;
    std::string row4;  // CRC error and trigger
  };
  for (const Case& c : {Case{"*CFRT", "CT"}, Case{"AB", "B"}, Case{"", ""}, Case{"*\x01" "FRX", "CX"}}) {
    SCOPED_TRACE(c.value);
    PutPrefString("Display", "PacketFlags", c.value);
    EXPECT_EQ(Cell(4, 9), c.row4);
    EXPECT_EQ(Cell(0, 9), "");
  }
  EXPECT_EQ(ParseFlagLetters("AB"), (std::array<char, 5>{'A', 'B', '\0', '\0', '\0'}));
  EXPECT_EQ(ParseFlagLetters("\t\nxyzQ"), (std::array<char, 5>{'*', 'C', 'x', 'y', 'z'}));
}

TEST_F(PacketListTest, FilterColumnNamesFiltersAndTriggers) {
  auto web = std::make_unique<Filter>("Web");
  web->colorIndex = 4;
  ASSERT_TRUE(filters->AddFilter(std::move(web)));
  struct Case {
    FilterResultCode code;
    std::string text;
  };
  for (const Case& c : {Case{1, "Web"}, Case{2, ""}, Case{0x4000, "Start Trigger"}, Case{0x2000, "Stop Trigger"},
                        Case{0x3000, "Stop Trigger"}, Case{0xFFFF, ""}, Case{0, ""}}) {
    SCOPED_TRACE(c.code);
    doc->Buffer().GetIndexEntry(2)->filterResult = c.code;
    EXPECT_EQ(Cell(2, 15), c.text);
  }
}

TEST_F(PacketListTest, ColourSchemes) {
  auto web = std::make_unique<Filter>("Web");
  web->colorIndex = 5;
  ASSERT_TRUE(filters->AddFilter(std::move(web)));
  doc->Buffer().GetIndexEntry(0)->filterResult = 1;
  const RowPalette palette{0x123456, 0xFEDCBA};
  const ColorRef alpha = NmTab::ColorOfIndex(2);
  const ColorRef bravo = NmTab::ColorOfIndex(3);
  PacketRow row0(*list, 0);
  const TaxonId tcp = list->GetRowPacket(0)->protocol;
  struct Case {
    int scheme;
    int nodeFormat;
    ColorRef expected;
  };
  const Case cases[] = {
      {0, 3, alpha},                              // source: its network entry
      {0, 2, palette.windowText},                 // its station address has no name
      {1, 2, bravo},                              // destination station B is named
      {1, 3, palette.windowText},
      {2, 3, GetTaxonColor(tcp)},
      {3, 3, filters->At(0).GetColor()},
      {4, 3, palette.windowText},
      {5, 3, 0x000000},
      {6, 3, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scheme " << c.scheme << " node format " << c.nodeFormat);
    SetDisplay("ColorFormat", c.scheme);
    SetDisplay("NodeFormat", c.nodeFormat);
    PacketRow row(*list, 0);
    EXPECT_EQ(row.StartColor(false, palette), c.expected);
    EXPECT_EQ(row.StartColor(true, palette), palette.highlightText);
  }
  // Independent colours: each column its own, or none.
  SetDisplay("NodeFormat", 3);
  PacketRow row(*list, 0);
  EXPECT_EQ(row.ColumnColor(1, palette), alpha);
  EXPECT_EQ(row.ColumnColor(7, palette), bravo);
  EXPECT_EQ(row.ColumnColor(11, palette), 0x000000u);
  EXPECT_EQ(row.ColumnColor(15, palette), filters->At(0).GetColor());
  EXPECT_EQ(row.ColumnColor(0, palette), std::nullopt);
  EXPECT_EQ(row.ColumnColor(13, palette), std::nullopt);
  PacketRow arp(*list, 3);
  EXPECT_EQ(arp.ColumnColor(6, palette), std::nullopt);  // no network destination
}

TEST_F(PacketListTest, HiddenRowsMapToTheirPacketsAndComeBackInOrder) {
  doc->Buffer().GetIndexEntry(3)->filterResult = 0x4000;
  doc->Buffer().SetSummaryWord(4, 7);
  Select({0, 2});
  list->HideSelected();
  EXPECT_EQ(list->RowCount(), 3u);
  EXPECT_EQ(list->HiddenCount(), 2u);
  EXPECT_EQ(list->SelCount(), 0u);
  std::vector<std::uint32_t> shown;
  for (std::uint32_t r = 0; r < list->RowCount(); ++r) shown.push_back(list->RowPacketIndex(r));
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{1, 3, 4}));
  // The Packet column counts rows; the Filter column is the packet's own.
  EXPECT_EQ(Cell(1, 0), "2");
  EXPECT_EQ(Cell(1, 15), "Start Trigger");
  EXPECT_EQ(doc->Buffer().SummaryWord(4), kSummaryNotAsked);  // the summary cache was reset
  EXPECT_NE(doc->Buffer().GetRecord(2)->flags2 & PacketRecord::kFlag2Hidden, 0);

  // Packets added later that arrive hidden only count as hidden.
  Select({1});
  list->HideUnselected();
  EXPECT_EQ(list->RowCount(), 1u);
  EXPECT_EQ(list->RowPacketIndex(0), 3u);
  EXPECT_EQ(list->SelCount(), 1u);  // the row that stays keeps its selection

  list->UnhideAll();
  EXPECT_EQ(list->RowCount(), 5u);
  EXPECT_EQ(list->HiddenCount(), 0u);
  EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{3}));
  for (std::uint32_t r = 0; r < 5; ++r) EXPECT_EQ(list->RowPacketIndex(r), r);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(doc->Buffer().GetRecord(i)->flags2 & PacketRecord::kFlag2Hidden, 0);

  // A list that is fed a buffer with hidden packets skips them.
  doc->Buffer().GetRecord(1)->flags2 |= PacketRecord::kFlag2Hidden;
  list->Clear();
  for (std::uint32_t i = 0; i < 5; ++i) list->AddPacket(i);
  EXPECT_EQ(list->RowCount(), 4u);
  EXPECT_EQ(list->HiddenCount(), 1u);
  EXPECT_EQ(list->RowPacketIndex(1), 2u);
  EXPECT_EQ(list->RowPacketIndex(99), 4u);  // beyond the last row: the last row
}

// Select related, hide, unhide and make threads show their progress window's text and carry its
// position to the end of their rows; the window goes when each is done.
TEST_F(PacketListTest, LongRowOperationsShowTheirProgress) {
  struct Case {
    const char* text;
    std::function<void()> run;
    std::uint32_t total;
  };
  const Case cases[] = {
      {"Selecting related packets...", [this] { Select({0}); list->SelectRelated(); }, 5},
      {"Making threads...", [this] { Select({0, 2, 3}); list->MakeThreads(); }, 3},
      {"Hiding packets...", [this] { Select({1, 3}); list->HideSelected(); }, 5},
      {"Unhiding packets...", [this] { list->UnhideAll(); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingProgress& progress = docUi.progress;
    progress = RecordingProgress{};
    c.run();
    ASSERT_EQ(progress.texts, std::vector<std::string>{c.text});
    EXPECT_EQ(progress.ranges, std::vector<std::uint32_t>{c.total});
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.back(), c.total);
    EXPECT_EQ(progress.ends, 1);
  }
}

TEST_F(PacketListTest, SelectCommandsUseTheAddressPairAndProtocol) {
  // Related to row 0 (TCP 10.0.0.1 <-> 10.0.0.2): rows 0, 1 and 4, both directions.
  Select({0});
  list->SelectRelated();
  EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{0, 1, 4}));
  ASSERT_FALSE(sink.shown().empty());
  EXPECT_EQ(sink.shown().back().text, "3 of 5 packets selected.");
  EXPECT_EQ(sink.shown().back().caption, "Selection Complete");

  // An Ethernet address selects only the rows whose pair is the station pair (the ARP row).
  EtherAddr a;
  a.SetBytes(kMacA);
  a.SetMask(0x3F);
  EXPECT_EQ(list->SelectMatching(a), 1u);
  EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{3}));
  // An IP address selects every packet to or from it.
  IPAddr ip2;
  ip2.SetBytes(kIp2);
  ip2.SetMask(0x0F);
  EXPECT_EQ(list->SelectMatching(ip2), 3u);
  // A protocol selects its packets and those of protocols below it.
  const TaxonId ipId = list->GetRowPacket(0)->protocol;
  TaxonId parent = ipId;
  while (GetTaxonParent(parent) >= 10) parent = GetTaxonParent(parent);
  const TaxonProto ipFamily = TaxonProto::FromId(parent);
  EXPECT_EQ(list->SelectMatching(ipFamily), 4u);  // every IP row, not the ARP row
}

TEST_F(PacketListTest, MarkResolveFilterAndThreadCommands) {
  Select({1, 3});
  list->MarkSelectedPackets();
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ((doc->Buffer().GetRecord(i)->flags2 & PacketRecord::kFlag2Selected) != 0, i == 1 || i == 3) << i;
  }

  // Resolve names: distinct addresses, the station address of the first packet seen.
  Select({0, 1, 3, 4});
  const std::vector<NameLookupEntry> entries = list->NameLookupEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].ip, kIp1);
  EXPECT_TRUE(entries[0].hasHardware);
  EXPECT_EQ(entries[0].hardware, kMacA);
  EXPECT_EQ(entries[1].ip, kIp2);
  EXPECT_EQ(entries[1].hardware, kMacB);
  EXPECT_FALSE(list->Supports(cmd::ResolveNames));  // no name lookup in the program yet
  std::vector<NameLookupEntry> handed;
  SetNameResolverOpener([&handed](std::vector<NameLookupEntry> e) { handed = std::move(e); });
  EXPECT_TRUE(list->Supports(cmd::ResolveNames));
  list->ResolveSelectedNames();
  SetNameResolverOpener({});
  EXPECT_EQ(handed, entries);

  // Make Filter: named after the source's name, else the destination's, else "New Filter".
  Select({0});
  std::unique_ptr<Filter> filter = list->FilterFromFirstSelected();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->name, "alpha");
  EXPECT_TRUE(filter->useAddress && filter->dir1To2 && filter->dir2To1 && filter->useProtocol);
  EXPECT_EQ(FormatMediaSpec(*filter->address1), "10.0.0.1");
  EXPECT_EQ(FormatMediaSpec(*filter->address2), "10.0.0.2");
  Select({3});
  EXPECT_EQ(list->FilterFromFirstSelected()->name, "New Filter");
  EXPECT_FALSE(list->Supports(cmd::MakeFilter));  // no filter editor yet
  FilterWindows().editFilter = [](Filter& f) {
    f.name = "Edited";
    return true;
  };
  list->MakeFilterFromPacket();
  ASSERT_EQ(filters->Count(), 1u);
  EXPECT_EQ(filters->At(0).name, "Edited");

  // Make Threads leaves the preference alone and never asks.
  PutPrefInt("Decode", "QueryUnknownTypes", 1);
  const std::uint64_t writes = PrefsChangeCount();
  Select({0, 1});
  list->MakeThreads();
  EXPECT_EQ(GetPrefInt("Decode", "QueryUnknownTypes", 0), 1);
  EXPECT_EQ(PrefsChangeCount(), writes);
  EXPECT_FALSE(DecodeState().quiet);
}

TEST_F(PacketListTest, ColumnTableIsReadAtConstructionAndWrittenBack) {
  // A stored table of the wrong size is ignored; the right size replaces the order.
  PacketColumnArray table = DefaultPacketColumns(Medium::Ethernet);
  std::swap(table[0], table[1]);
  table[1].width = 77;
  list.reset();
  ResetPacketColumnTable(Medium::Ethernet);
  PacketColumnTable() = table;
  ASSERT_TRUE(StorePacketColumnTable());
  ResetPacketColumnTable(Medium::Ethernet);
  MakeList();
  EXPECT_EQ(PacketColumnTable(), table);
  ASSERT_GE(header.Count(), 2);
  EXPECT_EQ(header.Item(0)->title, "Source");
  EXPECT_EQ(header.Item(1)->title, "Packet");
  EXPECT_EQ(header.Item(1)->width, 77);
  EXPECT_EQ(header.Item(1)->align, ColumnAlign::Right);
  EXPECT_EQ(header.Item(0)->align, ColumnAlign::Left);
  // A width changed meanwhile is what the list writes when it goes.
  PacketColumnTable()[0].width = 99;
  list.reset();
  ResetPacketColumnTable(Medium::Ethernet);
  ASSERT_TRUE(LoadPacketColumnTable());
  EXPECT_EQ(PacketColumnTable()[0].width, 99);
  // The table changed by the options sheet is shown at once.
  MakeList();
  PacketColumnTable()[0].visible = 0;
  BroadcastPrefs(PrefChangedCode, kPacketListColumnsName);
  EXPECT_EQ(header.Item(0)->title, "Packet");
}

}  // namespace
}  // namespace zx
