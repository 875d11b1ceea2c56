// The checksum helpers and CKSM checked against tshark's own verification on real traffic: the
// IPv4 frames of the protocol-tree fixture (most captured live on a veth pair, so most TCP
// checksums are the unfinished ones of checksum offload; a few crafted) and a copy of them with random bytes corrupted
// (editcap -E 0.02 --seed 1; checked in, so the test does not need editcap). Wherever tshark
// computes a checksum, ours must agree; the text of CKSM must name the same value.
//
// The two files were made with
//   tshark -r analyzer/base/tests/data/prototree/ethernet.pcap -Y ip -F pcap -w real.pcap
//   editcap -F pcap -E 0.02 --seed 1 real.pcap corrupted.pcap
//
// Skipped when tshark is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "platform/Checksums.h"
#include "analyzer/decode/tests/FieldOpsSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TsharkFields.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;

const char* const kFields[] = {"frame.number",       "ip.checksum",   "ip.checksum_calculated",
                               "tcp.checksum",       "tcp.checksum_calculated",
                               "udp.checksum",       "udp.checksum_calculated",
                               "icmp.checksum",      "icmp.checksum.status"};

using TsharkRow = std::map<std::string, std::string>;

std::vector<TsharkRow> RunTshark(const fs::path& file) {
  return zw::test::TsharkFieldRows(
      "-n -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -o ip.defragment:FALSE",
      file, std::vector<std::string>(std::begin(kFields), std::end(kFields)));
}

std::optional<std::uint16_t> Hex16(const TsharkRow& row, const char* field) {
  const auto it = row.find(field);
  if (it == row.end() || it->second.empty()) return std::nullopt;
  return static_cast<std::uint16_t>(std::strtoul(it->second.c_str(), nullptr, 16));
}

std::string ShownSum(std::uint16_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "L 0x%04x", v);
  return buf;
}

// Where tshark verifies a checksum and the helpers, on purpose, check nothing.
const char* DocumentedDifference(zw::ByteView frame, std::uint32_t length) {
  std::uint16_t type = 0, total = 0;
  frame.TryBE16(12, type);
  // The framing of the checksum check knows no VLAN tag: behind 0x8100 it finds no IPv4 header.
  if (type == 0x8100) return "VLAN tag";
  // A datagram longer than the frame is not checked; tshark checks what was captured.
  const std::size_t h = type <= 1500 ? 22 : 14;
  if (frame.TryBE16(h + 2, total) && h + total > length) return "total length beyond the frame";
  return nullptr;
}

class ChecksumTsharkTest : public OpsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChecksumTsharkTest, AgreesWithTshark) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  const fs::path file = fs::path(ZW_TEST_DATA_DIR) / "checksum" / GetParam();
  std::string error;
  const auto trace = zw::ReadTrace(file, error);
  ASSERT_TRUE(trace) << error;
  const std::vector<TsharkRow> rows = RunTshark(file);
  ASSERT_EQ(rows.size(), trace->frames.size());

  int headers = 0, headersWrong = 0, messages = 0, messagesWrong = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    const TsharkRow& row = rows[i];
    const zw::TraceFrame& tf = trace->frames[i];
    // Kept as the receive path keeps a frame: the bytes and 4 bytes of check sequence.
    std::vector<std::uint8_t> held = tf.bytes;
    const bool sliced = tf.bytes.size() < tf.originalLength;
    if (!sliced) held.insert(held.end(), 4, 0x00);
    const auto length = static_cast<std::uint16_t>(tf.originalLength + 4);
    const auto slice = static_cast<std::uint16_t>(sliced ? tf.bytes.size() : 0);
    TestPacket packet(held, length, slice, 0, sliced ? 0x20 : 0);
    const zw::ByteView frame = packet->Frame();
    std::uint16_t stored = 0, correct = 0;

    const char* difference = DocumentedDifference(frame, length);
    const auto headerCalculated = Hex16(row, "ip.checksum_calculated");
    if (headerCalculated && difference && std::string_view(difference) == "VLAN tag") {
      EXPECT_FALSE(zw::CalcIpHeaderChecksum(zw::ChecksumMedia::Ethernet, frame, slice ? slice : length, stored, correct));
    } else if (const auto calculated = headerCalculated) {
      ++headers;
      ASSERT_TRUE(zw::CalcIpHeaderChecksum(zw::ChecksumMedia::Ethernet, frame, slice ? slice : length, stored, correct));
      EXPECT_EQ(stored, *Hex16(row, "ip.checksum"));
      const std::string text = RunLine(*packet, {"CKSM", 2});
      if (stored != *calculated && stored != 0) {
        ++headersWrong;
        EXPECT_EQ(correct, *calculated);
        EXPECT_EQ(text, ShownSum(*calculated));
      } else {
        EXPECT_EQ(text, "");
      }
    }

    int code = 0;
    const bool ours = !sliced && zw::CalcIpPayloadChecksum(zw::ChecksumMedia::Ethernet, frame, length, stored, correct, code);
    std::optional<std::uint16_t> theirs = Hex16(row, "tcp.checksum_calculated");
    if (!theirs && Hex16(row, "udp.checksum").value_or(0) != 0) theirs = Hex16(row, "udp.checksum_calculated");
    if (theirs && !ours) {
      EXPECT_NE(difference, nullptr) << "tshark computes " << *theirs << ", we check nothing";
    } else if (theirs) {
      ++messages;
      EXPECT_EQ(code, Hex16(row, "tcp.checksum_calculated") ? zw::kChecksumTcp : zw::kChecksumUdp);
      EXPECT_EQ(correct, *theirs);
      const std::string text = RunLine(*packet, {"CKSM", 3});
      if (stored != *theirs && stored != 0) {  // a stored 0 is never reported
        ++messagesWrong;
        EXPECT_EQ(text, ShownSum(*theirs));
      } else {
        EXPECT_EQ(text, "");
      }
    }
    // ICMP: tshark gives only good (1) or bad (0).
    const std::string icmpStatus = row.at("icmp.checksum.status");
    if ((icmpStatus == "0" || icmpStatus == "1") && !ours) {
      EXPECT_NE(difference, nullptr) << "tshark verifies ICMP, we check nothing";
    } else if (icmpStatus == "0" || icmpStatus == "1") {
      ++messages;
      EXPECT_EQ(code, zw::kChecksumIcmp);
      EXPECT_EQ(stored == correct, icmpStatus == "1");
      EXPECT_EQ(RunLine(*packet, {"CKSM", 3}).empty(), icmpStatus == "1");
    }
  }
  // The fixture exercises both outcomes.
  EXPECT_GT(headers, 50);
  EXPECT_GT(messages, 50);
  EXPECT_GT(messagesWrong, 10);
  if (std::string_view(GetParam()) == "corrupted.pcap") {
    EXPECT_GT(headersWrong, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ChecksumTsharkTest, ::testing::Values("real.pcap", "corrupted.pcap"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param).substr(0, std::string(param.param).find('.'));
                         });

}  // namespace
}  // namespace zx::testing
