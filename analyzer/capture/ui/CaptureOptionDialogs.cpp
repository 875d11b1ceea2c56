#include "analyzer/capture/ui/CaptureOptionDialogs.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "platform/MessageBox.h"
#include "platform/ui/EntryFields.h"

namespace zx {
namespace {

int ToInt(const std::string& text, int fallback) {
  const auto value = ParseDecimalEdit(text);
  return value && *value >= INT32_MIN && *value <= INT32_MAX ? static_cast<int>(*value) : fallback;
}

// A number field: what the user types stays (OK checks the range and names it).
QSpinBox* MakeSpin(QWidget* parent, const NumberRange& range, int id) {
  auto* spin = new zw::NumberSpinBox(parent, static_cast<int>(range.low), static_cast<int>(range.high));
  spin->setMaximumWidth(90);
  SetControlId(spin, id);
  return spin;
}

}  // namespace

TCaptureOptionsDialog::TCaptureOptionsDialog(QWidget* parent, long long physicalMemoryKB)
    : QDialog(parent), model_(physicalMemoryKB) {
  setWindowTitle(QStringLiteral("Capture Buffer Options"));
  auto* layout = new QVBoxLayout(this);

  stop_ = new QRadioButton(QStringLiteral("&Stop capture when buffer is full"), this);
  continuous_ = new QRadioButton(QStringLiteral("&Continuous capture"), this);
  SetControlId(stop_, 101);
  SetControlId(continuous_, 102);
  auto* modeGroup = new QButtonGroup(this);
  modeGroup->addButton(stop_);
  modeGroup->addButton(continuous_);
  layout->addWidget(stop_);
  layout->addWidget(continuous_);

  fullGroup_ = new QGroupBox(QStringLiteral("When buffer is full"), this);
  SetControlId(fullGroup_, 103);
  auto* full = new QGridLayout(fullGroup_);
  discard_ = new QRadioButton(QStringLiteral("&Discard all packets and restart capture"), fullGroup_);
  store_ = new QRadioButton(QStringLiteral("Store all &packets to disk, then restart capture"), fullGroup_);
  SetControlId(discard_, 104);
  SetControlId(store_, 105);
  auto* fullChoice = new QButtonGroup(this);
  fullChoice->addButton(discard_);
  fullChoice->addButton(store_);
  full->addWidget(discard_, 0, 0, 1, 4);
  full->addWidget(store_, 1, 0, 1, 4);
  fileLabel_ = new QLabel(QStringLiteral("File name:"), fullGroup_);
  fileName_ = new QLabel(fullGroup_);
  fileName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFile_ = new QPushButton(QStringLiteral("Set &File..."), fullGroup_);
  SetControlId(fileLabel_, 106);
  SetControlId(setFile_, 107);
  full->addWidget(fileLabel_, 2, 0);
  full->addWidget(fileName_, 2, 1, 1, 2);
  full->addWidget(setFile_, 2, 3);
  stopWhen_ = new QLabel(QStringLiteral("Stop when files &use"), fullGroup_);
  maxFile_ = MakeSpin(fullGroup_, kMaxFileSizeRange, 109);
  stopWhen_->setBuddy(maxFile_);
  megabytes_ = new QLabel(QStringLiteral("megabytes"), fullGroup_);
  SetControlId(stopWhen_, 108);
  SetControlId(megabytes_, 111);
  full->addWidget(stopWhen_, 3, 0);
  full->addWidget(maxFile_, 3, 1);
  full->addWidget(megabytes_, 3, 2);
  layout->addWidget(fullGroup_);

  auto* sliceRow = new QHBoxLayout;
  slicing_ = new QCheckBox(QStringLiteral("&Limit each packet to"), this);
  SetControlId(slicing_, 112);
  slice_ = MakeSpin(this, SliceLengthRange(CurrentEdition()), 113);
  sliceRow->addWidget(slicing_);
  sliceRow->addWidget(slice_);
  sliceRow->addWidget(new QLabel(QStringLiteral("bytes"), this));
  sliceRow->addStretch();
  layout->addLayout(sliceRow);

  auto* bufferRow = new QHBoxLayout;
  auto* bufferLabel = new QLabel(QStringLiteral("&Buffer size:"), this);
  buffer_ = new QLineEdit(this);
  buffer_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")), buffer_));
  buffer_->setMaximumWidth(110);
  bufferLabel->setBuddy(buffer_);
  SetControlId(buffer_, 116);
  bufferRow->addWidget(bufferLabel);
  bufferRow->addWidget(buffer_);
  bufferRow->addWidget(new QLabel(QStringLiteral("kilobytes"), this));
  bufferRow->addStretch();
  layout->addLayout(bufferRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  AddHelpButton(*buttons);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { CmOk(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The controls show the stored values.
  (model_.stopWhenFull ? stop_ : continuous_)->setChecked(true);
  (model_.discardWhenFull ? discard_ : store_)->setChecked(true);
  maxFile_->setValue(ToInt(model_.maxFileSizeText, 10));
  slicing_->setChecked(model_.slicingOn);
  slice_->setValue(ToInt(model_.sliceLengthText, 64));
  buffer_->setText(QString::fromStdString(model_.bufferSizeText));
  fileName_->setText(QString::fromStdString(model_.quickSaveFileName));

  for (QAbstractButton* b : {static_cast<QAbstractButton*>(stop_), static_cast<QAbstractButton*>(continuous_),
                             static_cast<QAbstractButton*>(discard_), static_cast<QAbstractButton*>(store_),
                             static_cast<QAbstractButton*>(slicing_)}) {
    connect(b, &QAbstractButton::toggled, this, [this] {
      ReadControls();
      UpdateControls();
    });
  }
  connect(setFile_, &QPushButton::clicked, this, [this] { CmSetFile(); });
  UpdateControls();
}

void TCaptureOptionsDialog::ReadControls() {
  model_.stopWhenFull = stop_->isChecked();
  model_.discardWhenFull = discard_->isChecked();
  model_.slicingOn = slicing_->isChecked();
  model_.maxFileSizeText = maxFile_->text().toStdString();
  model_.sliceLengthText = slice_->text().toStdString();
  model_.bufferSizeText = buffer_->text().toStdString();
}

void TCaptureOptionsDialog::UpdateControls() {
  const bool group = model_.FullGroupEnabled();
  // The group's children are enabled one by one: the file controls keep their own state.
  discard_->setEnabled(group);
  store_->setEnabled(group);
  const bool files = model_.FileControlsEnabled();
  for (QWidget* w : {static_cast<QWidget*>(fileLabel_), static_cast<QWidget*>(fileName_),
                     static_cast<QWidget*>(setFile_), static_cast<QWidget*>(stopWhen_),
                     static_cast<QWidget*>(maxFile_), static_cast<QWidget*>(megabytes_)}) {
    w->setEnabled(files);
  }
  slice_->setEnabled(model_.SliceEditEnabled());
}

void TCaptureOptionsDialog::CmSetFile() {
  FileDialogSpec spec = GetFileDialogSpec(FileChoice::SaveCapturedPackets, CurrentEdition());
  TMyFileOpenDialog dialog(this, spec.data, 0, spec.title.c_str());
  if (dialog.DoExecute() != kDialogOk || spec.data.fileName.empty()) return;
  model_.SetQuickSaveFile(spec.data.fileName);
  fileName_->setText(QString::fromStdString(model_.quickSaveFileName));
}

void TCaptureOptionsDialog::CmOk() {
  ReadControls();
  const auto outcome = model_.Ok([] {
    return ShowMessage(kResizeBufferQuestion, zw::mb::YesNo | zw::mb::IconExclamation) == zw::idb::Yes;
  });
  if (outcome.result == TCaptureOptionsModel::CloseResult::Closed) {
    accept();
    return;
  }
  if (outcome.failedEdit == 0) return;  // the resize was refused
  ShowMessage(outcome.error, zw::mb::Ok | zw::mb::IconExclamation);
  QWidget* edit = outcome.failedEdit == 109 ? static_cast<QWidget*>(maxFile_)
                  : outcome.failedEdit == 113 ? static_cast<QWidget*>(slice_)
                                              : static_cast<QWidget*>(buffer_);
  zw::FocusRefusedField(edit);
}

TNetworkSpeedDialog::TNetworkSpeedDialog(QWidget* parent, int kbits) : QDialog(parent), model_(kbits) {
  setWindowTitle(QStringLiteral("Network Speed"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Network speed"), this);
  auto* grid = new QGridLayout(group);
  const std::string_view texts[4] = {"&Auto sense", model_.Speeds().slowText, model_.Speeds().fastText,
                                     "&Other (Kbits/s):"};
  auto* choice = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    radios_[i] = new QRadioButton(QString::fromUtf8(texts[i].data(), qsizetype(texts[i].size())), group);
    SetControlId(radios_[i], 101 + i);
    choice->addButton(radios_[i], i);
    grid->addWidget(radios_[i], i, 0);
  }
  other_ = MakeSpin(group, TNetworkSpeedModel::kRange, 105);
  other_->setMinimumWidth(100);
  grid->addWidget(other_, 3, 1);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  AddHelpButton(*buttons);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { CmOk(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  other_->setValue(ToInt(model_.otherText, 0));
  radios_[model_.choice]->setChecked(true);
  connect(choice, &QButtonGroup::idClicked, this, [this](int id) {
    model_.choice = static_cast<TNetworkSpeedModel::Choice>(id);
    UpdateOtherControls(true);
  });
  UpdateOtherControls(false);
}

void TNetworkSpeedDialog::UpdateOtherControls(bool focus) {
  const bool other = model_.OtherEditEnabled();
  other_->setEnabled(other);
  if (other && focus) other_->setFocus();
}

void TNetworkSpeedDialog::CmOk() {
  model_.otherText = other_->text().toStdString();
  std::string error;
  const auto speed = model_.Ok(&error);
  if (!speed) {
    ShowMessage(error, zw::mb::Ok | zw::mb::IconExclamation);
    zw::FocusRefusedField(other_);
    return;
  }
  speed_ = *speed;
  accept();
}

}  // namespace zx
