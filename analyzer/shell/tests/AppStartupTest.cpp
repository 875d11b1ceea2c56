// The application object's start-up and shut-down: the order of the steps, the failures that
// end the start, a damaged settings file, the name and filter files, closing, routing, help and
// the bars.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analyzer/shell/App.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/shell/tests/AppTestSupport.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A document that records its opening and closing.
class RecDoc : public TDocument {
 public:
  RecDoc(TDocTemplate& tpl, Recorder& r, std::string name) : TDocument(&tpl), r_(r), name_(std::move(name)) {}
  bool Open(int mode, const std::filesystem::path& path) override {
    std::error_code ec;
    const bool readable = ::access(path.c_str(), R_OK) == 0;
    r_.Add("open " + name_ + " " + path.filename().string() + (readable ? "" : " (refused)"));
    if (!readable) return false;
    return TDocument::Open(mode, path);
  }
  bool Close() override {
    r_.Add("delete " + name_);
    return true;
  }

 private:
  Recorder& r_;
  std::string name_;
};

class RecView : public TView {
 public:
  explicit RecView(TDocument& doc) : TView(doc) {}
  std::string_view GetViewName() const override { return "Capture"; }
};

// One target that records the commands it takes.
class RecTarget : public CommandTarget {
 public:
  RecTarget(Recorder& r, std::string name, std::vector<int> ids) : r_(r), name_(std::move(name)), ids_(std::move(ids)) {}
  bool DoCommand(int id) override {
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) return false;
    r_.Add(name_ + " " + std::to_string(id));
    return true;
  }
  bool QueryCommand(int id, CommandState& s) override {
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) return false;
    s.enabled = true;
    return true;
  }

 private:
  Recorder& r_;
  std::string name_;
  std::vector<int> ids_;
};

class AppStartup : public ::testing::Test {
 protected:
  AppStartup()
      : config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        ui(rec),
        packets({"Packet Files", "*.pkt", "pkt", 0},
                [this](TDocTemplate& t) -> std::unique_ptr<TDocument> {
                  if (!makeCaptureDoc) return nullptr;
                  return std::make_unique<RecDoc>(t, rec, "capture");
                },
                [](TDocument& d) -> TView* { return new RecView(d); }),
        names({"Name Files", "*.nam", "nam", kTplHidden},
              [this](TDocTemplate& t) { return std::make_unique<RecDoc>(t, rec, "names"); }, {}),
        filters({"Filter Files", "*.flt", "flt", kTplHidden},
                [this](TDocTemplate& t) { return std::make_unique<RecDoc>(t, rec, "filters"); }, {}) {
    InstallRecordingNeighbours(rec);
    cwd_ = std::filesystem::current_path();
  }
  ~AppStartup() override {
    ClearAppHooks();
    std::filesystem::current_path(cwd_);
    SetPrefsStores(nullptr);
  }

  AppServices Services() {
    AppServices s;
    s.initTaxons = [this] { rec.Add("initTaxons"); return taxons; };
    s.initCaptureSupport = [this] { rec.Add("initCaptureSupport"); };
    s.shutdownCaptureSupport = [this] { rec.Add("shutdownCaptureSupport"); };
    s.createTriggers = [this] { rec.Add("createTriggers"); };
    s.saveTriggers = [this] { rec.Add("saveTriggers"); };
    s.loadRecentFiles = [this] { rec.Add("loadRecentFiles"); };
    s.nameLookupInit = [this] { rec.Add("nameLookupInit"); };
    s.nameLookupShutdown = [this] { rec.Add("nameLookupShutdown"); };
    s.saveRecentFiles = [this] { rec.Add("saveRecentFiles"); };
    s.openAdapter = [this](TDocument&) { rec.Add("openAdapter"); };
    s.closeCaptureDoc = [this](TDocument&) { rec.Add("closeCaptureDoc"); };
    s.openPacketFile = [this](TDocument&, const std::filesystem::path& p) {
      rec.Add("openPacketFile " + p.string());
      return true;
    };
    s.pluginDocument = [this](TDocument&) { return reinterpret_cast<PluginHostDocument*>(&dummy_); };
    s.captureDocument = [this](TDocument&) { return reinterpret_cast<zxCapDoc*>(&dummy_); };
    s.captureTargets = [this] { return captureTargets; };
    s.programFile = "/opt/zw/bin/zx";
    return s;
  }

  std::unique_ptr<zxApp> MakeApp() {
    auto app = std::make_unique<zxApp>(EthernetEdition(), ui, Services());
    app->SetTemplates(&packets, &names, &filters);
    return app;
  }

  std::filesystem::path DataFolder() const { return folder_ / "data" / "zwgroup" / "zx"; }
  const zw::test::TestFolder& Folder() const { return folder_; }

  Recorder rec;

 private:
  zw::test::TestFolder folder_;
  zw::test::ScopedEnv config_, data_;
  std::filesystem::path cwd_;
  int dummy_ = 0;

 public:
  RecordingAppUi ui;
  TDocTemplate packets, names, filters;
  bool taxons = true;
  bool makeCaptureDoc = true;
  std::vector<CommandTarget*> captureTargets;
};

TEST_F(AppStartup, RunsTheStepsInOrderAndShutsDownInOrder) {
  {
    auto app = MakeApp();
    EXPECT_EQ(TheApp(), nullptr);
    // A relative name is taken from the folder the program started in (start-up changes to the
    // program folder).
    const std::string started = std::filesystem::current_path().string();
    const std::vector<std::string> args{"a.pkt", "/abs/b.pkt"};
    ASSERT_EQ(app->InitInstance(args), 0);
    EXPECT_EQ(TheApp(), app.get());
    EXPECT_THAT(rec.events,
                ElementsAre("nameLookupInit",           // constructor
                            "context help",             // 2
                            "splash",                   // 5 (after the settings, 3-4)
                            "initTaxons",               // 6
                            "initCaptureSupport",       // 7
                            "createTriggers",           // 9
                            "open names ZX.NAM",        // 10: made empty, then opened
                            "open filters ZX.FLT",      // 11
                            "main frame",               // 12-16
                            "dock tool bar 1 30,40",    // 14: default side, the bar's own place
                            "toggle status bar",        // 17: the status bar was made hidden
                            "restore main placement",   // 18
                            "show main default",        //     nothing stored
                            "wrap Capture",             // 19: the capture document's view
                            "openAdapter",              // 20
                            "openLogFile",              // 21
                            "log CableVane Launched",
                            "createPluginManager PLUGINS",  // 22
                            "loadPagingSettings",           // 24 (23 restores nothing yet)
                            "startSmtpManager", "startSummaryStats", "startHtmlOutput", "loadRecentFiles",
                            "openPacketFile " + started + "/a.pkt",  // 25
                            "openPacketFile /abs/b.pkt",
                            "file types changed"));   // and the file types registered
    rec.events.clear();
  }  // the destructor runs the shut-down
  EXPECT_THAT(rec.events, ElementsAre("stopHtmlOutput", "stopSummaryStats",      // 1
                                      "saveRecentFiles",                         // 2
                                      "stopSmtpManager", "destroyPluginManager",  // 3
                                      "deleteDecoderIndexes",                    // 4
                                      "saveTriggers",                            // 5
                                      "nameLookupShutdown",                      // 6
                                      "log CableVane Quit", "closeLogFile",      // 7
                                      "closeCaptureDoc",         // the capture ends before the driver goes
                                      "shutdownCaptureSupport",  // 8
                                      "delete capture", "delete filters", "delete names"));  // 11: newest first
  EXPECT_EQ(TheApp(), nullptr);
}

TEST_F(AppStartup, ShutdownRunsOnce) {
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  app->Shutdown();
  const std::size_t after = rec.events.size();
  app->Shutdown();
  app.reset();
  EXPECT_EQ(rec.events.size(), after);
}

TEST_F(AppStartup, FailuresEndTheStartWithExitCodeOne) {
  struct Case {
    const char* name;
    std::function<void(AppStartup&, AppServices&)> arrange;
    std::vector<std::string> messages;
    std::string lastStep;  // the start's last recorded step
  };
  const Case cases[] = {
      {"settings", [](AppStartup&, AppServices& s) { s.initPrefs = [] { return false; }; },
       {"Couldn't initialize preferences!"}, "message"},
      {"protocol tree", [](AppStartup& t, AppServices&) { t.taxons = false; }, {"Couldn't initialize Taxons!"},
       "message"},
      // No capture document: no message; the capture support joined at step 7 is left again.
      {"capture document", [](AppStartup& t, AppServices&) { t.makeCaptureDoc = false; }, {},
       "shutdownCaptureSupport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.events.clear();
    ui.messages.clear();
    taxons = true;
    makeCaptureDoc = true;
    AppServices services = Services();
    c.arrange(*this, services);
    {
      zxApp app(EthernetEdition(), ui, services);
      app.SetTemplates(&packets, &names, &filters);
      EXPECT_EQ(app.InitInstance({}), 1);
      std::vector<std::string> texts;
      for (const auto& m : ui.messages) {
        texts.push_back(m.text);
        EXPECT_EQ(m.flags, zw::mb::Ok | zw::mb::IconExclamation);
      }
      EXPECT_EQ(texts, c.messages);
      ASSERT_FALSE(rec.events.empty());
      EXPECT_EQ(rec.events.back(), c.lastStep);
      EXPECT_FALSE(rec.Has("openAdapter"));
      rec.events.clear();
    }
    // No shut-down step runs; only the documents made on the way go with the application.
    for (const auto& e : rec.events) EXPECT_EQ(e.rfind("delete ", 0), 0u) << e;
  }
}

TEST_F(AppStartup, ContextHelpThatFailsBeepsAndTheStartGoesOn) {
  ui.contextHelp = false;
  auto app = MakeApp();
  EXPECT_EQ(app->InitInstance({}), 0);
  EXPECT_THAT(rec.From("context help"), ::testing::Contains("beep"));
  EXPECT_EQ(rec.events[2], "beep");
}

TEST_F(AppStartup, DamagedSettingsFileIsKeptAsideAndTheStartGoesOnOnDefaults) {
  const std::filesystem::path settings = EthernetEdition().SettingsFile();
  std::filesystem::create_directories(settings.parent_path());
  const std::string garbage = "\x01\x02 not a settings file {{{\n\xff";
  zw::test::WriteFile(settings, garbage);
  {
    auto app = MakeApp();
    ASSERT_EQ(app->InitInstance({}), 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].flags, zw::mb::Ok | zw::mb::IconExclamation);
    // The aside file is named in the message and holds the old bytes unchanged.
    std::filesystem::path aside;
    for (const auto& entry : std::filesystem::directory_iterator(settings.parent_path())) {
      if (entry.path() != settings && entry.path().filename().string().rfind("zx.conf", 0) == 0) aside = entry.path();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_THAT(ui.messages[0].text, HasSubstr(aside.string()));
    EXPECT_EQ(zw::test::ReadFile(aside), garbage);
    // Defaults are in use and were written back.
    EXPECT_EQ(GetPrefInt("Workspace", "ShowToolBar", 7), 1);
    ui.place = {2, 5, 6};
    app->SaveWorkspace();
  }
  // The new file is a sound settings file with this run's values.
  auto reopened = zw::SettingsStore::Open(settings);
  EXPECT_TRUE(reopened.problem.empty());
  EXPECT_EQ(reopened.store->GetDword(EthernetEdition().PrefsRootKey() + "\\Workspace", "ToolBarAbsLoc"), 2u);
}

TEST_F(AppStartup, NameAndFilterFilesAreMadeOnlyWhereNothingIs) {
  std::filesystem::create_directories(DataFolder() / "CONFIG");
  const std::filesystem::path namesFile = DataFolder() / "CONFIG" / "ZX.NAM";
  const std::filesystem::path filtersFile = DataFolder() / "CONFIG" / "ZX.FLT";
  // The filter file is there but cannot be read: it is never truncated (nor, unless the rights
  // allow reading anyway, opened).
  zw::test::WriteFile(filtersFile, "the user's filters");
  ::chmod(filtersFile.c_str(), 0);
  const bool readsAnyFile = ::access(filtersFile.c_str(), R_OK) == 0;
  {
    auto app = MakeApp();
    ASSERT_EQ(app->InitInstance({}), 0);
  }
  ::chmod(filtersFile.c_str(), 0600);
  EXPECT_TRUE(rec.Has("open names ZX.NAM"));
  EXPECT_TRUE(std::filesystem::exists(namesFile));
  EXPECT_EQ(std::filesystem::file_size(namesFile), 0u);
  if (!readsAnyFile) {
    EXPECT_TRUE(rec.Has("open filters ZX.FLT (refused)"));
  }
  EXPECT_EQ(zw::test::ReadFile(filtersFile), "the user's filters");
}

TEST_F(AppStartup, ProgramDefaultsBecomeTheUsersOwnCopyOnFirstUse) {
  const std::filesystem::path oldProgram = zw::ProgramFolder();
  const std::filesystem::path program = Folder() / "program";
  std::filesystem::create_directories(program / "CONFIG");
  zw::test::WriteFile(program / "CONFIG" / "ZX.NAM", "default names\n");
  zw::test::WriteFile(program / "CONFIG" / "ZX.FLT", "default filters\n");
  // The user already has filters of their own: they stay as they are.
  std::filesystem::create_directories(DataFolder() / "CONFIG");
  zw::test::WriteFile(DataFolder() / "CONFIG" / "ZX.FLT", "the user's filters");
  zw::SetProgramFolder(program);
  {
    auto app = MakeApp();
    ASSERT_EQ(app->InitInstance({}), 0);
  }
  zw::SetProgramFolder(oldProgram);
  const std::filesystem::path userNames = DataFolder() / "CONFIG" / "ZX.NAM";
  EXPECT_EQ(zw::test::ReadFile(userNames), "default names\n");
  EXPECT_EQ(std::filesystem::status(userNames).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(zw::test::ReadFile(DataFolder() / "CONFIG" / "ZX.FLT"), "the user's filters");
  EXPECT_EQ(zw::test::ReadFile(program / "CONFIG" / "ZX.NAM"), "default names\n");
}

TEST_F(AppStartup, DanglingLinkIsNotFollowedToMakeAFile) {
  std::filesystem::create_directories(DataFolder() / "CONFIG");
  const std::filesystem::path target = Folder() / "elsewhere.nam";
  std::filesystem::create_symlink(target, DataFolder() / "CONFIG" / "ZX.NAM");
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(rec.Has("open names ZX.NAM (refused)"));
}

TEST_F(AppStartup, BarsFollowTheWorkspaceSettings) {
  struct Case {
    int showToolBar, showStatusBar;
    bool toolBarShown, statusBarShown;
  };
  for (const Case& c : {Case{1, 1, true, true}, Case{0, 0, false, false}, Case{0, 1, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.showToolBar << c.showStatusBar);
    auto store = zw::SettingsStore::Open(EthernetEdition().SettingsFile());
    const std::string key = EthernetEdition().PrefsRootKey() + "\\Workspace";
    store.store->SetDword(key, "ShowToolBar", static_cast<std::uint32_t>(c.showToolBar));
    store.store->SetDword(key, "ShowStatusBar", static_cast<std::uint32_t>(c.showStatusBar));
    store.store->SetDword(key, "ToolBarAbsLoc", 4);
    store.store.reset();
    ui.toolBarVisible = false;
    ui.statusBarVisible = false;
    auto app = MakeApp();
    ASSERT_EQ(app->InitInstance({}), 0);
    EXPECT_EQ(ui.toolBarVisible, c.toolBarShown);
    EXPECT_EQ(ui.statusBarVisible, c.statusBarShown);
    EXPECT_EQ(app->ToolBarPlaceField().side, 4);
    app.reset();
  }
}

TEST_F(AppStartup, HidingAndShowingTheToolBarKeepsItsPlace) {
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  ui.place = {3, 100, 200};  // the user moved it to the left side
  app->HideToolBar();
  EXPECT_FALSE(ui.toolBarVisible);
  app->HideToolBar();  // hidden already: nothing happens
  rec.events.clear();
  ui.place = {0, 0, 0};
  app->ShowToolBar();
  app->ShowToolBar();
  EXPECT_THAT(rec.events, ElementsAre("dock tool bar 3 100,200"));
  // Not stored by hiding: only the workspace's save stores the place.
  EXPECT_EQ(GetPrefInt("Workspace", "ToolBarPosLeft", -1), 30);
}

TEST_F(AppStartup, RefusedCloseClearsTheClosingFlag) {
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  app->HelpUsed = true;
  ui.windowsAgree = false;
  EXPECT_FALSE(app->CanClose());
  EXPECT_FALSE(app->ClosingDown);
  EXPECT_FALSE(rec.Has("close help"));
  ui.windowsAgree = true;
  EXPECT_TRUE(app->CanClose());
  EXPECT_TRUE(app->ClosingDown);
  EXPECT_TRUE(rec.Has("close help"));
}

TEST_F(AppStartup, CommandsNobodyTookReachTheCaptureWindow) {
  RecTarget list(rec, "list", {1101});
  RecTarget view(rec, "view", {1200, 1101, 1202});
  captureTargets = {&list, &view};
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  app->OwnCommands().Add(1202, [this](int) { rec.Add("app 1202"); });
  app->OwnCommands().Add(1203, [this](int) { rec.Add("app 1203"); });
  rec.events.clear();
  EXPECT_TRUE(app->Find(1200));   // a capture command while another child is active
  EXPECT_TRUE(app->Find(1101));   // the packet list comes first
  EXPECT_TRUE(app->Find(1202));   // the application's own table comes before both
  EXPECT_TRUE(app->Find(1203));
  EXPECT_FALSE(app->Find(4242));
  EXPECT_THAT(rec.events, ElementsAre("view 1200", "list 1101", "app 1202", "app 1203"));
  EXPECT_TRUE(app->Query(1200).enabled);
  EXPECT_FALSE(app->Query(4242).enabled);
  // With no capture window the commands go nowhere.
  captureTargets.clear();
  EXPECT_FALSE(app->Find(1200));
}

TEST_F(AppStartup, NestedRoutingAnswersFalse) {
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  bool inner = true;
  app->OwnCommands().Add(7, [&](int) { inner = app->Find(8); });
  app->OwnCommands().Add(8, [this](int) { rec.Add("8 ran"); });
  EXPECT_TRUE(app->Find(7));
  EXPECT_FALSE(inner);
  EXPECT_FALSE(rec.Has("8 ran"));
  EXPECT_TRUE(app->Find(8));  // the guard is down again
}

TEST_F(AppStartup, HelpKeyOverAMenuShowsTheCommandsTopicInsteadOfRunningIt) {
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  rec.events.clear();
  EXPECT_FALSE(app->InterceptForHelp(1200, false));
  app->F1Pending = true;
  EXPECT_TRUE(app->InterceptForHelp(1200, false));
  EXPECT_FALSE(app->F1Pending);
  EXPECT_TRUE(app->InterceptForHelp(1000, true));
  EXPECT_THAT(rec.events, ElementsAre("help 1200", "help 1000"));
  EXPECT_TRUE(ui.messages.empty());
}

// Help Topics and F1 without help installed say so, once per request, instead of nothing, and
// name the folder of the guides when the program has them beside it.
TEST_F(AppStartup, HelpThatIsNotInstalledIsSaidPlainly) {
  const std::filesystem::path oldProgram = zw::ProgramFolder();
  const std::filesystem::path program = Folder() / "program";
  const std::filesystem::path guides = program / "DOCS";
  std::filesystem::create_directories(guides);
  zw::SetProgramFolder(program);
  const struct {
    bool guideThere;
    std::string said;
  } cases[] = {
      {false, "No help is installed for CableVane.\r\nHelp Topics and F1 have nothing to open on this system."},
      {true, "No help is installed for CableVane.\r\nIts guide is analyzer.md in the folder of the guides:\r\n" +
                 guides.string()},
  };
  auto app = MakeApp();
  ASSERT_EQ(app->InitInstance({}), 0);
  for (const auto& c : cases) {
    if (c.guideThere) zw::test::WriteFile(guides / "analyzer.md", "# The analyzer\n");
    ui.messages.clear();
    ui.helpInstalled = false;
    EXPECT_FALSE(app->ShowHelp(-1));
    EXPECT_TRUE(app->InterceptForHelp(1200, true));
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& m : ui.messages) {
      EXPECT_EQ(m.text, c.said);
      EXPECT_EQ(m.flags & zw::mb::IconMask, zw::mb::IconInformation);
    }
    ui.helpInstalled = true;
    EXPECT_TRUE(app->ShowHelp(-1));
    EXPECT_EQ(ui.messages.size(), 2u);
  }
  zw::SetProgramFolder(oldProgram);
}

TEST_F(AppStartup, TokenRingEditionWritesItsOwnLogLines) {
  {
    zxApp app(TokenRingEdition(), ui, Services());
    app.SetTemplates(&packets, &names, &filters);
    ASSERT_EQ(app.InitInstance({}), 0);
    EXPECT_TRUE(rec.Has("open names ZQ.NAM"));
  }
  EXPECT_TRUE(rec.Has("log RingVane Launched"));
  EXPECT_TRUE(rec.Has("log RingVane Quit"));
}

}  // namespace
}  // namespace zx::test
