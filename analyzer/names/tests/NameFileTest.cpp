// The name file: line ends, comments and the end marker, kind keywords by edition, colours,
// name encoding, lines that must not become entries, and writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/names/NameFile.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/base/Edition.h"

namespace zx {
namespace {

struct ReadEntry {
  std::string name;
  int kind;
  std::string value;
  int color;
  friend bool operator==(const ReadEntry&, const ReadEntry&) = default;
};

std::ostream& operator<<(std::ostream& os, const ReadEntry& e) {
  return os << "{" << e.name << ", " << e.kind << ", " << e.value << ", " << e.color << "}";
}

std::vector<ReadEntry> ReadAll(std::string_view text) {
  std::vector<ReadEntry> entries;
  ReadNameFileText(text, [&](std::unique_ptr<NTI> entry) {
    entries.push_back({entry->Name(), entry->GetKind(), FormatMediaSpec(*entry->Value()), entry->ColorIndex()});
  });
  return entries;
}

class NameFileTest : public ::testing::Test {
 protected:
  void SetUp() override { NmTab::SetRandomSource([] { return 7; }); }
  void TearDown() override {
    NmTab::SetRandomSource({});
    SelectEdition(EthernetEdition());
  }
};

TEST_F(NameFileTest, CommentsBlankLinesAndTheEndMarker) {
  const std::string text =
      "Router\tIP\t192.0.2.1\t5\r\n"
      "# a comment\tIP\t1.1.1.1\t1\r\n"
      "\r\n"
      "   \t  \r\n"
      "[Section]\r\n"
      "After\tIP\t192.0.2.2\t6\r\n";
  EXPECT_EQ(ReadAll(text), (std::vector<ReadEntry>{{"Router", kMediaIPAddr, "192.0.2.1", 5}}));
}

TEST_F(NameFileTest, LineEndsOfEveryKindReadAlike) {
  const std::vector<ReadEntry> expected{
      {"a", kMediaIPAddr, "10.0.0.1", 1}, {"b", kMediaEtherAddr, "00:a0:24:1a:2b:3c", 2}, {"c", kMediaIPAddr, "10.0.0.*", 3}};
  for (const char* end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    const std::string e = end;
    const std::string text = "a\tIP\t10.0.0.1\t1" + e + "  b\tEthernet\t00:a0:24:1a:2b:3c\t2" + e + "c\tIP\t10.0.0.*\t3";
    EXPECT_EQ(ReadAll(text), expected);       // the last line has no line end
    EXPECT_EQ(ReadAll(text + e), expected);
  }
}

TEST_F(NameFileTest, FieldsKindsAndColours) {
  struct Case {
    const char* line;
    ReadEntry expected;
  };
  const Case cases[] = {
      {"x\tIP\t192.0.2.7\t15", {"x", kMediaIPAddr, "192.0.2.7", 15}},
      {"x\tIP\t192.0.2.7\t16", {"x", kMediaIPAddr, "192.0.2.7", 7}},   // out of range: random
      {"x\tIP\t192.0.2.7\t-1", {"x", kMediaIPAddr, "192.0.2.7", 7}},
      {"x\tIP\t192.0.2.7", {"x", kMediaIPAddr, "192.0.2.7", 7}},        // no colour field
      {"x\tIP\t192.0.2.7\tblue", {"x", kMediaIPAddr, "192.0.2.7", 7}},
      {"x\tIP\t10.1\t2", {"x", kMediaIPAddr, "10.1.*.*", 2}},            // missing components: wildcards
      {"x\tip\t00:01:02:03:04:05\t2", {"x", kMediaEtherAddr, "00:01:02:03:04:05", 2}},  // keyword case matters
      {"x\tFDDI\t00:01:02:03:04:05\t2", {"x", kMediaEtherAddr, "00:01:02:03:04:05", 2}},
      {"x\tTokenRing\t10:00:5a:01:02:03\t2", {"x", kMediaTokenAddr, "10:00:5a:01:02:03", 2}},
      {"x\tAppleTalk\t1000.12\t2", {"x", kMediaATAddr, "1000.12", 2}},
      {"x\tDECnet\t17.381\t2", {"x", kMediaDECAddr, "17.381", 2}},
      {"x\tEtherProto\t08-00\t2", {"x", kMediaEtherProto, "08-00", 2}},
      {"x\tLSAP\t0xe0\t2", {"x", kMediaLsapProto, "0xe0", 2}},
      {"x\tSNAP\t00-00-0c-20-00\t2", {"x", kMediaSnapProto, "00-00-0c-20-00", 2}},
      {"Any station\tEthernet\t*:*:*:*:*:*\t3", {"Any station", kMediaEtherAddr, "*:*:*:*:*:*", 3}},  // written on purpose
      {"  Lead blanks\tIP\t 1.2.3.4 \t 4 ", {"Lead blanks", kMediaIPAddr, "1.2.3.4", 4}},
      {"caf\xE9\tIP\t1.2.3.4\t1", {"caf\xC3\xA9", kMediaIPAddr, "1.2.3.4", 1}},        // Windows-1252
      {"caf\xC3\xA9\tIP\t1.2.3.4\t1", {"caf\xC3\xA9", kMediaIPAddr, "1.2.3.4", 1}},    // UTF-8 kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadAll(c.line), std::vector<ReadEntry>{c.expected});
  }
}

TEST_F(NameFileTest, StrayLinesNameNothing) {
  // Each of these would otherwise become an entry naming every address of its kind.
  for (const char* line : {"just some words", "name only\t", "name\tIP", "name\tIP\t", "name\tIP\t\t5",
                           "name\tEthernet\tnot an address\t5", "name\tIP\t   \t5"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ReadAll(line).empty());
    NTI entry("kept", nullptr);
    EXPECT_FALSE(ReadNameFileLine(line, kMediaEtherAddr, entry));
    EXPECT_EQ(entry.Name(), "kept");
    EXPECT_EQ(entry.Value(), nullptr);
  }
}

TEST_F(NameFileTest, TheRestOfAnOverlongLineIsDropped) {
  // The first 254 characters hold a whole entry; what follows looks like one but is not.
  std::string line = "long\tIP\t10.0.0.1\t1";
  line += std::string(kNameFileLineMax - line.size(), ' ');
  ASSERT_EQ(line.size(), kNameFileLineMax);
  line += "Tail\tIP\t10.0.0.2\t2";
  const std::string text = line + "\r\nnext\tIP\t10.0.0.3\t3\r\n";
  EXPECT_EQ(ReadAll(text), (std::vector<ReadEntry>{{"long", kMediaIPAddr, "10.0.0.1", 1}, {"next", kMediaIPAddr, "10.0.0.3", 3}}));
}

TEST_F(NameFileTest, UnknownKeywordsFollowTheEdition) {
  SelectEdition(TokenRingEdition());
  EXPECT_EQ(NameFileUnknownKind(), kMediaTokenAddr);
  EXPECT_EQ(ReadAll("a\tFDDI\t10:00:5a:01:02:03\t1\nb\tEthernet\t00:01:02:03:04:05\t2\n"),
            (std::vector<ReadEntry>{{"a", kMediaTokenAddr, "10:00:5a:01:02:03", 1},
                                    {"b", kMediaEtherAddr, "00:01:02:03:04:05", 2}}));
  SelectEdition(EthernetEdition());
  EXPECT_EQ(NameFileUnknownKind(), kMediaEtherAddr);
}

TEST_F(NameFileTest, ShippedStyleFileReadsAndWritesBack) {
  NmTab table;
  ASSERT_TRUE(table.Open(ZW_TEST_DATA_DIR "/names/lab.nam"));
  ASSERT_EQ(table.Count(), 13u);
  EXPECT_EQ(table.FindByName("router", kAnyNameKind)->ColorIndex(), 5);
  EXPECT_EQ(table.FindByName("ignored", kAnyNameKind), nullptr);
  EXPECT_EQ(table.FindByName("VAX", kMediaDECAddr)->KindName(), "DECnet");

  std::string written;
  for (std::size_t i = 0; i < table.Count(); ++i) {
    table.At(i)->Write(written);
    written += "\r\n";
  }
  std::vector<ReadEntry> before;
  for (std::size_t i = 0; i < table.Count(); ++i) {
    const NTI* e = table.At(i);
    before.push_back({e->Name(), e->GetKind(), FormatMediaSpec(*e->Value()), e->ColorIndex()});
  }
  EXPECT_EQ(ReadAll(written), before);
}

TEST_F(NameFileTest, TheDefaultNameFileReadsWhole) {
  // Every line of the name file shipped beside the program is an entry, a comment or blank.
  const std::filesystem::path path = ZW_DEFAULT_NAME_FILE;
  std::string bytes;
  if (!ReadNameFileBytes(path, bytes)) GTEST_SKIP() << "no default name file";
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[') break;
    if (first != std::string::npos && line[first] != '#') ++lines;
    start = end + 1;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_EQ(ReadAll(bytes).size(), lines);
}

TEST_F(NameFileTest, WritingKeepsEachEntryOnItsLine) {
  NTI entry("two\tparts\r\nand a line", std::make_unique<IPAddr>(std::vector<std::uint8_t>{192, 0, 2, 1}, 0x0F));
  entry.SetColorIndex(5);
  std::string out;
  entry.Write(out);
  EXPECT_EQ(out, "two parts  and a line\tIP\t192.0.2.1\t5");
  NTI empty("nothing", nullptr);
  empty.SetColorIndex(0);
  out.clear();
  empty.Write(out);
  EXPECT_EQ(out, "nothing\t---\t\t0");
}

}  // namespace
}  // namespace zx
