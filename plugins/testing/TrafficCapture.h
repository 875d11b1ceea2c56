#pragma once
// Real traffic for the plug-ins' end-to-end tests, and the real plug-in manager to feed it to.
//
// TrafficHosts: two test hosts in network namespaces joined by a veth pair, with IPv4 addresses,
// IPv6 off and checksum offloads off (so every checksum is on the wire as its sender computed
// it), and tcpdump capturing on the capture host's side into a pcap. Tests skip when the
// namespaces cannot be made (not root) or tcpdump is missing.
//
// Tshark: the independent reading of the same capture (display filter, fields, counts).
//
// ManagedPlugIn: one built plug-in library copied into a plug-in folder, loaded by the real
// plug-in manager over a test capture document, with its notification log and summary
// snapshot; frames are stored as capture stores them (classified by the program's protocol
// tree, the 802.3 flag on length frames) and reach the plug-in through the processor chain.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace zxp::testing {

namespace fs = std::filesystem;

inline bool HaveProgram(const std::string& name) {
  return zw::test::RunQuietly("command -v " + name) == 0;
}

// The output of a command (test constants only, never outside text), or nothing when it fails.
inline std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

class TrafficHosts {
 public:
  explicit TrafficHosts(const std::string& tag) : veth_(tag) {
    if (!veth_.Ok() || !HaveProgram("tcpdump")) return;
    bool ok = true;
    for (const auto& [ns, ifname, address] : {std::tuple{veth_.capture, veth_.captureIf, captureIp},
                                               std::tuple{veth_.peer, veth_.peerIf, peerIp}}) {
      ok = ok && zw::test::RunQuietly("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1") == 0;
      ok = ok && zw::test::RunQuietly("ip -n " + ns + " addr add " + address + "/24 dev " + ifname) == 0;
      // Best effort: without ethtool the kernel may leave checksums to an offload that never runs.
      zw::test::RunQuietly("ip netns exec " + ns + " ethtool -K " + ifname + " tx off rx off");
      ok = ok && zw::test::RunQuietly("ip -n " + ns + " link set lo up") == 0;
    }
    ok_ = ok;
  }
  ~TrafficHosts() { StopCapture(); }

  bool Ok() const { return ok_; }
  const zw::test::VethHosts& Veth() const { return veth_; }

  // tcpdump on the capture host's interface, writing every frame to `file`: whole, or cut to
  // `snapLength` bytes when that is not 0.
  bool StartCapture(const fs::path& file, int snapLength = 0) {
    capture_ = std::make_unique<zw::test::TcpdumpInNamespace>(veth_.capture, veth_.captureIf, file.string(),
                                                              std::vector<std::string>{}, snapLength);
    return capture_->Ready();
  }
  void StopCapture() {
    if (!capture_) return;
    capture_->Stop();
    capture_.reset();
  }

  // A command run in the capture or the peer host; its exit status.
  int InCapture(const std::string& command) const { return zw::test::RunQuietly("ip netns exec " + veth_.capture + " " + command); }
  int InPeer(const std::string& command) const { return zw::test::RunQuietly("ip netns exec " + veth_.peer + " " + command); }

  // Whole frames sent by the peer host through a packet socket on its interface.
  bool SendFrames(const std::vector<std::vector<std::uint8_t>>& frames) const {
    const int s = zw::test::VethHosts::PacketSocketIn(veth_.peer, veth_.peerIf, 0x0003);
    if (s < 0) return false;
    bool ok = true;
    for (const auto& frame : frames) {
      ok = ok && ::send(s, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(s);
    return ok;
  }

  const std::string captureIp = "10.66.0.1";
  const std::string peerIp = "10.66.0.2";

 private:
  zw::test::VethHosts veth_;
  std::unique_ptr<zw::test::TcpdumpInNamespace> capture_;
  bool ok_ = false;
};

// `tshark -r file -Y filter -T fields -e ...`: one row of fields per packet.
inline std::vector<std::vector<std::string>> TsharkFields(const fs::path& file, const std::string& filter,
                                                          const std::vector<std::string>& fields,
                                                          const std::string& options = "") {
  std::string command = "tshark -n " + options + " -r '" + file.string() + "' -Y '" + filter + "' -T fields";
  for (const std::string& field : fields) command += " -e " + field;
  std::vector<std::vector<std::string>> rows;
  const std::optional<std::string> out = CommandOutput(command);
  if (!out) return rows;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      row.push_back(line.substr(start, tab - start));
    }
    row.push_back(line.substr(start));
    rows.push_back(std::move(row));
  }
  return rows;
}
inline std::size_t TsharkCount(const fs::path& file, const std::string& filter, const std::string& options = "") {
  return TsharkFields(file, filter, {"frame.number"}, options).size();
}

class ManagedPlugIn {
 public:
  // `library` is the file name in the program's plug-in folder ("ICMP.so"); `actions` is stored as
  // the plug-in's ActionFlags before it loads, with the plug-in's own `dwords` values. The
  // manager joins the chain of `over` when given (a capture document), else of `document`.
  ManagedPlugIn(const std::string& library, const std::string& displayName, std::uint16_t actions,
                const std::vector<std::pair<std::string, std::uint32_t>>& dwords = {},
                zx::PluginHostDocument* over = nullptr) {
    const fs::path built = fs::path(ZW_PLUGINS_DIR) / library;
    if (!zx::InitTaxons() || !fs::exists(built)) return;
    // The program keeps the libraries a plug-in's windows need loaded; so does this test process.
    static void* const keep = ::dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);
    (void)keep;
    fs::create_directory(folder_.path() / "PLUGINS");
    fs::copy_file(built, folder_.path() / "PLUGINS" / library);
    ::chmod((folder_.path() / "PLUGINS" / library).c_str(), 0644);
    auto opened = zw::SettingsStore::Open(folder_.path() / "settings" / "user.cfg");
    if (!opened.problem.empty()) return;
    const std::string key = zx::PrefsRootKey() + "\\Plugins\\" + displayName;
    opened.store->SetDword(key, "ActionFlags", actions);
    for (const auto& [name, value] : dwords) opened.store->SetDword(key, name, value);
    zx::SetPrefsStores(std::move(opened.store));
    zx::SetPluginSummarySource(&source_);
    if (over != nullptr) zx::CreatePluginManager(folder_.path() / "PLUGINS", *over);
    else zx::CreatePluginManager(folder_.path() / "PLUGINS", document);
    loaded_ = zx::GetPluginCount() == 1 && std::string(zx::GetPlugin(0)->name) == displayName;
  }
  ~ManagedPlugIn() {
    zx::DestroyPluginManager();
    zx::SetPluginSummarySource(nullptr);
    zx::SetPrefsStores(nullptr);
  }
  ManagedPlugIn(const ManagedPlugIn&) = delete;
  ManagedPlugIn& operator=(const ManagedPlugIn&) = delete;

  bool Loaded() const { return loaded_; }

  // Stores the frames as capture does and runs them down the processor chain.
  void Feed(const zw::Trace& trace) {
    for (const zw::TraceFrame& frame : trace.frames) {
      zx::PacketRecord header{};
      header.protocol = zx::GetPacketTaxonId(zw::ByteView(frame.bytes.data(), frame.bytes.size()));
      header.length = static_cast<std::uint16_t>(frame.originalLength);
      if (frame.bytes.size() < frame.originalLength) header.sliceLength = static_cast<std::uint16_t>(frame.bytes.size());
      if (frame.bytes.size() >= 14 && (frame.bytes[12] << 8 | frame.bytes[13]) <= 1500) {
        header.flags = zx::PacketRecord::kFlagIeee8023;
      }
      ASSERT_TRUE(document.buffer.Append(header, frame.bytes, zx::kFilterMatchAny));
    }
    // A manager that joined the chain takes what it missed by the catch-up, later packets by the poll.
    document.CatchUpAll();
    document.DispatchNew();
  }

  // The packet list's plug-in column for packet `number` (empty when no plug-in gives text).
  std::string Text(std::uint32_t number) {
    zx::Packet packet(*document.buffer.GetRecord(number), static_cast<std::int32_t>(number),
                      document.buffer.FilterResult(number), document.buffer.SummaryWord(number));
    std::string text;
    zx::GetPluginPacketText(packet, text);
    return text;
  }

  // The same for tshark's frame number (counted from 1).
  std::string FrameText(const std::string& frameNumber) {
    return Text(static_cast<std::uint32_t>(std::stoul(frameNumber) - 1));
  }

  // The summary entry after a refresh: a count, or a pair's packets; 0 when there is none.
  std::uint64_t Count(const std::string& name) {
    Refresh();
    const zx::TSummaryEntry* entry = source_.snapshot.FindEntry(name);
    if (entry == nullptr) return 0;
    return entry->valueType == 6 ? entry->GetPair().packets : entry->GetCount64();
  }
  std::uint64_t Bytes(const std::string& name) {
    Refresh();
    const zx::TSummaryEntry* entry = source_.snapshot.FindEntry(name);
    return entry != nullptr && entry->valueType == 6 ? entry->GetPair().bytes : 0;
  }

  // The log's texts without their time stamps.
  std::vector<std::string> Logged() const {
    std::vector<std::string> texts;
    for (const std::string& line : log_.Lines()) texts.push_back(line.size() > 22 ? line.substr(22) : line);
    return texts;
  }

  zx::test::FakePluginDocument document;

 private:
  class SnapshotSource : public zx::PluginSummarySource {
   public:
    zx::TSummarySnapshot* CurrentSnapshot() override { return &snapshot; }
    zx::TSummarySnapshot snapshot;
  };
  // The first refresh adds new entries, the second sets them.
  void Refresh() {
    zx::RefreshPluginSummaries();
    zx::RefreshPluginSummaries();
  }

  zw::test::TestFolder folder_;
  zx::test::TestLog log_;
  SnapshotSource source_;
  bool loaded_ = false;
};

// Reads a capture file made by a test; fails the test when it cannot.
inline zw::Trace ReadCapture(const fs::path& file) {
  std::string error;
  std::optional<zw::Trace> trace = zw::ReadTrace(file, error);
  EXPECT_TRUE(trace) << error;
  return trace ? std::move(*trace) : zw::Trace{};
}

}  // namespace zxp::testing
