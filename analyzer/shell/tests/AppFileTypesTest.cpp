// The desktop entry and MIME package the file types become.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>

#include "analyzer/base/Edition.h"
#include "analyzer/shell/FileTypes.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

bool HaveTool(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(AppFileTypes, FilesPerEdition) {
  struct Case {
    const Edition& edition;
    const char* desktop;
    const char* package;
    const char* packetGlob;
    const char* packetMime;
  };
  const Case cases[] = {
      {EthernetEdition(), "applications/cablevane.desktop", "mime/packages/cablevane.xml", "*.pkt",
       "application/x-cablevane-packets"},
      {TokenRingEdition(), "applications/ringvane.desktop", "mime/packages/ringvane.xml", "*.zqc",
       "application/x-ringvane-packets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition.productTitle);
    const FileTypeFiles f = MakeFileTypeFiles(c.edition, "/opt/zw/bin/prog", "/home/u/.local/share");
    EXPECT_EQ(f.desktopFile, std::filesystem::path("/home/u/.local/share") / c.desktop);
    EXPECT_EQ(f.mimePackage, std::filesystem::path("/home/u/.local/share") / c.package);
    EXPECT_THAT(f.desktopText, HasSubstr("\nExec=/opt/zw/bin/prog %f\n"));
    EXPECT_THAT(f.desktopText, HasSubstr(std::string("\nMimeType=") + c.packetMime + ";\n"));
    EXPECT_THAT(f.desktopText, HasSubstr(std::string("\nName=") + std::string(c.edition.productTitle) + "\n"));
    EXPECT_THAT(f.mimeXml, HasSubstr(std::string("<glob pattern=\"") + c.packetGlob + "\"/>"));
    EXPECT_THAT(f.mimeXml, HasSubstr("<glob pattern=\"*.flt\"/>"));
    EXPECT_THAT(f.mimeXml, HasSubstr("<glob pattern=\"*.nam\"/>"));
  }
}

TEST(AppFileTypes, ExecArgumentsAreQuotedAndEscaped) {
  struct Case {
    const char* argument;
    const char* written;
  };
  const Case cases[] = {
      {"/opt/zw/bin/zx", "/opt/zw/bin/zx"},
      {"/home/a b/zx", "\"/home/a b/zx\""},
      {"/x/100%/zx", "/x/100%%/zx"},
      // Inside quotes '"', '`', '$' and '\' take a backslash, which the file's string rules
      // then write twice.
      {"/x/$HOME \"q\"/zx", "\"/x/\\\\$HOME \\\\\"q\\\\\"/zx\""},
      {"/x/a`b/zx", "\"/x/a\\\\`b/zx\""},
      {"/x/a;b/zx", "\"/x/a;b/zx\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecArgument(c.argument), c.written) << c.argument;
}

TEST(AppFileTypes, WrittenOnlyWhenTheContentDiffersAndRemoved) {
  zw::test::TestFolder folder;
  const FileTypeFiles f = MakeFileTypeFiles(EthernetEdition(), "/opt/zw/bin/zx", folder.path());
  EXPECT_TRUE(WriteFileTypes(f));
  EXPECT_EQ(zw::test::ReadFile(f.desktopFile), f.desktopText);
  EXPECT_EQ(zw::test::ReadFile(f.mimePackage), f.mimeXml);
  struct stat before {};
  ASSERT_EQ(::stat(f.desktopFile.c_str(), &before), 0);

  EXPECT_FALSE(WriteFileTypes(f));  // the same content: untouched (a rewrite would be a new file)
  struct stat after {};
  ASSERT_EQ(::stat(f.desktopFile.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // The program moved: only the desktop entry changes.
  const FileTypeFiles moved = MakeFileTypeFiles(EthernetEdition(), "/usr/local/bin/zx", folder.path());
  EXPECT_TRUE(WriteFileTypes(moved));
  EXPECT_THAT(zw::test::ReadFile(f.desktopFile), HasSubstr("Exec=/usr/local/bin/zx %f"));

  EXPECT_TRUE(RemoveFileTypes(f));
  EXPECT_FALSE(std::filesystem::exists(f.desktopFile));
  EXPECT_FALSE(std::filesystem::exists(f.mimePackage));
  EXPECT_FALSE(RemoveFileTypes(f));
}

TEST(AppFileTypes, DesktopToolsAcceptTheFiles) {
  if (!HaveTool("update-mime-database")) GTEST_SKIP() << "update-mime-database is not installed";
  zw::test::TestFolder folder;
  const FileTypeFiles f = MakeFileTypeFiles(EthernetEdition(), "/opt/zw/bin/zx", folder.path());
  ASSERT_TRUE(WriteFileTypes(f));
  const std::string mimeFolder = (folder.path() / "mime").string();
  ASSERT_EQ(std::system(("update-mime-database '" + mimeFolder + "' >/dev/null 2>&1").c_str()), 0);
  const std::string globs = zw::test::ReadFile(folder.path() / "mime" / "globs2");
  EXPECT_THAT(globs, HasSubstr("application/x-cablevane-packets:*.pkt"));
  EXPECT_THAT(globs, HasSubstr("application/x-cablevane-filters:*.flt"));
  EXPECT_THAT(globs, HasSubstr("application/x-cablevane-names:*.nam"));

  if (HaveTool("desktop-file-validate")) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + f.desktopFile.string() + "'").c_str()), 0);
  }
}

}  // namespace
}  // namespace zx::test
