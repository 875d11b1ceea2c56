// The built-in protocol tree: the identifiers the rest of the system relies on, and the
// classification of real and crafted frames (tests/data/prototree, made by make_fixture.sh).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/tests/PcapFixture.h"

namespace zx {
namespace {

const std::string kFixtureDir = std::string(ZW_TEST_DATA_DIR) + "/prototree/";

const TaxonTree& EthernetTree() {
  static TaxonTree tree;
  static bool ok = tree.Load(BuiltInTaxonResources(), Medium::Ethernet);
  EXPECT_TRUE(ok) << tree.LoadError();
  return tree;
}

const TaxonTree& TokenRingTree() {
  static TaxonTree tree;
  static bool ok = tree.Load(BuiltInTaxonResources(), Medium::TokenRing);
  EXPECT_TRUE(ok) << tree.LoadError();
  return tree;
}

std::vector<TaxonId> PathOf(const TaxonTree& tree, TaxonId id) {
  std::vector<TaxonId> path;
  TaxonId scratch[2];
  for (TaxonId link : tree.Chain(id, scratch)) {
    if (link != 0) path.insert(path.begin(), link);
  }
  return path;
}

TEST(ProtocolTreeData, TheWorkedRecordAndItsNamesAreByteExact) {
  TaxonResources r = BuiltInTaxonResources();
  const std::vector<std::uint8_t> header = {0x01, 0x06, 0x00, 0x01};
  for (zw::ByteView v : {r.txnc, r.txnn, r.txnd}) {
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(v.data(), v.data() + 4), header);
  }
  const std::vector<std::uint8_t> record = {0x18, 0x00, 0xE8, 0x03, 0x02, 0x00, 0xE8, 0x03, 0xE8, 0x03,
                                            0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                                            0x00, 0x0C, 0xFF, 0x08, 0x00, 0x0D, 0xFF, 0x00};
  bool found = false;
  for (std::size_t pos = 6; pos + 4 <= r.txnc.size();) {
    std::uint16_t length = 0, id = 0;
    r.txnc.TryLE16(pos, length);
    r.txnc.TryLE16(pos + 2, id);
    if (id == 1000) {
      zw::ByteView rec = r.txnc.Sub(pos, record.size());
      EXPECT_EQ(std::vector<std::uint8_t>(rec.data(), rec.data() + rec.size()), record);
      found = true;
      break;
    }
    pos += length + 4u;
  }
  EXPECT_TRUE(found);
  const std::string names = std::string("\xE8\x03\x02\x00IP\x02\x00IP\x11\x00Internet Protocol", 29);
  EXPECT_NE(r.txnn.AsChars().find(names), std::string_view::npos);
}

TEST(ProtocolTreeData, EveryIdentifierTheSystemNamesIsThere) {
  // id, parent, short name.
  struct Named {
    TaxonId id, parent;
    const char* shortName;
  };
  const Named named[] = {
      {1, 0, "802.3"}, {2, 0, "EType2"}, {4, 0, "TokenRing"},
      {100, 4, "MAC"}, {150, 4, "Token"}, {160, 4, "LAN Mgr"},
      {1600, 1, "SNA"}, {12, 1, "802.1"}, {7100, 1, "ATalk P2"}, {400, 1, "AARP"}, {2000, 1, "IP"},
      {520, 1, "ARP"}, {530, 1, "RARP"}, {3000, 1, "NW IPX"}, {3500, 1, "NW IPX"}, {3750, 1, "NW IPX"},
      {5200, 1, "DECnet"}, {6000, 1, "NetBEUI"}, {8000, 1, "OSI"}, {4250, 1, "XNS"}, {4600, 1, "VINES IP"},
      {4700, 1, "VINES IP"}, {4701, 1, "VN Echo"}, {13, 1, "Discovery"},
      {11, 2, "Loopback"}, {99, 2, "ATalk P1"}, {450, 2, "AARP"}, {1000, 2, "IP"}, {500, 2, "ARP"},
      {510, 2, "RARP"}, {8300, 2, "IPv6"}, {3250, 2, "NW IPX"}, {5000, 2, "DECnet"}, {4000, 2, "XNS"},
      {4500, 2, "VINES IP"}, {4501, 2, "VN Echo"},
      {7300, 99, "AT ShDDP"}, {7500, 99, "AT LgDDP"},
      // IP and its transports, over Type 2 and behind SNAP
      {1100, 1000, "ICMP"}, {1400, 1000, "TCP"}, {1500, 1000, "UDP"},
      {2100, 2000, "ICMP"}, {2400, 2000, "TCP"}, {2500, 2000, "UDP"},
      {1401, 1400, "Telnet"}, {2401, 2400, "Telnet"}, {1406, 1400, "NNTP"}, {1407, 1400, "FTP"},
      {2407, 2400, "FTP"}, {2507, 2500, "FTP"}, {1409, 1400, "SMTP"}, {2409, 2400, "SMTP"}, {2509, 2500, "SMTP"},
      {1413, 1400, "DNS"}, {2413, 2400, "DNS"}, {1513, 1500, "DNS"}, {2513, 2500, "DNS"},
      {1418, 1400, "HTTP"}, {1427, 1400, "HTTP Proxy"}, {1518, 1500, "HTTP"}, {1527, 1500, "HTTP Proxy"},
      {2418, 2400, "HTTP"}, {2427, 2400, "HTTP Proxy"}, {2518, 2500, "HTTP"}, {2527, 2500, "HTTP Proxy"},
      // ARP, RARP and AARP operations
      {501, 500, "ARP Req"}, {502, 500, "ARP Resp"}, {521, 520, "ARP Req"}, {522, 520, "ARP Resp"},
      {513, 510, "RARP Req"}, {514, 510, "RARP Resp"}, {533, 530, "RARP Req"}, {534, 530, "RARP Resp"},
      {401, 400, "AARP Req"}, {402, 400, "AARP Resp"}, {403, 400, "AARP Probe"},
      {451, 450, "AARP Req"}, {452, 450, "AARP Resp"}, {453, 450, "AARP Probe"},
      // AppleTalk phase 2: NBP 7105-7108, ATP 7109-7122, ASP 7123-7131
      {7105, 7100, "NBP BrRq"}, {7106, 7100, "NBP LkUp"}, {7107, 7100, "NBP Reply"}, {7108, 7100, "NBP FwdRq"},
      {7109, 7100, "ATP Req"}, {7110, 7109, "ATP XO"}, {7111, 7100, "ATP Resp"}, {7112, 7100, "ATP Rel"},
      {7123, 7109, "ASP Close"}, {7130, 7109, "ASP Attn"}, {7131, 7124, "AFP"},
  };
  const TaxonTree& tree = EthernetTree();
  for (const auto& n : named) {
    TaxonId parent = 0xFFFF;
    EXPECT_TRUE(tree.Parent(n.id, parent)) << n.id;
    EXPECT_EQ(parent, n.parent) << n.id;
    EXPECT_EQ(tree.ShortName(n.id), n.shortName) << n.id;
    EXPECT_TRUE(tree.Name(n.id).has_value()) << n.id;
    EXPECT_TRUE(tree.LongName(n.id).has_value()) << n.id;
    EXPECT_TRUE(tree.Description(n.id).has_value()) << n.id;
  }
  EXPECT_EQ(tree.Name(3500), "IPX-LSAP");
  EXPECT_EQ(tree.Name(3750), "IPX-SNAP");
  EXPECT_EQ(tree.Name(7300), "Short DDP");
  EXPECT_EQ(tree.Name(7500), "Long DDP");
  EXPECT_EQ(tree.Name(1), "IEEE 802.3");
  EXPECT_EQ(tree.LongName(1), "IEEE 802.3 CSMA/CD Ethernet");

  // IPX families: +1 to +5, +14 to +19, +25 to +28, +33, +34, +37, +38.
  for (TaxonId family : {TaxonId{3000}, TaxonId{3250}, TaxonId{3500}, TaxonId{3750}}) {
    for (int n : {1, 2, 3, 4, 5, 14, 15, 16, 17, 18, 19, 25, 26, 27, 28, 33, 34, 37, 38}) {
      EXPECT_TRUE(tree.IsA(static_cast<TaxonId>(family + n), family)) << family << "+" << n;
    }
  }
  for (int id = 7105; id <= 7131; ++id) EXPECT_TRUE(tree.IsA(static_cast<TaxonId>(id), 7100)) << id;
}

TEST(ProtocolTreeData, TheUpperTreeKeepsItsResourceOrder) {
  const TaxonTree& tree = EthernetTree();
  auto children = [](const TaxonNode* n) {
    std::vector<TaxonId> ids;
    for (const TaxonNode* c = n->firstChild; c; c = c->nextSibling) ids.push_back(c->id);
    return ids;
  };
  const TaxonNode* top = tree.TreeTop();
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->id, 1);
  ASSERT_NE(top->nextSibling, nullptr);
  const std::vector<TaxonId> of1 = {1600, 12, 7100, 400, 2000, 520, 530, 3000, 3500, 3750,
                                    5200, 6000, 8000, 4250, 4600, 4700, 4701, 13};
  const std::vector<TaxonId> of2 = {11, 99, 450, 1000, 500, 510, 8300, 3250, 5000, 4000, 4500, 4501};
  std::vector<TaxonId> got1 = children(top), got2 = children(top->nextSibling);
  ASSERT_GE(got1.size(), of1.size());
  ASSERT_GE(got2.size(), of2.size());
  EXPECT_EQ(std::vector<TaxonId>(got1.begin(), got1.begin() + static_cast<long>(of1.size())), of1);
  EXPECT_EQ(std::vector<TaxonId>(got2.begin(), got2.begin() + static_cast<long>(of2.size())), of2);

  const TaxonTree& ring = TokenRingTree();
  std::vector<TaxonId> of4 = children(ring.TreeTop());
  ASSERT_GE(of4.size(), 3 + of1.size());
  EXPECT_EQ(std::vector<TaxonId>(of4.begin(), of4.begin() + 3), (std::vector<TaxonId>{100, 150, 160}));
  EXPECT_EQ(std::vector<TaxonId>(of4.begin() + 3, of4.begin() + 3 + static_cast<long>(of1.size())), of1);
}

void CheckFixture(const TaxonTree& tree, const std::string& name, std::uint32_t linkType) {
  testing::PcapCapture capture = testing::ReadPcap(kFixtureDir + name + ".pcap");
  ASSERT_TRUE(capture.error.empty()) << capture.error;
  EXPECT_EQ(capture.linkType, linkType);
  std::vector<std::vector<TaxonId>> expected = testing::ReadExpectedPaths(kFixtureDir + name + ".expected");
  ASSERT_EQ(capture.frames.size(), expected.size());
  for (std::size_t i = 0; i < capture.frames.size(); ++i) {
    const auto& f = capture.frames[i];
    TaxonId id = tree.Classify(zw::ByteView(f.data(), f.size()));
    EXPECT_EQ(PathOf(tree, id), expected[i]) << name << " frame " << i + 1;
  }
}

TEST(ProtocolTreeData, FixtureFramesClassifyToTheirExpectedPaths) {
  CheckFixture(EthernetTree(), "ethernet", 1);
  CheckFixture(TokenRingTree(), "tokenring", 6);
}

TEST(ProtocolTreeData, NoTruncationOfAnyFixtureFrameReadsPastTheCapturedBytes) {
  for (auto [name, tree] : {std::pair{"ethernet", &EthernetTree()}, std::pair{"tokenring", &TokenRingTree()}}) {
    testing::PcapCapture capture = testing::ReadPcap(kFixtureDir + name + ".pcap");
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    for (const auto& f : capture.frames) {
      for (std::size_t n = 0; n <= f.size(); ++n) {
        // An exact-size heap copy: ASan reports any read beyond the n captured bytes.
        std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[n ? n : 1]);
        std::copy(f.begin(), f.begin() + static_cast<long>(n), cut.get());
        TaxonId id = tree->Classify(zw::ByteView(cut.get(), n));
        TaxonId parent = 0;
        EXPECT_TRUE(tree->Parent(id, parent)) << name << " cut to " << n;
        if (tree == &EthernetTree() && n < 14) {
          EXPECT_EQ(id, 1) << n;
        }
      }
    }
  }
}

TEST(ProtocolTreeData, ThreadsClassifyAndAskAncestryAtTheSameTime) {
  // The receive thread classifies while the window thread asks ancestry; nothing is shared that
  // changes, so both get the answers they would get alone.
  testing::PcapCapture capture = testing::ReadPcap(kFixtureDir + "ethernet.pcap");
  ASSERT_TRUE(capture.error.empty());
  const TaxonTree& tree = EthernetTree();
  std::vector<TaxonId> alone;
  for (const auto& f : capture.frames) alone.push_back(tree.Classify(zw::ByteView(f.data(), f.size())));
  auto work = [&](bool* same) {
    for (int round = 0; round < 50; ++round) {
      for (std::size_t i = 0; i < capture.frames.size(); ++i) {
        const auto& f = capture.frames[i];
        TaxonId id = tree.Classify(zw::ByteView(f.data(), f.size()));
        const TaxonId list[] = {1000, 1400, 2000};
        bool ip = tree.IsA(id, 1000) || tree.IsA(id, 2000);
        if (id != alone[i] || ip != (tree.AncestorIndex(id, list) >= 0)) *same = false;
      }
    }
  };
  bool same1 = true, same2 = true;
  std::thread t1(work, &same1), t2(work, &same2);
  t1.join();
  t2.join();
  EXPECT_TRUE(same1);
  EXPECT_TRUE(same2);
}

// tshark's protocol layers and the identifiers they stand for (any of the set, or an ancestor's
// descendant). Layers after a stop layer describe an embedded packet the tree does not follow.
struct LayerMap {
  std::set<TaxonId> ids;
  bool stop = false;
};

const std::map<std::string, LayerMap>& Layers() {
  static const std::map<std::string, LayerMap> layers = {
      {"ethertype", {{2}}},        {"llc", {{1, 4}}},
      {"tr", {{4}}},               {"trmac", {{100}}},
      {"ip", {{1000, 2000}}},      {"ipv6", {{8300}}},
      {"ipv6.hopopts", {{8300}, true}},
      {"icmp", {{1100, 2100}, true}},
      {"icmpv6", {{8358}, true}},  {"tcp", {{1400, 2400, 8400}}},
      {"udp", {{1500, 2500, 8500}}},
      {"arp", {{500, 510, 520, 530}}},
      {"ipx", {{3000, 3250, 3500, 3750}}},
      {"stp", {{12}}},             {"aarp", {{400, 450}}},
      {"llap", {{99}}},            {"ddp", {{7100, 7300, 7500}}},
      {"netbios", {{6000}}},       {"cdp", {{13}}},
      {"lat", {{5002}}},           {"dec_dna", {{5001, 5200}}},
      {"lldp", {{8110}}},          {"idp", {{4000, 4250}}},
      {"vines_ip", {{4500, 4600, 4700}}},
      {"osi", {{8000}}},           {"clnp", {{8001}}},
      {"loop", {{11}}},            {"vlan", {{8100}, true}},
  };
  return layers;
}

// Application layers: the service numbers (id minus its transport node) that may carry them.
const std::map<std::string, std::set<int>>& Services() {
  static const std::map<std::string, std::set<int>> services = {
      {"http", {18, 27}}, {"ftp", {7}},    {"smtp", {9}},  {"telnet", {1}}, {"nntp", {6}},
      {"dns", {13}},      {"tftp", {11}},  {"snmp", {8}},  {"nbns", {12}},
  };
  return services;
}

void CompareWithTshark(const TaxonTree& tree, const std::string& name) {
  std::string command = "tshark -n -r '" + kFixtureDir + name + ".pcap' -T fields -e frame.protocols 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  testing::PcapCapture capture = testing::ReadPcap(kFixtureDir + name + ".pcap");
  ASSERT_TRUE(capture.error.empty());
  char line[1024];
  std::size_t frame = 0, checked = 0;
  const std::set<TaxonId> transports = {1400, 1500, 2400, 2500, 8400, 8500};
  while (fgets(line, sizeof line, pipe.get())) {
    ASSERT_LT(frame, capture.frames.size());
    const auto& f = capture.frames[frame++];
    TaxonId id = tree.Classify(zw::ByteView(f.data(), f.size()));
    std::string layers(line);
    while (!layers.empty() && (layers.back() == '\n' || layers.back() == '\r')) layers.pop_back();
    std::size_t start = 0;
    while (start <= layers.size()) {
      std::size_t end = layers.find(':', start);
      std::string layer = layers.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? layers.size() + 1 : end + 1;
      if (auto it = Layers().find(layer); it != Layers().end()) {
        bool any = false;
        for (TaxonId candidate : it->second.ids) any = any || tree.IsA(id, candidate);
        EXPECT_TRUE(any) << name << " frame " << frame << ": tshark says " << layers << ", the tree " << id
                         << " is not within '" << layer << "'";
        ++checked;
        if (it->second.stop) break;
      } else if (auto s = Services().find(layer); s != Services().end()) {
        // Either the service by its port, or only the transport when tshark follows a
        // conversation to ports the tree cannot know (TFTP data, FTP data).
        TaxonId parent = 0;
        tree.Parent(id, parent);
        bool ok = transports.count(id) || (transports.count(parent) && s->second.count(id - parent));
        EXPECT_TRUE(ok) << name << " frame " << frame << ": tshark says " << layers << ", the tree " << id;
        ++checked;
        break;
      }
    }
  }
  EXPECT_EQ(frame, capture.frames.size());
  EXPECT_GT(checked, capture.frames.size());
}

TEST(ProtocolTreeData, ClassificationAgreesWithTshark) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  CompareWithTshark(EthernetTree(), "ethernet");
  CompareWithTshark(TokenRingTree(), "tokenring");
}

}  // namespace
}  // namespace zx
