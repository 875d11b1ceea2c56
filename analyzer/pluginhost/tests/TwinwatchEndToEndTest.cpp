// The duplicate address plug-in end to end: the real twinwatch library, copied into a plug-in
// folder, loaded by the real plug-in manager, bound to the program's callbacks by name, fed real
// captured traffic (two hosts sharing one IP address) through a capture document's processor
// chain, reporting through the notification log and the summary snapshot, and keeping its
// settings across two manager lifetimes.
//
// The fixture and the expected reports come from plugins/twinwatch/tests/data/make_fixture.sh,
// which works the reports out from tshark's reading of the same file.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/pluginhost/NotificationLog.h"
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

namespace zx {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(ZW_TEST_DATA_DIR).parent_path().parent_path().parent_path().parent_path() /
                       "plugins" / "twinwatch" / "tests" / "data";

fs::path TwinwatchLibrary() {
#ifdef ZW_PLUGINS_DIR
  return fs::path(ZW_PLUGINS_DIR) / "twinwatch.so";
#else
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "PLUGINS" / "twinwatch.so";
#endif
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The texts of stamped log lines, each checked for its stamp ("MM/DD/YYYY hh:mm:ss   ").
std::vector<std::string> StampedTexts(const std::vector<std::string>& lines) {
  static constexpr std::string_view kShape = "00/00/0000 00:00:00   ";  // 0: a digit
  std::vector<std::string> texts;
  for (const std::string& line : lines) {
    bool stamped = line.size() >= kShape.size();
    for (std::size_t i = 0; stamped && i < kShape.size(); ++i) {
      stamped = kShape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == kShape[i];
    }
    EXPECT_TRUE(stamped) << line;
    texts.push_back(stamped ? line.substr(kShape.size()) : line);
  }
  return texts;
}

class SnapshotSource : public PluginSummarySource {
 public:
  TSummarySnapshot* CurrentSnapshot() override { return &snapshot; }
  TSummarySnapshot snapshot;
};

// Appends frames [from, to) of the trace to the document's buffer, classified as capture does.
void AppendFrames(test::FakePluginDocument& document, const zw::Trace& trace, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < trace.frames.size(); ++i) {
    const zw::TraceFrame& frame = trace.frames[i];
    PacketRecord header{};
    header.protocol = GetPacketTaxonId(zw::ByteView(frame.bytes.data(), frame.bytes.size()));
    header.length = static_cast<std::uint16_t>(frame.originalLength);
    if (frame.bytes.size() < frame.originalLength) header.sliceLength = static_cast<std::uint16_t>(frame.bytes.size());
    ASSERT_TRUE(document.buffer.Append(header, frame.bytes, kFilterMatchAny));
  }
}

class TwinwatchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitTaxons());
    if (!fs::exists(TwinwatchLibrary())) GTEST_SKIP() << "twinwatch is not built";
    // The program links the libraries a plug-in's windows need (Qt) itself, so they stay loaded
    // when a plug-in is unloaded; this test process keeps them loaded the same way, through one
    // load of the built library that is never undone.
    static void* const dependencies = ::dlopen(TwinwatchLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dependencies, nullptr) << ::dlerror();
    std::string error;
    auto trace = zw::ReadTrace(kData / "duplicate.pcap", error);
    ASSERT_TRUE(trace) << error;
    frames = std::move(*trace);
    ASSERT_GT(frames.frames.size(), 10u);

    fs::create_directory(Plugins());
    fs::copy_file(TwinwatchLibrary(), Plugins() / "twinwatch.so");
    ::chmod((Plugins() / "twinwatch.so").c_str(), 0644);
    OpenStore();
    SetPluginSummarySource(&source);
  }
  void TearDown() override {
    DestroyPluginManager();
    SetPluginSummarySource(nullptr);
    SetPrefsStores(nullptr);
  }

  fs::path Plugins() const { return folder / "PLUGINS"; }
  fs::path StoreFile() const { return folder / "settings" / "user.cfg"; }
  // The settings as the file holds them now.
  void OpenStore() {
    auto opened = zw::SettingsStore::Open(StoreFile());
    ASSERT_TRUE(opened.problem.empty()) << opened.problem;
    SetPrefsStores(std::move(opened.store));
  }
  static std::string PluginKey() { return PrefsRootKey() + "\\Plugins\\Duplicate Address"; }

  zw::test::TestFolder folder;
  test::TestLog log;
  SnapshotSource source;
  zw::Trace frames;
};

TEST_F(TwinwatchEndToEnd, ReportsDuplicatesInCapturedTrafficAndKeepsItsSettings) {
  const std::vector<std::string> suppressed = ReadLines(kData / "expected-suppressed.txt");
  const std::vector<std::string> every = ReadLines(kData / "expected-all.txt");
  ASSERT_FALSE(suppressed.empty());
  ASSERT_GT(every.size(), suppressed.size());

  {
    // First run: half of the packets are in the buffer before the plug-ins join the chain (they
    // arrive by the catch-up), the rest arrive by the poll.
    test::FakePluginDocument document;
    const std::size_t half = frames.frames.size() / 2;
    AppendFrames(document, frames, 0, half);
    CreatePluginManager(Plugins(), document);
    ASSERT_EQ(GetPluginCount(), 1u);
    TVanePlugin* plugin = GetPlugin(0);
    EXPECT_STREQ(plugin->name, "Duplicate Address");
    EXPECT_EQ(plugin->caps, 0x19);
    EXPECT_EQ(plugin->supportedActions, 0x0E);
    EXPECT_EQ(plugin->actions, 0x02);
    document.CatchUpAll();
    AppendFrames(document, frames, half, frames.frames.size());
    document.DispatchNew();

    EXPECT_EQ(StampedTexts(log.Lines()), suppressed);

    // The counter reaches the summary: the first refresh adds the entry, the next one sets it.
    RefreshPluginSummaries();
    RefreshPluginSummaries();
    const TSummaryEntry* entry = source.snapshot.FindEntry("Duplicate Addresses");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->set);
    EXPECT_EQ(entry->valueType, 5);
    EXPECT_EQ(entry->GetCount64(), suppressed.size());

    // The user adds e-mail to the plug-in's actions (e-mail notification itself stays off).
    plugin->actions = 0x0A;
    DestroyPluginManager();
  }

  // What the file holds after the shut-down: the host's values and the plug-in's own.
  OpenStore();
  zw::SettingsStore& store = *PrefsStore();
  EXPECT_EQ(store.GetDword(PluginKey(), "PluginEnabled"), 1u);
  EXPECT_EQ(store.GetDword(PluginKey(), "ActionFlags"), 0x0Au);
  EXPECT_EQ(store.GetDword(PluginKey(), "SupressRedundantReports"), 1u);
  EXPECT_EQ(store.GetBinary(PluginKey(), "IgnoredAddressArray"), std::vector<std::uint8_t>(6, 0xFF));

  // Second run with redundant reports allowed: every conflict is reported, and the actions chosen
  // in the first run are back.
  ASSERT_TRUE(store.SetDword(PluginKey(), "SupressRedundantReports", 0));
  log.Clear();
  {
    test::FakePluginDocument document;
    AppendFrames(document, frames, 0, frames.frames.size());
    CreatePluginManager(Plugins(), document);
    ASSERT_EQ(GetPluginCount(), 1u);
    EXPECT_EQ(GetPlugin(0)->actions, 0x0A);
    document.CatchUpAll();
    EXPECT_EQ(StampedTexts(log.Lines()), every);

    // Clearing the buffer resets the plug-in: the counter goes back to 0 in the summary at once,
    // and the old physical addresses are forgotten.
    document.ProcessorChain().ResetAll(true);
    const TSummaryEntry* entry = source.snapshot.FindEntry("Duplicate Addresses");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetCount64(), 0u);
    DestroyPluginManager();
  }
  OpenStore();
  EXPECT_EQ(PrefsStore()->GetDword(PluginKey(), "SupressRedundantReports"), 0u);
}

TEST_F(TwinwatchEndToEnd, IgnoredAddressesStoredInTheSettingsSilenceTheirConflicts) {
  // B (the second MAC of 10.77.0.5) and D (the second MAC of 10.77.0.9) are ignored: nothing left.
  const std::vector<std::uint8_t> ignored = {2, 0, 0, 0, 0, 0x0b, 2, 0, 0, 0, 0, 0x0d};
  ASSERT_TRUE(PrefsStore()->SetBinary(PluginKey(), "IgnoredAddressArray", ignored));
  test::FakePluginDocument document;
  AppendFrames(document, frames, 0, frames.frames.size());
  CreatePluginManager(Plugins(), document);
  ASSERT_EQ(GetPluginCount(), 1u);
  document.CatchUpAll();
  EXPECT_TRUE(log.Lines().empty());
  DestroyPluginManager();
  OpenStore();
  EXPECT_EQ(PrefsStore()->GetBinary(PluginKey(), "IgnoredAddressArray"), ignored);
}

}  // namespace
}  // namespace zx
