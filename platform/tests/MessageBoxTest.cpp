#include "platform/MessageBox.h"

#include <gtest/gtest.h>

namespace zw {
namespace {

TEST(MessageBoxTest, TheDefaultAnswerIsTheFirstButtonOrTheOneADefButtonFlagNames) {
  struct Case {
    unsigned flags;
    int answer;
  };
  const Case cases[] = {
      {mb::Ok, idb::Ok},
      {mb::OkCancel, idb::Ok},
      {mb::YesNo, idb::Yes},
      {mb::YesNoCancel, idb::Yes},
      {mb::RetryCancel, idb::Retry},
      {mb::AbortRetryIgnore, idb::Abort},
      {mb::OkCancel | mb::DefButton2, idb::Cancel},
      {mb::YesNo | mb::DefButton2, idb::No},
      {mb::YesNoCancel | mb::DefButton2, idb::No},
      {mb::YesNoCancel | mb::DefButton3, idb::Cancel},
      {mb::RetryCancel | mb::DefButton2, idb::Cancel},
      {mb::AbortRetryIgnore | mb::DefButton2, idb::Retry},
      {mb::AbortRetryIgnore | mb::DefButton3, idb::Ignore},
      {mb::YesNo | mb::IconQuestion | mb::DefButton2, idb::No},  // icons do not matter
      {mb::IconStop, idb::Ok},
      // A default button that the box does not have falls back to the first.
      {mb::Ok | mb::DefButton2, idb::Ok},
      {mb::YesNo | mb::DefButton3, idb::Yes},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordingMessageSink::DefaultAnswer(c.flags), c.answer) << std::hex << c.flags;
}

TEST(MessageBoxTest, RecordsEveryMessageAndAnswersFromTheScriptThenByDefault) {
  RecordingMessageSink sink;
  MessageSink& boxes = sink;
  sink.Answer(idb::No);
  sink.Answer(idb::Cancel);
  EXPECT_EQ(boxes.Show("Save changes?", "CableVane", mb::YesNoCancel | mb::IconQuestion), idb::No);
  EXPECT_EQ(boxes.Show("Retry?", "CableVane", mb::RetryCancel), idb::Cancel);
  EXPECT_EQ(boxes.Show("Line one\r\nLine two", "", mb::OkCancel | mb::DefButton2), idb::Cancel);
  EXPECT_EQ(boxes.Show("Done", "CableVane", mb::Ok), idb::Ok);

  ASSERT_EQ(sink.shown().size(), 4u);
  EXPECT_EQ(sink.shown()[0].text, "Save changes?");
  EXPECT_EQ(sink.shown()[0].caption, "CableVane");
  EXPECT_EQ(sink.shown()[0].flags, mb::YesNoCancel | mb::IconQuestion);
  EXPECT_EQ(sink.shown()[2].text, "Line one\r\nLine two");

  sink.Answer(idb::Yes);
  sink.Clear();
  EXPECT_TRUE(sink.shown().empty());
  EXPECT_EQ(boxes.Show("Again?", "", mb::YesNo | mb::DefButton2), idb::No) << "Clear drops scripted answers";
}

}  // namespace
}  // namespace zw
