// The filter file: every value kind and category written and read back, whole files in their
// exact CR LF text, the flag word, and the reader's behaviour on damaged, hand-edited and
// hostile input (comments, LF-only lines, a "]" end, short records, unknown clauses, names that
// look like syntax).

#include "analyzer/filters/Filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class FilterFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPrefsStores(zw::SettingsStore::InMemory()); }
  void TearDown() override {
    SelectEdition(EthernetEdition());
    SetPrefsStores(nullptr);
  }

  // The filters a text yields, read as a document reads its file.
  std::vector<Filter> ReadAll(std::string_view text) {
    FiltDoc doc;
    doc.ReadFilters(text);
    std::vector<Filter> out;
    for (std::size_t i = 0; i < doc.Count(); ++i) out.push_back(doc.At(i));
    return out;
  }
  static std::vector<std::string> Names(const std::vector<Filter>& filters) {
    std::vector<std::string> names;
    for (const Filter& f : filters) names.push_back(f.name);
    return names;
  }
  static std::string Written(const Filter& f) {
    std::string out;
    f.Write(out);
    return out;
  }
};

// Value bytes as GetByte gives them, with the mask, for comparing values of any kind.
std::string Describe(const MediaSpec* value) {
  if (!value) return "none";
  std::string out = std::to_string(value->TypeCode()) + ":";
  for (int i = 0; i < value->ByteCount(); ++i) out += std::to_string(value->GetByte(i)) + ",";
  return out + "/" + std::to_string(value->Mask());
}

void ExpectSameFilter(const Filter& got, const Filter& want) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.colorIndex, want.colorIndex);
  EXPECT_EQ(got.FileFlagWord(), want.FileFlagWord());
  EXPECT_EQ(got.FlagsA() & ~0x02, want.FlagsA() & ~0x02);  // `removed` is not stored
  EXPECT_EQ(got.FlagsB() & ~0x40, want.FlagsB() & ~0x40);  // nor `nameChanged`
  EXPECT_EQ(Describe(got.address1.get()), Describe(want.address1.get()));
  EXPECT_EQ(Describe(got.address2.get()), Describe(want.address2.get()));
  EXPECT_EQ(Describe(got.protocol.get()), Describe(want.protocol.get()));
  ASSERT_EQ(got.offsetTerms.size(), want.offsetTerms.size());
  for (std::size_t i = 0; i < got.offsetTerms.size(); ++i) {
    EXPECT_EQ(got.offsetTerms[i].name, want.offsetTerms[i].name);
    EXPECT_EQ(got.offsetTerms[i].offset, want.offsetTerms[i].offset);
    EXPECT_EQ(got.offsetTerms[i].mask, want.offsetTerms[i].mask);
    EXPECT_EQ(got.offsetTerms[i].value, want.offsetTerms[i].value);
    EXPECT_EQ(got.offsetTerms[i].active, want.offsetTerms[i].active);
  }
}

TEST_F(FilterFileTest, EveryValueKindWritesItsRecordAndReadsBack) {
  using Setup = std::function<void(Filter&)>;
  struct Case {
    const char* what;
    Setup setup;
    const char* record;
  };
  const Case cases[] = {
      {"Ethernet pair, one fully specified, one with wildcards",
       [](Filter& f) {
         f.address1 = std::make_unique<EtherAddr>(std::vector<std::uint8_t>{0, 0, 0x0c, 0, 0, 0}, 0x3F);
         f.address2 = std::make_unique<EtherAddr>(std::vector<std::uint8_t>{8, 0, 0x2b, 0, 0, 0}, 0x07);
         f.useAddress = f.dir1To2 = true;
       },
       "E\t0\t8031\t\r\n\tA(10 00000c/fc 08002b/e0)\r\n;\r\n"},
      {"IP, only the second address",
       [](Filter& f) { f.address2 = std::make_unique<IPAddr>(std::vector<std::uint8_t>{192, 168, 0, 0}, 0x03); },
       "E\t0\t20\t\r\n\tA(21 c0a8/c0)\r\n;\r\n"},
      {"IP, 10.0.0.0 fully specified",
       [](Filter& f) { f.address1 = std::make_unique<IPAddr>(std::vector<std::uint8_t>{10, 0, 0, 0}, 0x0F); },
       "E\t0\t10\t\r\n\tA(21 0a/f0)\r\n;\r\n"},
      {"AppleTalk net 1000 node 255, node a wildcard on the second",
       [](Filter& f) {
         f.address1 = std::make_unique<ATAddr>(std::vector<std::uint8_t>{0x03, 0xe8, 0xff}, 0x03);
         f.address2 = std::make_unique<ATAddr>(std::vector<std::uint8_t>{0x03, 0xe8, 0x00}, 0x01);
       },
       "E\t0\t30\t\r\n\tA(20 03e8ff/c0 03e8/80)\r\n;\r\n"},
      {"DECnet 1.5 (word 0x0405, low byte first)",
       [](Filter& f) { f.address1 = std::make_unique<DECAddr>(std::vector<std::uint8_t>{0x05, 0x04}, 0x03); },
       "E\t0\t10\t\r\n\tA(22 0504/c0)\r\n;\r\n"},
      {"Ethernet type 0800 (trailing zero byte dropped)",
       [](Filter& f) {
         f.protocol = std::make_unique<EtherProto>(std::vector<std::uint8_t>{0x08, 0x00}, 0x03);
         f.useProtocol = true;
       },
       "E\t0\t4000\tP(1 08/c0)\r\n;\r\n"},
      {"LSAP e0",
       [](Filter& f) { f.protocol = std::make_unique<LsapProto>(std::vector<std::uint8_t>{0xe0}, 0x01); },
       "E\t0\t0\tP(2 e0/80)\r\n;\r\n"},
      {"SNAP 00-00-00-80-9b",
       [](Filter& f) {
         f.protocol = std::make_unique<SnapProto>(std::vector<std::uint8_t>{0, 0, 0, 0x80, 0x9b}, 0x1F);
       },
       "E\t0\t0\tP(3 000000809b/f8)\r\n;\r\n"},
      {"Taxon 1", [](Filter& f) { f.protocol = TaxonProto::FromId(1).Clone(); }, "E\t0\t0\tP(9 01/c0)\r\n;\r\n"},
      {"Taxon 0x0105", [](Filter& f) { f.protocol = TaxonProto::FromId(0x0105).Clone(); },
       "E\t0\t0\tP(9 0501/c0)\r\n;\r\n"},
      {"offset term at 1500 and an inactive one at 0",
       [](Filter& f) {
         f.offsetTerms.push_back({"IP version", 1500, 0x45, 0xf0, true});
         f.offsetTerms.push_back({"", 0, 0, 0xff, false});
         f.useOffset = true;
       },
       "E\t0\t2000\t\r\n\tO(IP version\t5dc f0 45 1)\r\n\tO(\t0 ff 0 0)\r\n;\r\n"},
      {"enabled only: bit 31",
       [](Filter& f) { f.enabled = true; },
       "E\t0\t80000000\t\r\n;\r\n"},
      {"every stored flag, colour 15",
       [](Filter& f) {
         f.colorIndex = 15;
         f.dir1To2 = f.dir2To1 = f.crcErrors = f.sizeErrors = f.useErrors = f.useOffset = true;
         f.useProtocol = f.useAddress = f.excluded = f.trigStop = f.trigStart = f.selected = f.enabled = true;
         f.removed = f.nameChanged = true;  // never stored
       },
       "E\t15\tf001f303\t\r\n;\r\n"},
      {"protocol, addresses and a term together",
       [](Filter& f) {
         f.colorIndex = 3;
         f.enabled = f.useAddress = f.useProtocol = f.useOffset = true;
         f.dir1To2 = f.dir2To1 = true;
         f.address1 = std::make_unique<IPAddr>(std::vector<std::uint8_t>{10, 1, 2, 3}, 0x0F);
         f.address2 = std::make_unique<IPAddr>(std::vector<std::uint8_t>{10, 1, 0, 0}, 0x03);
         f.protocol = TaxonProto::FromId(0x21).Clone();
         f.offsetTerms.push_back({"ttl", 22, 1, 0xff, true});
       },
       "E\t3\t8000e033\tP(9 21/c0)\r\n\tA(21 0a010203/f0 0a01/c0)\r\n\tO(ttl\t16 ff 1 1)\r\n;\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filter want("E");
    c.setup(want);
    EXPECT_EQ(Written(want), c.record);
    std::vector<Filter> got = ReadAll(c.record);
    ASSERT_EQ(got.size(), 1u);
    ExpectSameFilter(got[0], want);
    EXPECT_FALSE(got[0].removed);
    EXPECT_EQ(Written(got[0]), c.record);
  }
}

// The category decides the kind read back; a station address follows the edition.
TEST_F(FilterFileTest, CategoryChoosesTheKindReadBack) {
  struct Case {
    const char* text;
    bool tokenRing;
    MediaSpecKind address;
    MediaSpecKind protocol;
  };
  const Case cases[] = {
      {"F\t0\t10\tP(1 08/c0)\r\n\tA(10 01/fc)\r\n;", false, kMediaEtherAddr, kMediaEtherProto},
      {"F\t0\t10\tP(2 e0/80)\r\n\tA(11 01/fc)\r\n;", false, kMediaEtherAddr, kMediaLsapProto},
      {"F\t0\t10\tP(3 aa/f8)\r\n\tA(99 01/fc)\r\n;", false, kMediaEtherAddr, kMediaSnapProto},
      {"F\t0\t10\tP(9 01/c0)\r\n\tA(20 01/c0)\r\n;", false, kMediaATAddr, kMediaTaxonProto},
      {"F\t0\t10\tP(77 01/c0)\r\n\tA(21 01/f0)\r\n;", false, kMediaIPAddr, kMediaEtherProto},
      {"F\t0\t10\tP(1 08/c0)\r\n\tA(22 01/c0)\r\n;", false, kMediaDECAddr, kMediaEtherProto},
      {"F\t0\t10\tP(1 08/c0)\r\n\tA(11 01/fc)\r\n;", true, kMediaTokenAddr, kMediaEtherProto},
      {"F\t0\t10\tP(1 08/c0)\r\n\tA(10 01/fc)\r\n;", true, kMediaTokenAddr, kMediaEtherProto},
      {"F\t0\t10\tP(1 08/c0)\r\n\tA(21 01/f0)\r\n;", true, kMediaIPAddr, kMediaEtherProto},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SelectEdition(c.tokenRing ? TokenRingEdition() : EthernetEdition());
    std::vector<Filter> got = ReadAll(c.text);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].address1);
    ASSERT_TRUE(got[0].protocol);
    EXPECT_EQ(got[0].address1->TypeCode(), c.address);
    EXPECT_EQ(got[0].protocol->TypeCode(), c.protocol);
  }
}

// A whole file as the program writes it, byte for byte.
constexpr std::string_view kGoldenFile =
    "Web\t2\t8000c010\tP(1 08/c0)\r\n"
    "\tA(21 0a000001/f0)\r\n"
    ";\r\n"
    "\\*Stars\t0\t40000000\t\r\n"
    ";\r\n"
    "Telnet to host\t5\ta000e033\tP(9 1702/c0)\r\n"
    "\tA(10 0800200a0b0c/fc 08002b/e0)\r\n"
    "\tO(port hi\t22 ff 0 1)\r\n"
    "\tO(port lo\t23 ff 17 1)\r\n"
    ";\r\n"
    "Errors\t15\t10001300\t\r\n"
    ";\r\n";

TEST_F(FilterFileTest, GoldenFileReadsAndWritesBackUnchanged) {
  FiltDoc doc;
  doc.ReadFilters(kGoldenFile);
  ASSERT_EQ(doc.Count(), 4u);

  const Filter& web = doc.At(0);
  EXPECT_EQ(web.name, "Web");
  EXPECT_EQ(web.id, 1);
  EXPECT_EQ(web.colorIndex, 2);
  EXPECT_TRUE(web.enabled && web.useAddress && web.useProtocol);
  EXPECT_FALSE(web.dir1To2 || web.dir2To1 || web.selected || web.excluded);
  ASSERT_TRUE(web.address1 && web.protocol);
  EXPECT_FALSE(web.address2);
  EXPECT_EQ(FormatMediaSpec(*web.address1), "10.0.0.1");
  EXPECT_EQ(web.protocol->TypeCode(), kMediaEtherProto);
  EXPECT_EQ(web.protocol->GetByte(0), 0x08);

  EXPECT_EQ(doc.At(1).name, "*Stars");
  EXPECT_TRUE(doc.At(1).selected);

  const Filter& telnet = doc.At(2);
  EXPECT_TRUE(telnet.enabled && telnet.trigStart && telnet.dir1To2 && telnet.dir2To1 && telnet.useOffset);
  ASSERT_TRUE(telnet.protocol);
  EXPECT_EQ(telnet.protocol->TypeCode(), kMediaTaxonProto);
  EXPECT_EQ(static_cast<const TaxonProto&>(*telnet.protocol).id, 0x0217);
  ASSERT_TRUE(telnet.address1 && telnet.address2);
  EXPECT_EQ(telnet.address1->Mask(), 0x3F);
  EXPECT_EQ(telnet.address2->Mask(), 0x07);
  EXPECT_FALSE(telnet.address2->IsComponentSpecified(3));
  ASSERT_EQ(telnet.offsetTerms.size(), 2u);
  EXPECT_EQ(telnet.offsetTerms[1].name, "port lo");
  EXPECT_EQ(telnet.offsetTerms[1].offset, 0x23u);
  EXPECT_EQ(telnet.offsetTerms[1].value, 0x17);
  EXPECT_TRUE(telnet.offsetTerms[1].active);

  const Filter& errors = doc.At(3);
  EXPECT_TRUE(errors.trigStop && errors.useErrors && errors.crcErrors && errors.sizeErrors);
  EXPECT_EQ(errors.id, 4);

  std::string written;
  doc.WriteFilters(written);
  EXPECT_EQ(written, kGoldenFile);
}

// A hand-edited file: LF line ends, comments between records, a blank line, upper-case hex.
TEST_F(FilterFileTest, HandEditedFileWithLfLineEndsAndComments) {
  const std::string text =
      "* Filters for the lab\n"
      "   * indented comment\n"
      "\n"
      "First\t1\t80004000\tP(1 08/C0)\n"
      ";\n"
      "* between records\n"
      "Second\t2\t0\t\n"
      "\tO(x\t5DC FF 45 1)\n"
      ";\n";
  std::vector<Filter> got = ReadAll(text);
  ASSERT_EQ(Names(got), (std::vector<std::string>{"First", "Second"}));
  EXPECT_TRUE(got[0].enabled);
  ASSERT_TRUE(got[0].protocol);
  EXPECT_EQ(got[0].protocol->Mask(), 0x03);
  ASSERT_EQ(got[1].offsetTerms.size(), 1u);
  EXPECT_EQ(got[1].offsetTerms[0].offset, 1500u);
  EXPECT_EQ(got[1].offsetTerms[0].value, 0x45);
  // The CR LF form reads the same.
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(Names(ReadAll(crlf)), Names(got));
}

TEST_F(FilterFileTest, ReaderToleratesDamagedAndOddInput) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only white space", " \r\n\t\r\n", {}},
      {"only ]", "]", {}},
      {"] ends the file", "A\t0\t0\t\r\n;\r\n]\r\nB\t0\t0\t\r\n;\r\n", {"A"}},
      {"] after a comment ends the file", "* c\r\n]\r\nB\t0\t0\t\r\n;\r\n", {}},
      {"only comments", "* one\r\n* two", {}},
      {"trailing comment adds no empty filter", "A\t0\t0\t\r\n;\r\n* end\r\n", {"A"}},
      {"comments in LF-only file end at LF", "* c\nA\t0\t0\t\n;\n* c\nB\t0\t0\t\n;\n* c\nC\t0\t0\t\n;\n",
       {"A", "B", "C"}},
      {"end of input after the name", "A\t0\t0\t\r\n;\r\nB", {"A", "B"}},
      {"end of input inside the flag word", "A\t0\t0\t\r\n;\r\nB\t3\t80", {"A", "B"}},
      {"end of input inside a clause", "A\t0\t10\t\r\n\tA(21 0a0b", {"A"}},
      {"missing ; swallows the next record", "A\t0\t0\t\r\nB\t0\t0\t\r\n;\r\nC\t0\t0\t\r\n;\r\n", {"A", "C"}},
      {"a colour that is no number ends the file", "A\t0\t0\t\r\n;\r\nB\tx\t0\t\r\n;\r\nC\t0\t0\t\r\n;\r\n",
       {"A", "B"}},
      {"a flag word wider than 32 bits ends the file", "A\t0\t100000000\t\r\n;\r\nB\t0\t0\t\r\n;\r\n", {"A"}},
      {"unknown clause letter is skipped", "A\t0\t0\tX(1 2)\r\n\tQ(zz)\r\n;\r\nB\t0\t0\t\r\n;\r\n", {"A", "B"}},
      {"no final line end", "A\t0\t0\t\r\n;", {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Names(ReadAll(c.text)), c.names);
  }
}

TEST_F(FilterFileTest, ShortAndOddRecordsKeepWhatWasRead) {
  // The flag word 80000000 is read unsigned: an enabled filter without clauses.
  std::vector<Filter> got = ReadAll("All\t0\t80000000\t\r\n;\r\nNext\t0\tffffffff\t\r\n;\r\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].enabled);
  EXPECT_FALSE(got[0].address1 || got[0].address2 || got[0].protocol);
  EXPECT_TRUE(got[0].offsetTerms.empty());
  EXPECT_EQ(got[1].FileFlagWord(), 0xF001F303u);  // undefined bits ignored, no address present

  // A record that ends after its flag word keeps its name and colour.
  got = ReadAll("B\t-3\t8");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].colorIndex, -3);
  EXPECT_FALSE(got[0].enabled);

  // Wildcard and missing bytes in clauses read as 0xFF and 0xFE; no "/" means mask 0xFF.
  got = ReadAll("W\t0\t10\tP(1 *)\r\n\tA(21 0a*)\r\n\tO(t\t10 *)\r\n;\r\n");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].address1);
  EXPECT_EQ(got[0].address1->TypeCode(), kMediaIPAddr);
  const IPAddr wildcardAndMissing(std::vector<std::uint8_t>{0x0a, 0xff, 0xfe, 0xfe}, 0xFF);
  EXPECT_EQ(Describe(got[0].address1.get()), Describe(&wildcardAndMissing));
  ASSERT_TRUE(got[0].protocol);
  EXPECT_EQ(got[0].protocol->GetByte(0), 0xFF);
  EXPECT_EQ(got[0].protocol->GetByte(1), 0xFE);
  ASSERT_EQ(got[0].offsetTerms.size(), 1u);
  EXPECT_EQ(got[0].offsetTerms[0].offset, 0x10u);
  EXPECT_EQ(got[0].offsetTerms[0].mask, 0xFF);
  EXPECT_EQ(got[0].offsetTerms[0].value, 0xFE);
  EXPECT_FALSE(got[0].offsetTerms[0].active);

  // An address clause without presence bits reads no address.
  got = ReadAll("N\t0\t0\t\r\n\tA(21 0a/f0)\r\n;\r\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].address1 || got[0].address2);

  // An offset term's name is cut to 256 characters; the term is read on.
  got = ReadAll("L\t0\t2000\t\r\n\tO(" + std::string(300, 'x') + "\t5dc ff 45 1)\r\n;\r\n");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].offsetTerms.size(), 1u);
  EXPECT_EQ(got[0].offsetTerms[0].name, std::string(kOffsetTermNameLimit, 'x'));
  EXPECT_EQ(got[0].offsetTerms[0].offset, 1500u);
  EXPECT_TRUE(got[0].offsetTerms[0].active);
}

// Names that look like file syntax are escaped and read back exactly; a name after each proves
// that nothing after it was damaged.
TEST_F(FilterFileTest, HostileNamesRoundTrip) {
  const std::vector<std::string> hostile = {
      "*starts like a comment", "]starts like the end", "  leading blanks", "\tleading tab", "tab\tinside",
      "line\r\nbreak", "\n", "back\\slash", "\\", "ends in backslash\\", "\\t is not a tab", "\\*", " ",
      ";", "a)b(c", "\v\fodd white space", "Gr\xC3\xBC\xC3\x9F" "e", std::string("nul\0inside", 10),
  };
  FiltDoc doc;
  for (const std::string& name : hostile) {
    // The same text as a filter name and as the name of an offset term between two others.
    auto filter = std::make_unique<Filter>(name);
    filter->useOffset = true;
    for (const std::string& termName : {std::string("before"), name, std::string("last")}) {
      OFilter term;
      term.name = termName;
      term.offset = 12;
      term.value = 0x08;
      term.active = true;
      filter->offsetTerms.push_back(term);
    }
    doc.AddFilter(std::move(filter));
    doc.AddFilter(std::make_unique<Filter>("after"));
  }
  std::string text;
  doc.WriteFilters(text);
  std::vector<Filter> got = ReadAll(text);
  ASSERT_EQ(got.size(), 2 * hostile.size());
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    EXPECT_EQ(got[2 * i].name, hostile[i]) << i;
    ASSERT_EQ(got[2 * i].offsetTerms.size(), 3u) << i;
    EXPECT_EQ(got[2 * i].offsetTerms[0].name, "before") << i;
    EXPECT_EQ(got[2 * i].offsetTerms[1].name, hostile[i]) << i;
    EXPECT_EQ(got[2 * i].offsetTerms[1].offset, 12u) << i;
    EXPECT_EQ(got[2 * i].offsetTerms[1].value, 0x08) << i;
    EXPECT_TRUE(got[2 * i].offsetTerms[1].active) << i;
    EXPECT_EQ(got[2 * i].offsetTerms[2].name, "last") << i;
    EXPECT_EQ(got[2 * i + 1].name, "after") << i;
  }
}

TEST_F(FilterFileTest, NameEscapesAndOlderNames) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const Case escapes[] = {
      {"*x", "\\*x"},   {"]x", "\\]x"},   {" x", "\\ x"},         {"\tx", "\\tx"},      {"a*]", "a*]"},
      {"a b", "a b"},   {"a\\b", "a\\\\b"}, {"a\r\nb", "a\\r\\nb"}, {"x\\", "x\\\\"}, {"", ""},
  };
  for (const Case& c : escapes) {
    std::string out;
    AppendEscapedFilterName(out, c.name);
    EXPECT_EQ(out, c.stored) << c.name;
    EXPECT_EQ(UnescapeFilterName(c.stored), c.name) << c.stored;
  }

  // Names of older files: a backslash before anything else is literal, also before the TAB
  // that ends the name, and bytes that are not UTF-8 are Windows-1252.
  struct Old {
    const char* text;
    const char* name;
  };
  const Old old[] = {
      {"C:\\data\\x\t0\t0\t\r\n;", "C:\\data\\x"},
      {"trail\\\t0\t0\t\r\n;", "trail\\"},
      {"M\xFCller \x80\t0\t0\t\r\n;", "M\xC3\xBCller \xE2\x82\xAC"},
  };
  for (const Old& c : old) {
    std::vector<Filter> got = ReadAll(c.text);
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(got[0].name, c.name);
  }
}

TEST_F(FilterFileTest, NamesCompareWithoutRegardToCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
    bool less;
  };
  const Case cases[] = {
      {"Web", "WEB", true, false},
      {"web", "Webs", false, true},
      {"M\xC3\xBCller", "M\xC3\x9CLLER", true, false},  // u/U with diaeresis
      {"\xC3\x97", "\xC3\xB7", false, true},             // multiplication and division signs do not fold
      {"a", "b", false, true},
      {"", "", true, false},
      {"abc", "abd", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(FilterNamesEqual(c.a, c.b), c.equal);
    EXPECT_EQ(FilterNameLess(c.a, c.b), c.less);
  }
}

TEST_F(FilterFileTest, OffsetTermMatchesMaskedByte) {
  const std::uint8_t frame[] = {0x00, 0x45, 0xf3};
  struct Case {
    OFilter term;
    bool matches;
  };
  const Case cases[] = {
      {{"", 1, 0x45, 0xff, true}, true},  {{"", 1, 0x46, 0xff, true}, false}, {{"", 2, 0xf0, 0xf0, true}, true},
      {{"", 2, 0x00, 0x00, true}, true},  {{"", 3, 0x00, 0x00, true}, false},  // past the end never matches
      {{"", 0xFFFFFFFF, 0, 0, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.term.Matches(zw::ByteView(frame, sizeof frame)), c.matches) << c.term.offset;
}

}  // namespace
}  // namespace zx
