// The address and protocol operations: text forms, name modes, registers, the condition flag,
// read positions, missing bytes and the rich-text escape of names.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/names/NameFile.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/tests/EngineSupport.h"

namespace zx::testing {
namespace {

class AddressOpsTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterOperations();
    names_ = std::make_unique<NmTab>();
    SetGlobalNameTable(names_.get());
  }
  void TearDown() override {
    names_.reset();
    DecodeFixture::TearDown();
  }
  void Name(const std::string& name, const std::string& kind, const std::string& value) {
    auto entry = std::make_unique<NTI>();
    ASSERT_TRUE(ReadNameFileLine(name + "\t" + kind + "\t" + value + "\t1", kMediaEtherAddr, *entry)) << name;
    names_->Add(std::move(entry));
  }
  // Runs one line with the given mnemonic and value on the bytes, starting at `start`.
  std::string Run(const char* mnemonic, std::int32_t val, std::vector<std::uint8_t> bytes, std::size_t start = 0,
                  std::uint8_t gIndex = 5) {
    packet_ = std::make_unique<TestPacket>(std::move(bytes));
    (*packet_)->SeekRead(start);
    dcData line;
    std::copy(mnemonic, mnemonic + 4, line.mnemonic.begin());
    line.val = val;
    line.gIndex = gIndex;
    line.packet = &**packet_;
    const dcOp* op = FindOperation(mnemonic);
    EXPECT_NE(op, nullptr) << mnemonic;
    std::string out;
    if (op != nullptr) op->execute(line, **packet_, out);
    return out;
  }
  std::size_t Position() { return (*packet_)->ReadPosition(); }
  bool StreamGood() { return (*packet_)->HasMoreData() || Position() == (*packet_)->CapturedLength(); }

  std::unique_ptr<NmTab> names_;
  std::unique_ptr<TestPacket> packet_;
};

TEST_F(AddressOpsTest, NamedAddressModes) {
  Name("gateway", "IP", "192.168.0.1");
  Name("station", "Ethernet", "00:a0:24:1a:2b:3c");
  Name("ring", "TokenRing", "10:00:5a:01:02:03");
  struct Case {
    const char* mnemonic;
    std::uint32_t val;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  };
  const std::vector<std::uint8_t> gw{0xC0, 0xA8, 0x00, 0x01};
  const std::vector<std::uint8_t> other{0xC0, 0xA8, 0x00, 0x02};
  const Case cases[] = {
      {"IPLG", 0, gw, "192.168.0.1 gateway"},
      {"IPLG", 0x40000000, gw, "gateway"},
      {"IPLG", 0x80000000, gw, "192.168.0.1"},
      {"IPLG", 0xC0000000, gw, "192.168.0.1"},
      {"IPLG", 0, other, "192.168.0.2"},
      {"IPLG", 0x40000000, other, "192.168.0.2"},
      {"IPLG", 0x80000000, other, "192.168.0.2"},
      {"ETHR", 0, {0x00, 0xA0, 0x24, 0x1A, 0x2B, 0x3C}, "00:a0:24:1a:2b:3c station"},
      {"ETHR", 0x40000000, {0x00, 0xA0, 0x24, 0x1A, 0x2B, 0x3C}, "station"},
      {"ETHR", 0, {0x08, 0x00, 0x2B, 0x10, 0x76, 0x40}, "08:00:2b:10:76:40"},
      // Value 1 clears the routing indicator before showing and looking up.
      {"TRNG", 1, {0x90, 0x00, 0x5A, 0x01, 0x02, 0x03}, "10:00:5a:01:02:03 ring"},
      {"TRNG", 0x80000001, {0x90, 0x00, 0x5A, 0x01, 0x02, 0x03}, "90:00:5a:01:02:03"},
      {"TRNG", 0, {0x90, 0x00, 0x5A, 0x01, 0x02, 0x03}, "90:00:5a:01:02:03"},
      // The Token Ring op looks up Token Ring addresses only.
      {"TRNG", 0, {0x00, 0xA0, 0x24, 0x1A, 0x2B, 0x3C}, "00:a0:24:1a:2b:3c"},
      // Missing bytes read as 0.
      {"IPLG", 0, {0x0A, 0x01}, "10.1.0.0"},
      {"ETHR", 0x80000000, {0x01}, "01:00:00:00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " " + std::to_string(c.val));
    DecodeState().g[5] = 77;
    EXPECT_EQ(Run(c.mnemonic, static_cast<std::int32_t>(c.val), c.bytes), c.expected);
    EXPECT_EQ(Position(), std::min<std::size_t>(c.bytes.size(), c.mnemonic[0] == 'I' ? 4 : 6));
    EXPECT_EQ(DecodeState().g[5], 77);  // nothing stored
  }
}

TEST_F(AddressOpsTest, WithoutAGlobalTableAddressesShowPlain) {
  SetGlobalNameTable(nullptr);
  EXPECT_EQ(Run("IPLG", 0x40000000, {192, 168, 0, 1}), "192.168.0.1");
  EXPECT_EQ(Run("PRTO", 0, {0x08, 0x00}), "08-00");
  EXPECT_FALSE(DecodeState().flg);
}

TEST_F(AddressOpsTest, NamesAreEscapedInRichTextOnly) {
  Name("{evil}\\par \xC3\xA9", "IP", "192.168.0.1");
  Name("brace}", "EtherProto", "08-00");
  DecodeState().rtf = false;
  EXPECT_EQ(Run("IPLG", 0, {192, 168, 0, 1}), "192.168.0.1 {evil}\\par \xC3\xA9");
  DecodeState().rtf = true;
  const std::string rich = Run("IPLG", 0x40000000, {192, 168, 0, 1});
  EXPECT_NE(rich.find("\\{evil\\}\\\\par \\u233?"), std::string::npos) << rich;
  const std::string proto = Run("PRTO", 0, {0x08, 0x00});
  EXPECT_NE(proto.find("08-00  brace\\}"), std::string::npos) << proto;
  DecodeState().rtf = false;
}

TEST_F(AddressOpsTest, WildcardNamesGiveDerivedNames) {
  Name("Net10", "IP", "10.*.*.*");
  EXPECT_EQ(Run("IPLG", 0, {10, 1, 2, 3}), "10.1.2.3 Net10 1.2.3");
  EXPECT_EQ(names_->Count(), 2u);
}

TEST_F(AddressOpsTest, Ipv6) {
  EXPECT_EQ(Run("IPV6", 0, std::vector<std::uint8_t>(16, 0)), "0000:0000:0000:0000:0000:0000:0000:0000");
  EXPECT_EQ(Position(), 16u);
  EXPECT_EQ(Run("IPV6", 0, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0x00, 0x01}),
            "2001:0db8:0000:0000:0000:0000:abcd:0001");
  // A word that lacks a byte reads as ffff, and so do the words after the end.
  EXPECT_EQ(Run("IPV6", 0, {0xFE, 0x80, 0x00}), "fe80:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  EXPECT_FALSE((*packet_)->HasMoreData());
}

TEST_F(AddressOpsTest, AppleTalkAddresses) {
  Name("Zone server", "AppleTalk", "5.10");
  struct Case {
    const char* mnemonic;
    std::int32_t val;
    std::vector<std::uint8_t> bytes;
    std::size_t start;
    const char* expected;
    std::size_t end;
  };
  const Case cases[] = {
      {"AT03", 0, {0x00, 0x05, 0x0A}, 0, "5.10  Zone server", 3},
      {"AT03", 0, {0x03, 0xE8, 0x0C}, 0, "1000.12", 3},
      {"ATLG", 0, {0x99, 0x00, 0x05, 0x0A, 0x77}, 0, "5.10  Zone server", 4},
      {"ATLG", 0, {0x99, 0x03, 0xE8}, 0, "1000.255", 3},       // missing node: 0xff
      {"AT03", 0, {}, 0, "65535.255", 0},
      // AT01: the network comes from the word 4 (val 1) or 3 (val 2) bytes before the node.
      {"AT01", 1, {0x00, 0x05, 0xEE, 0xEE, 0x0A}, 4, "10 Zone server", 5},
      {"AT01", 2, {0xEE, 0x00, 0x05, 0xEE, 0x0A}, 4, "10 Zone server", 5},
      {"AT01", 0x80000002 - 0x100000000LL, {0xEE, 0x00, 0x05, 0xEE, 0x0A}, 4, "10", 5},
      {"AT01", 0, {0x00, 0x05, 0xEE, 0xEE, 0x0A}, 4, "10", 5},  // network 0: no name
      {"AT01", 3, {0x00, 0x05, 0xEE, 0xEE, 0x0A}, 4, "10", 5},
      // Before the start of the data: network 0.
      {"AT01", 1, {0x00, 0x05, 0x0A}, 2, "10", 3},
      {"AT01", 2, {0x0A}, 0, "10", 1},
      {"AT01", 1, {0x00, 0x05, 0xEE, 0xEE}, 4, "255", 4},       // no node byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mnemonic) + " val " + std::to_string(c.val) + " at " + std::to_string(c.start));
    EXPECT_EQ(Run(c.mnemonic, c.val, c.bytes, c.start), c.expected);
    EXPECT_EQ(Position(), c.end);
  }
  Name("net zero", "AppleTalk", "0.10");
  EXPECT_EQ(Run("AT01", 1, {0x0A}, 0), "10 net zero");

  // A packet kept in a file reads the earlier bytes the same way.
  const auto path = folder_.path() / "frame.bin";
  std::ofstream(path, std::ios::binary).write("\x00\x05\xEE\xEE\x0A", 5);
  Packet file(path.string(), PacketFileMode::Read);
  ASSERT_TRUE(file.IsOpen());
  file.SeekRead(4);
  dcData line;
  line.val = 1;
  line.packet = &file;
  std::string out;
  FindOperation("AT01")->execute(line, file, out);
  EXPECT_EQ(out, "10 Zone server");
  EXPECT_EQ(file.ReadPosition(), 5u);
}

TEST_F(AddressOpsTest, ProtocolValues) {
  Name("IP", "EtherProto", "08-00");
  Name("NetWare", "LSAP", "0xe0");
  Name("EtherTalk", "SNAP", "08-00-07-80-9b");
  struct Case {
    std::int32_t val;
    std::vector<std::uint8_t> bytes;
    const char* expected;
    std::int32_t stored;
    bool flg;
    std::size_t end;
  };
  const Case cases[] = {
      {0, {0x08, 0x00}, "08-00  IP", 0x0800, true, 2},
      {1, {0x08, 0x06}, "08-06", 0x0806, false, 2},
      {0, {0x81}, "81-00", 0x8100, false, 1},                     // missing byte: 0
      {2, {0xE0}, "0xe0  NetWare", 0xE0, true, 1},
      {2, {0x42}, "0x42", 0x42, false, 1},
      {2, {}, "0xff", 0xFF, false, 0},                           // missing single byte: 0xff
      {3, {0x08, 0x00, 0x07, 0x80, 0x9B}, "08-00-07-80-9b  EtherTalk", 0x0007809B, true, 5},
      {3, {0xAA, 0xAA, 0x03, 0x00, 0x00}, "aa-aa-03-00-00", static_cast<std::int32_t>(0xAA030000u), false, 5},
      {9, {0x08, 0x00}, "", 77, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("val " + std::to_string(c.val));
    DecodeState().g[5] = 77;
    DecodeState().flg = !c.flg;
    EXPECT_EQ(Run("PRTO", c.val, c.bytes), c.expected);
    EXPECT_EQ(DecodeState().g[5], c.stored);
    EXPECT_EQ(DecodeState().flg, c.flg);
    EXPECT_EQ(Position(), c.end);
  }
}

TEST_F(AddressOpsTest, LabelAndPlacementComeFirst) {
  Name("gateway", "IP", "192.168.0.1");
  packet_ = std::make_unique<TestPacket>(std::vector<std::uint8_t>{192, 168, 0, 1});
  dcData line;
  line.val = 0;
  line.label = "Source:";
  line.dataCol = 7;  // column 16
  line.packet = &**packet_;
  std::string out;
  DecodeState().outputColumn = 0;
  FindOperation("IPLG")->execute(line, **packet_, out);
  EXPECT_EQ(out, "Source:         192.168.0.1 gateway");

  // Through a decoder script, as the scripts use it.
  WriteScript("ADDR.TXT", "; addresses\r\nDCod Addr;\r\nIPLG 0 0 70 0 Source:;\r\nPRTO 0 4 70 80 Type:;\r\nDCod End;\r\n");
  Name("IP", "EtherProto", "08-00");
  TestPacket frame({192, 168, 0, 1, 0x08, 0x00});
  std::string text;
  RunDecoderChain("Addr", *frame, text);
  EXPECT_NE(text.find("Source:         192.168.0.1 gateway"), std::string::npos) << text;
  EXPECT_NE(text.find("Type:           08-00  IP"), std::string::npos) << text;
  EXPECT_EQ(DecodeState().g[4], 0x0800);
  EXPECT_TRUE(DecodeState().flg);
}

}  // namespace
}  // namespace zx::testing
