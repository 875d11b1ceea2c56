// The ICMP plug-in's options dialog in Qt, over the IcmpOptions model: the "Log options" group
// with its one check, OK and Cancel. It is installed as the plug-in's dialog when the library is
// loaded and shows only when the program runs a QApplication; it is owned by the active window.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "plugins/icmp/IcmpOptions.h"

namespace zxp {
namespace {

class IcmpOptionsDialog : public QDialog {
 public:
  IcmpOptionsDialog(IcmpOptions& options, QWidget* owner) : QDialog(owner), options_(options) {
    setWindowTitle(QStringLiteral("ICMP Plug-In Options"));
    auto* group = new QGroupBox(QStringLiteral("Log options"), this);
    dontLog_ = new QCheckBox(QStringLiteral("Don't log ping (echo) packets"), group);
    dontLog_->setChecked(options_.dontLogPings);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(dontLog_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      options_.dontLogPings = dontLog_->isChecked();
      accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }

 private:
  IcmpOptions& options_;
  QCheckBox* dontLog_ = nullptr;
};

bool RunDialog(IcmpOptions& options) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  IcmpOptionsDialog dialog(options, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}

const bool g_installed = (SetIcmpDialogRunner(&RunDialog), true);

}  // namespace
}  // namespace zxp
