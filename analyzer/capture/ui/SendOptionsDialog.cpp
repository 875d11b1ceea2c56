#include "analyzer/capture/ui/SendOptionsDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "platform/MessageBox.h"
#include "platform/ui/EntryFields.h"

namespace zx {

TSendOptionsDialog::TSendOptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Send Parameters"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // What the user types stays as typed: OK checks the ranges and names them.
  burst_ = new zw::NumberSpinBox(this, static_cast<int>(kSendBurstRange.low), static_cast<int>(kSendBurstRange.high));
  interval_ =
      new zw::NumberSpinBox(this, static_cast<int>(kSendIntervalRange.low), static_cast<int>(kSendIntervalRange.high));
  SetControlId(burst_, 101);
  SetControlId(interval_, 103);
  auto* burstLabel = new QLabel(QStringLiteral("&Packets per burst"), this);
  auto* intervalLabel = new QLabel(QStringLiteral("&Delay between bursts"), this);
  burstLabel->setBuddy(burst_);
  intervalLabel->setBuddy(interval_);
  grid->addWidget(burstLabel, 0, 0);
  grid->addWidget(burst_, 0, 1);
  grid->addWidget(intervalLabel, 1, 0);
  grid->addWidget(interval_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("milliseconds"), this), 1, 2);
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  AddHelpButton(*buttons);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { CmOk(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // A stored value outside its range shows at the nearest end.
  const auto shown = [](const std::string& text, std::uint32_t fallback, const NumberRange& range) {
    const std::int64_t v = ParseDecimalEdit(text).value_or(fallback);
    return static_cast<int>(std::clamp<std::int64_t>(v, range.low, range.high));
  };
  burst_->setValue(shown(model_.burstText, kDefaultSendBurst, kSendBurstRange));
  interval_->setValue(shown(model_.intervalText, kDefaultSendInterval, kSendIntervalRange));
}

void TSendOptionsDialog::CmOk() {
  model_.burstText = burst_->text().toStdString();
  model_.intervalText = interval_->text().toStdString();
  int failed = 0;
  std::string error;
  if (!model_.Ok(&failed, &error)) {
    ShowMessage(error, zw::mb::Ok | zw::mb::IconExclamation);
    zw::FocusRefusedField(failed == 101 ? burst_ : interval_);
    return;
  }
  accept();
}

}  // namespace zx
