#include "analyzer/widgets/ui/AddressValidator.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/base/ui/WindowHelpers.h"

namespace zx {

AddrErrDlg::AddrErrDlg(QWidget* parent, const std::string& errorLine, const std::string& examples) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Error"));
  setObjectName(QStringLiteral("AddrErrDlg"));
  auto* layout = new QVBoxLayout(this);
  error_ = new QLabel(QString::fromStdString(errorLine), this);
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  layout->addWidget(error_);
  auto* group = new QGroupBox(QStringLiteral("Examples"), this);
  auto* groupLayout = new QVBoxLayout(group);
  examples_ = new QLabel(QString::fromStdString(examples), group);
  examples_->setTextFormat(Qt::PlainText);
  groupLayout->addWidget(examples_);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  PlainButtonTexts(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

QString AddrErrDlg::ErrorText() const { return error_->text(); }
QString AddrErrDlg::ExamplesText() const { return examples_->text(); }

QValidator::State QtAddressValidator::validate(QString& input, int&) const {
  return field_.AcceptsTyping(input.toStdString()) ? Acceptable : Intermediate;
}

AddressFieldBinding::AddressFieldBinding(QLineEdit* edit, QLabel* label, QLabel* examples)
    : runErrorDialog([](AddrErrDlg& dialog) { dialog.exec(); }), edit_(edit), label_(label), examples_(examples) {}

void AddressFieldBinding::Attach(int kind) {
  if (edit_ == nullptr) return;
  // The edit drops the old validator before the model replaces it.
  edit_->setValidator(nullptr);
  const std::string text = model_.Attach(kind, edit_->text().toStdString());
  edit_->setText(QString::fromStdString(text));
  edit_->setValidator(new QtAddressValidator(model_, edit_));
  const zxValidator& v = model_.Validator();
  if (label_ != nullptr) {
    label_->setText(QString::fromUtf8(v.GetLabel().data(), qsizetype(v.GetLabel().size())));
    label_->setBuddy(edit_);
  }
  if (examples_ != nullptr) examples_->setText(QString::fromStdString(model_.ExampleLines()));
}

bool AddressFieldBinding::CheckAtOk(QWidget* dialog) {
  if (edit_ == nullptr || model_.CheckAtOk(edit_->text().toStdString())) return true;
  AddrErrDlg error(dialog, model_.ErrorLine(), model_.ExampleLines());
  runErrorDialog(error);
  edit_->setFocus();
  edit_->selectAll();
  return false;
}

}  // namespace zx
