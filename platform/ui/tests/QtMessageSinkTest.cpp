// Message-box flags to Qt buttons, icon and default button, and Qt buttons back to answers; and
// boxes shown offscreen in each program's style (the icon where the flags name none, the answer
// of a box closed without a button), answered from a timer while they run modal.

#include "platform/ui/QtMessageSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QKeySequence>
#include <QApplication>
#include <QTimer>

#include "platform/testing/QtTestApp.h"

namespace zw {
namespace {

using B = QMessageBox::StandardButton;

TEST(QtMessageSinkTest, ButtonsAndDefaultFromFlags) {
  struct Case {
    unsigned flags;
    QMessageBox::StandardButtons buttons;
    B defaultButton;
  };
  const Case cases[] = {
      {zw::mb::Ok, B::Ok, B::Ok},
      {zw::mb::OkCancel, B::Ok | B::Cancel, B::Ok},
      {zw::mb::OkCancel | zw::mb::DefButton2, B::Ok | B::Cancel, B::Cancel},
      {zw::mb::AbortRetryIgnore, B::Abort | B::Retry | B::Ignore, B::Abort},
      {zw::mb::AbortRetryIgnore | zw::mb::DefButton3, B::Abort | B::Retry | B::Ignore, B::Ignore},
      {zw::mb::YesNoCancel | zw::mb::DefButton2, B::Yes | B::No | B::Cancel, B::No},
      {zw::mb::YesNoCancel | zw::mb::DefButton3, B::Yes | B::No | B::Cancel, B::Cancel},
      {zw::mb::YesNo, B::Yes | B::No, B::Yes},
      {zw::mb::YesNo | zw::mb::DefButton2, B::Yes | B::No, B::No},
      {zw::mb::YesNo | zw::mb::DefButton3, B::Yes | B::No, B::Yes},  // no third button: the first
      {zw::mb::RetryCancel | zw::mb::DefButton2, B::Retry | B::Cancel, B::Cancel},
      {zw::mb::Ok | zw::mb::DefButton2, B::Ok, B::Ok},
      {0x6, B::Ok, B::Ok},  // a set this program does not use
      {0x300 | zw::mb::YesNoCancel, B::Yes | B::No | B::Cancel, B::Yes},
  };
  for (const Case& c : cases) {
    const MessageBoxLayout layout = MessageBoxLayoutFromFlags(c.flags);
    EXPECT_EQ(layout.buttons, c.buttons) << std::hex << c.flags;
    EXPECT_EQ(layout.defaultButton, c.defaultButton) << std::hex << c.flags;
    // The default button answers as the recording sink presses by default.
    EXPECT_EQ(AnswerFromButton(layout.defaultButton), zw::RecordingMessageSink::DefaultAnswer(c.flags))
        << std::hex << c.flags;
  }
}

TEST(QtMessageSinkTest, IconFromFlags) {
  struct Case {
    unsigned flags;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {zw::mb::Ok, QMessageBox::NoIcon},
      {zw::mb::IconStop, QMessageBox::Critical},
      {zw::mb::IconQuestion | zw::mb::YesNo, QMessageBox::Question},
      {zw::mb::IconExclamation | zw::mb::DefButton2, QMessageBox::Warning},
      {zw::mb::IconInformation, QMessageBox::Information},
      {0x70, QMessageBox::NoIcon},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxLayoutFromFlags(c.flags).icon, c.icon) << std::hex << c.flags;
  // A program's own icon for flags that name none; flags that name one keep theirs.
  EXPECT_EQ(MessageBoxLayoutFromFlags(zw::mb::Ok, QMessageBox::Information).icon, QMessageBox::Information);
  EXPECT_EQ(MessageBoxLayoutFromFlags(zw::mb::IconStop, QMessageBox::Information).icon, QMessageBox::Critical);
}

TEST(QtMessageSinkTest, AnswersFromButtons) {
  struct Case {
    B button;
    int answer;
  };
  const Case cases[] = {
      {B::Ok, zw::idb::Ok},       {B::Cancel, zw::idb::Cancel}, {B::Abort, zw::idb::Abort},
      {B::Retry, zw::idb::Retry}, {B::Ignore, zw::idb::Ignore}, {B::Yes, zw::idb::Yes},
      {B::No, zw::idb::No},       {B::NoButton, zw::idb::Cancel}, {B::Close, zw::idb::Cancel},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerFromButton(c.button), c.answer) << static_cast<int>(c.button);
  EXPECT_EQ(AnswerFromButton(B::NoButton, zw::idb::Ok), zw::idb::Ok);
  EXPECT_EQ(AnswerFromButton(B::No, zw::idb::Ok), zw::idb::No);
}

TEST(QtMessageSinkTest, BoxesShownInEachProgramsStyle) {
  zw::test::QtTestApp();
  const MessageBoxStyle analyzer{};
  const MessageBoxStyle tracewise{QMessageBox::NoIcon, zw::idb::Ok};
  const MessageBoxStyle linkbench{QMessageBox::Information, zw::idb::Cancel};
  struct Case {
    const char* name;
    MessageBoxStyle style;
    unsigned flags;
    B press;  // NoButton: the box is closed without one
    QMessageBox::Icon icon;
    int answer;
  };
  const Case cases[] = {
      {"analyzer question", analyzer, zw::mb::YesNo | zw::mb::IconQuestion, B::No, QMessageBox::Question, zw::idb::No},
      {"analyzer closed", analyzer, zw::mb::Ok, B::NoButton, QMessageBox::NoIcon, zw::idb::Cancel},
      {"tracewise closed", tracewise, zw::mb::OkCancel, B::NoButton, QMessageBox::NoIcon, zw::idb::Ok},
      {"tracewise cancel", tracewise, zw::mb::OkCancel | zw::mb::IconStop, B::Cancel, QMessageBox::Critical,
       zw::idb::Cancel},
      {"linkbench plain", linkbench, zw::mb::Ok, B::Ok, QMessageBox::Information, zw::idb::Ok},
      {"linkbench yes", linkbench, zw::mb::YesNo | zw::mb::IconExclamation, B::Yes, QMessageBox::Warning,
       zw::idb::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QString shownText, shownTitle;
    Qt::TextFormat format = Qt::AutoText;
    B shownDefault = B::NoButton;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownIcon = box->icon();
      shownText = box->text();
      shownTitle = box->windowTitle();
      format = box->textFormat();
      shownDefault = box->standardButton(box->defaultButton());
      if (c.press == B::NoButton) {
        box->reject();
      } else {
        box->button(c.press)->click();
      }
    });
    QtMessageSink sink(nullptr, c.style);
    EXPECT_EQ(sink.Show("<b>first</b>\r\nsecond", "Caption", c.flags), c.answer);
    EXPECT_EQ(shownIcon, c.icon);
    EXPECT_EQ(shownText.toStdString(), "<b>first</b>\nsecond");
    EXPECT_EQ(format, Qt::PlainText);  // outside text never becomes markup
    EXPECT_EQ(shownTitle.toStdString(), "Caption");
    EXPECT_EQ(shownDefault, MessageBoxLayoutFromFlags(c.flags).defaultButton);
  }
}

// Every button of every set the programs use can be pressed from the keyboard: OK and Cancel by
// Enter and Escape, each other one by an access key of its own within its box.
TEST(QtMessageSinkTest, EachButtonHasItsOwnKey) {
  zw::test::QtTestApp();
  for (const unsigned flags : {zw::mb::Ok, zw::mb::OkCancel, zw::mb::AbortRetryIgnore, zw::mb::YesNoCancel,
                               zw::mb::YesNo, zw::mb::RetryCancel, zw::mb::SaveDiscardCancel}) {
    SCOPED_TRACE(flags);
    std::vector<QString> keys;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* button : box->buttons()) {
        const B which = box->standardButton(button);
        if (which == B::Ok || which == B::Cancel) continue;
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        EXPECT_FALSE(key.isEmpty()) << button->text().toStdString();
        keys.push_back(key.toString());
      }
      box->reject();
    });
    QtMessageSink sink;
    sink.Show("Save the captured packets?", "Caption", flags);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  }
}

// A short text under a caption: the box is wide enough for the caption beside the title bar's
// buttons, not just for its text and OK.
TEST(QtMessageSinkTest, AShortMessageKeepsItsCaptionVisible) {
  zw::test::QtTestApp();
  int width = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    width = box->width();
    box->accept();
  });
  QtMessageSink sink;
  sink.Show("Done", "Trigger fired on the stop filter", zw::mb::Ok);
  const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
  EXPECT_GE(width, title.horizontalAdvance(QStringLiteral("Trigger fired on the stop filter")) + 4 * title.height());
}

}  // namespace
}  // namespace zw
