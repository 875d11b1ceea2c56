#include "analyzer/notify/ui/ActionEditDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/notify/NotificationOptions.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {

using zw::Q;

}  // namespace

ActionEdit::ActionEdit(QWidget* parent, ActionSound& sound, ActionMessage& message, ActionRun& run, ActionPage& page,
                       std::function<void()> help)
    : QDialog(parent), model_(sound, message, run, page) {
  setWindowTitle(QStringLiteral("Notification"));
  model_.SetupWindow();

  c_.messageOn = new QCheckBox(QStringLiteral("Display &message"), this);
  c_.message = new QLineEdit(QString::fromStdString(model_.messageText), this);
  c_.message->setMaxLength(static_cast<int>(kActionMessageLimit));
  c_.soundOn = new QCheckBox(QStringLiteral("&Sound"), this);
  c_.sound = new QComboBox(this);
  c_.runOn = new QCheckBox(QStringLiteral("&Execute"), this);
  c_.command = new QLineEdit(QString::fromStdString(model_.command), this);
  c_.browse = new QPushButton(QStringLiteral("..."), this);
  c_.browse->setFixedWidth(c_.browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
  c_.pageOn = new QCheckBox(QStringLiteral("&Page message"), this);
  c_.pageText = new QLineEdit(QString::fromStdString(model_.pageText), this);
  c_.subscriber = new QComboBox(this);
  c_.note = new QLabel(Q(kNoPagingServerNote), this);
  c_.note->setWordWrap(true);
  c_.note->setVisible(!model_.PagingAvailable());

  filling_ = true;
  c_.messageOn->setChecked(model_.messageOn);
  c_.soundOn->setChecked(model_.soundOn);
  for (const std::string& file : model_.soundFiles) c_.sound->addItem(QString::fromStdString(file));
  c_.sound->setCurrentIndex(model_.soundIndex);
  c_.runOn->setChecked(model_.runOn);
  c_.pageOn->setChecked(model_.pageOn);
  for (const std::string& name : model_.subscribers) c_.subscriber->addItem(QString::fromStdString(name));
  c_.subscriber->setCurrentIndex(model_.subscriberIndex);
  filling_ = false;

  auto* grid = new QGridLayout;
  grid->addWidget(c_.messageOn, 0, 0);
  grid->addWidget(c_.message, 0, 1, 1, 3);
  grid->addWidget(c_.soundOn, 1, 0);
  grid->addWidget(c_.sound, 1, 1, 1, 3);
  grid->addWidget(c_.runOn, 2, 0);
  grid->addWidget(c_.command, 2, 1, 1, 2);
  grid->addWidget(c_.browse, 2, 3);
  grid->addWidget(c_.pageOn, 3, 0);
  grid->addWidget(c_.pageText, 3, 1, 1, 3);
  c_.to = new QLabel(QStringLiteral("To:"), this);
  c_.to->setBuddy(c_.subscriber);
  grid->addWidget(c_.to, 4, 0, Qt::AlignRight);
  grid->addWidget(c_.subscriber, 4, 1, 1, 3);
  grid->addWidget(c_.note, 5, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, 280);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  if (help) {
    QPushButton* helpButton = buttons->addButton(QDialogButtonBox::Help);
    connect(helpButton, &QPushButton::clicked, this, [help] { help(); });
  }
  PlainButtonTexts(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  for (QCheckBox* box : {c_.messageOn, c_.soundOn, c_.runOn, c_.pageOn}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      model_.messageOn = c_.messageOn->isChecked();
      model_.soundOn = c_.soundOn->isChecked();
      model_.runOn = c_.runOn->isChecked();
      model_.pageOn = c_.pageOn->isChecked();
      Enabling();
    });
  }
  connect(c_.sound, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_) model_.SoundChosen(index);
  });
  connect(c_.browse, &QPushButton::clicked, this, [this] {
    // The program chooser the user tools use: executables, or all files.
    FileDialogSpec spec = GetFileDialogSpec(FileChoice::ChooseProgram, CurrentEdition());
    spec.data.fileName = c_.command->text().toStdString();
    TMyFileOpenDialog dialog(this, spec.data, 0, "Program");
    if (dialog.DoExecute() == kDialogOk && !spec.data.fileName.empty()) c_.command->setText(Q(spec.data.fileName));
  });
  Enabling();
}

void ActionEdit::Enabling() {
  c_.message->setEnabled(model_.MessageEditEnabled());
  c_.sound->setEnabled(model_.SoundListEnabled());
  c_.command->setEnabled(model_.CommandEnabled());
  c_.browse->setEnabled(model_.CommandEnabled());
  c_.pageOn->setEnabled(model_.PageCheckEnabled());
  c_.pageText->setEnabled(model_.PageControlsEnabled());
  c_.subscriber->setEnabled(model_.PageControlsEnabled());
  c_.to->setEnabled(model_.PageControlsEnabled());
}

void ActionEdit::done(int result) {
  if (result == QDialog::Accepted) {
    model_.messageText = c_.message->text().toStdString();
    model_.soundIndex = c_.sound->currentIndex();
    model_.command = c_.command->text().toStdString();
    model_.pageText = c_.pageText->text().toStdString();
    model_.subscriberIndex = c_.subscriber->currentIndex();
    model_.Ok();
  }
  QDialog::done(result);
}

bool RunActionEdit(QWidget* parent, ActionSound& sound, ActionMessage& message, ActionRun& run, ActionPage& page,
                   std::function<void()> help) {
  ActionEdit dialog(parent, sound, message, run, page, std::move(help));
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace zx
