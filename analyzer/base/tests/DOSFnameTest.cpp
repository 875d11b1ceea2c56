// DOSFname: splitting Windows-style and Linux paths, quotes, and replacing one part.

#include "analyzer/base/DOSFname.h"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

struct SplitCase {
  const char* text;
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

TEST(DOSFnameTest, SplitsPaths) {
  const SplitCase cases[] = {
      {"\"C:\\data\\trace.pkt\"", "C:\\data\\trace.pkt", "C:", "\\data\\", "trace", ".pkt"},
      {"C:\\data\\trace.pkt", "C:\\data\\trace.pkt", "C:", "\\data\\", "trace", ".pkt"},
      {"\"\"C:\\a b\\x.pkt\"\"", "C:\\a b\\x.pkt", "C:", "\\a b\\", "x", ".pkt"},  // every quote at the ends
      {"/home/a.b/trace", "/home/a.b/trace", "", "/home/a.b/", "trace", ""},       // dot in a folder only
      {"x.tar.gz", "x.tar.gz", "", "", "x.tar", ".gz"},
      {"/var/log/", "/var/log/", "", "/var/log/", "", ""},                         // trailing separator
      {"CONFIG\\ZX.FLT", "CONFIG\\ZX.FLT", "", "CONFIG\\", "ZX", ".FLT"},
      {"data/mixed\\sep/f.txt", "data/mixed\\sep/f.txt", "", "data/mixed\\sep/", "f", ".txt"},
      {"/home/u/.bashrc", "/home/u/.bashrc", "", "/home/u/", ".bashrc", ""},       // a hidden file has no extension
      {".bashrc.bak", ".bashrc.bak", "", "", ".bashrc", ".bak"},
      {"../up", "../up", "", "../", "up", ""},
      {"a/..", "a/..", "", "a/", "..", ""},
      {"trace.", "trace.", "", "", "trace", "."},
      {"c:name.ext", "c:name.ext", "c:", "", "name", ".ext"},
      {"C:", "C:", "C:", "", "", ""},
      {"1:x", "1:x", "", "", "1:x", ""},                                           // only a letter makes a drive
      {"/dir/a:b.c", "/dir/a:b.c", "", "/dir/", "a:b", ".c"},
      {"\"\"", "", "", "", "", ""},
      {"say \"hi\".txt", "say \"hi\".txt", "", "", "say \"hi\"", ".txt"},          // inner quotes stay
      {"/tmp/trace.pkt\"", "/tmp/trace.pkt", "", "/tmp/", "trace", ".pkt"},
  };
  for (const SplitCase& c : cases) {
    const DOSFname f(c.text);
    EXPECT_EQ(f.path(), c.path) << c.text;
    EXPECT_EQ(f.drive(), c.drive) << c.text;
    EXPECT_EQ(f.dir(), c.dir) << c.text;
    EXPECT_EQ(f.name(), c.name) << c.text;
    EXPECT_EQ(f.ext(), c.ext) << c.text;
    EXPECT_EQ(f.path(), f.drive() + f.dir() + f.name() + f.ext()) << c.text;
  }
}

TEST(DOSFnameTest, LongPartsAreKeptWhole) {
  const std::string folder(300, 'd');
  const std::string name(400, 'n');
  const DOSFname f("/" + folder + "/" + name + ".pkt");
  EXPECT_EQ(f.dir(), "/" + folder + "/");
  EXPECT_EQ(f.name(), name);
  EXPECT_EQ(f.ext(), ".pkt");
}

TEST(DOSFnameTest, SetPartRebuildsPath) {
  DOSFname f("\"C:\\data\\trace.pkt\"");
  f.SetExt(".txt");
  EXPECT_EQ(f.path(), "C:\\data\\trace.txt");
  f.SetName("capture");
  EXPECT_EQ(f.path(), "C:\\data\\capture.txt");
  f.SetDir("/home/u/");
  EXPECT_EQ(f.path(), "C:/home/u/capture.txt");
  f.SetDrive("");
  EXPECT_EQ(f.path(), "/home/u/capture.txt");
  EXPECT_EQ(f.path(), f.drive() + f.dir() + f.name() + f.ext());

  // A name without extension gets one.
  DOSFname bare("/home/a.b/trace");
  bare.SetExt(".pkt");
  EXPECT_EQ(bare.path(), "/home/a.b/trace.pkt");
}

TEST(DOSFnameTest, AssignAndFromString) {
  DOSFname f;
  EXPECT_EQ(f.path(), "");
  EXPECT_EQ(f.name(), "");
  f.Assign("/a/b.c");
  EXPECT_EQ(f.name(), "b");
  // A new path replaces every part; an empty one leaves no part of the old path behind.
  f.Assign("x");
  EXPECT_EQ(f.dir(), "");
  EXPECT_EQ(f.ext(), "");
  EXPECT_EQ(f.name(), "x");
  f.Assign("");
  EXPECT_EQ(f.path(), "");
  EXPECT_EQ(f.name(), "");

  const DOSFname g = DOSFname::DOSFnameFromString(std::string("\"/tmp/t.pkt\""));
  EXPECT_EQ(g.path(), "/tmp/t.pkt");
  EXPECT_EQ(g.ext(), ".pkt");
}

}  // namespace
}  // namespace zx
