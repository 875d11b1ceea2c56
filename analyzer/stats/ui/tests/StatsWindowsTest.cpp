// The statistics windows offscreen: each opens on its model, shows the rows and counts, and its
// buttons and menu commands reach the model.
#include <gtest/gtest.h>

#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/CaptureNotify.h"
#include "analyzer/stats/tests/StatsTestSupport.h"
#include "analyzer/stats/ui/StatsWindows.h"
#include "analyzer/stats/ui/StatsWindowTable.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetrics>
#include <QTest>

#include <map>
#include <set>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/stats/ui/StatsGrids.h"
#include "platform/ui/ChildrenOfType.h"
#include "platform/ui/QtText.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"
#include "platform/testing/QtTestApp.h"

namespace zx::test {
namespace {

class StatsWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    StatsWorld();
  }
};

// The node and the protocol statistics on one chain, caught up.
struct NodeAndProtocolDocs {
  NodeAndProtocolDocs() {
    nodes.JoinChain(&chain);
    protocols.JoinChain(&chain);
    chain.CatchUpAll();
  }
  RecordChain chain;
  TNodeStatsDoc nodes;
  TProtoStatsDoc protocols;
};

QPushButton* Button(QWidget& w, const QString& text) {
  for (QPushButton* b : w.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

TEST_F(StatsWindowsTest, NodeAndProtocolWindowsShowTheirRowsAndRouteTheirButtons) {
  NodeAndProtocolDocs docs;
  RecordChain& chain = docs.chain;
  TNodeStatsDoc& nodes = docs.nodes;
  TProtoStatsDoc& protocols = docs.protocols;
  PutPrefInt("Statistics", "DualStats", 10);
  TStatView dual(std::make_unique<TNodeStatsViewModel>(nodes, kDualView), nullptr, {});
  TStatView proto(std::make_unique<TProtoStatsViewModel>(protocols), nullptr, {});
  dual.show();
  proto.show();
  chain.Add(IpFrame({10, 0, 0, 1}, {10, 0, 0, 2}));
  chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  dual.Update();
  proto.Update();
  auto* list = static_cast<OwnerDrawListView*>(dual.List());
  EXPECT_EQ(list->Rows()->rowCount(), 4);  // two IP nodes and two stations
  EXPECT_EQ(dual.windowTitle(), "Source and Destination Summary");
  EXPECT_EQ(dual.Header()->Items().Count(), 5);
  // The bar column takes what the others leave of the list's width.
  QTest::qWait(20);
  dual.Update();
  EXPECT_EQ(dual.Header()->Items().TotalWidth(), list->viewport()->width());
  // The header's sections end where the list's cells end (the narrow arrow column included).
  {
    TColumnHeader* h = dual.Header();
    const int last = h->count() - 1;
    EXPECT_EQ(h->sectionViewportPosition(last) + h->sectionSize(last), list->viewport()->width());
  }
  // The count column, last, holds its title and the largest count without cutting either.
  for (TStatView* view : {&dual, &proto}) {
    const TColumnHeaderModel& cols = view->Header()->Items();
    const int last = cols.GetWidth(cols.Count() - 1).value_or(0);
    EXPECT_GE(last, view->List()->fontMetrics().horizontalAdvance(QStringLiteral("4,294,967,295 ")));
    EXPECT_GE(last, view->Header()->fontMetrics().horizontalAdvance(QString::fromStdString(cols.Item(cols.Count() - 1)->title)));
  }
  QTest::qWait(50);
  EXPECT_GT(list->RowsPainted(), 0);

  QPushButton* scale = Button(dual, "10x");
  ASSERT_NE(scale, nullptr);
  scale->click();
  dual.Update();
  EXPECT_EQ(scale->text(), "20x");
  Button(dual, "Scale &Down")->click();
  dual.Update();
  EXPECT_EQ(scale->text(), "19x");
  EXPECT_EQ(GetPrefInt("Statistics", "DualStats", 0), 19);

  auto& protoModel = static_cast<TProtoStatsViewModel&>(proto.Model());
  EXPECT_GE(protoModel.Tree().RowCount(), 3);  // the IP branch with its ancestors, and the type word
  EXPECT_EQ(static_cast<OwnerDrawListView*>(proto.List())->Rows()->rowCount(), protoModel.Tree().RowCount());
  const auto labels = proto.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "2"; }));

  // A reset empties the lists.
  nodes.Reset(true);
  dual.Update();
  EXPECT_EQ(list->Rows()->rowCount(), 0);
}

// After a sort (a header click, as Sort... does) the highlight stands on the item the window's
// commands act on, in the node and in the protocol window: it used to stay at the old row.
TEST_F(StatsWindowsTest, TheHighlightFollowsTheSelectedItemThroughASort) {
  NodeAndProtocolDocs docs;
  RecordChain& chain = docs.chain;
  TNodeStatsDoc& nodes = docs.nodes;
  TProtoStatsDoc& protocols = docs.protocols;
  TStatView source(std::make_unique<TNodeStatsViewModel>(nodes, kSourceView), nullptr, {});
  TStatView proto(std::make_unique<TProtoStatsViewModel>(protocols), nullptr, {});
  source.show();
  proto.show();
  // 10.0.0.1 sends once, 10.0.0.2 three times, then an unknown type twice: the first row
  // counted sends least and moves down when sorted by packets.
  chain.Add(IpFrame({10, 0, 0, 1}, {10, 0, 0, 9}));
  for (int i = 0; i < 3; ++i) chain.Add(IpFrame({10, 0, 0, 2}, {10, 0, 0, 9}));
  for (int i = 0; i < 2; ++i) chain.Add(EtherFrame(kMacB, kMacA, 0x1234), 0, -1, 0);
  source.Update();
  proto.Update();

  struct Case {
    TStatView* view;
    int column;  // the header column clicked
  };
  std::set<const TStatView*> moved;
  for (const Case& c : {Case{&source, 4}, Case{&source, 0}, Case{&proto, 3}, Case{&proto, 0}}) {
    SCOPED_TRACE(c.view->windowTitle().toStdString() + ", column " + std::to_string(c.column));
    auto* list = static_cast<OwnerDrawListView*>(c.view->List());
    // The row the user picks: the first one, whose item a sort by count moves.
    list->setCurrentIndex(list->Rows()->index(0));
    const TMediaStat* picked = c.view->Model().SelectedStat();
    ASSERT_NE(picked, nullptr);
    c.view->Header()->Items().itemClicked(c.column);
    EXPECT_EQ(c.view->Model().SelectedStat(), picked);
    const int shown = list->currentIndex().row();
    ASSERT_GE(shown, 0);
    if (shown != 0) moved.insert(c.view);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(shown, {}));
    if (c.view == &proto) {
      auto& model = static_cast<TProtoStatsViewModel&>(c.view->Model());
      EXPECT_EQ(TProtoStatsViewModel::RowOf(model.Tree().GetItem(shown)), picked);
    } else {
      auto& model = static_cast<TNodeStatsViewModel&>(c.view->Model());
      EXPECT_EQ(model.Rows()[std::size_t(shown)], picked);
    }
  }
  // Each window's sorts did move the picked item: the cases above did not pass by standing still.
  EXPECT_TRUE(moved.count(&source));
  EXPECT_TRUE(moved.count(&proto));
}

// Each statistics command opens its window once; the command again brings that window to the
// front (Ctrl+1 twice made two Source windows, Ctrl+8 a Summary ":2"). A closed window is made
// anew.
TEST_F(StatsWindowsTest, EachStatisticsCommandOpensOneWindowAndThenBringsItForward) {
  NullCaptureDocUi dialogs;
  zxCapDoc doc(nullptr, dialogs);
  QMdiArea area;
  area.resize(900, 700);
  area.show();
  StatsWindows::Hooks hooks;
  std::map<QWidget*, int> controlIds;  // by frame: the id the main window's workspace sees
  hooks.frame = [&area, &controlIds](QWidget* window, TView* view, int, const char*) -> QWidget* {
    QMdiSubWindow* child = area.addSubWindow(window);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->show();
    controlIds[child] = view != nullptr ? view->ControlId() : window->property("controlId").toInt();
    return child;
  };
  StatsWindows windows(std::move(hooks));
  const int commands[] = {cmd::StatsSource, cmd::StatsDestination, cmd::StatsDual, cmd::StatsProtocol,
                          cmd::StatsNetwork, cmd::StatsError, cmd::StatsSummary};
  std::map<int, QWidget*> first;
  for (const int command : commands) first[command] = windows.Open(command, doc);
  ASSERT_EQ(area.subWindowList().size(), std::size(commands));
  // HTML Output... knows a covered window by the id the table gives: the window's own.
  for (const StatsWindowRow& row : StatsWindowTable()) {
    if (row.htmlWindowId == 0) continue;
    SCOPED_TRACE(row.menu.command);
    ASSERT_TRUE(first.count(row.menu.command));
    EXPECT_EQ(controlIds[first[row.menu.command]], row.htmlWindowId);
  }
  for (const int command : commands) {
    SCOPED_TRACE(command);
    QWidget* again = windows.Open(command, doc);
    EXPECT_EQ(again, first[command]);
    EXPECT_EQ(area.activeSubWindow(), again);
    EXPECT_EQ(area.subWindowList().size(), std::size(commands));
  }
  const QString summaryTitle = static_cast<QMdiSubWindow*>(first[cmd::StatsSummary])->widget()->windowTitle();
  EXPECT_FALSE(summaryTitle.contains(':')) << summaryTitle.toStdString();

  // Closed, it opens anew.
  first[cmd::StatsSource]->close();
  QTest::qWait(10);
  ASSERT_EQ(area.subWindowList().size(), std::size(commands) - 1);
  QWidget* reopened = windows.Open(cmd::StatsSource, doc);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(area.subWindowList().size(), std::size(commands));
  area.closeAllSubWindows();
  QTest::qWait(10);
}

class FixedCounters : public NetCounterSource {
 public:
  bool HasBoard() const override { return true; }
  std::uint64_t PacketsSeen() const override { return 1000; }
  std::uint64_t BytesSeen() const override { return 64000; }
  std::uint64_t PacketsSent() const override { return 0; }
  std::uint64_t BytesSent() const override { return 0; }
  std::uint64_t ElapsedUs() const override { return 1'000'000; }
  std::uint64_t LinkSpeed() const override { return 10'000'000; }
  std::uint32_t ReceiveErrors() const override { return 3; }
  std::uint32_t CrcErrors() const override { return 3; }
  std::uint32_t AlignmentErrors() const override { return 0; }
};

TEST_F(StatsWindowsTest, NetworkAndErrorWindowsReadTheirCountersOnOpening) {
  TNetworkStatsView net(std::make_unique<FixedCounters>(), nullptr);
  EXPECT_EQ(net.Model().packetsReceived, 1000u);
  EXPECT_DOUBLE_EQ(net.Model().avgReceiveKbits, (1000.0 * 8 + 64000) * 8 / 1000.0);
  RecordChain chain;
  TErrorStatsView errors(std::make_unique<FixedCounters>(), &chain, nullptr);
  EXPECT_EQ(errors.Model().errors[1], 3u);
  errors.ClearCounters();
  EXPECT_EQ(errors.Model().packets, 0u);
  errors.Refresh();
  EXPECT_EQ(errors.Model().packets, 1000u);
}

// In a narrow window (a quarter of a 1270-pixel client area, tiled) the network and error grids
// keep their columns: each grid paints inside its own width, the window scrolls to its right
// edge, and the value column holds the widest value whole. They used to run past the window's
// edge with no scroll bar ("177.5" for 177.578).
TEST_F(StatsWindowsTest, NetworkAndErrorGridsScrollInANarrowWindow) {
  QMdiArea area;
  area.resize(1270, 800);
  area.show();
  RecordChain chain;
  struct Case {
    const char* name;
    QWidget* view;
    QString widestValue;
  };
  const Case cases[] = {
      {"network", new TNetworkStatsView(std::make_unique<FixedCounters>(), nullptr), zw::Q(FormatNumberDouble(10'000'000.0, 3))},
      {"errors", new TErrorStatsView(std::make_unique<FixedCounters>(), &chain, nullptr), zw::Q(FormatNumberUInt(0xFFFFFFFFu))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMdiSubWindow* sub = area.addSubWindow(c.view);
    sub->show();
    for (const int width : {317, 200}) {
      SCOPED_TRACE(width);
      sub->setGeometry(0, 0, width, 400);
      QTest::qWait(20);
      const QList<TMiniGrid*> grids = zw::ChildrenOfType<TMiniGrid>(*c.view);
      ASSERT_FALSE(grids.empty());
      for (TMiniGrid* grid : grids) {
        EXPECT_LE(grid->GridSize().width(), grid->width() + 1);  // neighbouring cells share a line
        const int overflow = grid->mapTo(c.view, QPoint(grid->width(), 0)).x() - c.view->width();
        if (overflow <= 0) continue;
        QScrollArea* scroll = nullptr;
        for (QWidget* w = grid->parentWidget(); w != nullptr && scroll == nullptr; w = w->parentWidget()) {
          scroll = qobject_cast<QScrollArea*>(w);
        }
        ASSERT_NE(scroll, nullptr) << "the grid runs " << overflow << " pixels past the window's edge";
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_GE(scroll->horizontalScrollBar()->maximum(), overflow);
      }
      auto* bars = dynamic_cast<BarTableGrid*>(grids.back());
      ASSERT_NE(bars, nullptr);
      EXPECT_LE(QFontMetrics(bars->TextFont()).horizontalAdvance(c.widestValue) + 6, bars->ColumnWidth(3));
    }
  }
  area.closeAllSubWindows();
  QTest::qWait(10);
}

// A cleared buffer (notice 2007 of the capture document) restarts the network window's sampling
// and zeroes the error window's counters; other notices leave both alone.
TEST_F(StatsWindowsTest, NetworkAndErrorWindowsHearTheBufferCleared) {
  NullCaptureDocUi dialogs;
  zxCapDoc doc(nullptr, dialogs);
  TNetworkStatsView net(std::make_unique<FixedCounters>(), nullptr);
  RecordChain chain;
  TErrorStatsView errors(std::make_unique<FixedCounters>(), &chain, nullptr);
  net.ListenTo(doc);
  errors.ListenTo(doc);
  ASSERT_EQ(net.Model().SampleCount(), 1);
  ASSERT_EQ(errors.Model().packets, 1000u);
  ASSERT_EQ(errors.Model().errors[1], 3u);
  doc.NotifyViews(kCapPacketsAdded, 0);
  EXPECT_EQ(net.Model().SampleCount(), 1);
  EXPECT_EQ(errors.Model().packets, 1000u);
  doc.NotifyViews(kCapBufferReset, 0);
  EXPECT_EQ(net.Model().SampleCount(), 0);
  EXPECT_EQ(errors.Model().packets, 0u);
  EXPECT_EQ(errors.Model().errors[1], 0u);
}

TEST_F(StatsWindowsTest, TheRingsErrorWindowCountsReportsAndNotTheBoardsCounters) {
  const Edition& previous = CurrentEdition();
  SelectEdition(TokenRingEdition());
  RecordChain chain;
  TErrorStatsView errors(std::make_unique<FixedCounters>(), &chain, nullptr);
  errors.show();
  chain.CatchUpAll();
  EXPECT_EQ(errors.Model().Rows().count, 12u);
  EXPECT_EQ(errors.Model().packets, 0u);  // the board's counters are not read
  // A soft error report to the ring error monitor: line 2, burst 1.
  chain.Add({0x10, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x10, 0x00, 0x5A, 0x0A, 0x0B, 0x0C,
             0x00, 0x0C, 0x60, 0x29, 0x08, 0x2D, 2, 0, 1, 0, 0, 0});
  EXPECT_EQ(errors.Model().errors[0], 2u);
  EXPECT_EQ(errors.Model().errors[2], 1u);
  EXPECT_FALSE(errors.grab().isNull());
  errors.ClearCounters();
  EXPECT_EQ(errors.Model().errors[0], 0u);
  SelectEdition(previous);
}

}  // namespace
}  // namespace zx::test
