// The cost of painting one screen page of a list, with 10 and with 1,000,000 rows in the model:
// the kit's striped list (one delegate, no per-row items) side by side with a plain QTableView
// over a table model of the same rows, which is what a Qt program would otherwise use.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"
#include "analyzer/widgets/ui/MyListBox.h"

namespace {

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "widgets_list_paint_benchmark";
  static char* argv[] = {name, nullptr};
  // Never deleted: an application torn down among the exit handlers would touch the GUI
  // library's parts those handlers already removed.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Two cells per row, as a small list window has.
class NumberList : public zx::TMyListBox {
 public:
  using TMyListBox::TMyListBox;
  void DrawRow(QPainter& painter, const QRect& rect, int row, bool) override {
    painter.drawText(rect.adjusted(4, 0, -rect.width() / 2, 0), Qt::AlignVCenter | Qt::AlignRight,
                     QString::number(row + 1));
    painter.drawText(rect.adjusted(rect.width() / 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("row %1").arg(row));
  }
};

class NumberTable : public QAbstractTableModel {
 public:
  explicit NumberTable(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return index.column() == 0 ? QVariant(QString::number(index.row() + 1))
                               : QVariant(QStringLiteral("row %1").arg(index.row()));
  }

 private:
  int rows_;
};

void PaintPages(benchmark::State& state, QAbstractItemView& view) {
  view.resize(800, 600);
  view.show();
  QApplication::processEvents();
  // The page in the middle of the list.
  view.scrollTo(view.model()->index(view.model()->rowCount() / 2, 0));
  QApplication::processEvents();
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.viewport()->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_StripedListPage(benchmark::State& state) {
  App();
  zx::SetPrefsStores(nullptr);
  NumberList list;
  list.SetRowCount(int(state.range(0)));
  const long long before = list.RowsPainted();
  PaintPages(state, list);
  state.counters["rows_per_page"] =
      benchmark::Counter(double(list.RowsPainted() - before) / double(state.iterations()));
}

void BM_PlainTableViewPage(benchmark::State& state) {
  App();
  NumberTable model(int(state.range(0)));
  QTableView view;
  view.setModel(&model);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.verticalHeader()->hide();
  PaintPages(state, view);
}

BENCHMARK(BM_StripedListPage)->Arg(10)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTableViewPage)->Arg(10)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
