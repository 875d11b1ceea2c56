#include "analyzer/filters/ui/FilterEditDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "analyzer/base/Prefs.h"
#include "platform/ui/QtMessageSink.h"
#include "analyzer/filters/ui/ProtocolSheetDialog.h"
#include "analyzer/filters/FilterWindowValues.h"
#include "analyzer/widgets/ui/AddressValidator.h"
#include "analyzer/widgets/ui/ColorControls.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {
using zw::Q;
using zw::S;
// The direction picture's four states as arrows between the two addresses.
const char* const kDirectionText[4] = {"1   2", "1 \u2192 2", "1 \u2190 2", "1 \u2194 2"};

// The strip of the direction button's four pictures, side by side on the button face colour.
QImage DirectionStrip(const QFont& font, const QPalette& palette) {
  const QFontMetrics metrics(font);
  const int w = metrics.horizontalAdvance(QString::fromUtf8(kDirectionText[3])) + 12;
  const int h = metrics.height() + 6;
  QImage strip(4 * w, h, QImage::Format_ARGB32);
  strip.fill(palette.color(QPalette::Button));
  QPainter painter(&strip);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::ButtonText));
  for (int cel = 0; cel < 4; ++cel) {
    painter.drawText(QRect(cel * w, 0, w, h), Qt::AlignCenter, QString::fromUtf8(kDirectionText[cel]));
  }
  return strip;
}

// An address edit wide enough for the widest address it is given (a station address of twelve
// hex digits; the IP, AppleTalk and DECnet forms are narrower), so that a dialog made narrow by a
// small screen does not hide the address's start.
int AddressEditWidth(const QLineEdit& edit) {
  const QFontMetrics metrics(edit.font());
  int digit = 0;
  for (const QChar c : QStringLiteral("0123456789ABCDEFabcdef")) digit = std::max(digit, metrics.horizontalAdvance(c));
  const int text = 12 * digit + 5 * metrics.horizontalAdvance(QLatin1Char(':'));
  // The edit's frame and its text margins (2 pixels a side), and room for the cursor.
  const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit);
  return text + 2 * (frame + 2) + 2;
}
}  // namespace

FilterEditDialog::FilterEditDialog(QWidget* parent, Filter& filter, bool isNew)
    : QDialog(parent), model_(filter, isNew) {
  setWindowTitle("Filter Settings");
  auto* top = new QVBoxLayout(this);

  auto* nameRow = new QHBoxLayout;
  auto* nameLabel = new QLabel("&Filter:");
  name_ = new QLineEdit(Q(model_.name));
  name_->setMaxLength(255);
  nameLabel->setBuddy(name_);
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(name_);
  top->addLayout(nameRow);

  // Address condition.
  useAddress_ = new QCheckBox("&Address filter");
  top->addWidget(useAddress_);
  auto* addrBox = new QGroupBox;
  auto* addrGrid = new QGridLayout(addrBox);
  // An address box: the specific-address radio with its edit, and "Any address".
  auto addressBox = [](const char* title, QRadioButton*& specific, QLineEdit*& edit, QRadioButton*& any) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    specific = new QRadioButton;
    edit = new QLineEdit;
    edit->setMinimumWidth(AddressEditWidth(*edit));
    any = new QRadioButton("Any address");
    grid->addWidget(specific, 0, 0);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(any, 1, 0, 1, 2);
    return box;
  };
  auto* box1 = addressBox("Address 1", addr1Specific_, addr1_, addr1Any_);
  auto* box2 = addressBox("Address 2", addr2Specific_, addr2_, addr2Any_);
  auto* typeLabel = new QLabel("&Type:");
  kind_ = new QComboBox;
  for (const KindChoice& k : model_.Kinds()) kind_->addItem(QString::fromUtf8(k.label.data(), int(k.label.size())));
  typeLabel->setBuddy(kind_);
  direction_ = new CelButton(nullptr, DirectionStrip(font(), palette()), 4);
  direction_->setToolTip("Direction");
  dir12_ = new QCheckBox("Address &1 to address 2");
  dir21_ = new QCheckBox("Address &2 to address 1");
  auto* middle = new QVBoxLayout;
  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(typeLabel);
  typeRow->addWidget(kind_);
  middle->addLayout(typeRow);
  middle->addWidget(direction_);
  middle->addWidget(dir12_);
  middle->addWidget(dir21_);
  nameTable_ = new QPushButton("&Name Table...");
  middle->addWidget(nameTable_);
  addrGrid->addWidget(box1, 0, 0);
  addrGrid->addLayout(middle, 0, 1);
  addrGrid->addWidget(box2, 0, 2);
  top->addWidget(addrBox);
  addressControls_ = {typeLabel, kind_, box1, box2, dir12_, dir21_};

  // Protocol, offset and error conditions.
  auto* conds = new QGridLayout;
  useProtocol_ = new QCheckBox("&Protocol filter");
  protocolButton_ = new QPushButton("P&rotocol...");
  protocolText_ = new QLabel;
  protocolText_->setMinimumWidth(200);
  conds->addWidget(useProtocol_, 0, 0);
  conds->addWidget(protocolButton_, 0, 1);
  conds->addWidget(protocolText_, 0, 2);
  useOffset_ = new QCheckBox("&Offset filter");
  offsetButton_ = new QPushButton("O&ffset Filter...");
  conds->addWidget(useOffset_, 1, 0);
  conds->addWidget(offsetButton_, 1, 1);
  const FilterWindowValues& edition = CurrentFilterWindowValues();
  useErrors_ = new QCheckBox(Q(std::string(edition.statusFilterText)));
  crc_ = new QCheckBox(Q(std::string(edition.statusCondition1)));
  size_ = new QCheckBox(Q(std::string(edition.statusCondition2)));
  conds->addWidget(useErrors_, 2, 0);
  conds->addWidget(crc_, 2, 1);
  conds->addWidget(size_, 2, 2);
  top->addLayout(conds);

  auto* colorBox = new QGroupBox("Color");
  auto* colorRow = new QHBoxLayout(colorBox);
  colors_ = new TColorSelector(colorBox, std::span<ColorRef>(ColorTable()), CustomColors(), model_.colorIndex);
  colorRow->addWidget(colors_);
  top->addWidget(colorBox);

  auto* buttons = new QDialogButtonBox;
  auto* ok = buttons->addButton(QDialogButtonBox::Ok);
  if (model_.IsNew()) {
    auto* more = buttons->addButton("Add &More...", QDialogButtonBox::ActionRole);
    connect(more, &QPushButton::clicked, this, [this] { Finish(kEditAddMore); });
  }
  buttons->addButton(QDialogButtonBox::Cancel);
  AddHelpButton(*buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Finish(kEditOk); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
  // OK is the default button: Enter in any field presses it. Made so only now that it is in the
  // dialog (made default before, it was not the dialog's own default, and the first button in the
  // tab order, "Name Table...", took that place when the dialog was shown).
  ok->setDefault(true);

  // Initial values.
  useAddress_->setChecked(model_.useAddress);
  addr1_->setText(Q(model_.address1Text));
  addr2_->setText(Q(model_.address2Text));
  (model_.address1Specific ? addr1Specific_ : addr1Any_)->setChecked(true);
  (model_.address2Specific ? addr2Specific_ : addr2Any_)->setChecked(true);
  kind_->setCurrentIndex(model_.KindIndex());
  dir12_->setChecked(model_.dir1To2);
  dir21_->setChecked(model_.dir2To1);
  useProtocol_->setChecked(model_.useProtocol);
  useOffset_->setChecked(model_.useOffset);
  useErrors_->setChecked(model_.useErrors);
  crc_->setChecked(model_.crcErrors);
  size_->setChecked(model_.sizeErrors);
  ShowProtocol();

  // Typing in an address edit picks its specific-address radio.
  connect(addr1_, &QLineEdit::textEdited, this, [this] { addr1Specific_->setChecked(true); });
  connect(addr2_, &QLineEdit::textEdited, this, [this] { addr2Specific_->setChecked(true); });
  connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
    ReadFields();
    model_.SetKindIndex(index);
    addr1_->setText(Q(model_.address1Text));
    addr2_->setText(Q(model_.address2Text));
  });
  connect(useAddress_, &QCheckBox::clicked, this, [this](bool on) {
    ReadFields();
    model_.SetUseAddress(on);
    dir12_->setChecked(model_.dir1To2);
    dir21_->setChecked(model_.dir2To1);
    ShowState();
  });
  connect(direction_, &QAbstractButton::clicked, this, [this] {
    ReadFields();
    model_.CycleDirection();
    dir12_->setChecked(model_.dir1To2);
    dir21_->setChecked(model_.dir2To1);
    ShowState();
  });
  for (QCheckBox* box : {dir12_, dir21_, useProtocol_, useOffset_, useErrors_})
    connect(box, &QCheckBox::clicked, this, [this] { ShowState(); });
  connect(protocolButton_, &QPushButton::clicked, this, [this] { EditProtocol(); });
  // "Name Table..." serves the address edit that last had the focus, and is offered only while
  // the focus is on one of the two edits or on the button itself.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || now->window() != this) return;  // another window (the name list) or none
    if (now == addr1_) lastAddressField_ = 1;
    if (now == addr2_) lastAddressField_ = 2;
    ShowNameTableState(now);
  });
  connect(nameTable_, &QPushButton::clicked, this, [this] { PickName(); });
  connect(offsetButton_, &QPushButton::clicked, this, [this] { EditOffsets(); });
  ShowState();
  name_->selectAll();
}

void FilterEditDialog::ShowNameTableState(const QWidget* focus) {
  const bool onAddress = focus == addr1_ || focus == addr2_ || focus == nameTable_;
  nameTable_->setEnabled(NameTableAvailable() && model_.useAddress && onAddress);
}

void FilterEditDialog::PickName() {
  ReadFields();
  if (!model_.PickName(lastAddressField_)) return;
  kind_->blockSignals(true);
  kind_->setCurrentIndex(model_.KindIndex());
  kind_->blockSignals(false);
  addr1_->setText(Q(model_.address1Text));
  addr2_->setText(Q(model_.address2Text));
  (model_.address1Specific ? addr1Specific_ : addr1Any_)->setChecked(true);
  (model_.address2Specific ? addr2Specific_ : addr2Any_)->setChecked(true);
  QLineEdit* edit = lastAddressField_ == 1 ? addr1_ : addr2_;
  edit->setFocus();
  edit->selectAll();
  ShowNameTableState(edit);
}

void FilterEditDialog::ReadFields() {
  model_.name = S(name_->text());
  model_.useAddress = useAddress_->isChecked();
  model_.address1Specific = addr1Specific_->isChecked();
  model_.address2Specific = addr2Specific_->isChecked();
  model_.address1Text = S(addr1_->text());
  model_.address2Text = S(addr2_->text());
  model_.dir1To2 = dir12_->isChecked();
  model_.dir2To1 = dir21_->isChecked();
  model_.useProtocol = useProtocol_->isChecked();
  model_.useOffset = useOffset_->isChecked();
  model_.useErrors = useErrors_->isChecked();
  model_.crcErrors = crc_->isChecked();
  model_.sizeErrors = size_->isChecked();
  model_.colorIndex = colors_->Selection();
}

void FilterEditDialog::ShowState() {
  ReadFields();
  const bool a = model_.useAddress;
  for (QWidget* w : addressControls_) w->setEnabled(a);
  direction_->setEnabled(a);
  ShowNameTableState(QApplication::focusWidget());
  direction_->SetCel(model_.DirectionState());
  protocolButton_->setEnabled(model_.useProtocol);
  protocolText_->setEnabled(model_.useProtocol);
  offsetButton_->setEnabled(model_.useOffset);
  crc_->setEnabled(model_.useErrors);
  size_->setEnabled(model_.useErrors);
}

void FilterEditDialog::ShowProtocol() { protocolText_->setText(Q(model_.ProtocolText())); }

void FilterEditDialog::EditProtocol() {
  if (RunProtocolSheet(this, model_.Target())) ShowProtocol();
}

void FilterEditDialog::EditOffsets() {
  OffsetEditDialog dialog(this, model_.Target().offsetTerms);
  if (dialog.exec() == QDialog::Accepted) model_.Target().offsetTerms = dialog.Terms();
}

void FilterEditDialog::Finish(int result) {
  ReadFields();
  if (auto problem = model_.CheckAtOk()) {
    if (problem->field == 0) {
      zw::QtMessageSink(this).Show(problem->message, "Filter Settings", zw::mb::Ok | zw::mb::IconStop);
      return;
    }
    AddrErrDlg(this, problem->message, problem->examples).exec();
    QLineEdit* edit = problem->field == 1 ? addr1_ : addr2_;
    edit->setFocus();
    edit->selectAll();
    return;
  }
  model_.Store();
  done(result);
}

int RunFilterEditor(QWidget* parent, Filter& filter, bool isNew) {
  FilterEditDialog dialog(parent, filter, isNew);
  const int result = dialog.exec();
  return result == kEditOk || result == kEditAddMore ? result : kEditCancel;
}

// --- Offset Filter ------------------------------------------------------------------------------

OffsetEditDialog::OffsetEditDialog(QWidget* parent, const std::vector<OFilter>& terms)
    : QDialog(parent), model_(terms) {
  setWindowTitle("Offset Filter");
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const char* heads[] = {"Active", "Name", "Offset", "Mask", "Value"};
  for (int c = 0; c < 5; ++c) grid->addWidget(new QLabel(heads[c]), 0, c);
  const int length = CurrentFilterWindowValues().offsetEditLength;
  const auto* chars = new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9a-fA-FxX$]{0,%1}").arg(length)), this);
  for (int i = 0; i < OffsetEditModel::kRows; ++i) {
    const auto& r = model_.rows[static_cast<std::size_t>(i)];
    RowEdits e{new QCheckBox, new QLineEdit(Q(r.name)), new QLineEdit(Q(r.offset)), new QLineEdit(Q(r.mask)),
               new QLineEdit(Q(r.value))};
    e.active->setChecked(r.active);
    for (QLineEdit* n : {e.offset, e.mask, e.value}) {
      n->setValidator(chars);
      n->setMaxLength(length);
      n->setMaximumWidth(70);
    }
    grid->addWidget(e.active, i + 1, 0);
    grid->addWidget(e.name, i + 1, 1);
    grid->addWidget(e.offset, i + 1, 2);
    grid->addWidget(e.mask, i + 1, 3);
    grid->addWidget(e.value, i + 1, 4);
    rows_.push_back(e);
  }
  top->addLayout(grid);
  const QString limit = QString::number(MaxFrameOffset());
  auto* help = new QLabel("Numbers are in hexadecimal (starting with $ or 0x) or decimal (no prefix).\n"
                          "Offset is a number between 0 and " + limit +
                          ". 0 is the first byte in the packet, 1 is the second, etc.\n"
                          "Mask is ANDed with data at Offset and then compared to Value.\n"
                          "Mask and Value are numbers between 0 and 255 (0xff).");
  top->addWidget(help);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  AddHelpButton(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
}

void OffsetEditDialog::accept() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto& r = model_.rows[i];
    r.active = rows_[i].active->isChecked();
    r.name = S(rows_[i].name->text());
    r.offset = S(rows_[i].offset->text());
    r.mask = S(rows_[i].mask->text());
    r.value = S(rows_[i].value->text());
  }
  if (auto problem = model_.Check()) {
    zw::QtMessageSink(this).Show(problem->message, "Offset Filter", zw::mb::Ok | zw::mb::IconStop);
    const RowEdits& e = rows_[static_cast<std::size_t>(problem->row)];
    QLineEdit* edit = problem->column == 0 ? e.offset : problem->column == 1 ? e.mask : e.value;
    edit->setFocus();
    edit->selectAll();
    return;
  }
  QDialog::accept();
}

}  // namespace zx
