#include "analyzer/names/ui/NameDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "analyzer/base/Prefs.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/names/ui/NameTableWindow.h"
#include "analyzer/widgets/ui/AddressValidator.h"
#include "analyzer/widgets/ui/ColorControls.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {

using zw::Q;
using zw::S;

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

HostLookup::Poster UiThreadPoster() {
  return [](std::function<void()> work) {
    // The application object lives for the whole run; the work itself checks that its
    // receiver still exists.
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
  };
}

// ---- NTIEdit ----

NTIEdit::NTIEdit(QWidget* parent, NTI& entry, std::string_view caption) : QDialog(parent), editor_(entry) {
  setWindowTitle(Q(caption));
  name_ = new QLineEdit(Q(editor_.name), this);
  SetControlId(name_, 101);
  name_->setMaxLength(255);
  kinds_ = new QComboBox(this);
  SetControlId(kinds_, 102);
  for (const NameKindChoice& kind : editor_.Kinds()) kinds_->addItem(Q(kind.text), static_cast<int>(kind.kind));
  valueLabel_ = PlainLabel(QStringLiteral("&Protocol:"), this);
  SetControlId(valueLabel_, 103);
  value_ = new QLineEdit(Q(editor_.valueText), this);
  SetControlId(value_, 104);
  valueLabel_->setBuddy(value_);
  colors_ = new TColorSelector(this, ColorTable(), CustomColors(), editor_.colorIndex);
  SetControlId(colors_, 105);
  colors_->setMinimumSize(colors_->sizeHint());
  examples_ = PlainLabel(QString(), this);
  SetControlId(examples_, 106);
  resolveName_ = new QPushButton(QStringLiteral("Resolve Na&me"), this);
  SetControlId(resolveName_, 107);
  resolveAddress_ = new QPushButton(QStringLiteral("Resolve A&ddress"), this);
  SetControlId(resolveAddress_, 108);
  binding_ = std::make_unique<AddressFieldBinding>(value_, valueLabel_, examples_);

  auto* nameLabel = PlainLabel(QStringLiteral("&Name:"), this);
  nameLabel->setBuddy(name_);
  auto* kindLabel = PlainLabel(QStringLiteral("&Type:"), this);
  kindLabel->setBuddy(kinds_);
  auto* form = new QFormLayout;
  form->addRow(nameLabel, name_);
  form->addRow(kindLabel, kinds_);
  form->addRow(valueLabel_, value_);
  form->addRow(PlainLabel(QStringLiteral("Color:"), this), colors_);
  auto* examplesBox = new QGroupBox(QStringLiteral("Examples"), this);
  auto* examplesLayout = new QVBoxLayout(examplesBox);
  examplesLayout->addWidget(examples_);
  // OK, Cancel and Help together, as in every dialog; the two Resolve buttons on the same row at
  // the left, after them in the tab order.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* help = AddHelpButton(*buttons);
  SetControlId(help, 9);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(resolveName_);
  buttonRow->addWidget(resolveAddress_);
  buttonRow->addStretch(1);
  buttonRow->addWidget(buttons);
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addLayout(form, 3);
  top->addWidget(examplesBox, 2);
  column->addLayout(top);
  column->addLayout(buttonRow);
  QWidget* const order[] = {buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel), help,
                            resolveName_, resolveAddress_};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

  const int index = editor_.KindIndex();
  kinds_->setCurrentIndex(index >= 0 ? index : 0);
  binding_->Attach(static_cast<int>(editor_.Kind()));
  editor_.valueText = S(value_->text());

  connect(kinds_, &QComboBox::activated, this, [this](int i) { KindSelected(i); });
  connect(buttons, &QDialogButtonBox::accepted, this, &NTIEdit::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(resolveName_, &QPushButton::clicked, this, [this] { ResolveName(); });
  connect(resolveAddress_, &QPushButton::clicked, this, [this] { ResolveAddress(); });
  UpdateResolveButtons();
}

NTIEdit::~NTIEdit() = default;

int NTIEdit::Execute() { return exec() == QDialog::Accepted ? 1 : 2; }

void NTIEdit::KindSelected(int index) {
  const auto kind = static_cast<MediaSpecKind>(kinds_->itemData(index).toInt());
  binding_->Attach(kind);
  editor_.valueText = S(value_->text());
  value_->setText(Q(editor_.ChooseKind(kind)));
  UpdateResolveButtons();
}

void NTIEdit::UpdateResolveButtons() {
  const bool enabled = editor_.ResolveEnabled(NameServiceAvailable());
  resolveName_->setEnabled(enabled);
  resolveAddress_->setEnabled(enabled);
}

void NTIEdit::ResolveName() {
  const std::string name = S(name_->text());
  if (name.empty()) return;
  value_->setText(Q(NameEntryEditor::kResolving));
  if (!lookup_) lookup_ = std::make_unique<HostLookup>(UiThreadPoster());
  lookup_->Forward(name, [this](std::optional<std::string> address) {
    value_->setText(Q(address ? *address : std::string(NameEntryEditor::kHostNotFound)));
  });
}

void NTIEdit::ResolveAddress() {
  editor_.valueText = S(value_->text());
  const std::optional<IPv4Bytes> address = editor_.AddressToResolve();
  name_->setText(Q(NameEntryEditor::kResolving));
  if (!lookup_) lookup_ = std::make_unique<HostLookup>(UiThreadPoster());
  if (!address) {
    lookup_->Cancel();
    name_->setText(Q(NameEntryEditor::kNameNotFound));
    return;
  }
  lookup_->Reverse(*address, [this](std::optional<std::string> name) {
    name_->setText(Q(name ? *name : std::string(NameEntryEditor::kNameNotFound)));
  });
}

void NTIEdit::accept() {
  if (!binding_->CheckAtOk(this)) return;
  if (lookup_) lookup_->Cancel();
  editor_.name = S(name_->text());
  editor_.valueText = S(value_->text());
  editor_.colorIndex = colors_->Selection();
  editor_.Apply();
  QDialog::accept();
}

// ---- TNameResolverDialog ----

TNameResolverDialog::TNameResolverDialog(QWidget* parent, std::vector<NameLookupItem> items)
    : QDialog(parent), model_(std::move(items), UiThreadPoster()) {
  setWindowTitle(QStringLiteral("Name Resolver"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  status_ = PlainLabel(QStringLiteral("Working..."), this);
  SetControlId(status_, 101);
  progress_ = new QProgressBar(this);
  SetControlId(progress_, 102);
  progress_->setTextVisible(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, 2);
  auto* row = new QHBoxLayout;
  row->addWidget(progress_, 1);
  row->addWidget(cancel);
  auto* column = new QVBoxLayout(this);
  column->addWidget(status_);
  column->addLayout(row);
  resize(360, sizeHint().height());
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Cancel or any other close ends the query in progress with the window.
  connect(this, &QDialog::finished, this, [this] { model_.Cancel(); });
  model_.changed = [this] { ShowProgress(); };
  model_.finished = [this] { QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection); };
  model_.Start();
  ShowProgress();
}

void TNameResolverDialog::ShowProgress() {
  status_->setText(Q(model_.StatusText()));
  progress_->setRange(0, std::max(1, model_.Total()));
  progress_->setValue(model_.ProgressPosition());
}

// ---- TNameLookupOptionsDialog ----

TNameLookupOptionsDialog::TNameLookupOptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Name Lookup Options"));
  const NameLookupSettings& settings = LookupSettings();
  const LookupOptionChoices choices = ChoicesFromOptions(settings.lookupOptions);
  auto* group = new QGroupBox(QStringLiteral("Name replacement options"), this);
  auto* groupLayout = new QVBoxLayout(group);
  struct Group {
    const char* question;
    std::vector<const char*> answers;
    int checked;
  };
  const Group groups[] = {
      {"Neither name nor address match any entry:", {"Add a new entry", "Skip item"}, choices.neitherKnown},
      {"Name matches an entry but address doesn't match:", {"Add a new entry", "Replace entry", "Skip item"}, choices.nameKnown},
      {"Address matches an entry but name doesn't match:", {"Add a new entry", "Replace entry", "Skip item"}, choices.valueKnown},
  };
  int id = 101;
  for (const Group& g : groups) {
    groupLayout->addWidget(PlainLabel(QString::fromLatin1(g.question), group));
    auto* buttons = new QButtonGroup(group);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 0, 0);
    for (std::size_t i = 0; i < g.answers.size(); ++i) {
      auto* radio = new QRadioButton(QString::fromLatin1(g.answers[i]), group);
      SetControlId(radio, id++);
      radio->setChecked(static_cast<int>(i) == g.checked);
      buttons->addButton(radio);
      row->addWidget(radio);
      radios_.push_back(radio);
    }
    row->addStretch(1);
    groupLayout->addLayout(row);
  }
  assign_ = new QCheckBox(QStringLiteral("Assign names to &hardware addresses"), this);
  SetControlId(assign_, 109);
  assign_->setChecked(settings.assignHWNames);
  append_ = new QCheckBox(QStringLiteral("Append &text:"), this);
  SetControlId(append_, 110);
  append_->setChecked(settings.appendHWName);
  text_ = new QLineEdit(Q(settings.appendHWNameText), this);
  SetControlId(text_, 111);
  text_->setMaxLength(255);
  auto* appendRow = new QHBoxLayout;
  appendRow->addWidget(append_);
  appendRow->addWidget(text_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetControlId(AddHelpButton(*buttons), 9);
  auto* column = new QVBoxLayout(this);
  column->addWidget(group);
  column->addWidget(assign_);
  column->addLayout(appendRow);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TNameLookupOptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(assign_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(append_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  UpdateEnabling();
}

QRadioButton* TNameLookupOptionsDialog::Radio(int id) const {
  const int index = id - 101;
  return index >= 0 && index < static_cast<int>(radios_.size()) ? radios_[static_cast<std::size_t>(index)] : nullptr;
}

void TNameLookupOptionsDialog::UpdateEnabling() {
  append_->setEnabled(AppendChoiceEnabled(assign_->isChecked()));
  text_->setEnabled(AppendTextEnabled(assign_->isChecked(), append_->isChecked()));
}

void TNameLookupOptionsDialog::accept() {
  LookupOptionChoices c;
  c.neitherKnown = Radio(101)->isChecked() ? 0 : 1;
  c.nameKnown = Radio(103)->isChecked() ? 0 : Radio(104)->isChecked() ? 1 : 2;
  c.valueKnown = Radio(106)->isChecked() ? 0 : Radio(107)->isChecked() ? 1 : 2;
  NameLookupSettings& settings = LookupSettings();
  settings.lookupOptions = OptionsFromChoices(c);
  settings.assignHWNames = assign_->isChecked();
  settings.appendHWName = append_->isChecked();
  settings.appendHWNameText = CutAppendText(S(text_->text()));
  QDialog::accept();
}

// ---- installation ----

Registration InstallNameDialogs(std::function<QWidget*()> mainWindow) {
  SetEntryEditorRunner([mainWindow](NTI& entry, std::string_view caption) {
    NTIEdit editor(mainWindow ? mainWindow() : nullptr, entry, caption);
    return editor.Execute() == 1;
  });
  SetNameResolverOpener([mainWindow](std::vector<NameLookupItem> items) {
    auto* window = new TNameResolverDialog(mainWindow ? mainWindow() : nullptr, std::move(items));
    window->show();
  });
  SetNameLookupBeep([] { QApplication::beep(); });
  NameDialogs().chooseName = [](bool addresses) -> std::optional<ChosenName> {
    NmTab* table = GlobalNameTable();
    if (table == nullptr) return std::nullopt;
    SelectNameDialog dialog(*table, addresses, QApplication::activeWindow());
    const NTI* entry = dialog.Execute() == 1 ? dialog.GetSelection() : nullptr;
    if (entry == nullptr || entry->Value() == nullptr) return std::nullopt;
    return ChosenName{entry->Name(), entry->GetKind()};
  };
  NameDialogs().lookupOptions = [mainWindow] {
    TNameLookupOptionsDialog dialog(mainWindow ? mainWindow() : nullptr);
    dialog.exec();
  };
  Registration registration;
  registration.OnUndo([] {
    SetEntryEditorRunner({});
    SetNameResolverOpener({});
    SetNameLookupBeep({});
    NameDialogs() = {};
  });
  return registration;
}

}  // namespace zx
