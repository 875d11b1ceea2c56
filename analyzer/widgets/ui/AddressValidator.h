#pragma once
// The Qt side of the address and protocol validators:
// - AddrErrDlg: the "Error" dialog that explains a rejected text (the text in double quotes with
//   the error text, and the examples);
// - QtAddressValidator: the QValidator an edit carries; it takes every keystroke while its
//   validator is lenient;
// - AddressFieldBinding: an edit with its label and examples box bound to a TAddressFieldModel:
//   Attach for the kind chosen now, CheckAtOk when the dialog's OK is pressed (a rejected text
//   shows AddrErrDlg over the dialog and keeps it open).
#include <functional>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include "analyzer/widgets/AddressField.h"

namespace zx {

class AddrErrDlg : public QDialog {
 public:
  AddrErrDlg(QWidget* parent, const std::string& errorLine, const std::string& examples);
  QString ErrorText() const;
  QString ExamplesText() const;

 private:
  QLabel* error_;
  QLabel* examples_;
};

class QtAddressValidator : public QValidator {
 public:
  QtAddressValidator(TAddressFieldModel& field, QObject* parent) : QValidator(parent), field_(field) {}
  State validate(QString& input, int& pos) const override;

 private:
  TAddressFieldModel& field_;
};

class AddressFieldBinding {
 public:
  // `label` and `examples` may be null.
  AddressFieldBinding(QLineEdit* edit, QLabel* label, QLabel* examples);

  TAddressFieldModel& Model() { return model_; }
  // Attaches a validator for `kind`; the edit's text is checked strictly (replaced by the kind's
  // all-zero text when it fails), then typing is free.
  void Attach(int kind);
  // The strict check at OK; a rejected text shows the error dialog over `dialog`.
  bool CheckAtOk(QWidget* dialog);

  // Runs the error dialog (tests replace it); the default runs it modally.
  std::function<void(AddrErrDlg&)> runErrorDialog;

 private:
  QPointer<QLineEdit> edit_;
  QPointer<QLabel> label_;
  QPointer<QLabel> examples_;
  TAddressFieldModel model_;
};

}  // namespace zx
