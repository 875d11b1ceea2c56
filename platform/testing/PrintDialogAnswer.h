#pragma once
// While it lives: the first print dialog that comes up is read (its title and the file it offers
// for a print to a file) and accepted, after `typed` is put in the file field when it is given.
#include <QApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <utility>

namespace zw::test {

class PrintDialogAnswer {
 public:
  explicit PrintDialogAnswer(std::filesystem::path typed = {}) : typed_(std::move(typed)) {
    QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { Answer(); });
    watch_.start(20);
  }
  PrintDialogAnswer(const PrintDialogAnswer&) = delete;
  PrintDialogAnswer& operator=(const PrintDialogAnswer&) = delete;

  bool answered() const { return answered_; }
  const QString& title() const { return title_; }
  const QString& offered() const { return offered_; }

 private:
  void Answer() {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || answered_) return;
    answered_ = true;
    watch_.stop();
    title_ = dialog->windowTitle();
    auto* file = dialog->findChild<QLineEdit*>("filename");
    if (file == nullptr) return dialog->reject();
    offered_ = file->text();
    if (!typed_.empty()) file->setText(QString::fromStdString(typed_.string()));
    dialog->accept();
  }

  std::filesystem::path typed_;
  bool answered_ = false;
  QString title_;
  QString offered_;
  QTimer watch_;
};

}  // namespace zw::test
