// Message boxes through the owner's sink: caption, flags, answers, the missing owner and the
// string-table texts cut to 255 characters.

#include "analyzer/base/Messages.h"

#include <gtest/gtest.h>

#include <string>

#include "analyzer/base/StringTable.h"
#include "platform/MessageBox.h"

namespace zx {
namespace {

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageOwner(&sink_, "CableVane"); }
  void TearDown() override { SetMessageOwner(nullptr, ""); }

  zw::RecordingMessageSink sink_;
};

TEST_F(MessagesTest, ShowsWithCaptionAndReturnsTheAnswer) {
  sink_.Answer(zw::idb::No);
  EXPECT_EQ(ShowMessage("Save changes?\r\nThe capture is not saved.", zw::mb::YesNo | zw::mb::IconQuestion), zw::idb::No);
  ASSERT_EQ(sink_.shown().size(), 1u);
  EXPECT_EQ(sink_.shown()[0].text, "Save changes?\r\nThe capture is not saved.");
  EXPECT_EQ(sink_.shown()[0].caption, "CableVane");
  EXPECT_EQ(sink_.shown()[0].flags, zw::mb::YesNo | zw::mb::IconQuestion);
}

TEST_F(MessagesTest, NoOwnerShowsNothing) {
  SetMessageOwner(nullptr, "CableVane");
  EXPECT_EQ(ShowMessage("lost", zw::mb::Ok), 0);
  static const StringEntry texts[] = {{920001, "from the table"}};
  RegisterStringTable(texts);
  EXPECT_EQ(ShowMessageId(920001, zw::mb::Ok), 0);
  EXPECT_TRUE(sink_.shown().empty());

  // A new owner brings its own caption.
  zw::RecordingMessageSink other;
  SetMessageOwner(&other, "RingVane");
  EXPECT_EQ(ShowMessage("hello", zw::mb::Ok), zw::idb::Ok);
  ASSERT_EQ(other.shown().size(), 1u);
  EXPECT_EQ(other.shown()[0].caption, "RingVane");
}

TEST_F(MessagesTest, ShowMessageIdLoadsAndCutsTheText) {
  static const std::string exact(255, 'e');
  static const std::string longer = std::string(300, 'l');
  // 254 letters, then a two-byte and a three-byte character: the cut keeps both whole.
  static const std::string multibyte = std::string(254, 'm') + "\xC2\xB5" "\xE2\x82\xAC" "tail";
  static const StringEntry texts[] = {
      {920101, "No decoders could be found."}, {920102, exact}, {920103, longer}, {920104, multibyte}};
  RegisterStringTable(texts);

  sink_.Answer(zw::idb::Cancel);
  EXPECT_EQ(ShowMessageId(920101, zw::mb::OkCancel | zw::mb::IconExclamation), zw::idb::Cancel);
  EXPECT_EQ(ShowMessageId(920102, zw::mb::Ok), zw::idb::Ok);
  EXPECT_EQ(ShowMessageId(920103, zw::mb::Ok), zw::idb::Ok);
  EXPECT_EQ(ShowMessageId(920104, zw::mb::Ok), zw::idb::Ok);
  ASSERT_EQ(sink_.shown().size(), 4u);
  EXPECT_EQ(sink_.shown()[0].text, "No decoders could be found.");
  EXPECT_EQ(sink_.shown()[0].flags, zw::mb::OkCancel | zw::mb::IconExclamation);
  EXPECT_EQ(sink_.shown()[1].text, exact);
  EXPECT_EQ(sink_.shown()[2].text, std::string(255, 'l'));
  EXPECT_EQ(sink_.shown()[3].text, std::string(254, 'm') + "\xC2\xB5");
}

TEST_F(MessagesTest, MissingTextShowsNothing) {
  EXPECT_EQ(ShowMessageId(920999, zw::mb::Ok), 0);
  EXPECT_TRUE(sink_.shown().empty());
}

}  // namespace
}  // namespace zx
