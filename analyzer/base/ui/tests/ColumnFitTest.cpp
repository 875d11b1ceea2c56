// Columns that grow to the text an owner-drawn list paints in them: when the window opens, not
// past the user's own width, and the texts still cut short told to the window tests.
#include "analyzer/base/ui/ColumnFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHelpEvent>

#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/base/ui/tests/UiTestApp.h"

namespace zx {
namespace {

// Paints column `c` of row `r` as `cells[r][c]` into the header's sections, as the owner-drawn
// lists do.
class CellsDelegate : public QStyledItemDelegate {
 public:
  CellsDelegate(QHeaderView& header, std::vector<std::vector<QString>> cells, QObject* parent)
      : QStyledItemDelegate(parent), header_(header), cells_(std::move(cells)) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    int x = option.rect.left();
    for (int c = 0; c < header_.count(); ++c) {
      const QRect cell(x + 2, option.rect.top(), header_.sectionSize(c) - 4, option.rect.height());
      painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                        FittedCellText(*painter, cell, cells_[std::size_t(index.row())][std::size_t(c)]));
      x += header_.sectionSize(c);
    }
  }

 private:
  QHeaderView& header_;
  std::vector<std::vector<QString>> cells_;
};

struct FitWindow {
  explicit FitWindow(std::vector<std::vector<QString>> cells) {
    window.resize(900, 300);
    header = new QHeaderView(Qt::Horizontal, &window);
    header->setModel(&headings);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    list = new QListView(&window);
    QStringList rows;
    for (std::size_t i = 0; i < cells.size(); ++i) rows << QString();
    rowModel.setStringList(rows);
    list->setModel(&rowModel);
    list->setItemDelegate(new CellsDelegate(*header, std::move(cells), list));
    for (int c = 0; c < 3; ++c) header->resizeSection(c, 40);
  }
  void Show() {
    window.show();
    for (int i = 0; i < 3; ++i) {
      (void)window.grab();
      QApplication::processEvents();
    }
  }
  QStringList Cut() const { return list->property(kCutTextsProperty).toStringList(); }

  QApplication& app = test::UiTestApp();
  QStandardItemModel headings{0, 3};
  QStringListModel rowModel;
  TListLayoutWindow window{nullptr};
  QHeaderView* header = nullptr;
  QListView* list = nullptr;
};

const std::vector<std::vector<QString>> kCells = {
    {"1", "03:32:51.117", "Seq#: 266165 Ack#: 1"},
    {"2", "1,514", "MAC Active Monitor Present"},
};

TEST(ColumnFit, ColumnsGrowToTheirWidestTextWhenTheWindowOpens) {
  FitWindow w(kCells);
  w.window.SetWindows(w.header, w.list);
  w.Show();
  const QFontMetrics metrics(w.list->font());
  EXPECT_EQ(w.header->sectionSize(0), 40);  // wide enough already: left alone
  EXPECT_GE(w.header->sectionSize(1), metrics.horizontalAdvance("03:32:51.117") + 4);
  EXPECT_GE(w.header->sectionSize(2), metrics.horizontalAdvance("MAC Active Monitor Present") + 4);
  EXPECT_TRUE(w.Cut().isEmpty()) << w.Cut().join(", ").toStdString();
  // The list's horizontal extent follows the wider columns.
  EXPECT_EQ(w.window.HorizontalExtent(),
            w.header->sectionSize(0) + w.header->sectionSize(1) + w.header->sectionSize(2));
}

TEST(ColumnFit, ListWithoutAHeaderJoinedOnlyTellsWhatItCut) {
  FitWindow w(kCells);
  // Not joined to its header (SetWindows not called): the widths stay, the cut texts are told.
  w.Show();
  EXPECT_EQ(w.header->sectionSize(1), 40);
  EXPECT_TRUE(w.Cut().contains("03:32:51.117")) << w.Cut().join(", ").toStdString();
  EXPECT_TRUE(w.Cut().contains("MAC Active Monitor Present"));
  EXPECT_FALSE(w.Cut().contains("1"));
}

TEST(ColumnFit, NoColumnGrowsPastHalfTheScreen) {
  const QString huge(2000, QChar('W'));
  FitWindow w({{"1", "2", huge}});
  w.window.SetWindows(w.header, w.list);
  w.Show();
  const int half = w.list->screen()->availableGeometry().width() / 2;
  EXPECT_EQ(w.header->sectionSize(2), half);
  EXPECT_TRUE(w.Cut().contains(huge));
}

// A long text in the first column of a list 400 pixels wide: a list that keeps its columns in view grows the first column only into what the
// others leave, cuts the text with "..." and shows it whole in the cell's tool tip, and gives the
// width back when the list gets narrower; a list that scrolls sideways grows the column to the
// text.
TEST(ColumnFit, AListKeepsItsLastColumnInViewOrScrollsToIt) {
  const QString name = QStringLiteral("Building 7 east wing second floor print and file server 0042");
  struct Case {
    const char* name;
    ColumnRoom room;
  };
  for (const Case& c : {Case{"keep in view", ColumnRoom::kKeepInView}, Case{"scroll sideways", ColumnRoom::kScrollSideways}}) {
    SCOPED_TRACE(c.name);
    FitWindow w({{name, "", "4,294,967,295"}, {"10.0.0.2", "", "1"}});
    w.window.resize(400, 200);
    w.header->resizeSection(0, 100);
    w.header->resizeSection(2, 100);
    SetColumnRoom(w.list, c.room);
    w.window.SetWindows(w.header, w.list);
    w.Show();
    const int viewport = w.list->viewport()->width();
    const QFontMetrics metrics(w.list->font());
    const int lastEnd = w.header->sectionPosition(2) + w.header->sectionSize(2);
    if (c.room == ColumnRoom::kScrollSideways) {
      EXPECT_GE(w.header->sectionSize(0), metrics.horizontalAdvance(name) + 4);
      EXPECT_FALSE(w.Cut().contains(name));
      continue;
    }
    EXPECT_EQ(w.header->sectionSize(0), viewport - 40 - 100);
    EXPECT_EQ(lastEnd, viewport);
    ASSERT_TRUE(w.Cut().contains(name)) << w.Cut().join(", ").toStdString();
    // The tool tip over the cut cell holds the whole name; over a whole one, none of ours.
    const QRect firstRow = w.list->visualRect(w.list->model()->index(0, 0));
    QHelpEvent over(QEvent::ToolTip, QPoint(20, firstRow.center().y()),
                    w.list->viewport()->mapToGlobal(QPoint(20, firstRow.center().y())));
    QApplication::sendEvent(w.list->viewport(), &over);
    EXPECT_EQ(QToolTip::text(), name);
    QToolTip::hideText();
    // Narrower: the first column gives back what no longer fits.
    w.window.resize(300, 200);
    w.Show();
    EXPECT_EQ(w.header->sectionSize(0), std::max(100, w.list->viewport()->width() - 40 - 100));
  }
}

}  // namespace
}  // namespace zx
