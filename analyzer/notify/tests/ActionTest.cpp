// The notification actions: sound files by full path without touching the current folder,
// the message box guard, the run action's argument vector and the page action over a fake
// paging server.

#include "analyzer/notify/Action.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/notify/Paging.h"
#include "FakePagingServer.h"
#include "analyzer/notify/ProgramLauncher.h"
#include "analyzer/notify/SoundPlayer.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using test::FakePagingServer;

namespace fs = std::filesystem;

// --- Sound -------------------------------------------------------------------------------

class ActionSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedProgramFolder_ = zw::ProgramFolder();
    zw::SetProgramFolder(program.path());
    SetSoundPlayer(&player);
    fs::create_directories(program / "CONFIG/Sounds");
  }
  void TearDown() override {
    SetSoundPlayer(nullptr);
    zw::SetProgramFolder(savedProgramFolder_);
  }
  fs::path UserSounds() const { return data.path() / "zwgroup/zx/CONFIG/Sounds"; }

  zw::test::TestFolder program;
  zw::test::TestFolder data;
  zw::test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path().string()};
  RecordingSoundPlayer player;

 private:
  fs::path savedProgramFolder_;
};

TEST_F(ActionSoundTest, PlaysTheFileByFullPathAndLeavesTheCurrentFolderAlone) {
  zw::test::WriteFile(program / "CONFIG/Sounds/Trigger.wav", "RIFF");
  const fs::path before = fs::current_path();

  ActionSound sound("Trigger.wav", true);
  sound.Execute();

  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_TRUE(player.played[0].is_absolute());
  EXPECT_TRUE(fs::equivalent(player.played[0], program / "CONFIG/Sounds/Trigger.wav"));
  EXPECT_EQ(fs::current_path(), before);
}

TEST_F(ActionSoundTest, UsersOwnCopyOfTheSoundWins) {
  zw::test::WriteFile(program / "CONFIG/Sounds/Trigger.wav", "RIFF");
  fs::create_directories(UserSounds());
  zw::test::WriteFile(UserSounds() / "Trigger.wav", "RIFF");

  ActionSound("Trigger.wav", true).Execute();

  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_TRUE(fs::equivalent(player.played[0], UserSounds() / "Trigger.wav"));
}

TEST_F(ActionSoundTest, MissingSoundOrFolderPlaysNothingAndKeepsTheCurrentFolder) {
  const fs::path before = fs::current_path();
  ActionSound("Deleted.wav", true).Execute();  // the folder exists, the file does not
  ActionSound("", true).Execute();
  fs::remove_all(program / "CONFIG");
  ActionSound("Trigger.wav", true).Execute();  // no sounds folder at all
  EXPECT_TRUE(player.played.empty());
  EXPECT_EQ(fs::current_path(), before);
}

// The shipped player, run with a stand-in program that writes its arguments to a log and keeps
// "playing" until the test lets it end.
TEST(AplaySoundPlayerTest, DoesNotCutAPlayingSoundShortAndRefusesMissingFiles) {
  zw::test::TestFolder folder;
  const fs::path log = folder / "log";
  const fs::path release = folder / "release";
  const fs::path stub = folder / "player";
  zw::test::WriteFile(stub, "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nwhile [ ! -e '" + release.string() +
                                "' ]; do sleep 0.02; done\n");
  fs::permissions(stub, fs::perms::owner_all);
  zw::test::WriteFile(folder / "a.wav", "RIFF");
  zw::test::WriteFile(folder / "b.wav", "RIFF");

  AplaySoundPlayer player(stub.string());
  EXPECT_FALSE(player.PlayAsync(folder / "missing.wav"));
  EXPECT_FALSE(player.Playing());

  EXPECT_TRUE(player.PlayAsync(folder / "a.wav"));
  EXPECT_TRUE(player.Playing());
  EXPECT_FALSE(player.PlayAsync(folder / "b.wav"));  // a is still playing

  zw::test::WriteFile(release, "");
  for (int i = 0; i < 1000 && player.Playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(player.Playing());
  EXPECT_TRUE(player.PlayAsync(folder / "b.wav"));
  for (int i = 0; i < 1000 && player.Playing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_EQ(zw::test::ReadFile(log), "-q " + (folder / "a.wav").string() + "\n-q " + (folder / "b.wav").string() + "\n");
}

TEST(AplaySoundPlayerTest, PlayerThatIsNotInstalledPlaysNothing) {
  zw::test::TestFolder folder;
  zw::test::WriteFile(folder / "a.wav", "RIFF");
  AplaySoundPlayer player("zw-no-such-player-program");
  EXPECT_FALSE(player.PlayAsync(folder / "a.wav"));
  EXPECT_FALSE(player.Playing());
}

// --- Message -----------------------------------------------------------------------------

// A sink whose box "stays open" while `whileOpen` runs, as a modal box runs the event loop.
class ModalSink : public zw::RecordingMessageSink {
 public:
  int Show(std::string_view text, std::string_view caption, unsigned flags) override {
    int answer = RecordingMessageSink::Show(text, caption, flags);
    if (whileOpen) whileOpen();
    return answer;
  }
  std::function<void()> whileOpen;
};

class ActionMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActionMessageSink(&sink); }
  void TearDown() override { SetActionMessageSink(nullptr); }
  ModalSink sink;
};

TEST_F(ActionMessageTest, ShowsAnOkBoxCaptionedTrigger) {
  ActionMessage message("Server down", true);
  message.Execute();
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, "Server down");
  EXPECT_EQ(sink.shown()[0].caption, "Trigger");
  EXPECT_EQ(sink.shown()[0].flags, zw::mb::Ok);
  EXPECT_FALSE(message.busy());
}

TEST_F(ActionMessageTest, FiringAgainWhileTheBoxIsOpenShowsOneBox) {
  ActionMessage message("Server down", true);
  bool busyWhileOpen = false;
  sink.whileOpen = [&] {
    busyWhileOpen = message.busy();
    message.Execute();
    message.Execute();
  };
  message.Execute();
  EXPECT_TRUE(busyWhileOpen);
  EXPECT_EQ(sink.shown().size(), 1u);

  // Once the box is closed the next firing shows a box again.
  sink.whileOpen = nullptr;
  message.Execute();
  EXPECT_EQ(sink.shown().size(), 2u);
}

TEST(ActionMessageNoSinkTest, WithoutAWindowLayerNothingIsShown) {
  SetActionMessageSink(nullptr);
  ActionMessage message("Server down", true);
  message.Execute();
  EXPECT_FALSE(message.busy());
}

// --- Run ---------------------------------------------------------------------------------

TEST(ActionRunTest, StartsTheSplitCommandLineAndNothingForABlankOne) {
  RecordingLauncher launcher;
  SetProgramLauncher(&launcher);
  ActionRun("/usr/bin/logger -t zx \"capture stopped; $(id)\"", true).Execute();
  ActionRun("", true).Execute();
  ActionRun("  \t ", true).Execute();
  SetProgramLauncher(nullptr);

  ASSERT_EQ(launcher.launched.size(), 1u);
  EXPECT_EQ(launcher.launched[0],
            (std::vector<std::string>{"/usr/bin/logger", "-t", "zx", "capture stopped; $(id)"}));
}

// A document (a text or a sound file, with blanks in its name too) goes to the desktop's opener
// as one argument; a program, also one that happens to sit beside documents, starts directly.
TEST(ActionRunTest, ADocumentOpensThroughTheDesktopsOpenerAndAProgramStartsItself) {
  zw::test::TestFolder folder;
  const std::filesystem::path notes = folder.path() / "alarm notes.txt";
  const std::filesystem::path sound = folder.path() / "alarm.wav";
  const std::filesystem::path script = folder.path() / "page-me";
  std::ofstream(notes) << "x";
  std::ofstream(sound) << "RIFF";
  std::ofstream(script) << "#!/bin/sh\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  struct Case {
    std::string line;
    std::vector<std::string> started;
  };
  const Case cases[] = {
      {notes.string(), {"xdg-open", notes.string()}},
      {"\"" + notes.string() + "\"", {"xdg-open", notes.string()}},
      {sound.string() + " ignored", {"xdg-open", sound.string()}},
      {script.string() + " " + notes.string(), {script.string(), folder.path().string() + "/alarm", "notes.txt"}},
      {"/nonexistent/x.txt", {"/nonexistent/x.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RecordingLauncher launcher;
    SetProgramLauncher(&launcher);
    ActionRun(c.line, true).Execute();
    SetProgramLauncher(nullptr);
    ASSERT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(launcher.launched[0], c.started);
  }
}

// --- Page --------------------------------------------------------------------------------

class ActionPageTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPagingConversation(&server); }
  void TearDown() override { SetPagingConversation(nullptr); }
  FakePagingServer server;
  ActionPage page{"Network Administrator", true, "Trigger event"};
};

TEST(ActionPageShippedTest, WithoutAPagingServerNothingIsAvailableAndPagesFail) {
  SetPagingConversation(nullptr);
  ActionPage page("Network Administrator", true, "Trigger event");
  EXPECT_FALSE(page.IsPagingAvailable());
  EXPECT_FALSE(page.SendPage("Trigger event"));
  page.Execute();  // silent
}

TEST_F(ActionPageTest, ConnectsOnDemandAndSendsTheCommandThenAsksForTheResult) {
  EXPECT_TRUE(page.IsPagingAvailable());
  EXPECT_EQ(server.connectAttempts, 1);
  EXPECT_TRUE(page.IsPagingAvailable());
  EXPECT_EQ(server.connectAttempts, 1);  // already up

  page.Execute();
  ASSERT_EQ(server.commands.size(), 1u);
  EXPECT_EQ(server.commands[0], "[send page \"Trigger event\" to \"Network Administrator\" ]");
  EXPECT_EQ(server.requests, std::vector<std::string>{"Result"});
  EXPECT_EQ(server.executeTimeouts[0], std::chrono::milliseconds(1000));
  EXPECT_EQ(server.requestTimeouts[0], std::chrono::milliseconds(100000));
}

TEST_F(ActionPageTest, SendPageResultTable) {
  struct Case {
    const char* what;
    bool running, accept, answer;
    bool nullText;
    bool expected;
    std::size_t commands;
  };
  const Case cases[] = {
      {"sent and answered", true, true, true, false, true, 1},
      {"null text", true, true, true, true, false, 0},
      {"server down", false, true, true, false, false, 0},
      {"command refused", true, false, true, false, false, 1},
      {"no answer", true, true, false, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePagingServer fresh;
    fresh.running = c.running;
    fresh.acceptCommands = c.accept;
    fresh.answerRequests = c.answer;
    SetPagingConversation(&fresh);
    ActionPage action("Ops", true);
    EXPECT_EQ(action.SendPage(c.nullText ? nullptr : "disk full"), c.expected);
    EXPECT_EQ(fresh.commands.size(), c.commands);
  }
  SetPagingConversation(&server);
}

TEST_F(ActionPageTest, NestedPageWhileSendingAnswersBusyAndSendsNothingMore) {
  bool nested = false;
  server.onExecute = [&] {
    server.onExecute = nullptr;
    nested = page.SendPage("second");
  };
  EXPECT_TRUE(page.SendPage("first"));
  EXPECT_TRUE(nested);
  EXPECT_EQ(server.commands.size(), 1u);

  // Afterwards the action sends again.
  EXPECT_TRUE(page.SendPage("third"));
  EXPECT_EQ(server.commands.size(), 2u);
}

TEST_F(ActionPageTest, CopiesKeepTheSubscriberAndThePageText) {
  ActionPage copy;
  copy = page;
  EXPECT_EQ(copy.text, "Network Administrator");
  EXPECT_TRUE(copy.enabled);
  EXPECT_EQ(copy.pageText, "Trigger event");
}

TEST(PagingCommandTest, PageTextsAreQuotedSoTheyCannotEndTheCommand) {
  struct Case {
    const char* what;
    std::string text, subscriber, command;
  };
  const Case cases[] = {
      {"plain", "Disk full", "Ops", "[send page \"Disk full\" to \"Ops\" ]"},
      {"no subscriber", "x", "", "[send page \"x\" to \"\" ]"},
      {"quotes and brackets from a packet", "GET /\" ]\n[export log \"/etc/passwd\" ]", "Ops",
       "[send page \"GET /' ) (export log '/etc/passwd' )\" to \"Ops\" ]"},
      {"a subscriber cannot break out either", "x", "a\"]", "[send page \"x\" to \"a')\" ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendPageCommand(c.text, c.subscriber), c.command);
  }
  // A long text is cut so the whole command fits the server's buffer, never inside a character.
  std::string longText;
  for (int i = 0; i < 400; ++i) longText += "\xc3\xa9";  // "é" twice per loop, two bytes each
  const std::string command = SendPageCommand(longText, "Ops");
  EXPECT_LE(command.size(), kPagingCommandBuffer - 1);
  EXPECT_GE(command.size(), kPagingCommandBuffer - 3);
  EXPECT_EQ(command.substr(command.size() - 12), "\" to \"Ops\" ]");
  const std::string text = command.substr(12, command.size() - 12 - 12);
  EXPECT_EQ(text.size() % 2, 0u);
}

TEST(PagingCommandTest, TableHoldsTheNineCommandsTheClientUsesOneFourAndFive) {
  EXPECT_EQ(kPagingCommandTable.size(), 9u);
  for (std::size_t i = 0; i < kPagingCommandTable.size(); ++i) EXPECT_EQ(kPagingCommandTable[i].id, int(i) + 1);
  EXPECT_EQ(kPagingCommandTable[3].format, "[subscriber names]");
  EXPECT_EQ(kPagingCommandTable[4].format, "[group names]");
}

TEST(PagingNameListTest, SplittingTable) {
  struct Case {
    const char* what;
    std::string answer;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"quoted and bare names, in order", "\"a\",\"b\",c", {"a", "b", "c"}},
      {"a comma inside quotes still splits", "\"Ops, night\"", {"Ops", " night"}},
      {"cut at the last quote", "\"Bob\" (on call)", {"Bob"}},
      {"nothing", "", {}},
      {"empty pieces name nobody", "a,,\"\",b", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitPagingNameList(c.answer), c.names);
  }
  // Only the first 256 characters are read: the name across the limit is cut, later ones lost.
  std::string answer(250, 'x');
  answer += ",abcdefgh,lost";
  EXPECT_EQ(SplitPagingNameList(answer), (std::vector<std::string>{std::string(250, 'x'), "abcde"}));
}

TEST_F(ActionPageTest, SubscriberListHasGroupsFirstThenSubscribers) {
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(page.FillSubscriberList(names));
  EXPECT_EQ(names, (std::vector<std::string>{"Everyone", "Network Administrator", "Ops", " night", "Bob"}));
  EXPECT_EQ(server.commands, (std::vector<std::string>{"[group names]", "[subscriber names]"}));

  FakePagingServer down;
  down.running = false;
  SetPagingConversation(&down);
  EXPECT_FALSE(page.FillSubscriberList(names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(down.connectAttempts, 2);  // one attempt per list
  SetPagingConversation(&server);
}

TEST_F(ActionPageTest, ServerQuittingIsToldOnceAndTheNextPageReconnects) {
  zw::RecordingMessageSink sink;
  SetPagingMessageSink(&sink);
  EXPECT_TRUE(page.SendPage("one"));
  server.Quit();
  server.Quit();  // the same disconnect told twice by the conversation still shows one box
  EXPECT_FALSE(page.SendPage("while gone"));
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, kPagingServerGoneText);
  EXPECT_EQ(sink.shown()[0].caption, "CableVane");

  server.running = true;  // the server is back: the next page reconnects and goes out
  const int attempts = server.connectAttempts;
  EXPECT_TRUE(page.SendPage("back"));
  EXPECT_EQ(server.connectAttempts, attempts + 1);
  server.Quit();  // a new disconnect is told again
  EXPECT_EQ(sink.shown().size(), 2u);
  SetPagingMessageSink(nullptr);
}

}  // namespace
}  // namespace zx
