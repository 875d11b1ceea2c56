// What the engine keeps between decodes: the lines already read from a script (a second reading
// must give exactly what the first gave, stream state included), and the script bytes, which are
// looked at again only after the recheck interval.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/ScriptCache.h"
#include "analyzer/decode/tests/EngineSupport.h"
#include "analyzer/decode/tests/EngineTestOps.h"

namespace zx::testing {
namespace {

class EngineCacheTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    RegisterEngineTestOps();
  }

  // Every line of decoder T with the stream's state after it, read through `read`.
  template <typename Read>
  static std::vector<std::string> Lines(Read read) {
    std::vector<std::string> seen;
    Decode stream("T");
    dcData scratch;
    for (int i = 0; i < 20 && stream.good(); ++i) {
      const dcData& line = read(stream, scratch);
      std::string text(line.mnemonic.data(), 4);
      for (int v : {line.val, int{line.gflag2}, int{line.gflag1}, int{line.gflag0}, int{line.gIndex},
                    int{line.dataCol}, int{line.dataStyle}, int{line.labelNewline}, int{line.labelCol},
                    int{line.labelStyle}})
        text += " " + std::to_string(v);
      text += " '" + line.label + "' at " + std::to_string(stream.Tell()) + (stream.eof() ? " eof" : "") +
              (stream.fail() ? " fail" : "");
      seen.push_back(text);
    }
    return seen;
  }
};

TEST_F(EngineCacheTest, ALineReadAgainIsTheLineReadFirst) {
  const char* const bodies[] = {
      "LABL 0 0 0 84 Frame:;\r\nxbyt 1 A3 4B C5 a label;\r\n  * comment\r\n;;xbyt;\r\n",
      "xbyt 0x10 0 0 0 L;\r\nxbyt;\r\n",             // a bad number: the stream fails
      "xbyt 1 2 3 4 no end",                          // the file ends inside the label
      "xbyt 5;\r\nDCod Next;\r\nxbyt 6;\r\n",         // the next decoder's header ends this one
      "LABL 0 0 0 0 long label text beyond sixteen characters;\r\n\r\n\r\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    ResetDecodeEngineForTests();
    WriteScript("T.TXT", std::string("* test\r\nDCod T;\r\n") + body);
    const auto copying = [](Decode& stream, dcData& line) -> const dcData& {
      ReadOperationLine(stream, line);
      return line;
    };
    const auto inPlace = [](Decode& stream, dcData& scratch) -> const dcData& {
      return ReadOperationLineInPlace(stream, scratch);
    };
    const std::vector<std::string> first = Lines(copying);
    EXPECT_EQ(Lines(copying), first);
    EXPECT_EQ(Lines(inPlace), first);
  }
}

TEST_F(EngineCacheTest, ScriptsAreLookedAtAgainAfterTheRecheckInterval) {
  WriteScript("T.TXT", "* test\r\nDCod T;\r\nLABL 0 0 0 0 old;\r\n");
  const auto decode = [] {
    TestPacket packet({1, 2});
    return DecodedPacket(*packet, "T", false, false).Text();
  };
  SetScriptRecheckInterval(std::chrono::hours(1));
  EXPECT_EQ(decode().substr(0, 3), "old");
  // Same length, so the index positions still hold; within the interval the bytes in memory serve.
  WriteScript("T.TXT", "* test\r\nDCod T;\r\nLABL 0 0 0 0 new;\r\n");
  EXPECT_EQ(decode().substr(0, 3), "old");
  SetScriptRecheckInterval(std::chrono::milliseconds(0));
  EXPECT_EQ(decode().substr(0, 3), "new");
  // A script that went away is noticed at the next look.
  std::filesystem::remove(Decodes() / "T.TXT");
  EXPECT_EQ(decode().rfind("***** no decode: T *****", 0), 0u);
}

}  // namespace
}  // namespace zx::testing

namespace zx::testing {
namespace {

// A decoder keeps reading the script it opened when a decoder opened after it (a sub-decoder
// of the same script, say) finds the file changed and reads it again: the first one's bytes
// stay alive until it is closed.
TEST_F(EngineCacheTest, AnOpenDecoderKeepsItsScriptWhenTheFileIsReadAgain) {
  const std::string before = "* test\r\nDCod T;\r\nLABL 0 0 0 0 first text;\r\n";
  WriteScript("T.TXT", before);
  Decode first("T");
  ASSERT_TRUE(first.HasFile());
  const ScriptText* opened = first.Script();
  first.SkipBlanks();
  std::string read;
  for (int i = 0; i < 5; ++i) read.push_back(static_cast<char>(first.Get()));
  EXPECT_EQ(read, "LABL ");

  // A different size, so the change is seen whatever the file times' resolution.
  WriteScript("T.TXT", "* test\r\nDCod T;\r\nLABL 0 0 0 0 the second, longer text;\r\n");
  {
    Decode second("T");
    ASSERT_TRUE(second.HasFile());
    EXPECT_NE(second.Script(), opened);
    second.SkipBlanks();
    std::string now;
    for (int i = 0; i < 16; ++i) now.push_back(static_cast<char>(second.Get()));
    EXPECT_EQ(now, "LABL 0 0 0 0 the");
  }
  // Read under the sanitizers too: the old bytes are still there.
  EXPECT_EQ(first.Script(), opened);
  std::string rest;
  for (int c = first.Get(); c >= 0 && c != ';'; c = first.Get()) rest.push_back(static_cast<char>(c));
  EXPECT_EQ(rest, "0 0 0 0 first text");
}

}  // namespace
}  // namespace zx::testing
