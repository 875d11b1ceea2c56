// The checksum operation and its helpers: hand-built frames with right and wrong checksums,
// fragments, sliced packets, 802.3/SNAP and Token Ring framing, DDP, and malformed headers that
// must neither produce text nor read outside the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "platform/Checksums.h"
#include "analyzer/decode/OpsChecksum.h"
#include "analyzer/decode/tests/ChecksumFrames.h"
#include "analyzer/decode/tests/FieldOpsSupport.h"
#include "analyzer/base/Edition.h"

namespace zx::testing {
namespace {

std::string Shown(std::uint16_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "L 0x%04x", v);
  return buf;
}

Frame With(Frame f, std::size_t at, std::uint16_t v) {
  PutBE16(f, at, v);
  return f;
}

// Offsets in an Ethernet II frame: IP header checksum, then the message's field.
constexpr std::size_t kIpSum = 14 + 10;
constexpr std::size_t kMessage = 14 + 20;

struct CksmCase {
  std::string name;
  Frame frame;
  std::string ddp, header, payload;  // the text of CKSM 1, 2 and 3
  std::uint16_t slice = 0;           // hold only this many bytes (the record's slice length)
  bool checksumMark = false;         // a live frame taken before its sender's adapter made the sum
};

class ChecksumTest : public OpsTest {
 protected:
  // The texts of CKSM 1, 2, 3, with the stream, registers and flag left alone.
  std::array<std::string, 3> RunChecks(const Frame& frame, std::uint16_t slice, bool checksumMark = false) {
    Frame held = frame;
    if (slice != 0) held.resize(slice);
    const std::uint8_t flags2 = static_cast<std::uint8_t>((slice ? 0x20 : 0) |
                                                          (checksumMark ? PacketRecord::kFlag2ChecksumNotReady : 0));
    TestPacket packet(held, static_cast<std::uint16_t>(frame.size()), slice, 0, flags2);
    packet->SeekRead(3);
    DecodeState().flg = true;
    SetG(1, 77);
    std::array<std::string, 3> texts;
    for (int val = 1; val <= 3; ++val) texts[static_cast<std::size_t>(val - 1)] = RunLine(*packet, {"CKSM", val});
    EXPECT_EQ(packet->ReadPosition(), 3u);
    EXPECT_TRUE(DecodeState().flg);
    EXPECT_EQ(G(1), 77);
    for (int val : {0, 4, -1}) EXPECT_EQ(RunLine(*packet, {"CKSM", val}), "");
    return texts;
  }
  void Check(const std::vector<CksmCase>& cases) {
    for (const CksmCase& c : cases) {
      SCOPED_TRACE(c.name);
      const auto texts = RunChecks(c.frame, c.slice, c.checksumMark);
      EXPECT_EQ(texts[0], c.ddp);
      EXPECT_EQ(texts[1], c.header);
      EXPECT_EQ(texts[2], c.payload);
    }
  }
};

TEST_F(ChecksumTest, EthernetFrames) {
  const Frame tcp = EthernetII(Ipv4(6, TcpMessage("hello")));
  const Frame udp = EthernetII(Ipv4(17, UdpMessage("odd")));
  const Frame icmp = EthernetII(Ipv4(1, IcmpMessage(8, "ping data")));
  const Frame igmp = EthernetII(Ipv4(2, IcmpMessage(0x16, "")));
  const Frame withOptions = EthernetII(Ipv4(6, TcpMessage("x"), 0x4000, {0x01, 0x01, 0x01, 0x00}));
  const std::uint16_t tcpSum = GetBE16(tcp, kMessage + 16);
  const std::uint16_t udpSum = GetBE16(udp, kMessage + 6);
  const std::uint16_t icmpSum = GetBE16(icmp, kMessage + 2);
  const std::uint16_t igmpSum = GetBE16(igmp, kMessage + 2);
  const std::uint16_t headerSum = GetBE16(tcp, kIpSum);
  const std::uint16_t optionsSum = GetBE16(withOptions, kIpSum);

  const Frame fragment = EthernetII(Ipv4(6, TcpMessage("hello"), 0x2000));
  const Frame later = EthernetII(Ipv4(6, TcpMessage("hello"), 0x0010));
  const std::uint16_t fragmentHeader = GetBE16(fragment, kIpSum);

  Check({
      {"TCP right", tcp, "", "", ""},
      {"TCP off by one", With(tcp, kMessage + 16, tcpSum + 1), "", "", Shown(tcpSum)},
      {"TCP stored 0 is never reported", With(tcp, kMessage + 16, 0), "", "", ""},
      {"UDP right, odd length", udp, "", "", ""},
      {"UDP 0: no checksum sent", With(udp, kMessage + 6, 0), "", "", ""},
      {"UDP wrong", With(udp, kMessage + 6, udpSum ^ 0x0100), "", "", Shown(udpSum)},
      {"ICMP wrong", With(icmp, kMessage + 2, icmpSum ^ 0x8000), "", "", Shown(icmpSum)},
      {"IGMP wrong", With(igmp, kMessage + 2, 0xFFFF), "", "", Shown(igmpSum)},
      {"header wrong", With(tcp, kIpSum, headerSum - 1), "", Shown(headerSum), ""},
      {"header with options wrong", With(withOptions, kIpSum, 0x1111), "", Shown(optionsSum), ""},
      {"header with options, TCP right", withOptions, "", "", ""},
      {"more fragments: message not checked, header is",
       With(With(fragment, kMessage + 16, 0x1234), kIpSum, 0x4321), "", Shown(fragmentHeader), ""},
      {"later fragment", With(later, kMessage + 16, 0x1234), "", "", ""},
      {"other protocol", With(EthernetII(Ipv4(47, TcpMessage("gre"))), kMessage + 2, 0x1234), "", "", ""},
      {"sliced: only the header, within the held bytes",
       With(With(tcp, kMessage + 16, 0x1234), kIpSum, 0x4321), "", Shown(headerSum), "", 40},
      {"sliced inside the header", With(tcp, kIpSum, 0x4321), "", "", "", 30},
      // Live frames the capturing host sent before its adapter made the transport sum: no
      // verdict on that sum; the header sum, which the host makes itself, is still checked.
      {"TCP sum still to be made", With(tcp, kMessage + 16, tcpSum + 1), "", "", "checksum offloaded", 0, true},
      {"UDP sum still to be made", With(udp, kMessage + 6, udpSum ^ 0x0100), "", "", "checksum offloaded", 0, true},
      {"marked frame whose sum is right", tcp, "", "", "", 0, true},
      {"marked frame with a wrong header", With(tcp, kIpSum, headerSum - 1), "", Shown(headerSum), "", 0, true},
  });
}

TEST_F(ChecksumTest, SnapFramesAndDdp) {
  // An 802.3 length field of exactly 1500 puts the IP header behind LLC/SNAP at 22, and the
  // frame is never taken for DDP.
  const Frame ip = Snap8023(Ipv4(17, UdpMessage("dns")), 0x0800, 1500);
  const std::uint16_t ipHeader = GetBE16(ip, 22 + 10);
  const std::uint16_t udpSum = GetBE16(ip, 42 + 6);

  const Frame ddp = Snap8023(Ddp("NBP lookup"), 0x809B);
  const std::uint16_t ddpSum = GetBE16(ddp, 24);
  // A datagram whose bytes after the field are all 0 computes as 0, which counts as 0xFFFF.
  Frame zeros(13, 0);
  PutBE16(zeros, 0, 13);
  const Frame ddpZero = Snap8023(With(zeros, 2, 0x0001), 0x809B);
  const Frame ddpZeroRight = Snap8023(With(zeros, 2, 0xFFFF), 0x809B);
  ASSERT_EQ(AppleTalkChecksum(zeros.data() + 4, 9), 0xFFFF);
  const Frame ddpAsTypeII = EthernetII(Ddp("x", 0x1234), 0x809B);

  Check({
      {"IP at 22 when the length field is 1500", With(With(ip, 32, ipHeader ^ 1), 48, udpSum ^ 1), "",
       Shown(ipHeader), Shown(udpSum)},
      {"DDP right", ddp, "", "", ""},
      {"DDP wrong", With(ddp, 24, ddpSum + 3), Shown(ddpSum), "", ""},
      {"DDP stored 0", With(ddp, 24, 0), "", "", ""},
      {"DDP computed 0 is 0xffff", ddpZero, "L 0xffff", "", ""},
      {"DDP 0xffff is right for 0", ddpZeroRight, "", "", ""},
      {"DDP sliced", With(ddp, 24, ddpSum + 3), "", "", "", 30},
      {"DDP only from 802.3", ddpAsTypeII, "", "", ""},
  });
}

TEST_F(ChecksumTest, TokenRingFraming) {
  SelectEdition(TokenRingEdition());
  const Frame plain = TokenRingSnap(Ipv4(6, TcpMessage("ring")), 0x0800);
  const Frame routed = TokenRingSnap(Ipv4(6, TcpMessage("ring")), 0x0800, {0x06, 0x30, 0x00, 0x10, 0x00, 0x20});
  const Frame ddp = TokenRingSnap(Ddp("zone"), 0x809B, {0x02, 0x30});
  const std::uint16_t header = GetBE16(plain, 22 + 10);
  const std::uint16_t tcpSum = GetBE16(routed, 28 + 20 + 16);
  const std::uint16_t ddpSum = GetBE16(ddp, 24 + 2);
  Check({
      {"header at 22", With(plain, 32, header + 1), "", Shown(header), ""},
      {"routed: after the routing field", With(routed, 28 + 36, tcpSum ^ 0xFF), "", "", Shown(tcpSum)},
      {"routed right", routed, "", "", ""},
      {"DDP behind SNAP, routed", With(ddp, 26, ddpSum ^ 0x10), Shown(ddpSum), "", ""},
  });
  SelectEdition(EthernetEdition());
}

TEST_F(ChecksumTest, ArithmeticHelpers) {
  // A header with its checksum b861 (the field is at offset 10).
  const Frame header = HexBytes("45 00 00 73 00 00 40 00 40 11 b8 61 c0 a8 00 01 c0 a8 00 c7");
  EXPECT_EQ(zw::ExpectedChecksum(0xb861, zw::ByteView(header.data(), header.size())), 0);
  const Frame wrong = With(header, 10, 0xb862);
  EXPECT_EQ(zw::ExpectedChecksum(0xb862, zw::ByteView(wrong.data(), wrong.size())), 0xb861);
  const Frame zero = With(header, 10, 0);
  EXPECT_EQ(zw::ExpectedChecksum(0, zw::ByteView(zero.data(), zero.size())), 0xb861);
  // An odd last byte is the high byte of a word.
  const Frame odd = {0x00, 0x00, 0x01};
  EXPECT_EQ(zw::ExpectedChecksum(0, zw::ByteView(odd.data(), odd.size())), 0xFEFF);

  const std::array<std::uint8_t, 12> pseudo = {10, 0, 0, 1, 10, 0, 0, 2, 0, 17, 0, 9};
  Frame udp = {0x04, 0xD2, 0x00, 0x35, 0x00, 0x09, 0x00, 0x00, 'z'};
  Frame covered(pseudo.begin(), pseudo.end());
  covered.insert(covered.end(), udp.begin(), udp.end());
  const std::uint16_t right = InternetChecksum(covered);
  EXPECT_EQ(zw::ExpectedPseudoChecksum(0, pseudo, zw::ByteView(udp.data(), udp.size())), right);
  PutBE16(udp, 6, right);
  EXPECT_EQ(zw::ExpectedPseudoChecksum(right, pseudo, zw::ByteView(udp.data(), udp.size())), 0);

  struct DdpCase {
    std::uint16_t start;
    Frame bytes;
    std::uint16_t sum;
  };
  for (const DdpCase& d : {DdpCase{0, {}, 0xFFFF}, DdpCase{0, {0x01}, 0x0002}, DdpCase{0, {0x80, 0x00}, 0x0200},
                           DdpCase{0x8000, {0x00}, 0x0001}, DdpCase{0, {0x00, 0x00}, 0xFFFF}}) {
    EXPECT_EQ(zw::DdpChecksum(d.start, zw::ByteView(d.bytes.data(), d.bytes.size())), d.sum);
  }
}

// A copy of `bytes` in a heap block of exactly their size, so that a read past it is caught.
struct ExactCopy {
  explicit ExactCopy(const Frame& bytes, std::size_t count)
      : size(count), block(new std::uint8_t[count == 0 ? 1 : count]) {
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), block.get());
  }
  zw::ByteView View() const { return {block.get(), size}; }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> block;
};

struct Results {
  bool ddp, header, payload;
};

Results CallAll(zw::ChecksumMedia media, const Frame& frame, std::size_t held, std::uint32_t length) {
  const ExactCopy copy(frame, held);
  std::uint16_t stored = 0, value = 0;
  int code = 0;
  return {zw::CalcDdpChecksum(media, copy.View(), length, stored, value),
          zw::CalcIpHeaderChecksum(media, copy.View(), length, stored, value),
          zw::CalcIpPayloadChecksum(media, copy.View(), length, stored, value, code)};
}

TEST_F(ChecksumTest, MalformedHeadersGiveNothing) {
  const Frame tcp = EthernetII(Ipv4(6, TcpMessage("hello")));
  auto withByte = [](Frame f, std::size_t at, std::uint8_t v) {
    f[at] = v;
    return f;
  };
  auto withTotal = [&](std::uint8_t protocol, std::uint16_t total) {
    Frame f = withByte(tcp, 14 + 9, protocol);
    PutBE16(f, 14 + 2, total);
    return f;
  };
  Frame ddpShort = Snap8023(Ddp("data"), 0x809B);
  struct Case {
    std::string name;
    Frame frame;
    Results expected;
    std::uint32_t length = 0;  // 0: the frame's size
  };
  std::vector<Case> cases = {
      {"13 bytes", Frame(tcp.begin(), tcp.begin() + 13), {false, false, false}},
      {"header only to 14", Frame(tcp.begin(), tcp.begin() + 14), {false, false, false}},
      {"total length below the header", withTotal(6, 19), {false, true, false}},
      {"UDP message of 7 bytes", withTotal(17, 27), {false, true, false}},
      {"UDP message of 8 bytes", withTotal(17, 28), {false, true, true}},
      {"TCP message of 17 bytes", withTotal(6, 37), {false, true, false}},
      {"TCP message of 18 bytes", withTotal(6, 38), {false, true, true}},
      {"ICMP message of 3 bytes", withTotal(1, 23), {false, true, false}},
      {"total length past the frame", withTotal(6, 1000), {false, true, false}},
      {"length beyond the held bytes", tcp, {false, true, true}, 65535},
      {"length shorter than the datagram", tcp, {false, true, false}, 50},
      {"DDP length past the frame", With(ddpShort, 22, 0x03FF), {false, false, false}},
  };
  for (std::uint8_t ihl = 0; ihl < 5; ++ihl) {
    cases.push_back({"IHL " + std::to_string(ihl), withByte(tcp, 14, static_cast<std::uint8_t>(0x40 | ihl)),
                     {false, false, false}});
  }
  for (std::uint16_t ddpLength = 0; ddpLength < 4; ++ddpLength) {
    cases.push_back({"DDP length " + std::to_string(ddpLength), With(ddpShort, 22, ddpLength), {false, false, false}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Results r = CallAll(zw::ChecksumMedia::Ethernet, c.frame, c.frame.size(),
                              c.length != 0 ? c.length : static_cast<std::uint32_t>(c.frame.size()));
    EXPECT_EQ(r.ddp, c.expected.ddp);
    EXPECT_EQ(r.header, c.expected.header);
    EXPECT_EQ(r.payload, c.expected.payload);
  }
  // Through the operation: no text where the helper gives up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto texts = RunChecks(c.frame, 0);
    EXPECT_TRUE(c.expected.ddp || texts[0].empty()) << texts[0];
    EXPECT_TRUE(c.expected.header || texts[1].empty()) << texts[1];
    EXPECT_TRUE(c.expected.payload || texts[2].empty()) << texts[2];
  }
}

TEST_F(ChecksumTest, NoReadOutsideTheFrame) {
  // Every truncation and every single-byte corruption of frames of each kind, with lengths that
  // claim less, exactly or more than is held: the helpers only ever look inside the frame
  // (the address sanitizer watches the exact-size copies).
  const std::vector<std::pair<zw::ChecksumMedia, Frame>> frames = {
      {zw::ChecksumMedia::Ethernet, EthernetII(Ipv4(6, TcpMessage("hello")))},
      {zw::ChecksumMedia::Ethernet, EthernetII(Ipv4(17, UdpMessage("u")))},
      {zw::ChecksumMedia::Ethernet, Snap8023(Ipv4(1, IcmpMessage(8, "")), 0x0800)},
      {zw::ChecksumMedia::Ethernet, Snap8023(Ddp("abc"), 0x809B)},
      {zw::ChecksumMedia::TokenRing, TokenRingSnap(Ipv4(6, TcpMessage("t")), 0x0800, {0x1F, 0x30})},
      {zw::ChecksumMedia::TokenRing, TokenRingSnap(Ddp("abc"), 0x809B)},
  };
  int accepted = 0;
  for (const auto& [media, frame] : frames) {
    for (std::size_t held = 0; held <= frame.size(); ++held) {
      for (std::uint32_t length : {std::uint32_t(held), std::uint32_t(frame.size()), 65535u}) {
        const Results r = CallAll(media, frame, held, length);
        accepted += r.ddp + r.header + r.payload;
      }
    }
    for (std::size_t at = 0; at < frame.size(); ++at) {
      for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x45}}) {
        Frame bad = frame;
        bad[at] = v;
        const Results r = CallAll(media, bad, bad.size(), static_cast<std::uint32_t>(bad.size()));
        accepted += r.ddp + r.header + r.payload;
      }
    }
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace zx::testing
