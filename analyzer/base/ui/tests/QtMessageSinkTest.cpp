// Message-box flags to Qt buttons, icon and default button, and Qt buttons back to answers.
// No box is opened: they are modal.

#include "analyzer/base/ui/QtMessageSink.h"

#include <gtest/gtest.h>

namespace zx {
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
}

}  // namespace
}  // namespace zx
