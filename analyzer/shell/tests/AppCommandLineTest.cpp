// The command line: which names are opened, which option removes the file types, and what the
// start then does about the file types.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "analyzer/shell/CommandLine.h"
#include "analyzer/base/Edition.h"
#include "analyzer/shell/FileTypes.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/shell/tests/AppTestSupport.h"
#include "platform/SettingsStore.h"

namespace zx::test {
namespace {

TEST(AppCommandLine, NamesOptionsAndTheUnregisterWord) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    bool unregister;
  };
  const Case cases[] = {
      {{"-u"}, {}, true},
      {{"-UnReg"}, {}, true},
      {{"-unregister"}, {}, true},
      {{"-UNREGISTER"}, {}, true},
      {{"-unregisterx"}, {}, false},  // longer than the word
      {{"-x"}, {}, false},
      {{"-"}, {}, false},             // an option needs at least one letter
      {{"abc"}, {}, false},           // 3 characters: ignored
      {{"a.pkt"}, {"a.pkt"}, false},  // 5 characters: opened
      {{"/home/u/x.pkt"}, {"/home/u/x.pkt"}, false},  // an absolute path is a name
      {{"/u"}, {}, false},                            // a short name, not the option
      {{"one.pkt", "-u", "two.pkt", "-x"}, {"one.pkt"}, true},  // nothing after the word counts
      {{"one.pkt", "-q", "two.pkt"}, {"one.pkt", "two.pkt"}, false},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLineAction action = ParseCommandLine(c.args);
    EXPECT_EQ(action.files, c.files);
    EXPECT_EQ(action.unregister, c.unregister);
  }
}

class AppCommandLineStart : public ::testing::Test {
 protected:
  AppCommandLineStart() : data_("XDG_DATA_HOME", folder_.path().string()), ui(rec) {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    services.programFile = "/opt/zw/bin/zx";
    files = MakeFileTypeFiles(EthernetEdition(), services.programFile, folder_.path());
  }
  ~AppCommandLineStart() override { SetPrefsStores(nullptr); }

  zw::test::TestFolder folder_;
  zw::test::ScopedEnv data_;
  Recorder rec;
  RecordingAppUi ui;
  AppServices services;
  FileTypeFiles files;
};

TEST_F(AppCommandLineStart, FileTypesAreWrittenUnlessTheWordRemovesThem) {
  zxApp app(EthernetEdition(), ui, services);
  app.ProcessCommandLine(std::vector<std::string>{"abc"});
  EXPECT_TRUE(std::filesystem::exists(files.desktopFile));
  EXPECT_TRUE(std::filesystem::exists(files.mimePackage));
  EXPECT_TRUE(rec.Has("file types changed"));

  // A second start with nothing changed touches nothing and refreshes nothing.
  rec.events.clear();
  app.ProcessCommandLine({});
  EXPECT_FALSE(rec.Has("file types changed"));

  app.ProcessCommandLine(std::vector<std::string>{"-u", "x.pkt"});
  EXPECT_FALSE(std::filesystem::exists(files.desktopFile));
  EXPECT_FALSE(std::filesystem::exists(files.mimePackage));
  EXPECT_TRUE(rec.Has("file types changed"));

  app.ProcessCommandLine(std::vector<std::string>{"-"});  // a lone mark does not remove them
  EXPECT_TRUE(std::filesystem::exists(files.desktopFile));
}

}  // namespace
}  // namespace zx::test
