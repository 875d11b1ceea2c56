#include "platform/ui/FileDialogColumns.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace zw {

namespace {

void FitColumns(QFileDialog& dialog, QTreeView& view) {
  if (!dialog.isVisible()) return;
  QHeaderView* header = view.header();
  int others = 0;
  for (int c = 1; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    view.resizeColumnToContents(c);
    others += header->sectionSize(c);
  }
  const int name = std::max(static_cast<const QAbstractItemView&>(view).sizeHintForColumn(0), header->sectionSizeHint(0));
  const int missing = name + others - view.viewport()->width();
  if (missing > 0) {
    // Wider, as far as the screen's room beside the dialog's frame allows.
    const QRect area = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
    const int frame = dialog.frameGeometry().width() - dialog.width();
    const int widest = area.isValid() ? area.width() - frame : dialog.width() + missing;
    const int width = std::min(dialog.width() + missing, std::max(widest, dialog.width()));
    if (width > dialog.width()) {
      dialog.resize(width, dialog.height());
      if (area.isValid() && dialog.frameGeometry().right() > area.right())
        dialog.move(std::max(area.left(), area.right() - dialog.frameGeometry().width() + 1), dialog.y());
    }
  }
  header->resizeSection(0, std::max(name, view.viewport()->width() - others));
}

class FileDialogColumnFitter : public QObject {
 public:
  FileDialogColumnFitter(QFileDialog& dialog, QTreeView& view) : QObject(&dialog), dialog_(&dialog), view_(&view) {
    dialog.installEventFilter(this);
    // The listing comes in steps (rows, then each file's size and type): fitted once it rests.
    fit_.setSingleShot(true);
    fit_.setInterval(30);
    connect(&fit_, &QTimer::timeout, this, [this] {
      if (dialog_ && view_) FitColumns(*dialog_, *view_);
    });
  }
  void Later() { fit_.start(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The type first: events that come while the dialog is being destroyed never reach the
    // pointer, whose object is then no longer a file dialog.
    if (event->type() == QEvent::Show && watched == dialog_) Later();
    return false;
  }

 private:
  QPointer<QFileDialog> dialog_;
  QPointer<QTreeView> view_;
  QTimer fit_;
};

}  // namespace

void FitFileDialogColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (view == nullptr || model == nullptr) return;
  auto* fit = new FileDialogColumnFitter(dialog, *view);
  const auto later = [fit] { fit->Later(); };
  QObject::connect(model, &QFileSystemModel::directoryLoaded, fit, later);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, fit, later);
  QObject::connect(model, &QAbstractItemModel::dataChanged, fit, later);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, fit, later);
  QObject::connect(model, &QAbstractItemModel::modelReset, fit, later);
}

}  // namespace zw
