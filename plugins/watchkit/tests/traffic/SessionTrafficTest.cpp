// The attack detectors and session watchers end to end: the eight plug-in libraries, copied into
// a plug-in folder, loaded by the analyzer's plug-in manager, bound to this host's callbacks by
// name and fed the frames of real sessions captured between two test hosts in network
// namespaces: web pages fetched by curl from a Python HTTP server, an FTP download, a failed
// download and an upload (curl, pyftpdlib), a mail (curl, aiosmtpd), Telnet-style and news-style
// line sessions, then an oversize IP fragment, a land packet and a burst of SYNs sent with a raw
// socket towards the server host only. What each plug-in must log, count and show is worked out
// from tshark's reading of the same capture. The client sends no TCP time stamps, so that the
// capture sliced to 64 bytes a frame (editcap) keeps the first ten bytes of each command, and
// cuts a UTF-8 file name inside a character.
//
// The test needs root (network namespaces, raw sockets), tcpdump, tshark, curl and Debian's
// python3-pyftpdlib and python3-aiosmtpd; without them it is skipped.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/pluginhost/PluginHostServices.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/tests/FakePluginDocument.h"
#include "analyzer/pluginhost/tests/PluginTestSupport.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/stats/SummarySnapshot.h"
#include "platform/SettingsStore.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/VethHosts.h"

namespace zx {
namespace {

namespace fs = std::filesystem;
using zw::test::RunQuietly;

constexpr const char* kClient = "10.91.0.1";
constexpr const char* kServer = "10.91.0.2";
// The detectors and session watchers of the plug-in list.
const std::vector<std::string> kLibraries = {ZW_PLUGIN_LIBRARIES};

fs::path Script() { return fs::path(ZW_TEST_DATA_DIR) / "session_traffic.py"; }

// One frame as tshark reads it: the fields asked for, all occurrences joined by "|". The plug-ins
// read each packet on its own as it comes, a retransmitted one again (a loaded machine makes
// spurious retransmissions); tshark is told to do the same: no reassembly, and no sequence
// analysis, which would leave a retransmission's payload undissected.
using Row = std::map<std::string, std::string>;

std::vector<Row> Tshark(const fs::path& trace, const std::vector<std::string>& fields) {
  std::string command = "tshark -r '" + trace.string() +
                        "' -o tcp.desegment_tcp_streams:FALSE -o tcp.analyze_sequence_numbers:FALSE"
                        " -T fields -E separator=/t -E occurrence=a -E aggregator='|' -E quote=n";
  for (const std::string& f : fields) command += " -e " + f;
  command += " 2>/dev/null";
  std::vector<Row> rows;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string text;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
  ::pclose(pipe);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    std::size_t start = 0;
    for (const std::string& f : fields) {
      const std::size_t tab = line.find('\t', start);
      row[f] = start <= line.size() ? line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)
                                    : std::string();
      start = tab == std::string::npos ? line.size() + 1 : tab + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

unsigned long Number(const std::string& text) { return text.empty() ? 0 : std::stoul(text, nullptr, 0); }

// The capture, made once for all tests of this file.
struct Capture {
  zw::test::TestFolder folder;
  fs::path pcap;
  fs::path sliced;  // the same frames cut to 64 bytes
  std::string skipReason;
};

void MakeCapture(Capture& c) {
  {
    if (::geteuid() != 0) {
      c.skipReason = "needs root for network namespaces and raw sockets";
      return;
    }
    for (const char* tool : {"tcpdump", "tshark", "editcap", "curl"}) {
      if (RunQuietly(std::string("command -v ") + tool) != 0) {
        c.skipReason = std::string(tool) + " is not installed";
        return;
      }
    }
    if (RunQuietly("/usr/bin/python3 -c 'import pyftpdlib, aiosmtpd'") != 0) {
      c.skipReason = "python3-pyftpdlib or python3-aiosmtpd is not installed";
      return;
    }
    zw::test::VethHosts hosts("sd");
    if (!hosts.Ok()) {
      c.skipReason = "network namespaces cannot be made here";
      return;
    }
    const fs::path served = c.folder / "served";
    fs::create_directories(served);
    fs::permissions(served, fs::perms::all);
    std::ofstream(served / "index.html") << "<html><body>index</body></html>\n";
    std::ofstream(served / "report.txt") << "quarterly report\n";
    std::ofstream(c.folder / "upload.txt") << "uploaded text\n";
    std::ofstream(c.folder / "mail.txt") << "Subject: status\r\n\r\nall well\r\n";
    bool ok = true;
    for (const auto& [ns, ifname, address] : {std::tuple{hosts.capture, hosts.captureIf, kClient},
                                              std::tuple{hosts.peer, hosts.peerIf, kServer}}) {
      ok = ok && RunQuietly("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1") == 0 &&
           RunQuietly("ip -n " + ns + " addr add " + address + "/24 dev " + ifname) == 0 &&
           RunQuietly("ip -n " + ns + " link set lo up") == 0;
    }
    ok = ok && RunQuietly("ip netns exec " + hosts.capture + " sysctl -qw net.ipv4.tcp_timestamps=0") == 0;
    if (!ok) {
      c.skipReason = "the test hosts' addresses cannot be set";
      return;
    }
    zw::test::ProgramInNamespace servers(hosts.peer, "/usr/bin/python3",
                                         {Script().string(), "serve", kServer, served.string()});
    const std::string probe = "ip netns exec " + hosts.capture +
                              " /usr/bin/python3 -c 'import socket; [socket.create_connection((\"" + kServer +
                              "\", p), 1).close() for p in (21, 23, 25, 80, 119, 8080)]'";
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
      listening = RunQuietly(probe) == 0;
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!listening) {
      c.skipReason = "the test servers did not start";
      return;
    }
    c.pcap = c.folder / "sessions.pcap";
    zw::test::TcpdumpInNamespace dump(hosts.capture, hosts.captureIf, c.pcap.string(), {"not", "ip6"});
    if (!dump.Ready()) {
      c.skipReason = "tcpdump did not start";
      return;
    }
    RunQuietly("ip netns exec " + hosts.capture + " /usr/bin/python3 " + Script().string() + " clients " + kClient +
               " " + kServer + " " + c.folder.path().string());
    dump.Stop();
    c.sliced = c.folder / "sliced.pcap";
    if (RunQuietly("editcap -s 64 '" + c.pcap.string() + "' '" + c.sliced.string() + "'") != 0) {
      c.skipReason = "editcap could not slice the capture";
    }
  }
}

Capture& TheCapture() {
  static Capture capture;
  static const bool made = (MakeCapture(capture), true);
  (void)made;
  return capture;
}

class SnapshotSource : public PluginSummarySource {
 public:
  TSummarySnapshot* CurrentSnapshot() override { return &snapshot; }
  TSummarySnapshot snapshot;
};

class SessionTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    Capture& capture = TheCapture();
    if (!capture.skipReason.empty()) GTEST_SKIP() << capture.skipReason;
    ASSERT_TRUE(InitTaxons());
    std::string error;
    auto trace = zw::ReadTrace(Trace(), error);
    ASSERT_TRUE(trace) << error;
    frames = std::move(*trace);
    ASSERT_GT(frames.frames.size(), 150u);
    rows = Tshark(Trace(), {"frame.number", "eth.type", "ip.src", "ip.dst", "ip.len", "ip.hdr_len",
                                 "ip.frag_offset", "tcp.srcport", "tcp.dstport", "tcp.flags", "tcp.seq_raw",
                                 "tcp.ack_raw", "tcp.payload", "http.request.method", "http.request.uri",
                                 "ftp.request.command", "ftp.request.arg", "ftp.response.code",
                                 "smtp.response.code", "telnet.data", "_ws.col.Info"});
    ASSERT_EQ(rows.size(), frames.frames.size());

    // The libraries the program would load, and their Qt dependencies kept loaded for the
    // process's life as the program keeps them.
    fs::create_directory(Plugins());
    for (const std::string& name : kLibraries) {
      const fs::path library = fs::path(ZW_PLUGINS_DIR) / (name + ".so");
      ASSERT_TRUE(fs::exists(library)) << library;
      static std::map<std::string, void*> kept;
      if (kept[name] == nullptr) kept[name] = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(kept[name], nullptr) << ::dlerror();
      fs::copy_file(library, Plugins() / (name + ".so"));
      ::chmod((Plugins() / (name + ".so")).c_str(), 0644);
    }
    auto opened = zw::SettingsStore::Open(folder / "user.cfg");
    ASSERT_TRUE(opened.problem.empty()) << opened.problem;
    SetPrefsStores(std::move(opened.store));
    SetPluginSummarySource(&source);

    for (const zw::TraceFrame& frame : frames.frames) {
      PacketRecord header{};
      header.protocol = GetPacketTaxonId(zw::ByteView(frame.bytes.data(), frame.bytes.size()));
      header.length = static_cast<std::uint16_t>(frame.originalLength);
      if (frame.bytes.size() < frame.originalLength) header.sliceLength = static_cast<std::uint16_t>(frame.bytes.size());
      ASSERT_TRUE(document.buffer.Append(header, frame.bytes, kFilterMatchAny));
    }
    CreatePluginManager(Plugins(), document);
    ASSERT_EQ(GetPluginCount(), kLibraries.size());
    document.CatchUpAll();
    RefreshPluginSummaries();
    RefreshPluginSummaries();
  }
  void TearDown() override {
    DestroyPluginManager();
    SetPluginSummarySource(nullptr);
    SetPrefsStores(nullptr);
  }

  fs::path Plugins() const { return folder / "PLUGINS"; }
  virtual fs::path Trace() const { return TheCapture().pcap; }

  // The logged texts (stamps checked and removed) that start with `prefix` or contain `part`.
  std::vector<std::string> Logged(const std::string& prefix, const std::string& part = "") const {
    static constexpr std::string_view kShape = "00/00/0000 00:00:00   ";
    std::vector<std::string> texts;
    for (const std::string& line : log.Lines()) {
      bool stamped = line.size() >= kShape.size();
      for (std::size_t i = 0; stamped && i < kShape.size(); ++i) {
        stamped = kShape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == kShape[i];
      }
      EXPECT_TRUE(stamped) << line;
      const std::string text = stamped ? line.substr(kShape.size()) : line;
      if (text.rfind(prefix, 0) == 0 && (part.empty() || text.find(part) != std::string::npos)) texts.push_back(text);
    }
    return texts;
  }
  std::uint64_t SummaryCount(const std::string& name) const {
    const TSummaryEntry* entry = source.snapshot.FindEntry(name);
    return entry != nullptr ? entry->GetCount64() : 0;
  }
  // A file transfer command (RETR, STOR, STOU, APPE) to the FTP port: its file name as tshark's
  // packet list shows it (its own field shows each byte of a non-ASCII character as U+FFFD),
  // or nothing.
  static std::optional<std::string> TransferName(const Row& r) {
    if (!Service(r, {21})) return std::nullopt;
    const std::string command = r.at("ftp.request.command");
    if (command != "RETR" && command != "STOR" && command != "STOU" && command != "APPE") return std::nullopt;
    const std::string shown = "Request: " + command + " ";
    const std::string& info = r.at("_ws.col.Info");
    return info.rfind(shown, 0) == 0 ? info.substr(shown.size()) : r.at("ftp.request.arg");
  }
  // What the FTP watcher must log for each transfer command, in order.
  std::vector<std::string> TransferReports() const {
    std::vector<std::string> reports;
    for (const Row& r : rows) {
      if (const std::optional<std::string> name = TransferName(r)) {
        reports.push_back("FTP: " + *name + " transfered by " + r.at("ip.src") +
                          (r.at("ftp.request.command") == "RETR" ? " from " : " to ") + r.at("ip.dst"));
      }
    }
    return reports;
  }
  // The packet list's plug-in text of frame `i` (0 first).
  std::string ShownText(std::uint32_t i) {
    Packet packet(*document.buffer.GetRecord(i), static_cast<std::int32_t>(i), document.buffer.FilterResult(i),
                  document.buffer.SummaryWord(i));
    std::string shown;
    GetPluginPacketText(packet, shown);
    return shown;
  }
  static bool IsIp(const Row& r) { return r.at("eth.type") == "0x0800" || r.at("eth.type") == "0x00000800"; }
  static bool OnPort(const Row& r, unsigned long port) {
    return Number(r.at("tcp.srcport")) == port || Number(r.at("tcp.dstport")) == port;
  }
  // A TCP segment of a service the protocol tree names by port (its IP header of 20 bytes).
  static bool Service(const Row& r, std::initializer_list<unsigned long> ports) {
    if (!IsIp(r) || r.at("ip.hdr_len") != "20" || r.at("tcp.srcport").empty()) return false;
    for (unsigned long port : ports) {
      if (OnPort(r, port)) return true;
    }
    return false;
  }

  zw::test::TestFolder folder;
  test::TestLog log;
  SnapshotSource source;
  test::FakePluginDocument document;
  zw::Trace frames;
  std::vector<Row> rows;
};

TEST_F(SessionTraffic, DetectorsFindTheCraftedAttacksAndTheFlood) {
  // Oversize fragments: total length plus 8 times the fragment offset beyond 65535.
  std::vector<std::string> oversize;
  std::vector<std::string> land;
  for (const Row& r : rows) {
    if (!IsIp(r)) continue;
    if (Number(r.at("ip.len")) + 8 * Number(r.at("ip.frag_offset")) > 65535) {
      oversize.push_back("Oversize IP packet seen from " + r.at("ip.src") + " to " + r.at("ip.dst"));
    }
    if (r.at("ip.src") == r.at("ip.dst")) land.push_back("Possible Land attack on: " + r.at("ip.src"));
  }
  ASSERT_EQ(oversize.size(), 1u);  // the 65556-byte one, not the one ending at 65535
  ASSERT_EQ(land.size(), 1u);
  EXPECT_EQ(Logged("Oversize IP packet seen from "), oversize);
  EXPECT_EQ(SummaryCount("Oversize IP"), oversize.size());
  EXPECT_EQ(Logged("Possible Land attack on: "), land);
  EXPECT_EQ(SummaryCount("Land Attacks"), land.size());

  // SYN-ACKs never completed by a pure ACK acknowledging their sequence number plus one.
  std::map<std::string, int> unanswered;  // per server
  std::uint64_t open = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (r.at("tcp.flags").empty() || (Number(r.at("tcp.flags")) & 0x3F) != 0x12) continue;
    const unsigned long expectedAck = (Number(r.at("tcp.seq_raw")) + 1) & 0xFFFFFFFFul;
    bool answered = false;
    for (std::size_t j = i + 1; j < rows.size() && !answered; ++j) {
      const Row& a = rows[j];
      answered = !a.at("tcp.flags").empty() && (Number(a.at("tcp.flags")) & 0x3F) == 0x10 &&
                 a.at("ip.src") == r.at("ip.dst") && a.at("ip.dst") == r.at("ip.src") &&
                 Number(a.at("tcp.ack_raw")) == expectedAck;
    }
    if (!answered) {
      ++unanswered[r.at("ip.src")];
      ++open;
    }
  }
  ASSERT_EQ(unanswered[kServer], 7);  // the burst; every real connection was completed
  EXPECT_EQ(SummaryCount("TCP SYN Acks Outstanding"), open);
  // Every third unanswered answer from the server reports it (default threshold 3); the server
  // table is empty when the burst starts, so the server is in slot 0.
  const std::string report = std::string("Server ") + kServer +
                             " has received 3 SYN packets with no responses. You should investigate. i = 0";
  EXPECT_EQ(Logged("Server "), std::vector<std::string>(7 / 3, report));
}

TEST_F(SessionTraffic, SessionWatchersReportCountAndShowWhatTheSessionsCarried) {
  std::vector<std::string> urls;
  const std::vector<std::string> transfers = TransferReports();
  std::vector<std::string> groups;
  std::uint64_t http = 0;
  std::map<std::string, std::uint64_t> ftpReplies;
  std::map<std::string, std::uint64_t> smtpReplies;
  std::vector<std::string> texts;  // what the packet list shows for each frame
  for (const Row& r : rows) {
    std::string text;
    if (Service(r, {80, 8080})) ++http;
    if (Service(r, {80, 8080}) && r.at("http.request.method") == "GET") {
      urls.push_back("http://" + r.at("ip.dst") + r.at("http.request.uri") + " from " + r.at("ip.src"));
    }
    if (Service(r, {21})) {
      text = TransferName(r).value_or("");
      ++ftpReplies[r.at("ftp.response.code")];
    }
    if (Service(r, {25})) ++smtpReplies[r.at("smtp.response.code")];
    if (Service(r, {119})) {
      // The client's lines: a packet that starts with GROUP reports each of its GROUP lines.
      const std::string payload = FromHex(Split(r.at("tcp.payload"), '|').empty() ? "" : r.at("tcp.payload"));
      if (payload.rfind("GROUP ", 0) == 0) {
        std::istringstream lines(payload);
        for (std::string line; std::getline(lines, line);) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.rfind("GROUP ", 0) == 0) groups.push_back(line.substr(6) + " read by " + r.at("ip.src"));
        }
      }
    }
    if (Service(r, {80, 8080}) && r.at("http.request.method") == "GET") text = r.at("http.request.uri");
    if (Service(r, {23}) && !r.at("telnet.data").empty()) {
      // tshark shows the data without the Telnet commands, line ends as \r and \n.
      for (const std::string& part : Split(r.at("telnet.data"), '|')) {
        for (std::size_t i = 0; i < part.size(); ++i) {
          if (part[i] == '\\' && i + 1 < part.size() && (part[i + 1] == 'r' || part[i + 1] == 'n')) {
            text += '.';
            ++i;
          } else {
            text += part[i];
          }
        }
      }
    }
    if (IsIp(r) && Number(r.at("ip.len")) + 8 * Number(r.at("ip.frag_offset")) > 65535) {
      text = "Oversize IP packet fragment!";
    }
    if (IsIp(r) && r.at("ip.src") == r.at("ip.dst")) text = "Possible Land Attack!";
    texts.push_back(text);
  }
  // The sessions happened (a retransmitted request or reply may add one).
  ASSERT_GE(urls.size(), 3u);
  ASSERT_GE(transfers.size(), 3u);
  ASSERT_GE(groups.size(), 3u);
  EXPECT_EQ(Logged("http://"), urls);
  EXPECT_EQ(SummaryCount("Web URLs"), http);
  EXPECT_EQ(Logged("FTP: "), transfers);
  EXPECT_EQ(SummaryCount("FTP Xfers Initiated"), ftpReplies["150"]);
  EXPECT_EQ(SummaryCount("FTP Successful Xfers"), ftpReplies["226"]);
  EXPECT_EQ(SummaryCount("FTP Failed Xfers"), ftpReplies["426"]);
  EXPECT_GE(ftpReplies["226"], 3u);  // the download and the uploads
  EXPECT_EQ(SummaryCount("SMTP Xfers Initiated"), smtpReplies["220"]);
  EXPECT_GE(smtpReplies["220"], 1u);
  EXPECT_EQ(Logged("", " read by "), groups);
  EXPECT_EQ(SummaryCount("Newsgroup Accesses"), groups.size());

  // The packet list's plug-in text of every frame.
  for (std::uint32_t i = 0; i < document.buffer.PacketCount(); ++i) EXPECT_EQ(ShownText(i), texts[i]) << "frame " << i + 1;
  EXPECT_EQ(std::count(transfers.begin(), transfers.end(),
                       std::string("FTP: Gr\u00F6\u00DFe \u00CA.txt transfered by ") + kClient + " to " + kServer),
            1);
}

// The same frames cut to 64 bytes: a file name cut inside a character stays UTF-8 up to the cut,
// with the cut character marked, in the log and the packet list alike, as tshark shows it.
class SlicedSessionTraffic : public SessionTraffic {
 protected:
  fs::path Trace() const override { return TheCapture().sliced; }
};

TEST_F(SlicedSessionTraffic, AFileNameCutInsideACharacterStaysUtf8UpToTheCut) {
  const std::vector<std::string> transfers = TransferReports();
  ASSERT_GE(transfers.size(), 3u);
  EXPECT_EQ(Logged("FTP: "), transfers);
  EXPECT_EQ(std::count(transfers.begin(), transfers.end(),
                       std::string("FTP: Gr\u00F6\uFFFD transfered by ") + kClient + " to " + kServer),
            1);
  for (std::uint32_t i = 0; i < document.buffer.PacketCount(); ++i) {
    if (const std::optional<std::string> name = TransferName(rows[i])) {
      EXPECT_EQ(ShownText(i), *name) << "frame " << i + 1;
    }
  }
}

}  // namespace
}  // namespace zx
