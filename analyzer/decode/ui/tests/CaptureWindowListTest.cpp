// The capture window over the real packet list (offscreen): packets added to the document reach
// the rows on screen, a selection made on screen reaches the list and stops the scrolling, and
// hiding through the window's command leaves the other rows on screen with nothing selected.
#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include <memory>
#include <vector>

#include "analyzer/base/CommandIds.h"
#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/decode/tests/PacketListSupport.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "platform/testing/QtTestApp.h"

namespace zx {
namespace {

using namespace test;

class CaptureWindowListTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetUpEnv();
    for (int i = 0; i < 4; ++i) Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 1000u * static_cast<unsigned>(i));
    doc->AddLoaded(doc->Buffer().PacketCount(), 0);
    auto packetList = std::make_unique<DecodePacketList>(*doc, PacketViewHost{});
    list_ = packetList.get();
    view_ = std::make_unique<CaptureView>(*doc, std::move(packetList), nullptr, CaptureViewHost{});
  }
  void TearDown() override {
    view_.reset();
    TearDownEnv();
  }

  DecodePacketList* list_ = nullptr;  // the window's
  std::unique_ptr<CaptureView> view_;
};

TEST_F(CaptureWindowListTest, RowsSelectionAndHidingOnScreen) {
  doc->NotifyViews(kCapPacketsAdded, 0);
  TPktListView* rows = list_->ListView();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->parentWidget(), view_->ListLayout());
  ASSERT_EQ(rows->model()->rowCount(), 4);
  EXPECT_EQ(list_->List().RowCount(), 4u);

  EXPECT_TRUE(view_->Model()->GetScrollDuringCapture());
  rows->selectionModel()->select(rows->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(list_->List().SelectedRows(), (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(view_->Model()->GetScrollDuringCapture());  // selecting stops the scrolling

  ASSERT_TRUE(view_->Model()->DoCommand(cmd::HideSelected));
  EXPECT_EQ(rows->model()->rowCount(), 3);
  EXPECT_TRUE(rows->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_EQ(list_->List().HiddenCount(), 1u);
  EXPECT_EQ(list_->List().RowPacketIndex(1), 2u);
}

}  // namespace
}  // namespace zx
