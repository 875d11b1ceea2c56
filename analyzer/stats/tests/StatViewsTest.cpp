// The statistics windows' models: which rows each window shows and in which order, the protocol
// tree with its placeholders, sorting, scales, commands, the close question and the text files.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "analyzer/stats/StatsHooks.h"
#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/stats/DetailStats.h"
#include "analyzer/stats/NetStats.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/names/NameWindow.h"
#include "analyzer/stats/tests/NamedAddress.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {
namespace {

const Bytes kAtoB = IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
const Bytes kCtoB = IpFrame({10, 0, 0, 3}, {10, 0, 0, 2});

std::vector<std::string> Texts(const TNodeStatsViewModel& view) {
  std::vector<std::string> out;
  for (const TNodeStat* row : view.Rows()) out.push_back(view.Look(*row).text);
  return out;
}

class StatViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatsWorld();
    saved_ = StatsPacketList();
    savedFilterWindows_ = FilterWindows();
    PutPrefInt("Display", "NodeFormat", 3);
  }
  void TearDown() override {
    StatsPacketList() = saved_;
    FilterWindows() = savedFilterWindows_;
  }
  StatsPacketListHooks saved_;
  FilterWindowHooks savedFilterWindows_;
};

TEST_F(StatViewsTest, EachNodeWindowAdmitsItsRowsAndACountedRowDropsTheSort) {
  RecordChain chain;
  TNodeStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  TNodeStatsViewModel source(doc, kSourceView), dest(doc, kDestView), dual(doc, kDualView);
  chain.Add(kAtoB);
  chain.Add(kCtoB);
  EXPECT_EQ(Texts(source), (std::vector<std::string>{"IP-10.0.0.1", "IP-10.0.0.3"}));
  EXPECT_EQ(Texts(dest), (std::vector<std::string>{"IP-10.0.0.2"}));
  EXPECT_EQ(Texts(dual), (std::vector<std::string>{"IP-10.0.0.1", "IP-10.0.0.2", "IP-10.0.0.3"}));
  EXPECT_EQ(source.PacketCount(), 2u);
  EXPECT_EQ(dual.ItemCount(), 3u);

  // 10.0.0.2 answers: it enters the source window at its first sent packet, at the end.
  source.SetSortKey(1);
  chain.Add(IpFrame({10, 0, 0, 2}, {10, 0, 0, 3}));
  EXPECT_EQ(Texts(source), (std::vector<std::string>{"IP-10.0.0.1", "IP-10.0.0.3", "IP-10.0.0.2"}));
  EXPECT_EQ(source.SortKey(), 0);
  chain.Add(kCtoB);
  source.SetSortKey(2);  // by packets sent: 10.0.0.3 has two
  EXPECT_EQ(Texts(source)[0], "IP-10.0.0.3");

  // Header clicks: column 0 sorts by text; the dual window alternates sent and received.
  struct Click {
    TStatViewModel* view;
    int column;
    int key;
  };
  const Click clicks[] = {{&source, 0, 1}, {&source, 4, 2}, {&dest, 4, 3}, {&dual, 4, 2}, {&dual, 4, 3}, {&dual, 1, 2}};
  for (const Click& c : clicks) {
    c.view->HeaderClicked(c.column);
    EXPECT_EQ(c.view->SortKey(), c.key);
  }

  // A reset empties every window; a window opened on a counting document shows its rows at once.
  doc.Reset(true);
  EXPECT_TRUE(dual.Rows().empty());
  EXPECT_EQ(dual.PacketCount(), 0u);
  chain.CatchUpAll();
  chain.Add(kAtoB);
  TNodeStatsViewModel late(doc, kDestView);
  EXPECT_EQ(Texts(late), (std::vector<std::string>{"IP-10.0.0.2"}));
}

TEST_F(StatViewsTest, NamesFollowTheDisplaySettingWhileTheColourAlwaysComesFromTheEntry) {
  const test::NamedAddress alpha("alpha, \"the\" router", "10.0.0.1", 0x0000FF);
  const IPAddr named(std::vector<std::uint8_t>{10, 0, 0, 1}, 0x0F);
  const IPAddr plain(std::vector<std::uint8_t>{10, 0, 0, 9}, 0x0F);
  EXPECT_EQ(NodeRowLook(named, 3).text, "alpha, \"the\" router");
  EXPECT_EQ(NodeRowLook(named, 1).text, "IP-10.0.0.1");
  EXPECT_EQ(NodeRowLook(named, 1).colour, 0x0000FFu);
  EXPECT_FALSE(NodeRowLook(plain, 3).colour.has_value());
  // A protocol-tree value takes its tree name and never a name-table one.
  const TaxonProto ip = TaxonProto::FromId(GetPacketTaxonId(kAtoB.data(), kAtoB.size()));
  EXPECT_EQ(ProtoRowLook(ip, 3).text, GetTaxonName(ip.id).value_or("?"));
}

TEST_F(StatViewsTest, BarsPercentagesAndScales) {
  struct Bar {
    int width;
    double fraction;
    int scale;
    int fill;
  };
  for (const Bar& b : {Bar{100, 0.0, 10, 0}, Bar{100, 0.5, 4, 100}, Bar{100, 0.25, 1, 25}, Bar{100, 1e-9, 1, 0},
                       Bar{0, 0.5, 1, 0}, Bar{37, 1.0, 100, 37}}) {
    EXPECT_EQ(BarFill(b.width, b.fraction, b.scale), b.fill) << b.width << " " << b.fraction << " " << b.scale;
  }
  EXPECT_EQ(Fraction(5, 0), 0.0);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(PercentText(Fraction(3, 1000)), "0.300%");
  EXPECT_EQ(PercentText(0), "0.000%");
  struct Step {
    int scale;
    bool ctrl;
    int next;
  };
  for (const Step& s : {Step{1, false, 10}, Step{1, true, 10}, Step{100, false, 1}, Step{40, false, 50}, Step{40, true, 30},
                        Step{95, false, 1}, Step{5, true, 1}, Step{10, true, 1}}) {
    EXPECT_EQ(ScaleButtonStep(s.scale, s.ctrl), s.next) << s.scale << (s.ctrl ? " ctrl" : "");
  }
  // A stored scale out of range comes back as 1; an embedded window never stores its scale.
  PutPrefInt("Statistics", "SourceStats", 500);
  TNodeStatsDoc doc;
  TNodeStatsViewModel source(doc, kSourceView), embedded(doc, kDualView, true);
  EXPECT_EQ(source.Scale(), 1);
  source.SetScale(0);
  EXPECT_EQ(GetPrefInt("Statistics", "SourceStats", -1), 1);
  embedded.SetScale(30);
  EXPECT_EQ(GetPrefInt("Statistics", "DualStats", -1), 10);  // the default it read, unchanged
}

TEST_F(StatViewsTest, TheProtocolTreeMakesPlaceholderAncestorsAndShowsBranchTotalsWhenCollapsed) {
  const TaxonId ipId = GetPacketTaxonId(kAtoB.data(), kAtoB.size());
  ASSERT_GE(ipId, 10);
  TaxonId parent = GetTaxonParent(ipId);
  ASSERT_NE(parent, 0) << "the IP protocol sits below another in the tree";
  RecordChain chain;
  TProtoStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  TProtoStatsViewModel view(doc);
  chain.Add(kAtoB);
  chain.Add(kAtoB);
  chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  // One row per ancestor, expanded, own count 0; no placeholder is an item.
  const int depth = [&] {
    int d = 1;
    for (TaxonId p = parent; p != 0; p = GetTaxonParent(p)) ++d;
    return d;
  }();
  ASSERT_EQ(view.Tree().RowCount(), depth + 1);
  EXPECT_EQ(view.ItemCount(), 2u);
  EXPECT_EQ(doc.Table().Size(), static_cast<std::size_t>(depth + 1));
  const TTreeListItem* top = view.Tree().GetItem(0);
  EXPECT_EQ(view.CountOf(*top), 0u);  // expanded: own packets
  const TTreeListItem* ipItem = view.Tree().GetItem(depth - 1);
  EXPECT_EQ(TProtoStatsViewModel::RowOf(ipItem)->Spec().GetComponent(0), ipId & 0xFF);
  EXPECT_EQ(view.CountOf(*ipItem), 2u);
  EXPECT_EQ(view.Tree().GetItem(depth)->level, 1);  // the type-word row at the top level
  // Collapsing the top shows the branch's total.
  const_cast<TTreeListItem*>(top)->flags &= static_cast<std::uint8_t>(~TreeItemExpanded);
  EXPECT_EQ(view.CountOf(*top), 2u);

  // The file writes only the rows shown, with their depth, own packets each.
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 3;
  when.tm_wday = 4;
  when.tm_hour = 6;
  when.tm_min = 44;
  when.tm_sec = 50;
  view.Tree().Refresh(0);
  const std::string text = view.WriteStatistics(StatsSeparator::Comma, when);
  EXPECT_EQ(text.substr(0, text.find("# The format")), "# This is an CableVane statistics file created:\r\n# Thu Dec 03 06:44:50 2026\r\n");
  EXPECT_NE(text.find("# Indent    Protocol    Packets\r\n"), std::string::npos);
  EXPECT_NE(text.find("0,\"ETHER-12-34\",1\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2);  // the collapsed top hides its branch
}

// Sorting lays the rows out in the new order at once: the rows painted, the file saved and the
// HTML table read them in the order shown, with no other change to the tree in between.
TEST_F(StatViewsTest, SortingTheProtocolTreeReordersItsRowsAtOnce) {
  RecordChain chain;
  TProtoStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  TProtoStatsViewModel view(doc);
  chain.Add(kAtoB);  // the IP branch comes first, with one packet
  for (int i = 0; i < 3; ++i) chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  const int rows = view.Tree().RowCount();
  ASSERT_GE(rows, 2);
  ASSERT_EQ(view.Tree().GetItem(rows - 1)->level, 1);  // the type word last, as it came
  view.Tree().SetSelectedRow(rows - 1);
  view.SetSortKey(2);  // by packets: the type word's three before the branch's one
  const TProtoStat* first = TProtoStatsViewModel::RowOf(view.Tree().GetItem(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->packets, 3u);
  EXPECT_EQ(view.Tree().SelectedRow(), 0);  // the selection stays on its protocol
  EXPECT_EQ(view.Tree().RowCount(), rows);
  const std::string text = view.WriteStatistics(StatsSeparator::Comma, std::tm{});
  const std::size_t ether = text.find("0,\"ETHER-12-34\",3\r\n");
  ASSERT_NE(ether, std::string::npos) << text;
  EXPECT_EQ(text.find("0,\"", 0), ether) << text;  // the first top-level line
}

// The node file against its golden bytes: names quoted with inner quotes doubled, an absent
// name as two separators in a row, every count whichever window saves.
TEST_F(StatViewsTest, NodeFilesMatchTheirGoldenBytesInBothSeparators) {
  const test::NamedAddress alpha("alpha, \"the\"\r\nrouter", "10.0.0.1", 0);
  RecordChain chain;
  TNodeStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  TNodeStatsViewModel dest(doc, kDestView);
  chain.Add(kAtoB);
  chain.Add(IpFrame({10, 0, 0, 2}, {10, 0, 0, 1}));
  std::tm when{};
  when.tm_year = 124;
  when.tm_mon = 0;
  when.tm_mday = 7;
  when.tm_wday = 0;
  when.tm_hour = 23;
  when.tm_min = 5;
  when.tm_sec = 9;
  const std::string header =
      "# This is an CableVane statistics file created:\r\n# Sun Jan 07 23:05:09 2024\r\n"
      "# The format of this file is:\r\n# Address Name Packets(Sent) Packets(Rcvd)\r\n";
  EXPECT_EQ(dest.WriteStatistics(StatsSeparator::Tab, when),
            header + "\"IP-10.0.0.2\"\t\t1\t1\r\n\"IP-10.0.0.1\"\t\"alpha, \"\"the\"\"\r\nrouter\"\t1\t1\r\n");
  EXPECT_EQ(dest.WriteStatistics(StatsSeparator::Comma, when),
            header + "\"IP-10.0.0.2\",,1,1\r\n\"IP-10.0.0.1\",\"alpha, \"\"the\"\"\r\nrouter\",1,1\r\n");

  // An independent reader sees one field per value.
  zw::test::TestFolder folder;
  const auto path = folder.path() / "nodes.csv";
  ASSERT_TRUE(SaveStatsFile(path, dest.WriteStatistics(StatsSeparator::Comma, when)));
  const std::string script =
      "import csv,sys\nrows=[r for r in csv.reader(open(sys.argv[1],newline='')) if not r[0].startswith('#')]\n"
      "print('|'.join(str(len(r)) for r in rows)+':'+rows[1][1].replace('\\r\\n','/'))\n";
  std::ofstream(folder.path() / "read.py") << script;
  const std::string command = "python3 " + (folder.path() / "read.py").string() + " " + path.string() + " > " +
                              (folder.path() / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::stringstream out;
  out << std::ifstream(folder.path() / "out.txt").rdbuf();
  EXPECT_EQ(out.str(), "4|4:alpha, \"the\"/router\n");
}

TEST_F(StatViewsTest, SavingGoesThroughTheDialogAndAFailureKeepsTheOldFile) {
  RecordChain chain;
  TNodeStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  TNodeStatsViewModel source(doc, kSourceView);
  CommandState state;
  ASSERT_TRUE(source.Commands()->QueryCommand(statcmd::Save, state));
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(state.text, "Save Node S&tatistics...");
  chain.Add(kAtoB);
  source.Commands()->QueryCommand(statcmd::Save, state);
  EXPECT_TRUE(state.enabled);
  source.Commands()->QueryCommand(statcmd::Sort, state);
  EXPECT_FALSE(state.enabled);  // one row

  zw::test::TestFolder folder;
  std::vector<std::string> errors;
  StatViewHost host;
  std::filesystem::path target = folder.path() / "missing" / "s.txt";
  host.askSavePath = [&] { return std::make_optional(std::make_pair(target, 1)); };
  host.showError = [&](const std::string& text) { errors.push_back(text); };
  source.SetHost(host);
  EXPECT_FALSE(source.Save());
  EXPECT_EQ(errors, std::vector<std::string>{"Error saving file " + target.string() + "."});
  target = folder.path() / "s.txt";
  std::ofstream(target) << "old";
  EXPECT_TRUE(source.Commands()->DoCommand(statcmd::Save));
  std::stringstream text;
  text << std::ifstream(target).rdbuf();
  EXPECT_NE(text.str().find("\"IP-10.0.0.1\"\t\t1\t0\r\n"), std::string::npos);
}

TEST_F(StatViewsTest, RowCommandsReachTheirServices) {
  RecordChain chain;
  TNodeStatsDoc doc;
  doc.JoinChain(&chain);
  chain.CatchUpAll();
  TNodeStatsViewModel source(doc, kSourceView);
  chain.Add(kAtoB);
  std::vector<std::string> calls;
  StatsPacketList().selectMatchingPackets = [&](const MediaSpec& v) {
    calls.push_back("select " + ValueText(v));
    return 1;
  };
  // The name entry editor over the global name table, cancelled.
  NmTab names;
  SetGlobalNameTable(&names);
  SetEntryEditorRunner([&](NTI&, std::string_view caption) {
    calls.push_back("name " + std::string(caption));
    return false;
  });
  struct NamesReset {
    ~NamesReset() {
      SetEntryEditorRunner({});
      SetGlobalNameTable(nullptr);
    }
  } namesReset;
  FilterWindows().editFilter = [&](Filter& f) {
    calls.push_back("filter " + f.name + (f.useAddress && f.dir1To2 && f.dir2To1 ? " both" : "") + " " +
                    ValueText(*f.address1));
    return false;  // Cancel: nothing is added
  };
  StatViewHost host;
  host.openDetails = [&](const MediaSpec& v) { calls.push_back("details " + ValueText(v)); };
  source.SetHost(host);
  CommandState state;
  source.Commands()->QueryCommand(statcmd::MakeFilter, state);
  EXPECT_FALSE(state.enabled);  // nothing selected
  source.SetSelectedRow(0);
  for (int id : {statcmd::SelectRelated, statcmd::InsertName, statcmd::MakeFilter, statcmd::Details}) {
    source.Commands()->QueryCommand(id, state);
    EXPECT_TRUE(state.enabled) << id;
    source.Commands()->DoCommand(id);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"select IP-10.0.0.1", "name IP-10.0.0.1", "filter New Filter both IP-10.0.0.1",
                                             "details IP-10.0.0.1"}));
}

TEST_F(StatViewsTest, TheCloseQuestionOnlyWhileHtmlOutputRunsAndNotWhenTheApplicationCloses) {
  TNodeStatsDoc doc;
  struct Case {
    int outputStats;
    bool embedded, closing, answer, expected, asked;
  };
  for (const Case& c : {Case{0, false, false, false, true, false}, Case{1, false, false, false, false, true},
                        Case{1, false, false, true, true, true}, Case{1, true, false, false, true, false},
                        Case{1, false, true, false, true, false}}) {
    PutPrefInt("HtmlOutput", "OutputStats", c.outputStats);
    TNodeStatsViewModel view(doc, kSourceView, c.embedded);
    bool asked = false;
    StatViewHost host;
    host.appClosing = [&] { return c.closing; };
    host.askYesNo = [&](std::string_view q) {
      asked = q == kHtmlCloseQuestion;
      return c.answer;
    };
    view.SetHost(host);
    EXPECT_EQ(view.CanClose(), c.expected);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(StatViewsTest, TheDetailAverageSurvivesARestartOfItsNodeDocument) {
  RecordChain chain;
  std::uint64_t duration = 10'000'000;
  const IPAddr subject(std::vector<std::uint8_t>{10, 0, 0, 1}, 0x0F);
  TDetailStats detail(chain, subject, [&] { return duration; });
  chain.CatchUpAll();
  EXPECT_EQ(detail.Caption(), "Detail summary for node IP-10.0.0.1");
  Bytes b = kAtoB;
  b.resize(64);
  chain.Add(b, PacketRecord::kFlagCrcError | PacketRecord::kFlagRunt);
  EXPECT_EQ(detail.Panel().minimum, 64u);
  // Bit 0 of the node format restarts the private node document (it counts from 0 again).
  PutPrefInt("Display", "NodeFormat", 2);
  b.resize(65);
  chain.Add(b);
  chain.Add(kCtoB);  // not the subject
  b.resize(64);
  chain.Add(b, PacketRecord::kFlagAlignmentError);
  const DetailPanel p = detail.Panel();
  EXPECT_EQ(p.packets, 3u);
  EXPECT_EQ(p.average, 64u);  // (64 + 65 + 64) / 3
  EXPECT_EQ(p.maximum, 65u);
  EXPECT_EQ(p.crcErrors, 1u);
  EXPECT_EQ(p.frameErrors, 1u);
  EXPECT_EQ(p.sizeErrors, 1u);
  EXPECT_DOUBLE_EQ(p.loadKbits, (3 * 8 + 193) * 8 / 10.0 / 1000.0);
  EXPECT_NE(detail.ProtoDoc(), nullptr);
  duration = 0;
  EXPECT_EQ(detail.Panel().loadKbits, 0.0);
  EXPECT_GT(LoadKbits(1, 5'000'000'000ull, 1'000'000), 39'999'000.0);  // past 4 GiB, no wrap
  detail.Reset(true);
  EXPECT_EQ(detail.Panel().minimum, 0u);
  EXPECT_EQ(detail.Panel().average, 0u);

  const TaxonProto proto = TaxonProto::FromId(GetPacketTaxonId(kAtoB.data(), kAtoB.size()));
  TDetailStats protocol(chain, proto, [] { return 0; });
  EXPECT_EQ(protocol.ProtoDoc(), nullptr);
  EXPECT_EQ(protocol.Caption(), "Detail summary for protocol " + GetTaxonShortName(proto.id).value_or("?"));
}

class FakeCounters : public NetCounterSource {
 public:
  bool HasBoard() const override { return board; }
  std::uint64_t PacketsSeen() const override { return seen; }
  std::uint64_t BytesSeen() const override { return bytes; }
  std::uint64_t PacketsSent() const override { return sent; }
  std::uint64_t BytesSent() const override { return sentBytes; }
  std::uint64_t ElapsedUs() const override { return elapsed; }
  std::uint64_t LinkSpeed() const override { return link; }
  std::uint32_t ReceiveErrors() const override { return errors[0]; }
  std::uint32_t CrcErrors() const override { return errors[1]; }
  std::uint32_t AlignmentErrors() const override { return errors[2]; }
  bool board = true;
  std::uint64_t seen = 0, bytes = 0, sent = 0, sentBytes = 0, elapsed = 0, link = 10'000'000;
  std::uint32_t errors[3] = {};
};

TEST_F(StatViewsTest, TheNetworkWindowSamplesOnlyTicksWithTrafficAndClampsItsSettings) {
  PutPrefInt("NetworkStatistics", "SamplePeriod", 0);  // out of range: 1
  PutPrefInt("NetworkStatistics", "UtilizationScale", 400);
  NetworkStatsModel net;
  EXPECT_EQ(net.SamplePeriod(), 1);
  EXPECT_EQ(net.Scale(), 1);
  net.PeriodTextChanged("5");
  EXPECT_EQ(net.SamplePeriod(), 5);
  net.PeriodTextChanged("");
  EXPECT_EQ(net.SamplePeriod(), 5);
  net.PeriodTextChanged("250");
  EXPECT_EQ(net.SamplePeriod(), 99);
  net.PeriodTextChanged("5");

  FakeCounters c;
  net.Refresh(c);  // nothing yet: zeros
  EXPECT_EQ(net.avgReceiveUtil, 0.0);
  for (int tick = 1; tick <= 8; ++tick) {
    c.seen += 100;
    c.bytes += 125'000;  // a megabit a second
    c.elapsed += 1'000'000;
    net.Refresh(c);
    if (tick == 1) {
      EXPECT_EQ(net.sampledReceiveKbits, 0.0);
    }
  }
  EXPECT_EQ(net.SampleCount(), 6);
  EXPECT_DOUBLE_EQ(net.sampledReceiveKbits, 1000.0);
  EXPECT_DOUBLE_EQ(net.sampledReceiveUtil, 0.1);
  EXPECT_DOUBLE_EQ(net.avgReceiveKbits, (800.0 * 8 + 1'000'000) * 8 / 8 / 1000.0);
  net.Refresh(c);  // a silent tick keeps the sampled value
  EXPECT_DOUBLE_EQ(net.sampledReceiveKbits, 1000.0);
  net.BufferReset();
  c.seen += 1;
  net.Refresh(c);
  EXPECT_EQ(net.SampleCount(), 1);
  EXPECT_EQ(net.sampledReceiveKbits, 0.0);
  c.link = 0;  // unknown link speed: no utilisation, the rate still shows
  c.seen += 1;
  net.Refresh(c);
  EXPECT_EQ(net.avgReceiveUtil, 0.0);
  EXPECT_GT(net.avgReceiveKbits, 0.0);
  // Without an adapter in use (packets loaded from a file) the counts still show.
  c.board = false;
  c.seen += 1;
  net.Refresh(c);
  EXPECT_EQ(net.packetsReceived, c.seen);
}

TEST_F(StatViewsTest, TheErrorWindowTakesTheBoardsCountersAndCountsPacketsBetweenRefreshes) {
  PutPrefInt("NetworkStatistics", "ErrorScale", -3);
  RecordChain chain;
  ErrorStatsModel errors(&chain);
  EXPECT_EQ(errors.Scale(), 1);
  chain.CatchUpAll();
  chain.Add(kAtoB);
  chain.Add(kAtoB);
  EXPECT_EQ(errors.packets, 2u);
  errors.errors[1] = 5;
  EXPECT_EQ(errors.FractionOf(1), 2.5);
  FakeCounters c;
  c.seen = 1000;
  c.errors[0] = 4;
  c.errors[1] = 3;
  EXPECT_TRUE(errors.Refresh(c));
  EXPECT_FALSE(errors.Refresh(c));
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(PercentText(errors.FractionOf(1)), "0.300%");
  errors.ClearCounters();
  EXPECT_EQ(errors.FractionOf(0), 0.0);
  EXPECT_EQ(errors.errors[0], 0u);
  EXPECT_TRUE(errors.Refresh(c));
  EXPECT_EQ(errors.errors[0], 4u);
  c.seen = 0;
  errors.Refresh(c);
  EXPECT_EQ(errors.FractionOf(1), 0.0);  // no packets: 0 whatever the errors
}

}  // namespace
}  // namespace zx::test
