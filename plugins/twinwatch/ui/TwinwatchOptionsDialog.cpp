// The duplicate address watcher's options dialog in Qt, over the TwinwatchOptions model: the
// suppression check, the ignored addresses with Add and Remove, OK and Cancel. It is installed as
// the plug-in's dialog when the library is loaded and shows only when the program runs a
// QApplication; it is owned by the active window. Enter in the address field adds the address as
// Add does: an added one stays in the field selected, so that the next one typed replaces it; a
// refused one beeps and stays selected, and Enter on it refuses it again: nothing typed is lost
// to OK. Enter on an address the field holds since it was added (or a row put there) presses OK.
// After Remove the focus is in the field, the removed address selected there.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/EntryFields.h"
#include "plugins/twinwatch/PhysicalAddressText.h"
#include "plugins/twinwatch/TwinwatchOptions.h"

namespace zxp {
namespace {

class TwinwatchOptionsDialog : public QDialog {
 public:
  TwinwatchOptionsDialog(TwinwatchOptions& options, QWidget* owner) : QDialog(owner), options_(options) {
    setWindowTitle(QStringLiteral("Duplicate Address Plug-In Options"));
    suppress_ = new QCheckBox(QStringLiteral("&Suppress redundant reports"), this);
    suppress_->setChecked(options_.suppressRedundantReports);

    auto* group = new QGroupBox(QStringLiteral("Ignored &Physical Addresses"), this);
    auto* note = new QLabel(QStringLiteral("Enter Physical addresses in the list below that should be ignored during "
                                           "the detection of duplicate addresses (such as a router)."),
                            group);
    note->setWordWrap(true);
    list_ = new QListWidget(group);
    edit_ = new QLineEdit(group);
    edit_->setMaxLength(static_cast<int>(kPhysicalAddressTextMax));
    auto* add = new QPushButton(QStringLiteral("&Add"), group);
    remove_ = new QPushButton(QStringLiteral("&Remove"), group);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(edit_);
    editRow->addWidget(add);
    editRow->addWidget(remove_);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(note);
    groupLayout->addWidget(list_);
    groupLayout->addLayout(editRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(suppress_);
    layout->addWidget(group);
    layout->addWidget(buttons);

    Refill();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      options_.Select(row >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(row)) : std::nullopt);
      if (options_.Selection()) edit_->setText(QString::fromStdString(options_.editText));
      remove_->setEnabled(options_.RemoveEnabled());
    });
    connect(add, &QPushButton::clicked, this, [this] {
      options_.editText = edit_->text().toStdString();
      if (!options_.Add()) {
        QApplication::beep();
        zw::FieldTextRefused(edit_);
        return;
      }
      Refill();
      zw::FieldTextAdded(edit_);
    });
    zw::EnterPressesAdd(edit_, add);
    connect(remove_, &QPushButton::clicked, this, [this] {
      options_.Remove();
      Refill();
      // Remove greys itself: the focus goes to the address field (not on along the tab order to
      // the list), where the next address typed replaces the removed one.
      zw::FieldTextAdded(edit_);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      options_.suppressRedundantReports = suppress_->isChecked();
      accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }

 private:
  void Refill() {
    QSignalBlocker block(list_);
    list_->clear();
    for (const std::string& text : options_.ListTexts()) list_->addItem(QString::fromStdString(text));
    options_.Select(std::nullopt);
    remove_->setEnabled(false);
  }

  TwinwatchOptions& options_;
  QCheckBox* suppress_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* remove_ = nullptr;
};

bool RunDialog(TwinwatchOptions& options) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TwinwatchOptionsDialog dialog(options, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted;
}

const bool g_installed = (SetTwinwatchDialogRunner(&RunDialog), true);

}  // namespace
}  // namespace zxp
