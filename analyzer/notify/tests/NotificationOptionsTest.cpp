// The models of the notification dialogs: the paging page (written at once, honest without a
// server), the e-mail page (checked and written on Apply, the test message against a real
// server) and the trigger's "Notification" dialog.

#include "analyzer/notify/NotificationOptions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/notify/ActionEdit.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/SoundPlayer.h"
#include "FakePagingServer.h"
#include "SmtpTestServer.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using test::FakePagingServer;

class NotificationPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
  }
  void TearDown() override {
    SetPagingConversation(nullptr);
    SetPrefsStores(nullptr);
  }
  static std::string Stored(const char* name) { return GetPrefString(kNotificationsSection, name, "<none>"); }
};

// --- Paging page ---------------------------------------------------------------------------------

using PagingOptionsTest = NotificationPrefs;

TEST_F(PagingOptionsTest, WithoutAServerThePageSaysSoAndNothingClaimsSuccess) {
  SetPagingConversation(nullptr);  // the shipped conversation: no server on this system
  ActionPage action("Network Administrator", true);
  PagingOptionsPage page(action);
  page.SetupWindow();
  EXPECT_FALSE(page.Available());
  EXPECT_EQ(page.Names(), std::vector<std::string>{"Beepwire! is not available"});
  EXPECT_EQ(page.Selected(), 0);
  EXPECT_FALSE(page.EnableCheckEnabled());
  EXPECT_FALSE(page.ListEnabled());
  EXPECT_TRUE(page.TestButtonEnabled());  // follows the stored flag
  EXPECT_FALSE(page.SendTestPage());
  page.Choose(0);  // the placeholder is never taken as a subscriber
  EXPECT_EQ(action.text, "Network Administrator");
  EXPECT_FALSE(page.Changed());
}

TEST_F(PagingOptionsTest, ChangesAreStoredAtOnceAndTheTestPageGoesToTheSubscriber) {
  FakePagingServer server;
  SetPagingConversation(&server);
  ActionPage action("Ops", false);
  PagingOptionsPage page(action);
  page.SetupWindow();
  ASSERT_TRUE(page.Available());
  EXPECT_EQ(page.Names(), (std::vector<std::string>{"Everyone", "Network Administrator", "Ops", " night", "Bob"}));
  EXPECT_EQ(page.Selected(), 2);
  EXPECT_TRUE(page.EnableCheckEnabled());
  EXPECT_FALSE(page.ListEnabled());
  EXPECT_FALSE(page.TestButtonEnabled());

  page.SetEnabled(true);
  EXPECT_TRUE(action.enabled);
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "PagingEnabled", -1), 1);
  EXPECT_TRUE(page.ListEnabled());
  page.Choose(4);
  EXPECT_EQ(action.text, "Bob");
  EXPECT_EQ(Stored("PageSubscriber"), "Bob");  // stored at once: Cancel keeps it
  EXPECT_TRUE(page.Changed());

  EXPECT_TRUE(page.SendTestPage());
  EXPECT_EQ(server.commands.back(), "[send page \"This is a test page sent by CableVane.\" to \"Bob\" ]");
}

// --- E-mail page ---------------------------------------------------------------------------------

using EmailOptionsTest = NotificationPrefs;

TEST_F(EmailOptionsTest, ApplyChecksOnlyWhileEnabledTable) {
  struct Case {
    const char* what;
    EmailOptionsValues values;
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {"all set", {true, "a@x", "zx@x", "mail.test", "25"}, std::nullopt},
      {"no recipient", {true, "", "zx@x", "mail.test", "25"}, "You must specify a recipient."},
      {"no sender", {true, "a@x", "", "mail.test", "25"}, "You must specify a sender."},
      {"no server", {true, "a@x", "zx@x", "", "25"}, "You must specify a server."},
      {"port zero", {true, "a@x", "zx@x", "m", "0"}, "The port must be a number from 1 to 65535."},
      {"port too large", {true, "a@x", "zx@x", "m", "65536"}, "The port must be a number from 1 to 65535."},
      {"port not a number", {true, "a@x", "zx@x", "m", "25x"}, "The port must be a number from 1 to 65535."},
      {"a high port is fine", {true, "a@x", "zx@x", "m", "40025"}, std::nullopt},
      {"disabled fields are not checked", {false, "", "", "", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmailOptionsPage page;
    page.values = c.values;
    EXPECT_EQ(page.Validate(), c.warning);
    EXPECT_EQ(page.Apply(), !c.warning.has_value());
  }
}

TEST_F(EmailOptionsTest, ApplyWritesCutValuesAndSetupReadsThemBack) {
  EmailOptionsPage page;
  page.SetupWindow();
  EXPECT_EQ(page.values, (EmailOptionsValues{false, "", "", "", "25"}));

  const std::string longAddress = std::string(70, 'r') + "@x";
  page.values = {true, longAddress, "zx@x", "mail.test", "2525"};
  ASSERT_TRUE(page.Apply());
  EXPECT_EQ(Stored("EmailRecipients"), longAddress.substr(0, 63));
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "SmtpServerPort", 0), 2525);

  // Edits that are not applied (Cancel) leave the stored values as they were.
  EmailOptionsPage again;
  again.SetupWindow();
  again.values.sender = "changed@x";
  EmailOptionsPage reread;
  reread.SetupWindow();
  EXPECT_EQ(reread.values, (EmailOptionsValues{true, longAddress.substr(0, 63), "zx@x", "mail.test", "2525"}));
}

TEST_F(EmailOptionsTest, TestMessageUsesTheEditsAndReportsTheOutcome) {
  test::SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  EmailOptionsPage page;
  page.values = {false, "ops@example.test", "zx@example.test", "127.0.0.1", std::to_string(server.port())};
  const EmailOptionsPage::TestResult sent = page.SendTestMessage();
  EXPECT_TRUE(sent.sent);
  EXPECT_EQ(sent.text, "Email sent successfully.");
  ASSERT_EQ(server.MailCount(), 1);
  EXPECT_NE(server.Mail(1).find("Subject: CableVane Test Message\r\n"), std::string::npos);
  EXPECT_NE(server.Mail(1).find("This is a test message sent by CableVane."), std::string::npos);

  struct Case {
    const char* what;
    EmailOptionsValues values;
    std::string text;
  };
  const Case cases[] = {
      {"nobody listening", {false, "a@x", "zx@x", "127.0.0.1", "1"}, "Error while sending email:\r\nCouldn't connect to host"},
      {"no server", {false, "a@x", "zx@x", "", "25"}, "Error while sending email:\r\nInvalid Host"},
      {"no recipient", {false, "", "zx@x", "127.0.0.1", std::to_string(server.port())},
       "Error while sending email:\r\nInvalid recipient"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmailOptionsPage failing;
    failing.values = c.values;
    const EmailOptionsPage::TestResult result = failing.SendTestMessage();
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.text, c.text);
  }
}

// --- The trigger's "Notification" dialog ----------------------------------------------------------

class ActionEditTest : public NotificationPrefs {
 protected:
  void SetUp() override {
    NotificationPrefs::SetUp();
    savedProgramFolder_ = zw::ProgramFolder();
    zw::SetProgramFolder(program.path());
    std::filesystem::create_directories(program / "CONFIG/Sounds");
    for (const char* name : {"Trigger.wav", "Alarm.WAV", "notes.txt"}) zw::test::WriteFile(program / "CONFIG/Sounds" / name, "RIFF");
    SetSoundPlayer(&player);
  }
  void TearDown() override {
    SetSoundPlayer(nullptr);
    zw::SetProgramFolder(savedProgramFolder_);
    NotificationPrefs::TearDown();
  }
  zw::test::TestFolder program;
  zw::test::TestFolder data;
  zw::test::ScopedEnv dataHome{"XDG_DATA_HOME", data.path().string()};
  RecordingSoundPlayer player;
  ActionSound sound{"Gone.wav", false};
  ActionMessage message{"Stopped", true};
  ActionRun run{"/usr/bin/logger stopped", false};
  ActionPage page{"Ops", true, "capture stopped"};

 private:
  std::filesystem::path savedProgramFolder_;
};

TEST_F(ActionEditTest, WithoutAServerThePageCannotBeSwitchedAndKeepsItsSubscriber) {
  ActionEditModel model(sound, message, run, page);
  model.SetupWindow();
  EXPECT_EQ(model.soundFiles, (std::vector<std::string>{"Alarm.WAV", "Trigger.wav"}));
  EXPECT_EQ(model.soundIndex, 1);  // the stored sound is gone: "Trigger.wav"
  EXPECT_FALSE(model.SoundListEnabled());
  EXPECT_TRUE(model.MessageEditEnabled());
  EXPECT_FALSE(model.CommandEnabled());
  EXPECT_FALSE(model.PageCheckEnabled());
  EXPECT_FALSE(model.PageControlsEnabled());
  EXPECT_EQ(model.subscribers, std::vector<std::string>{"Beepwire! is not available"});

  model.soundOn = true;
  model.SoundChosen(0);  // a new choice plays it
  ASSERT_EQ(player.played.size(), 1u);
  EXPECT_EQ(player.played[0].filename(), "Alarm.WAV");
  model.messageText = std::string(300, 'm');
  model.runOn = true;
  model.Ok();
  EXPECT_TRUE(sound.enabled);
  EXPECT_EQ(sound.text, "Alarm.WAV");
  EXPECT_EQ(message.text, std::string(259, 'm'));
  EXPECT_TRUE(run.enabled);
  EXPECT_EQ(page.text, "Ops");  // not the placeholder
  EXPECT_EQ(page.pageText, "capture stopped");
}

TEST_F(ActionEditTest, WithAServerTheSubscriberIsChosenFromItsNames) {
  FakePagingServer server;
  SetPagingConversation(&server);
  ActionEditModel model(sound, message, run, page);
  model.SetupWindow();
  EXPECT_TRUE(model.PageCheckEnabled());
  EXPECT_TRUE(model.PageControlsEnabled());
  EXPECT_EQ(model.subscriberIndex, 2);  // "Ops"
  model.subscriberIndex = 0;
  model.pageText = "new text";
  model.pageOn = false;
  EXPECT_FALSE(model.PageControlsEnabled());

  // Nothing reaches the actions before OK.
  EXPECT_EQ(page.text, "Ops");
  model.Ok();
  EXPECT_EQ(page.text, "Everyone");
  EXPECT_EQ(page.pageText, "new text");
  EXPECT_FALSE(page.enabled);
  EXPECT_EQ(sound.text, "Trigger.wav");
}

TEST(NotificationSheetTest, RemembersTheLastPage) {
  EXPECT_EQ(NotificationSheetLastPage(), 0);
  SetNotificationSheetLastPage(1);
  EXPECT_EQ(NotificationSheetLastPage(), 1);
  SetNotificationSheetLastPage(0);
}

}  // namespace
}  // namespace zx
