// A name of 60 characters for the busiest address of the sample, and the windows that list it
// opened from their menus at their default sizes, in a main window of each screen size: every
// list keeps its figure columns in view, or scrolls sideways to them with a shown scroll bar.
// The name used to widen its column until the counts lay past the window's edge, unseen.
#include <gtest/gtest.h>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"

#include <filesystem>

#include <QApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/main/tests/MainTestApp.h"
#include "analyzer/main/tests/ProgramRun.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/ui/StatView.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

const std::string kLongName = "Building 7 east wing second floor print and file server 0042";

// The child window opened by `command` (or by `open`), shown and painted.
QMdiSubWindow* OpenChild(TVaneMDIFrame& frame, const std::function<void()>& open) {
  const QList<QMdiSubWindow*> before = frame.Client()->subWindowList();
  open();
  QMdiSubWindow* made = nullptr;
  for (int waited = 0; waited < 100 && made == nullptr; ++waited) {
    QTest::qWait(50);
    for (QMdiSubWindow* child : frame.Client()->subWindowList()) {
      if (!before.contains(child)) made = child;
    }
  }
  return made;
}

// Paints the window until its columns have settled (a column grows after the paint that cut it).
void SettleColumns(QWidget& window) {
  for (int i = 0; i < 4; ++i) {
    (void)window.grab();
    QTest::qWait(250);
  }
}

// Every list with a column header in `window`: its last column ends inside the list, or the
// list's shown horizontal scroll bar reaches it. Answers how many lists showed the long name
// cut with "..." (the rest showed it whole or did not list it).
int ExpectFiguresInView(QWidget& window, const std::string& where) {
  int cut = 0;
  int lists = 0;
  for (QHeaderView* header : window.findChildren<QHeaderView*>()) {
    auto* area = dynamic_cast<TListLayoutWindow*>(header->parentWidget());
    if (area == nullptr || area->List() == nullptr || !area->isVisible()) continue;
    ++lists;
    QAbstractItemView* list = area->List();
    int last = -1;
    for (int i = 0; i < header->count(); ++i) {
      if (!header->isSectionHidden(i) && (last < 0 || header->sectionPosition(i) > header->sectionPosition(last)))
        last = i;
    }
    if (last < 0) continue;
    const int end = header->sectionPosition(last) + header->sectionSize(last);
    const int beyond = end - list->viewport()->width();
    if (beyond > 0) {
      const QScrollBar* bar = list->horizontalScrollBar();
      EXPECT_TRUE(bar->isVisible()) << where << ": the last column ends " << beyond << " pixels past the list's edge";
      EXPECT_GE(bar->maximum(), beyond) << where;
    }
    if (list->property(kCutTextsProperty).toStringList().contains(QString::fromStdString(kLongName))) ++cut;
  }
  EXPECT_GT(lists, 0) << where << ": no list with a header";
  return cut;
}

TEST(LongNames, EveryListKeepsItsFiguresInView) {
  struct Size {
    const char* name;
    QSize mainWindow;
  };
  const Size sizes[] = {{"1280x1024", {1280, 990}}, {"800x600", {800, 570}}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.name);
    ProgramFolders folders;
    zw::RecordingMessageSink messages;
    bool ran = false;
    // Failed assertions leave `use`; the program exits either way.
    const auto use = [&](TVaneMDIFrame& frame) {
      frame.resize(size.mainWindow);
      QTest::qWait(100);
      // The busiest sender of the sample gets the long name.
      QMdiSubWindow* source = OpenChild(frame, [&] { frame.Route(cmd::StatsSource); });
      ASSERT_NE(source, nullptr);
      auto* view = dynamic_cast<TStatView*>(source->widget());
      ASSERT_NE(view, nullptr);
      auto& nodes = static_cast<TNodeStatsViewModel&>(view->Model());
      for (int waited = 0; waited < 300 && nodes.Rows().empty(); ++waited) QTest::qWait(50);
      ASSERT_FALSE(nodes.Rows().empty());
      const TNodeStat* busiest = nodes.Rows().front();
      for (const TNodeStat* stat : nodes.Rows()) {
        if (stat->sent > busiest->sent) busiest = stat;
      }
      ASSERT_NE(GlobalNameTable(), nullptr);
      GlobalNameTable()->Add(std::make_unique<NTI>(kLongName, busiest->Spec().Clone()));
      source->close();
      QTest::qWait(100);

      struct Case {
        const char* name;
        std::function<void()> open;
        bool listsTheName;
      };
      QPointer<QMdiSubWindow> sourceAgain;
      const Case cases[] = {
          {"source", [&] { frame.Route(cmd::StatsSource); }, true},
          {"destination", [&] { frame.Route(cmd::StatsDestination); }, true},
          {"dual", [&] { frame.Route(cmd::StatsDual); }, true},
          {"protocol", [&] { frame.Route(cmd::StatsProtocol); }, false},
          {"name table", [&] { frame.Route(cmd::NameTable); }, true},
          {"summary", [&] { frame.Route(cmd::StatsSummary); }, false},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMdiSubWindow* w = OpenChild(frame, c.open);
        ASSERT_NE(w, nullptr);
        // The named row in view (the lists paint only the rows on screen).
        if (auto* stats = dynamic_cast<TStatView*>(w->widget()); stats != nullptr && c.listsTheName) {
          auto& model = static_cast<TNodeStatsViewModel&>(stats->Model());
          for (int waited = 0; waited < 100 && model.Rows().empty(); ++waited) QTest::qWait(50);
          auto* list = static_cast<QAbstractItemView*>(stats->List());
          for (std::size_t i = 0; i < model.Rows().size(); ++i) {
            if (model.Look(*model.Rows()[i]).text == kLongName) list->scrollTo(list->model()->index(int(i), 0));
          }
        }
        SettleColumns(*w);
        ExpectFiguresInView(*w, c.name);
        if (std::string(c.name) == "source") sourceAgain = w;
      }
      // The detail window of the named node lists it in its dual list.
      ASSERT_FALSE(sourceAgain.isNull());
      auto* again = dynamic_cast<TStatView*>(sourceAgain->widget());
      auto& rows = static_cast<TNodeStatsViewModel&>(again->Model());
      for (std::size_t i = 0; i < rows.Rows().size(); ++i) {
        if (rows.Look(*rows.Rows()[i]).text == kLongName) rows.SetSelectedRow(int(i));
      }
      QPushButton* details = nullptr;
      for (QPushButton* b : again->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("De&tails...")) details = b;
      }
      ASSERT_NE(details, nullptr);
      QMdiSubWindow* detail = OpenChild(frame, [&] { details->click(); });
      ASSERT_NE(detail, nullptr);
      SettleColumns(*detail);
      // The detail window's node list is narrower: the name is cut there.
      EXPECT_GE(ExpectFiguresInView(*detail, "detail"), 1);
      // Closed and opened again, a window comes back with its figures in view.
      sourceAgain->close();
      QTest::qWait(100);
      QMdiSubWindow* reopened = OpenChild(frame, [&] { frame.Route(cmd::StatsSource); });
      ASSERT_NE(reopened, nullptr);
      SettleColumns(*reopened);
      ExpectFiguresInView(*reopened, "source reopened");
      ran = true;
    };
    const std::filesystem::path sample = folders.Path("sample" + std::string(EthernetEdition().packetExtension));
    std::filesystem::copy_file(ZW_SAMPLE_FILE, sample);
    EXPECT_EQ(RunProgramWith(EthernetEdition(), {sample.string()}, messages, use), 0);
    EXPECT_TRUE(ran);
    for (const auto& m : messages.shown()) ADD_FAILURE() << "message: " << m.text;
  }
}

}  // namespace
}  // namespace zx::test
