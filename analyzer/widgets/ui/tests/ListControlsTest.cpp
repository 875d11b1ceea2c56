// The striped list, the packet column list and the tree list view on an offscreen screen: the
// delegate paints the rows the model says (and only the visible ones), preference writes repaint
// at once, the selection passes between screen and model, the column list's check boxes and
// drags, and the tree's keys and indent clicks.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "analyzer/base/CommandIds.h"
#include "analyzer/widgets/PacketColumns.h"
#include "analyzer/widgets/TreeList.h"
#include "analyzer/widgets/ui/MyListBox.h"
#include "analyzer/widgets/ui/PacketColumnList.h"
#include "analyzer/widgets/ui/QtColors.h"
#include "analyzer/widgets/ui/TreeListView.h"
#include "analyzer/widgets/ui/tests/WidgetsUiTestSupport.h"

namespace zx {
namespace {

// Paints a row's number right of a 30-pixel margin that keeps the background bare.
class NumberList : public TMyListBox {
 public:
  using TMyListBox::TMyListBox;
  std::vector<int> drawn;
  void DrawRow(QPainter& painter, const QRect& rect, int row, bool) override {
    drawn.push_back(row);
    painter.drawText(rect.adjusted(30, 0, 0, 0), Qt::AlignVCenter, QString::number(row));
  }
};

using StripedListView = test::UiPrefsFixture;

TEST_F(StripedListView, PaintsOnlyTheVisibleRowsInTheirBandColours) {
  PutPrefInt("Display", "ShowStripes", 1);
  PutPrefInt("Display", "StripeWidth", 2);
  PutPrefColor("Display", "StripedColor", MakeColorRef(0x20, 0x40, 0x60));
  PutPrefColor("Display", "UnstripedColor", MakeColorRef(0xF0, 0xE0, 0xD0));
  NumberList list;
  list.SetRowCount(1'000'000);
  list.resize(300, 200);
  list.show();
  QApplication::processEvents();
  list.scrollTo(list.Rows()->index(500'000), QAbstractItemView::PositionAtTop);
  QApplication::processEvents();

  list.drawn.clear();
  QImage image(list.viewport()->size(), QImage::Format_ARGB32);
  list.viewport()->render(&image);
  const int pageRows = list.viewport()->height() / list.RowHeight() + 1;
  ASSERT_FALSE(list.drawn.empty());
  EXPECT_LE(int(list.drawn.size()), pageRows);
  EXPECT_GE(list.drawn.front(), 500'000);
  for (int row : list.drawn) {
    const QRect r = list.RowRect(row);
    if (r.center().y() >= image.height()) continue;  // the last row shows only its top
    const QColor expected =
        IsStripedRow(list.Model().DisplaySettings(), row) ? QColor(0x20, 0x40, 0x60) : QColor(0xF0, 0xE0, 0xD0);
    EXPECT_EQ(image.pixelColor(5, r.center().y()), expected) << "row " << row;
  }

  // A preference write anywhere reaches the open list: the next paint has the new colour.
  const int row = list.drawn.front() % 4 >= 2 ? list.drawn.front() : list.drawn.front() + 2;
  PutPrefColor("Display", "StripedColor", MakeColorRef(0x00, 0x80, 0x00));
  QApplication::processEvents();
  list.viewport()->render(&image);
  EXPECT_EQ(image.pixelColor(5, list.RowRect(row).center().y()), QColor(0x00, 0x80, 0x00));
  PutPrefInt("Display", "ShowStripes", 0);
  list.viewport()->render(&image);
  EXPECT_EQ(image.pixelColor(5, list.RowRect(row).center().y()), list.palette().color(QPalette::Base));
}

TEST_F(StripedListView, SelectionPassesBetweenScreenAndModel) {
  NumberList list;
  int notices = 0;
  list.selectionChangedNotice = [&] { ++notices; };
  list.SetRowCount(6);
  list.resize(200, 200);
  list.show();
  QApplication::processEvents();

  // Clicks on screen: the model counts them, without a notice (the view tells its owner).
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.RowRect(1).center());
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.RowRect(3).center());
  EXPECT_EQ(list.Model().GetSelCount(), 2);
  EXPECT_EQ(notices, 0);

  // Commands by code: the screen shows the model's selection, the owner hears one notice each.
  CommandState state;
  list.Commands().QueryCommand(cmd::InvertSelection, state);
  EXPECT_TRUE(state.enabled);
  list.Commands().DoCommand(cmd::InvertSelection);
  EXPECT_EQ(notices, 1);
  QModelIndexList shown = list.selectionModel()->selectedIndexes();
  std::vector<int> rows;
  for (const QModelIndex& i : shown) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{0, 2, 4, 5}));
  list.Commands().DoCommand(cmd::SelectAll);
  EXPECT_EQ(list.selectionModel()->selectedIndexes().size(), 6);
  list.Commands().QueryCommand(cmd::SelectAll, state);
  EXPECT_FALSE(state.enabled);

  // The selected row is painted in the highlight colour.
  const QColor highlight = list.palette().color(QPalette::Highlight);
  EXPECT_EQ(test::PixelOf(list.viewport(), {5, list.RowRect(2).center().y()}), highlight);
}

using PacketColumnListView = test::UiPrefsFixture;

TEST_F(PacketColumnListView, CheckBoxClicksToggleAndDragsMoveColumns) {
  PacketColumnArray table = DefaultPacketColumns(Medium::Ethernet);
  TPacketColumnListModel model(table);
  int notices = 0;
  model.changed = [&] { ++notices; };
  TPacketColumnList list(model);
  list.resize(240, 400);
  list.show();
  QApplication::processEvents();

  // The check box shows the entry's state: a checked box has black pixels inside.
  auto boxHasMark = [&](int row) {
    QImage image(list.viewport()->size(), QImage::Format_ARGB32);
    list.viewport()->render(&image);
    const QRect box = list.CheckBoxRect(row);
    for (int y = box.top() + 1; y < box.bottom(); ++y) {
      for (int x = box.left() + 1; x < box.right(); ++x) {
        if (image.pixelColor(x, y) == QColor(Qt::black)) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(boxHasMark(0));
  EXPECT_FALSE(boxHasMark(2));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.CheckBoxRect(2).center());
  EXPECT_EQ(table[2].visible, 1);
  EXPECT_TRUE(boxHasMark(2));
  EXPECT_EQ(notices, 1);

  // Drag row 0 onto row 3: former 1-3 move up, "Packet" lands at 3.
  const QPoint from = list.RowRect(0).center();
  const QPoint to = list.RowRect(3).center();
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, list.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(list.viewport(), &move);
  EXPECT_TRUE(list.InsertLineShown());
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, to);
  EXPECT_EQ(table[3].columnId, 0);
  EXPECT_EQ(table[0].columnId, 1);
  EXPECT_FALSE(list.InsertLineShown());
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(list.Model().SelectedRows(), std::vector<int>{3});
}

struct Named : TTreeListItem {
  Named(TTreeListModel* view, std::string n) : TTreeListItem(view, 0), name(std::move(n)) {}
  std::string name;
};

using TreeListViewTest = test::UiPrefsFixture;

TEST_F(TreeListViewTest, KeysAndIndentClicksExpandAndCollapse) {
  TTreeListModel tree;
  TTreeListView view(tree);
  view.itemText = [](const TTreeListItem& item) { return static_cast<const Named&>(item).name; };
  TTreeListItem* ip = tree.AddItem(nullptr, std::make_unique<Named>(&tree, "IP"));
  TTreeListItem* tcp = tree.AddItem(ip, std::make_unique<Named>(&tree, "TCP"));
  tree.AddItem(tcp, std::make_unique<Named>(&tree, "HTTP"));
  tree.AddItem(ip, std::make_unique<Named>(&tree, "UDP"));
  tree.AddItem(nullptr, std::make_unique<Named>(&tree, "ARP"));
  view.resize(200, 200);
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(view.Rows()->rowCount(), 2);

  view.setCurrentIndex(view.Rows()->index(0));
  QTest::keyClick(&view, '+');
  EXPECT_EQ(view.Rows()->rowCount(), 4);  // IP TCP UDP ARP
  QTest::keyClick(&view, '-');
  EXPECT_EQ(view.Rows()->rowCount(), 2);
  QTest::keyClick(&view, '+', Qt::ShiftModifier);
  EXPECT_EQ(view.Rows()->rowCount(), 5);  // the whole subtree
  EXPECT_EQ(tree.GetItem(2)->data, nullptr);

  // A click in TCP's indent column (level 2: x 16-31) collapses it and the selection stays on ARP.
  view.setCurrentIndex(view.Rows()->index(4));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, view.RowRect(1).center().y()));
  EXPECT_EQ(view.Rows()->rowCount(), 4);
  EXPECT_EQ(tree.SelectedRow(), 3);
  EXPECT_EQ(view.currentIndex().row(), 3);
  EXPECT_EQ(static_cast<Named*>(tree.GetSelectedItem())->name, "ARP");
  // Rows at least 12 pixels high.
  EXPECT_GE(view.RowRect(0).height(), 12);
}

}  // namespace
}  // namespace zx
