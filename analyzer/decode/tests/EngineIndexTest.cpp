// The decoder index over a DECODES folder, its index files in the cache folder, the Decode
// stream and the string-table reader.
#include <gtest/gtest.h>

#include <chrono>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/tests/EngineSupport.h"

namespace zx::testing {
namespace {

namespace fs = std::filesystem;

class EngineIndexTest : public DecodeFixture {
 protected:
  void CopyIndexFixture() {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
      fs::copy_file(fs::path(ZW_TEST_DATA_DIR) / "engine" / "index" / name, Decodes() / name);
  }
  std::uint32_t PositionOf(const std::string& script, const std::string& text) {
    return static_cast<std::uint32_t>(ReadFile(Decodes() / script).find(text));
  }
  fs::path IndexFile(const std::string& stem) { return DecoderIndexFolder() / (stem + ".IDX"); }
};

TEST_F(EngineIndexTest, IndexesHeadersAtLineStartsFirstDefinitionWins) {
  CopyIndexFixture();
  const std::string a = (Decodes() / "A.TXT").string();
  const std::string b = (Decodes() / "B.TXT").string();
  // A header on a file's very first line is not found; after a blank line it is.
  auto first = LookupDecoder("First Line");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, b);
  EXPECT_EQ(first->position, PositionOf("B.TXT", "xbyt 0 0 0 0 b"));
  // Text after a decoder header's ";" is skipped up to the next line's first non-blank.
  auto alpha = LookupDecoder("ALPHA");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->path, a);
  EXPECT_EQ(alpha->position, PositionOf("A.TXT", "xbyt 0 0 0 0 alpha"));
  // Two scripts define "Shared" (letter case apart): the file listed first holds.
  auto shared = LookupDecoder("sHaReD");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->path, a);
  EXPECT_FALSE(LookupDecoder("Nothing"));
  EXPECT_FALSE(LookupDecoder("Colours"));  // tables are indexed under NAME_STR
  EXPECT_TRUE(LookupDecoder("colours_str"));

  // Index files are written to the cache folder (path with blanks, "*" after the first line,
  // trailing tab, CRLF), none into DECODES; both files list "Shared".
  EXPECT_EQ(ReadFile(IndexFile("A")),
            "Alpha\t" + a + "\t" + std::to_string(PositionOf("A.TXT", "xbyt 0 0 0 0 alpha")) + "\t\r\n" +
                "Shared\t*\t" + std::to_string(PositionOf("A.TXT", "xbyt 0 0 0 0 fromA")) + "\t\r\n");
  EXPECT_NE(ReadFile(IndexFile("B")).find("shared\t*\t"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(Decodes()))
    EXPECT_NE(entry.path().extension(), ".IDX") << entry.path();

  // The Decode stream stands at the decoder's first line.
  Decode decode("alpha");
  EXPECT_TRUE(decode.HasFile());
  EXPECT_EQ(decode.Get(), 'x');
  Decode missing("Nothing");
  EXPECT_FALSE(missing.HasFile());
  EXPECT_FALSE(missing.OpenFailed());
  EXPECT_EQ(missing.Get(), -1);
  EXPECT_TRUE(sink_.shown().empty());

  DeleteDecoderIndexes();
  EXPECT_FALSE(fs::exists(IndexFile("A")));
  EXPECT_TRUE(fs::exists(Decodes() / "A.TXT"));
}

TEST_F(EngineIndexTest, StringTables) {
  CopyIndexFixture();
  struct Case {
    const char* table;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"Colours", 1, "red"},  // the first entry on the header line is entry 1
      {"Colours", 3, "blue"}, {"Colours", 4, ""},  // the next table's header ends the table
      {"Colours", 0, ""},     {"Last", 2, "B"},    {"Last", 3, "C"},
      {"Last", 4, ""},        {"last", -1, ""},    {"Open", 2, "B"},
      {"Open", 3, ""},  // the last text without a closing ";" is not an entry
      {"Missing", 1, ""},
  };
  for (const Case& c : cases) {
    StrInd table(c.table);
    EXPECT_EQ(table.GetEntry(c.n), c.expected) << c.table << " " << c.n;
  }
  StrInd last("Last");
  for (const char* expected : {"A", "B", "C", "", ""}) EXPECT_EQ(last.NextEntry(), expected);
  StrInd colours("Colours");
  for (const char* expected : {"red", "green", "blue", "", ""}) EXPECT_EQ(colours.NextEntry(), expected);
}

TEST_F(EngineIndexTest, IndexFilesAreUsedOnlyWhenTrustworthy) {
  CopyIndexFixture();
  const std::string a = (Decodes() / "A.TXT").string();
  const std::uint32_t real = PositionOf("A.TXT", "xbyt 0 0 0 0 alpha");
  ASSERT_TRUE(LookupDecoder("Alpha"));
  struct Case {
    const char* what;
    std::string idx;
    int age;  // seconds the index file is newer than its script
    bool trusted;
  };
  const Case cases[] = {
      {"fresh and well formed", "Alpha\t" + a + "\t3\t\r\n", 10, true},
      {"older than its script", "Alpha\t" + a + "\t3\t\r\n", -10, false},
      {"as old as its script", "Alpha\t" + a + "\t3\t\r\n", 0, false},
      {"names another file", "Alpha\t" + (Decodes() / "B.TXT").string() + "\t3\t\r\n", 10, false},
      {"planted path outside", "Alpha\t/etc/passwd\t3\t\r\n", 10, false},
      {"star on the first line", "Alpha\t*\t3\t\r\n", 10, false},
      {"position past the end", "Alpha\t" + a + "\t99999\t\r\n", 10, false},
      {"position not a number", "Alpha\t" + a + "\t3x\t\r\n", 10, false},
      {"no trailing tab", "Alpha\t" + a + "\t3\r\n", 10, false},
      {"no line end", "Alpha\t" + a + "\t3\t", 10, false},
      {"name too long", std::string(256, 'n') + "\t" + a + "\t3\t\r\n", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDecodeEngineForTests();
    {
      std::ofstream(IndexFile("A"), std::ios::binary) << c.idx;
    }
    const auto scriptTime = fs::last_write_time(Decodes() / "A.TXT");
    fs::last_write_time(IndexFile("A"), scriptTime + std::chrono::seconds(c.age));
    auto alpha = LookupDecoder("Alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->position, c.trusted ? 3u : real);
    EXPECT_EQ(alpha->path, a);
    if (!c.trusted) {
      EXPECT_NE(ReadFile(IndexFile("A")), c.idx);  // rewritten
    }
  }
}

TEST_F(EngineIndexTest, MissingFolderAndEmptyFolderWarn) {
  // No scripts: the index stays absent, so a script added later is found; warned once.
  EXPECT_FALSE(LookupDecoder("Alpha"));
  EXPECT_FALSE(LookupDecoder("Alpha"));
  ASSERT_EQ(sink_.shown().size(), 1u);
  EXPECT_EQ(sink_.shown()[0].text, "No decoders could be found.");
  WriteScript("LATE.TXT", "\r\nDCod Alpha;\r\nxbyt;\r\n");
  EXPECT_TRUE(LookupDecoder("Alpha"));

  // A missing folder: one warning, then an empty index for the rest of the run.
  sink_.Clear();
  ResetDecodeEngineForTests();
  fs::remove_all(Decodes());
  EXPECT_FALSE(LookupDecoder("Alpha"));
  EXPECT_FALSE(LookupDecoder("Beta"));
  ASSERT_EQ(sink_.shown().size(), 1u);
  EXPECT_EQ(sink_.shown()[0].text, "The \"Decodes\" directory is not available.");
}

TEST_F(EngineIndexTest, ProgressHooksAndUnreadableScript) {
  WriteScript("ONE.TXT", "\r\nDCod One;\r\nxbyt;\r\n");
  std::vector<int> steps;
  int done = 0;
  SetDecoderIndexHooks({[&](int step, int total, std::string_view text) {
                          EXPECT_EQ(total, 11);
                          EXPECT_EQ(text, "Initializing decoders...");
                          steps.push_back(step);
                        },
                        [&] { ++done; }});
  EXPECT_TRUE(LookupDecoder("One"));
  SetDecoderIndexHooks({});
  EXPECT_EQ(steps, (std::vector<int>{0, 1}));
  EXPECT_EQ(done, 1);
  // The script goes away after indexing: the Decode is in error.
  fs::remove(Decodes() / "ONE.TXT");
  ResetDecodeEngineForTests();
  WriteScript("ONE.TXT", "\r\nDCod One;\r\nxbyt;\r\n");
  ASSERT_TRUE(LookupDecoder("One"));
  fs::remove(Decodes() / "ONE.TXT");
  Decode gone("One");
  EXPECT_TRUE(gone.OpenFailed());
  EXPECT_FALSE(gone.HasFile());
}

}  // namespace
}  // namespace zx::testing
