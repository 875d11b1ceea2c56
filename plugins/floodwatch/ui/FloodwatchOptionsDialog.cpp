// The SYN flood watcher's options dialog in Qt, over the FloodwatchOptions model: the threshold
// edit, OK and Cancel. OK with anything but a whole number from 1 to 65535 beeps and keeps the
// dialog open. It is installed as the plug-in's dialog when the library is loaded and shows only
// when the program runs a QApplication; it is owned by the active window.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "plugins/floodwatch/FloodwatchOptions.h"

namespace zxp {
namespace {

class FloodwatchOptionsDialog : public QDialog {
 public:
  FloodwatchOptionsDialog(FloodwatchOptions& options, QWidget* owner) : QDialog(owner), options_(options) {
    setWindowTitle(QStringLiteral("TCP-SYN Plug-In Options"));
    auto* label = new QLabel(QStringLiteral("Number of unanswered TCP SYN-ACKS before reporting:"), this);
    edit_ = new QLineEdit(QString::fromStdString(options_.editText), this);
    edit_->setMaxLength(10);
    label->setBuddy(edit_);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      options_.editText = edit_->text().toStdString();
      if (!options_.Accept()) {
        QApplication::beep();
        edit_->setFocus();
        edit_->selectAll();
        return;
      }
      accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }

 private:
  FloodwatchOptions& options_;
  QLineEdit* edit_ = nullptr;
};

bool RunDialog(FloodwatchOptions& options) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  FloodwatchOptionsDialog dialog(options, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}

const bool g_installed = (SetFloodwatchDialogRunner(&RunDialog), true);

}  // namespace
}  // namespace zxp
