#include "analyzer/decode/ui/SelectDecoderDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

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
  QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    QMessageBox::information(this, windowTitle(),
                             QStringLiteral("Choose the decoder that should decode the rest of this packet. The "
                                            "choice is remembered for the same conversation for the rest of the run."));
  });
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
