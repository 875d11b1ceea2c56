// The newsgroup watcher over a fake host: which packets it looks into (id, length, slicing, the
// GROUP at the payload's start), every GROUP in a packet, the report and its count, cleaning and
// cutting of group names, apply answers.
#include "plugins/news/NewsWatch.h"

#include <gtest/gtest.h>

#include "plugins/watchkit/testing/WatchTesting.h"

namespace zxp {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::FrameSpec;
using testing::Loaded;
using testing::Record;

Bytes Nntp(const std::string& payload, std::uint16_t protocol = kNewsTaxonNntp, std::uint16_t slice = 0,
           std::uint8_t tcpOptionWords = 0) {
  FrameSpec spec;
  spec.tcpOptionWords = tcpOptionWords;
  spec.source = {10, 0, 0, 4};
  spec.destinationPort = 119;
  spec.payload = payload;
  return Record(protocol, Frame(spec), slice);
}

TEST(NewsWatch, AnnouncesItself) {
  Loaded<NewsWatch> p;
  ASSERT_EQ(p.loadResult, 0);
  EXPECT_EQ(p.loadedName, "Newsgroup Watcher");
  EXPECT_EQ(p.loaded.caps, 9);
  EXPECT_EQ(p.loaded.supportedActions, 0x0E);
  EXPECT_EQ(p.loaded.defaultActions, 2);
}

TEST(NewsWatch, GroupCommands) {
  struct Case {
    const char* what;
    Bytes record;
    std::vector<std::string> reports;
  };
  const Bytes two = Nntp("GROUP comp.lang.c\r\nGROUP\talt.test\r\n");
  const std::vector<Case> cases = {
      {"one group", Nntp("GROUP comp.lang.c\r\n"), {"comp.lang.c read by reader"}},
      {"two GROUP lines, two reports", two, {"comp.lang.c read by reader", "alt.test read by reader"}},
      {"a tab after GROUP", Nntp("GROUP\tmisc.misc\n"), {"misc.misc read by reader"}},
      {"name up to the end of the frame", Nntp("GROUP rec.arts.sf"), {"rec.arts.sf read by reader"}},
      {"GROUP later in the packet only counts after one at its start",
       Nntp("LIST\r\nGROUP a.b\r\n"), {}},
      {"GROUP anywhere after the first", Nntp("GROUP a.b\r\nXGROUP c.d\r\n"),
       {"a.b read by reader", "c.d read by reader"}},
      {"lower case", Nntp("group comp.lang.c\r\n"), {}},
      {"TCP time stamps before the payload", Nntp("GROUP comp.lang.c\r\n", kNewsTaxonNntp, 0, 3),
       {"comp.lang.c read by reader"}},
      {"GROUP without a blank", Nntp("GROUPS x\r\n"), {}},
      {"an empty name", Nntp("GROUP \r\nxxxxx"), {}},
      {"controls are removed from the name", Nntp("GROUP a\x01" "b\x1b.c\r\n"), {"ab.c read by reader"}},
      {"not NNTP", Nntp("GROUP comp.lang.c\r\n", 1418), {}},
      {"sliced", Nntp("GROUP comp.lang.c\r\n", kNewsTaxonNntp, 58), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<NewsWatch> p;
    p.host.names = {{"10.0.0.4", "reader"}};
    EXPECT_EQ(p.Packet(c.record), c.reports.empty() ? -1 : 0);
    EXPECT_EQ(p.Logged(), c.reports);
    EXPECT_EQ(p.plugin.AccessCount(), c.reports.size());
    p.ClearFindings();
    EXPECT_EQ(p.Apply(c.record, 0x0A), c.reports.empty() ? -1 : 0);
    EXPECT_EQ(p.Logged(), c.reports);
    EXPECT_EQ(p.host.mails.size(), c.reports.size());
    EXPECT_EQ(p.plugin.AccessCount(), c.reports.size());  // apply does not count
  }
}

TEST(NewsWatch, LengthAndSlicing) {
  // Frame: 54 header bytes + payload; records hold the whole frame unless sliced.
  struct Case {
    const char* what;
    std::string payload;
    std::uint16_t slice;
    bool reported;
  };
  const std::string group = "GROUP a.b\r\n";  // 65 bytes in all
  const std::vector<Case> cases = {
      {"whole", group, 0, true},
      {"held without its 4 check-sequence bytes", group, 61, true},
      {"sliced shorter", group, 60, false},
      {"a 60-byte frame (GROUP x, padded)", "GROUP x", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded<NewsWatch> p;
    EXPECT_EQ(p.Packet(Nntp(c.payload, kNewsTaxonNntp, c.slice)), c.reported ? 0 : -1);
  }
  // 59 bytes or fewer on the wire: not looked at (a record that says so).
  Bytes shortOne = Nntp("GROUP x");
  reinterpret_cast<zx::PacketRecord*>(shortOne.data())->length = 59;
  Loaded<NewsWatch> p;
  EXPECT_EQ(p.Packet(shortOne), -1);
}

TEST(NewsWatch, LongNamesAreCutTo255) {
  Loaded<NewsWatch> p;
  const std::string name(400, 'g');
  p.Packet(Nntp("GROUP " + name + "\r\n"));
  EXPECT_EQ(p.Logged(), std::vector<std::string>{name.substr(0, 255) + " read by 10.0.0.4"});
}

TEST(NewsWatch, ReportsAndCount) {
  Loaded<NewsWatch> p;
  p.Packet(Nntp("GROUP comp.lang.c\r\nGROUP alt.test\r\n"), 0x0E);
  EXPECT_EQ(p.host.pages, (std::vector<std::string>{"comp.lang.c read by 10.0.0.4", "alt.test read by 10.0.0.4"}));
  EXPECT_EQ(p.host.mails[1], (testing::FakeHost::Mail{"Newsgroup Access", "alt.test read by 10.0.0.4"}));
  p.plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  EXPECT_EQ(p.Summary("Newsgroup Accesses"), 2u);
  p.plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(p.Summary("Newsgroup Accesses"), 0u);
}

}  // namespace
}  // namespace zxp
