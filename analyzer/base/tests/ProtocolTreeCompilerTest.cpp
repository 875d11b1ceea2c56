// The protocol tree compiler: the source format, its checks, the resource layouts it writes and
// how the build tool replaces its output.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TaxonResources.h"
#include "analyzer/base/taxonc/TaxonCompiler.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zx::taxonc {
namespace {

constexpr const char* kRoots = "1 0 0 \"802.3\" \"IEEE 802.3\" \"IEEE 802.3\"\n2 0 0 \"E2\" \"E2\" \"E2\"\n";

CompileStatus Compile(const std::string& source, TaxonResourceBytes* out = nullptr) {
  TaxonResourceBytes bytes;
  CompileStatus s = CompileTaxonSources({{"t", source}}, bytes);
  if (out) *out = bytes;
  return s;
}

TEST(ProtocolTreeCompiler, FaultsAreReportedWithTheirLine) {
  struct Case {
    std::string source;
    std::string error;  // expected start of the message
  };
  const std::string r = kRoots;
  const Case cases[] = {
      {r + "10 77 0 \"a\" \"a\" \"a\"\n", "t:3: unknown parent 77"},
      {r + "10 1 0 \"a\" \"a\" \"a\"\n10 2 0 \"b\" \"b\" \"b\"\n", "t:4: duplicate id 10 (first defined at t:3)"},
      {r + "10 11 0 \"a\" \"a\" \"a\"\n11 10 0 \"b\" \"b\" \"b\"\n", "t:3: cycle in the parent chain of id 10"},
      {r + "10 11 0 \"a\" \"a\" \"a\"\n11 1 0 \"b\" \"b\" \"b\"\n", "t:3: parent 11 must come before its child 10"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 12=0G\n", "t:3: rule term '12=0G': the value must be hex bytes"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 12=080\n", "t:3: rule term '12=080': the value must be hex bytes"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 2047=0800\n", "t:3: rule term '2047=0800': frame offset beyond 2047"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 12&F0=11\n", "t:3: rule term '12&F0=11': the value has bits outside"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 12&F0=1111\n", "t:3: rule term '12&F0=1111': a masked term tests one byte"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 12=08 or\n", "t:3: empty alternative after 'or'"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : or 12=08\n", "t:3: empty alternative before 'or'"},
      {r + "10 1 0 \"a\" \"a\" \"a\" :\n", "t:3: empty rule after ':'"},
      {r + "10 1 0 \"a\" \"a\" \"a\" 12=08\n", "t:3: expected ':' before the rule"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : x12=08\n", "t:3: rule term 'x12=08': bad frame offset"},
      {r + "10 1 0 \"a\" \"a\n", "t:3: unterminated quoted text"},
      {r + "10 1 16 \"a\" \"a\" \"a\"\n", "t:3: colour index must be 0-15"},
      {r + "0 1 0 \"a\" \"a\" \"a\"\n", "t:3: id must be 1-65535"},
      {r + "10 1 0 \"a\" \"a\"\n", "t:3: expected: <id> <parent>"},
      {r + "> text\n10 1 0 \"a\" \"a\" \"a\"\n: 12=08\n: 13=00\n", "t:6: a rule line must follow"},
      {"> orphan\n" + r, "t:1: description line without a record"},
      {r + "expand nothing 100 14\n", "t:3: unknown template 'nothing'"},
      {r + "template x\n+1 +0 0 \"a\" \"a\" \"a\"\n", "t:3: template 'x' has no 'end'"},
      {r + "template x\n+1 +0 0 \"a\" \"a\" \"a\" : $-20=01\nend\nexpand x 1 14\n", "t:4: template offset comes out negative"},
      {r + "template x\n+99999999999999999999 +0 0 \"a\" \"a\" \"a\"\nend\nexpand x 1 14\n",
       "t:4: template number '+99999999999999999999' is too large"},
      {r + "template x\n+1 +0 0 \"a\" \"a\" \"a\" : $12345678901234567890=01\nend\nexpand x 1 14\n",
       "t:4: template number '$12345678901234567890' is too large"},
      {r + "template x\n+1 +0 0 \"a\" \"a\" \"a\"\nend\nexpand x 99999999999999999999 14\n",
       "t:6: expected: expand <template> <base id> <base offset>"},
      {r + "template x\n+1 +0 0 \"a\" \"a\" \"a\"\nend\nexpand x 9223372036854775807 14\n",
       "t:6: expand: base id or base offset out of range"},
      {r + "10 1 0 \"a\" \"a\" \"a\" : 12345678901234567890=08\n", "t:3: rule term '12345678901234567890=08': bad frame offset"},
      {r + "12345678901234567890 1 0 \"a\" \"a\" \"a\"\n", "t:3: "},
      {r + "services 1400 34 36 14\n", "t:3: 'services' before any 'service' line"},
      {r + "service 1 23 0 \"T\" \"T\" \"T\"\nservice 1 25 0 \"S\" \"S\" \"S\"\n", "t:4: service number 1 used twice"},
      {"2 0 0 \"E2\" \"E2\" \"E2\"\n1 0 0 \"a\" \"a\" \"a\"\n", "the first record must be the IEEE 802.3 root"},
      {"1 0 0 \"a\" \"a\" \"a\"\n", "root 2 missing"},
  };
  for (const auto& c : cases) {
    CompileStatus s = Compile(c.source);
    EXPECT_FALSE(s.ok) << c.source;
    EXPECT_EQ(s.error.substr(0, c.error.size()), c.error) << "got: " << s.error;
  }

  std::string deep = kRoots;
  for (int i = 2; i <= 32; ++i) {
    deep += std::to_string(100 + i) + " " + std::to_string(i == 2 ? 1 : 99 + i) + " 0 \"n\" \"n\" \"n\"\n";
  }
  CompileStatus s = Compile(deep);
  ASSERT_FALSE(s.ok);
  EXPECT_NE(s.error.find("id 132 lies more than 31 levels deep"), std::string::npos) << s.error;
}

TEST(ProtocolTreeCompiler, WritesTheResourceLayouts) {
  TaxonResourceBytes b;
  CompileStatus s = Compile(std::string(kRoots) + R"(
1000 2 4 "IP" "IP" "Internet Protocol" : 12=0800
> Internet
>   Protocol
2000 1 4 "IP" "IP" "Internet Protocol"
: 14=AAAA030000000800
3500 1 0 "NW IPX" "IPX-LSAP" "IPX" : 14=E0 or 15=E0
)",
                            &b);
  ASSERT_TRUE(s.ok) << s.error;
  // TXNC: header, count 5, then the records in source order.
  ASSERT_GE(b.txnc.size(), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.txnc.begin(), b.txnc.begin() + 6),
            (std::vector<std::uint8_t>{0x01, 0x06, 0x00, 0x01, 5, 0}));
  const std::vector<std::uint8_t> ip = {0x18, 0x00, 0xE8, 0x03, 0x02, 0x00, 0xE8, 0x03, 0xE8, 0x03,
                                        0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                                        0x00, 0x0C, 0xFF, 0x08, 0x00, 0x0D, 0xFF, 0x00};
  std::size_t at = 6 + 16 + 16;  // after the two roots (L 12 each)
  ASSERT_GE(b.txnc.size(), at + ip.size());
  EXPECT_EQ(std::vector<std::uint8_t>(b.txnc.begin() + static_cast<long>(at),
                                      b.txnc.begin() + static_cast<long>(at + ip.size())),
            ip);
  // 2000 shares the name entry of 1000; it has no description, so its index is its own id.
  std::size_t at2000 = at + ip.size();
  EXPECT_EQ(b.txnc[at2000 + 6] | b.txnc[at2000 + 7] << 8, 1000);
  EXPECT_EQ(b.txnc[at2000 + 8] | b.txnc[at2000 + 9] << 8, 2000);
  // 3500: two alternatives of one term each.
  std::size_t at3500 = at2000 + 4 + 12 + 4 + 32;
  EXPECT_EQ(b.txnc[at3500 + 15], 2);
  EXPECT_EQ(b.txnc.size(), at3500 + 4 + 12 + 16);

  // TXNN: index 1000 once, strings with 16-bit lengths and no terminator.
  const std::vector<std::uint8_t> ipNames = {0xE8, 0x03, 0x02, 0x00, 'I', 'P', 0x02, 0x00, 'I', 'P', 0x11, 0x00,
                                             'I',  'n',  't',  'e',  'r', 'n', 'e',  't',  ' ', 'P', 'r',  'o',
                                             't',  'o',  'c',  'o',  'l'};
  EXPECT_EQ(b.txnn[4], 4);  // 1, 2, 1000 (shared by 2000), 3500
  auto found = std::search(b.txnn.begin(), b.txnn.end(), ipNames.begin(), ipNames.end());
  EXPECT_NE(found, b.txnn.end());
  // TXND: one entry, the description lines joined with one blank.
  const std::string text = "Internet Protocol";
  std::vector<std::uint8_t> desc = {0x01, 0x06, 0x00, 0x01, 1, 0, 0xE8, 0x03, 17, 0};
  desc.insert(desc.end(), text.begin(), text.end());
  EXPECT_EQ(b.txnd, desc);
}

TEST(ProtocolTreeCompiler, TemplatesAndServicesExpandRelativeToTheirBase) {
  TaxonResourceBytes b;
  CompileStatus s = Compile(std::string(kRoots) + R"(
service 18 80 0 "HTTP" "HTTP" "Hypertext"
> web
template ip
+400 +0 0 "TCP" "TCP" "TCP" : $9=06
services +400 $20 $22 $0
end
1000 2 4 "IP" "IP" "IP" : 12=0800
expand ip 1000 14
2000 1 4 "IP" "IP" "IP" : 14=AAAA030000000800
expand ip 2000 22
)",
                            &b);
  ASSERT_TRUE(s.ok) << s.error;
  TaxonTree tree;
  ASSERT_TRUE(tree.Load({zw::ByteView(b.txnc.data(), b.txnc.size()), zw::ByteView(b.txnn.data(), b.txnn.size()),
                         zw::ByteView(b.txnd.data(), b.txnd.size())}))
      << tree.LoadError();
  TaxonId parent = 0;
  ASSERT_TRUE(tree.Parent(2418, parent));
  EXPECT_EQ(parent, 2400);
  EXPECT_EQ(tree.Description(1418), "web");
  std::vector<std::uint8_t> f(60, 0);
  f[12] = 8;
  f[23] = 6;
  f[14] = 0x45;
  f[37] = 80;
  EXPECT_EQ(tree.Classify(zw::ByteView(f.data(), f.size())), 1418);
  f[14] = 0x46;  // IP options: the ports are not where the rule looks
  EXPECT_EQ(tree.Classify(zw::ByteView(f.data(), f.size())), 1400);
  std::vector<std::uint8_t> g(70, 0);
  const std::uint8_t snap[] = {0xAA, 0xAA, 3, 0, 0, 0, 8, 0, 0x45};
  std::copy(std::begin(snap), std::end(snap), g.begin() + 14);
  g[31] = 6;
  g[42] = 0;
  g[43] = 80;
  EXPECT_EQ(tree.Classify(zw::ByteView(g.data(), g.size())), 2418);
}

#ifdef ZW_TAXON_SOURCE
TEST(ProtocolTreeCompiler, TheBuiltInResourcesAreTheCompiledSource) {
  std::ifstream in(ZW_TAXON_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << ZW_TAXON_SOURCE;
  std::ostringstream text;
  text << in.rdbuf();
  TaxonResourceBytes b;
  CompileStatus s = CompileTaxonSources({{ZW_TAXON_SOURCE, text.str()}}, b);
  ASSERT_TRUE(s.ok) << s.error;
  TaxonResources built = BuiltInTaxonResources();
  EXPECT_TRUE(std::equal(b.txnc.begin(), b.txnc.end(), built.txnc.data(), built.txnc.data() + built.txnc.size()));
  EXPECT_TRUE(std::equal(b.txnn.begin(), b.txnn.end(), built.txnn.data(), built.txnn.data() + built.txnn.size()));
  EXPECT_TRUE(std::equal(b.txnd.begin(), b.txnd.end(), built.txnd.data(), built.txnd.data() + built.txnd.size()));
}

// The build's compiler writes its output through a temporary of its own beside it: a file or
// folder that happens to carry a fixed temporary name ("<output>.tmp") does not stop it, and on a
// full disk it fails, names the file, and leaves the old output whole and no temporary behind.
TEST(ProtocolTreeCompiler, TheBuildToolReplacesItsOutputWholeOrNotAtAll) {
  zw::test::TinyTmpfs disk(1024 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  std::ifstream in(ZW_TAXON_SOURCE, std::ios::binary);
  std::ostringstream source;
  source << in.rdbuf();
  TaxonResourceBytes bytes;
  ASSERT_TRUE(CompileTaxonSources({{ZW_TAXON_SOURCE, source.str()}}, bytes).ok);
  const std::string compiled = EmitTaxonResourcesCpp(bytes);
  ASSERT_GT(compiled.size(), 4096u);  // more than the page the old output gives back

  const std::filesystem::path output = disk / "TaxonResources.cpp";
  const std::string old = "// an earlier tree\n";
  std::filesystem::create_directory(disk / "TaxonResources.cpp.tmp");
  zw::test::TestFolder logs;
  struct Case {
    bool full;
    int status;
    std::string contents;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {true, 1, old, {"TaxonResources.cpp", "TaxonResources.cpp.tmp", "filler"}},
      {false, 0, compiled, {"TaxonResources.cpp", "TaxonResources.cpp.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full ? "full disk" : "room");
    zw::test::WriteFile(output, old);
    if (c.full) disk.Fill();
    else disk.Free();
    const std::filesystem::path messages = logs / "taxonc.err";
    const int status = std::system(("'" + std::string(ZW_TAXONC) + "' '" + output.string() + "' '" + ZW_TAXON_SOURCE +
                                    "' 2>'" + messages.string() + "'")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_TRUE(zw::test::ReadFile(output) == c.contents) << "not the " << (c.full ? "old output" : "compiled tree");
    const std::string said = zw::test::ReadFile(messages);
    EXPECT_EQ(said, c.full ? "Cannot save \"" + output.string() + "\": No space left on device\n" : "");
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(disk.Names(), expected);
  }
}
#endif

}  // namespace
}  // namespace zx::taxonc
