#include "analyzer/filters/ui/ProtocolSheetDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SheetPageKeys.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zx {

namespace {
using zw::Q;
}  // namespace

ProtocolSheetDialog::ProtocolSheetDialog(QWidget* parent, Filter& filter) : QDialog(parent), model_(filter) {
  setWindowTitle("Edit Protocol");
  auto* top = new QVBoxLayout(this);
  pages_ = new QTabWidget;
  zw::SheetPageKeys(pages_);
  top->addWidget(pages_);

  // Taxon page.
  auto* taxon = new QWidget;
  auto* tl = new QVBoxLayout(taxon);
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setMinimumSize(360, 260);
  std::vector<QTreeWidgetItem*> made;
  for (const TaxonItem& item : model_.Items()) {
    auto* w = item.parent < 0 ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(made[static_cast<std::size_t>(item.parent)]);
    w->setText(0, Q(item.text));
    made.push_back(w);
  }
  tl->addWidget(tree_);
  auto* nameBox = new QGroupBox("Taxon name");
  auto* nl = new QVBoxLayout(nameBox);
  longName_ = new QLabel;
  nl->addWidget(longName_);
  tl->addWidget(nameBox);
  auto* describe = new QPushButton("Protocol &Description...");
  tl->addWidget(describe, 0, Qt::AlignLeft);
  pages_->addTab(taxon, "Taxon");
  if (int sel = model_.SelectedItem(); sel >= 0) {
    for (int a : model_.AncestorsOf(sel)) made[static_cast<std::size_t>(a)]->setExpanded(true);
    tree_->setCurrentItem(made[static_cast<std::size_t>(sel)]);
    if (auto n = model_.SelectedLongName()) longName_->setText(Q(*n));
  }
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this, made](QTreeWidgetItem* current) {
    auto it = std::find(made.begin(), made.end(), current);
    model_.SelectItem(it == made.end() ? -1 : static_cast<int>(it - made.begin()));
    if (auto n = model_.SelectedLongName()) longName_->setText(Q(*n));
  });
  connect(describe, &QPushButton::clicked, this, [this] {
    if (model_.SelectedItem() < 0) return;
    const TaxonId id = model_.Items()[static_cast<std::size_t>(model_.SelectedItem())].id;
    ProtocolInfoDialog(this, std::span<const TaxonId>(&id, 1), {}).exec();
  });

  // Protocol page.
  auto* proto = new QWidget;
  auto* pl = new QVBoxLayout(proto);
  kind_ = new QComboBox;
  for (const KindChoice& k : model_.Kinds()) kind_->addItem(QString::fromUtf8(k.label.data(), int(k.label.size())));
  kind_->setCurrentIndex(model_.KindIndex());
  value_ = new QLineEdit(Q(model_.text));
  value_->setMaxLength(255);
  nameTable_ = new QPushButton("&Name Table...");
  nameTable_->setEnabled(NameTableAvailable());
  pl->addWidget(kind_);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(value_, 1);
  valueRow->addWidget(nameTable_);
  pl->addLayout(valueRow);
  auto* exBox = new QGroupBox("Examples");
  auto* el = new QVBoxLayout(exBox);
  examples_ = new QLabel(Q(model_.Examples()));
  el->addWidget(examples_);
  pl->addWidget(exBox);
  pl->addStretch();
  pages_->addTab(proto, "Protocol");
  connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
    model_.text = value_->text().toStdString();
    model_.SetKindIndex(index);
    value_->setText(Q(model_.text));
    examples_->setText(Q(model_.Examples()));
  });
  connect(nameTable_, &QPushButton::clicked, this, [this] { PickName(); });
  pages_->setCurrentIndex(model_.StartPage());

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  AddHelpButton(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
}

void ProtocolSheetDialog::PickName() {
  model_.text = value_->text().toStdString();
  if (!model_.PickName()) return;
  kind_->blockSignals(true);
  kind_->setCurrentIndex(model_.KindIndex());
  kind_->blockSignals(false);
  examples_->setText(Q(model_.Examples()));
  value_->setText(Q(model_.text));
  value_->setFocus();
  value_->selectAll();
}

void ProtocolSheetDialog::accept() {
  model_.text = value_->text().toStdString();
  model_.Apply(pages_->currentIndex());
  QDialog::accept();
}

bool RunProtocolSheet(QWidget* parent, Filter& filter) {
  ProtocolSheetDialog sheet(parent, filter);
  return sheet.exec() == QDialog::Accepted;
}

ProtocolInfoDialog::ProtocolInfoDialog(QWidget* parent, std::span<const TaxonId> ids,
                                       std::span<const std::uint32_t> packets)
    : QDialog(parent), model_(ids, packets) {
  setWindowTitle("Protocol Description");
  auto* top = new QVBoxLayout(this);
  box_ = new QGroupBox("Protocol");
  auto* bl = new QVBoxLayout(box_);
  text_ = new QPlainTextEdit;
  text_->setReadOnly(true);
  text_->setMinimumSize(420, 200);
  bl->addWidget(text_);
  top->addWidget(box_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  next_ = new QPushButton("&Next");
  close_ = new QPushButton("Close");
  row->addWidget(next_);
  row->addWidget(close_);
  top->addLayout(row);
  next_->setVisible(model_.NextShown());
  next_->setDefault(model_.NextShown());
  close_->setDefault(!model_.NextShown());
  connect(next_, &QPushButton::clicked, this, [this] { CmNext(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  ShowEntry();
}

void ProtocolInfoDialog::ShowEntry() {
  if (auto c = model_.Caption()) setWindowTitle(Q(*c));
  if (auto n = model_.LongName()) box_->setTitle(Q(*n));
  if (auto d = model_.Description()) text_->setPlainText(Q(*d));
}

void ProtocolInfoDialog::CmNext() {
  if (!model_.Next()) return;
  ShowEntry();
  if (!model_.NextShown()) {
    next_->hide();
    close_->setDefault(true);
  }
}

}  // namespace zx
