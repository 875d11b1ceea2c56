#include "platform/ui/FileDialogCompletion.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace zw {

namespace {

// Watches the completion list: Enter there goes on to the name field, whose dialog enters the
// folder (or opens the file) and leaves the list as it stood; it is closed once that is done.
class CloseAfterEnter final : public QObject {
 public:
  explicit CloseAfterEnter(QAbstractItemView* list) : QObject(list), list_(list) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    QTimer::singleShot(0, this, [list = list_] {
      if (list && list->isVisible()) list->hide();
    });
    return false;
  }

 private:
  QPointer<QAbstractItemView> list_;
};

}  // namespace

void CloseCompletionAfterEnter(QFileDialog& dialog) {
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!field || !field->completer() || !field->completer()->popup()) return;
  QAbstractItemView* list = field->completer()->popup();
  list->installEventFilter(new CloseAfterEnter(list));
}

}  // namespace zw
