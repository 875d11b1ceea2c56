#include "analyzer/decode/ui/SelectDecoderDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/base/ui/WindowHelpers.h"

namespace zx {

WHOAdlog::WHOAdlog(DecoderChoice& choice, QWidget* parent) : QDialog(parent), choice_(choice) {
  setWindowTitle(QStringLiteral("Select Decoder"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Decoders available for this packet:"), this);
  list_ = new QListWidget(this);
  list_->setProperty("controlId", 101);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  label->setBuddy(list_);
  for (const std::string& name : choice_.Candidates()) {
    // Each name is an item's plain text.
    list_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }
  auto* buttons = new QDialogButtonBox(this);
  use_ = buttons->addButton(QStringLiteral("&Use Decoder"), QDialogButtonBox::AcceptRole);
  use_->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  // Help opens the program's help at its contents, as every dialog's Help does.
  AddHelpButton(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    choice_.Select(row);
    use_->setEnabled(choice_.CanUse());
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    choice_.Select(list_->row(item));
    if (choice_.CanUse()) accept();
  });
  layout->addWidget(label);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  const int preselected = choice_.Selected();
  if (preselected >= 0) {
    list_->setCurrentRow(preselected);
  } else {
    list_->setCurrentRow(-1);
  }
  choice_.Select(preselected);
  use_->setEnabled(choice_.CanUse());
  list_->setFocus();
}

std::optional<int> QtDecoderChooser::Choose(const std::vector<std::string>& candidates, int preselected) {
  DecoderChoice choice(candidates, preselected);
  WHOAdlog dialog(choice, parent_ ? parent_() : nullptr);
  const bool used = dialog.exec() == QDialog::Accepted;
  return choice.Answer(used);
}

}  // namespace zx
