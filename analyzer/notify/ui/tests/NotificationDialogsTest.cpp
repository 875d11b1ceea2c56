// The notification dialogs offscreen: the sheet's two tabs follow their models (and say plainly
// that there is no paging server), Apply and OK stop on a missing field, the sheet reopens on its
// last tab; the trigger's "Notification" dialog writes its actions only on OK.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/ui/ActionEditDialog.h"
#include "analyzer/notify/ui/NotificationOptionsSheet.h"
#include "platform/testing/TypeInField.h"
#include "platform/ui/EntryFields.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"
#include "analyzer/notify/tests/SmtpTestServer.h"

namespace zx {
namespace {

class NotificationDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetPagingConversation(nullptr);  // no paging server, as on every Linux system
    SetNotificationSheetLastPage(0);
  }
  void TearDown() override { SetPrefsStores(nullptr); }

  zw::RecordingMessageSink sink;
  ActionPage action{"Network Administrator", true};

  // The e-mail tab filled in for `port` on 127.0.0.1.
  static void FillEmail(TNotificationOptionsPropertySheet& sheet, int port) {
    const auto& c = sheet.EmailPage();
    c.enable->setChecked(true);
    c.recipients->setText("ops@example.test");
    c.sender->setText("zx@example.test");
    c.server->setText("127.0.0.1");
    c.port->setValue(port);
  }
  // Runs the window's events until the test message is over (at most a minute).
  static void WaitUntilSent(TNotificationOptionsPropertySheet& sheet) {
    QElapsedTimer clock;
    clock.start();
    while (sheet.SendingTestMessage() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
};

TEST_F(NotificationDialogsTest, PagingTabSaysThereIsNoServerAndTheTestPageFails) {
  TNotificationOptionsPropertySheet sheet(nullptr, action, &sink);
  const auto& c = sheet.PagingPage();
  EXPECT_EQ(sheet.Tabs()->tabText(0), "Paging");
  EXPECT_FALSE(c.enable->isEnabled());
  EXPECT_TRUE(c.enable->isChecked());
  ASSERT_EQ(c.subscribers->count(), 1);
  EXPECT_EQ(c.subscribers->currentText(), "Beepwire! is not available");
  EXPECT_FALSE(c.subscribers->isEnabled());
  EXPECT_FALSE(c.note->isHidden());
  ASSERT_TRUE(c.test->isEnabled());  // follows the stored switch
  c.test->click();
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, "Failed to send page.");
  EXPECT_EQ(sink.shown()[0].flags & zw::mb::IconMask, zw::mb::IconExclamation);
}

TEST_F(NotificationDialogsTest, EmailFieldsFollowTheSwitchAndOkStopsOnAMissingField) {
  auto* sheet = new TNotificationOptionsPropertySheet(nullptr, action, &sink);
  const auto& c = sheet->EmailPage();
  for (QWidget* w : c.dependents) EXPECT_FALSE(w->isEnabled());
  EXPECT_EQ(c.port->value(), 25);
  EXPECT_FALSE(sheet->ApplyButton()->isEnabled());

  c.enable->setChecked(true);
  for (QWidget* w : c.dependents) EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
  c.recipients->setText("ops@example.test");
  c.server->setText("mail.example.test");
  sheet->show();
  sheet->accept();  // no sender: the warning, and the sheet stays open on the e-mail tab
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, "You must specify a sender.");
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->Tabs()->currentIndex(), 1);
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "EmailEnabled", 0), 0);

  c.sender->setText("zx@example.test");
  c.port->setValue(2525);
  sheet->accept();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "EmailEnabled", 0), 1);
  EXPECT_EQ(GetPrefString(kNotificationsSection, "EmailSender", ""), "zx@example.test");
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "SmtpServerPort", 0), 2525);
  delete sheet;

  // The next sheet opens on the tab this one was closed on, with the stored values.
  TNotificationOptionsPropertySheet again(nullptr, action, &sink);
  EXPECT_EQ(again.Tabs()->currentIndex(), 1);
  EXPECT_EQ(again.EmailPage().recipients->text(), "ops@example.test");
  EXPECT_TRUE(again.EmailPage().server->isEnabled());
}

// A port typed out of its range stays as typed and OK refuses it with the range, the field
// selected (the field dropped a digit that left the range and put its last value back over 0).
TEST_F(NotificationDialogsTest, AnSmtpPortOutOfItsRangeIsRefusedAsTyped) {
  TNotificationOptionsPropertySheet sheet(nullptr, action, &sink);
  const auto& c = sheet.EmailPage();
  c.enable->setChecked(true);
  c.recipients->setText("ops@example.test");
  c.sender->setText("zx@example.test");
  c.server->setText("mail.example.test");
  sheet.show();
  QLineEdit* text = &zw::test::FieldText(*c.port);
  for (const char* typed : {"99999", "0", ""}) {
    SCOPED_TRACE(typed);
    sink.Clear();
    sheet.Tabs()->setCurrentIndex(1);
    zw::test::TypeInField(*c.port, typed);
    sheet.Tabs()->setCurrentIndex(0);
    sheet.accept();
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "The port must be a number from 1 to 65535.");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
    EXPECT_EQ(text->selectedText(), typed);
    EXPECT_EQ(GetPrefInt(kNotificationsSection, "EmailEnabled", 0), 0);
  }
  zw::test::TypeInField(*c.port, "2525");
  sheet.accept();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "SmtpServerPort", 0), 2525);
}

// Alt+A presses Apply wherever the focus is, the Recipient field included (which must not take
// it as a typed "a").
TEST_F(NotificationDialogsTest, AltAPressesApplyFromTheRecipientField) {
  TNotificationOptionsPropertySheet sheet(nullptr, action, &sink);
  sheet.Tabs()->setCurrentIndex(1);
  FillEmail(sheet, 2525);
  sheet.show();
  QApplication::setActiveWindow(&sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  QLineEdit* recipients = sheet.EmailPage().recipients;
  recipients->setFocus();
  ASSERT_TRUE(sheet.ApplyButton()->isEnabled());
  QTest::keyClick(recipients, Qt::Key_A, Qt::AltModifier);
  // The key presses the button as a click would, which lets go of it a moment later.
  QElapsedTimer clock;
  clock.start();
  while (sheet.ApplyButton()->isEnabled() && clock.elapsed() < 30000) QTest::qWait(20);
  EXPECT_EQ(recipients->text(), "ops@example.test");
  EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(GetPrefInt(kNotificationsSection, "EmailEnabled", 0), 1);
  EXPECT_EQ(GetPrefString(kNotificationsSection, "EmailRecipients", ""), "ops@example.test");
  EXPECT_TRUE(sink.shown().empty());
}

TEST_F(NotificationDialogsTest, CancelKeepsTheStoredEmailValues) {
  PutPrefString(kNotificationsSection, "EmailSender", "old@example.test");
  TNotificationOptionsPropertySheet sheet(nullptr, action, &sink);
  sheet.EmailPage().sender->setText("new@example.test");
  sheet.reject();
  EXPECT_EQ(GetPrefString(kNotificationsSection, "EmailSender", ""), "old@example.test");
}

TEST_F(NotificationDialogsTest, TestEmailToANonListeningPortReportsTheReason) {
  TNotificationOptionsPropertySheet sheet(nullptr, action, &sink);
  FillEmail(sheet, 1);
  sheet.EmailPage().test->click();
  WaitUntilSent(sheet);
  ASSERT_EQ(sink.shown().size(), 1u);
  EXPECT_EQ(sink.shown()[0].text, "Error while sending email:\r\nCouldn't connect to host");
  EXPECT_TRUE(sheet.EmailPage().test->isEnabled());
}

// A server that answers each step slowly, within the step's time-out: the window goes on answering
// while the message is on its way, with a progress window whose Cancel ends the conversation at
// once and shows nothing; left alone, the conversation ends at its overall deadline with the
// reason, long before the steps' time-outs would add up.
TEST_F(NotificationDialogsTest, TestEmailToASlowServerKeepsTheWindowAnsweringWithACancelAndADeadline) {
  // Six replies two seconds apart (12 s) against a deadline of 6 s: each bound below leaves a busy
  // host seconds.
  test::SmtpTestServer server("smtp_scripted.py", {"--slow", "2"});
  ASSERT_TRUE(server.running());
  TNotificationOptionsPropertySheet sheet(nullptr, action, &sink);
  SmtpTimeouts timeouts;  // each step may take its usual time
  timeouts.conversation = std::chrono::milliseconds(6000);
  sheet.SetTestTimeouts(timeouts);
  FillEmail(sheet, server.port());
  sheet.show();

  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "left to its deadline");
    sink.Clear();
    sheet.EmailPage().test->click();
    // The click came back before the server has said a word: the window's thread is free.
    ASSERT_TRUE(sheet.SendingTestMessage());
    EXPECT_TRUE(sink.shown().empty());
    ASSERT_NE(sheet.TestProgress(), nullptr);
    EXPECT_TRUE(sheet.TestProgress()->isVisible());
    EXPECT_FALSE(sheet.EmailPage().test->isEnabled());
    QElapsedTimer clock;
    clock.start();
    if (cancel) {
      QApplication::processEvents(QEventLoop::AllEvents, 300);
      auto* cancelButton = sheet.TestProgress()->findChild<QPushButton*>();
      ASSERT_NE(cancelButton, nullptr);
      EXPECT_EQ(cancelButton->text(), "Cancel");
      cancelButton->click();
    }
    WaitUntilSent(sheet);
    if (cancel) {
      EXPECT_LT(clock.elapsed(), 4000) << "the cancel did not end the conversation";
      EXPECT_TRUE(sink.shown().empty());
    } else {
      EXPECT_LT(clock.elapsed(), 10000) << "the deadline did not end the conversation";
      ASSERT_EQ(sink.shown().size(), 1u);
      EXPECT_EQ(sink.shown()[0].text.rfind("Error while sending email:\r\n", 0), 0u) << sink.shown()[0].text;
    }
    EXPECT_EQ(sheet.TestProgress(), nullptr);
    EXPECT_TRUE(sheet.EmailPage().test->isEnabled());
  }
  EXPECT_EQ(server.MailCount(), 0);
}

TEST_F(NotificationDialogsTest, TriggerNotificationDialogWritesOnlyOnOk) {
  ActionSound sound("", false);
  ActionMessage message("old", false);
  ActionRun run("", false);
  ActionPage page("Ops", false, "page");
  {
    ActionEdit dialog(nullptr, sound, message, run, page);
    const auto& c = dialog.Widgets();
    EXPECT_FALSE(c.pageOn->isEnabled());
    EXPECT_EQ(c.subscriber->currentText(), "Beepwire! is not available");
    EXPECT_FALSE(c.note->isHidden());
    EXPECT_FALSE(c.message->isEnabled());
    c.messageOn->setChecked(true);
    EXPECT_TRUE(c.message->isEnabled());
    c.message->setText("capture stopped");
    c.runOn->setChecked(true);
    EXPECT_TRUE(c.browse->isEnabled());
    c.command->setText("/usr/bin/logger stopped");
    dialog.reject();
  }
  EXPECT_EQ(message.text, "old");
  EXPECT_FALSE(message.enabled);
  {
    ActionEdit dialog(nullptr, sound, message, run, page);
    dialog.Widgets().messageOn->setChecked(true);
    dialog.Widgets().message->setText("capture stopped");
    dialog.accept();
  }
  EXPECT_EQ(message.text, "capture stopped");
  EXPECT_TRUE(message.enabled);
  EXPECT_EQ(page.text, "Ops");
}

}  // namespace
}  // namespace zx
