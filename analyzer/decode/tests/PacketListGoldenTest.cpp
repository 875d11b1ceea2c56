// The packet list's row texts over whole real traces, held in golden files: every column of
// every row, under the settings that change the texts (node format, time form and precision),
// with the shipped name file and names of a station's two addresses. Any change to how a row's texts are made
// must leave these files as they are (ZW_UPDATE_GOLDENS=1 rewrites them; review the change).
#include <gtest/gtest.h>

#include "analyzer/decode/tests/GoldenSupport.h"
#include "analyzer/decode/tests/PacketListSupport.h"

namespace zx {
namespace {

using namespace test;
namespace fs = std::filesystem;

class PacketListGoldenTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (doc) TearDownEnv();
    if (oldTz_) setenv("TZ", oldTz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // A fresh document with every column shown, the shipped names and two of a station's own.
  void FreshList() {
    SetUpEnv();
    ASSERT_TRUE(names->Open(golden::ShippedNameFile()));
    for (PacketColumnEntry& entry : PacketColumnTable()) entry.visible = 1;
    Name("gateway", kMediaIPAddr, {10, 231, 7, 1}, 2);
    Name("server-mac", kMediaEtherAddr, {0x02, 0xf8, 0xaa, 0x84, 0x4d, 0xe7}, 3);
  }

  // Stores every frame of `file` as the receive path stores it and makes the list over them.
  void LoadTrace(const fs::path& file) {
    std::string error;
    const std::optional<zw::Trace> trace = zw::ReadTrace(file, error);
    ASSERT_TRUE(trace) << file << ": " << error;
    for (const zw::TraceFrame& f : trace->frames) {
      const zw::ByteView frame(f.bytes.data(), f.bytes.size());
      const PacketRecord record = golden::ReceivedHeader(
          frame, std::max<std::uint32_t>(f.originalLength, static_cast<std::uint32_t>(f.bytes.size())), f.timeNs,
          trace->linkType);
      std::vector<std::uint8_t> held = f.bytes;
      if (record.sliceLength == 0) held.resize(record.length, 0);
      ASSERT_TRUE(doc->Buffer().AppendLoaded(record, held)) << file;
    }
    MakeList();
  }

  // Per row: one line of the 18 column texts (tab-separated) for each setting in turn.
  std::vector<std::string> RowTexts() {
    struct Setting {
      int nodeFormat, timeFormat, precision;
    };
    const Setting settings[] = {{3, 0, 1}, {0, 1, 0}, {1, 2, 1}, {2, 0, 0}};
    std::vector<std::string> texts(list->RowCount());
    std::string cell;
    for (const Setting& s : settings) {
      PutPrefInt("Display", "NodeFormat", s.nodeFormat);
      PutPrefInt("Display", "TimeStampFormat", s.timeFormat);
      PutPrefInt("Display", "TimeStampPrecision", s.precision);
      for (std::uint32_t row = 0; row < list->RowCount(); ++row) {
        std::string& text = texts[row];
        if (!text.empty()) text += '\n';
        PacketRow values(*list, row);
        for (int column = 0; column < kPacketColumnCount; ++column) {
          values.Text(column, cell);
          if (column > 0) text += '\t';
          text += cell;
        }
      }
    }
    return texts;
  }

 private:
  std::optional<std::string> oldTz_;
};

TEST_F(PacketListGoldenTest, RowTextsOfRealTraces) {
  const struct {
    fs::path trace;
    const char* golden;
  } traces[] = {
      {golden::EthernetFixture(), "rowtexts-ethernet.golden"},
      {golden::GoldenData("decode.pcap"), "rowtexts-decode.golden"},
      {fs::path(ZW_TEST_DATA_DIR) / "golden_f" / "netware.pcap", "rowtexts-netware.golden"},
  };
  for (const auto& t : traces) {
    SCOPED_TRACE(t.trace.filename().string());
    FreshList();
    LoadTrace(t.trace);
    golden::CheckGoldenTexts(golden::GoldenData(t.golden), RowTexts());
    TearDownEnv();
  }
}

}  // namespace
}  // namespace zx
