#include "analyzer/shell/ui/CustomizeToolsDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "platform/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/EntryFields.h"

namespace zx {
namespace {

using zw::Q;

class FocusOutFilter : public QObject {
 public:
  explicit FocusOutFilter(TCustomizeToolsDialog& dialog) : QObject(&dialog), dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) dialog_.CheckMenuText();
    return QObject::eventFilter(watched, event);
  }

 private:
  TCustomizeToolsDialog& dialog_;
};

}  // namespace

TCustomizeToolsDialog::TCustomizeToolsDialog(QWidget* parent, UserToolList& tools)
    : QDialog(parent), tools_(tools), model_(tools) {
  setWindowTitle(QStringLiteral("Customize Tools Menu"));
  auto* layout = new QVBoxLayout(this);
  auto* contents = new QLabel(QStringLiteral("Menu &contents:"), this);
  layout->addWidget(contents);
  auto* top = new QHBoxLayout;
  list_ = new QListWidget(this);
  SetControlId(list_, 101);
  contents->setBuddy(list_);
  top->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout;
  add_ = new QPushButton(QStringLiteral("&Add"), this);
  remove_ = new QPushButton(QStringLiteral("&Remove"), this);
  up_ = new QPushButton(QStringLiteral("Move &Up"), this);
  down_ = new QPushButton(QStringLiteral("Move &Down"), this);
  int id = 102;
  for (QPushButton* b : {add_, remove_, up_, down_}) {
    SetControlId(b, id++);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  top->addLayout(buttons);
  layout->addLayout(top);

  auto* grid = new QGridLayout;
  const char* texts[4] = {"&Menu text:", "C&ommand:", "Argume&nts:", "&Initial directory:"};
  QLineEdit** edits[4] = {&menuText_, &command_, &arguments_, &directory_};
  const int ids[4] = {107, 109, 112, 114};
  for (int i = 0; i < 4; ++i) {
    labels_[i] = new QLabel(QString::fromUtf8(texts[i]), this);
    *edits[i] = new QLineEdit(this);
    labels_[i]->setBuddy(*edits[i]);
    SetControlId(*edits[i], ids[i]);
    grid->addWidget(labels_[i], i, 0);
    grid->addWidget(*edits[i], i, 1);
  }
  auto* browseProgram = new QPushButton(QStringLiteral("..."), this);
  auto* browseFolder = new QPushButton(QStringLiteral("..."), this);
  SetControlId(browseProgram, 110);
  SetControlId(browseFolder, 115);
  for (QPushButton* b : {browseProgram, browseFolder}) b->setMaximumWidth(32);
  grid->addWidget(browseProgram, 1, 2);
  grid->addWidget(browseFolder, 3, 2);
  layout->addLayout(grid);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  AddHelpButton(*box);
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    tools_ = model_.Tools();
    accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (loading_) return;
    model_.Select(row);
    ShowSelection();
  });
  connect(add_, &QPushButton::clicked, this, [this] {
    model_.Add();
    Reload();
    menuText_->setFocus();
    menuText_->selectAll();
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    model_.Remove();
    Reload();
  });
  connect(up_, &QPushButton::clicked, this, [this] {
    model_.MoveUp();
    Reload();
  });
  connect(down_, &QPushButton::clicked, this, [this] {
    model_.MoveDown();
    Reload();
  });
  connect(menuText_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.SetMenuText(text.toStdString());
    if (QListWidgetItem* item = list_->item(model_.Selected())) item->setText(Q(model_.Current()->menuText));
  });
  connect(command_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.SetCommand(t.toStdString()); });
  connect(arguments_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.SetArguments(t.toStdString()); });
  connect(directory_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.SetDirectory(t.toStdString()); });
  connect(browseProgram, &QPushButton::clicked, this, [this] { Browse(false); });
  connect(browseFolder, &QPushButton::clicked, this, [this] { Browse(true); });
  menuText_->installEventFilter(new FocusOutFilter(*this));
  resize(460, 360);
  Reload();
}

void TCustomizeToolsDialog::Reload() {
  loading_ = true;
  list_->clear();
  for (const TUserTool& tool : model_.Tools()) list_->addItem(Q(tool.menuText));
  list_->setCurrentRow(model_.Selected());
  loading_ = false;
  ShowSelection();
}

void TCustomizeToolsDialog::ShowSelection() {
  const TUserTool* tool = model_.Current();
  menuText_->setText(tool ? Q(tool->menuText) : QString());
  command_->setText(tool ? Q(tool->command) : QString());
  arguments_->setText(tool ? Q(tool->arguments) : QString());
  directory_->setText(tool ? Q(tool->directory) : QString());
  UpdateButtons();
}

void TCustomizeToolsDialog::UpdateButtons() {
  add_->setEnabled(model_.CanAdd());
  remove_->setEnabled(model_.CanEdit());
  up_->setEnabled(model_.CanMoveUp());
  down_->setEnabled(model_.CanMoveDown());
  for (QWidget* w : {static_cast<QWidget*>(menuText_), static_cast<QWidget*>(command_),
                     static_cast<QWidget*>(arguments_), static_cast<QWidget*>(directory_)}) {
    w->setEnabled(model_.CanEdit());
  }
  for (QLabel* label : labels_) label->setEnabled(model_.CanEdit());
}

bool TCustomizeToolsDialog::CheckMenuText() {
  if (!model_.MenuTextBlank()) return true;
  ShowMessageTitled(kBlankMenuText, "Invalid Input", zw::mb::Ok | zw::mb::IconStop);
  zw::FocusRefusedField(menuText_);
  return false;
}

void TCustomizeToolsDialog::Browse(bool folder) {
  if (folder) {
    QString start = directory_->text();
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Initial Directory"), start);
    if (chosen.isEmpty()) return;
    directory_->setText(chosen);
    model_.SetDirectory(chosen.toStdString());
    return;
  }
  FileDialogSpec spec = GetFileDialogSpec(FileChoice::ChooseProgram, CurrentEdition());
  TMyFileOpenDialog dialog(this, spec.data, 0, spec.title.empty() ? nullptr : spec.title.c_str());
  if (dialog.DoExecute() != kDialogOk || spec.data.fileName.empty()) return;
  command_->setText(Q(spec.data.fileName));
  model_.SetCommand(spec.data.fileName);
}

}  // namespace zx
