#include "analyzer/notify/ui/NotificationOptionsSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "platform/ui/QtMessageSink.h"
#include "analyzer/notify/GlobalPaging.h"
#include "platform/ui/QtText.h"
#include "platform/ui/EntryFields.h"
#include "platform/ui/SheetPageKeys.h"

namespace zx {

namespace {

using zw::Q;

// A page ends with its test button, on the right, and the room that is left.
void EndPage(QVBoxLayout& layout, QPushButton* test) {
  layout.addSpacing(6);
  auto* testRow = new QHBoxLayout;
  testRow->addStretch(1);
  testRow->addWidget(test);
  layout.addLayout(testRow);
  layout.addStretch(1);
}

}  // namespace

TNotificationOptionsPropertySheet::TNotificationOptionsPropertySheet(QWidget* parent, ActionPage& pagingAction,
                                                                     zw::MessageSink* messages,
                                                                     std::function<void()> help)
    : QDialog(parent), paging_(pagingAction) {
  if (messages == nullptr) {
    ownSink_ = std::make_unique<zw::QtMessageSink>(this);
    messages = ownSink_.get();
  }
  messages_ = messages;
  setWindowTitle(QStringLiteral("Notification Options"));
  setMinimumWidth(440);
  paging_.SetupWindow();
  email_.SetupWindow();

  tabs_ = new QTabWidget(this);
  tabs_->addTab(BuildPaging(), QStringLiteral("Paging"));
  tabs_->addTab(BuildEmail(), QStringLiteral("Email"));
  tabs_->setCurrentIndex(NotificationSheetLastPage());
  zw::SheetPageKeys(tabs_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  apply_ = buttons->button(QDialogButtonBox::Apply);
  apply_->setText(QStringLiteral("&Apply"));  // Alt+A applies, from any field of either page
  apply_->setEnabled(false);
  if (help) {
    QPushButton* helpButton = buttons->addButton(QDialogButtonBox::Help);
    connect(helpButton, &QPushButton::clicked, this, [help] { help(); });
  }
  PlainButtonTexts(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] {
    if (Apply()) apply_->setEnabled(false);
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

TNotificationOptionsPropertySheet::~TNotificationOptionsPropertySheet() {
  send_.reset();  // cut and waited for before anything it reports to goes
}

void TNotificationOptionsPropertySheet::Tell(std::string_view text, bool warning) {
  messages_->Show(text, CurrentEdition().productTitle,
                  zw::mb::Ok | (warning ? zw::mb::IconExclamation : zw::mb::IconInformation));
}

// --- Paging ---------------------------------------------------------------------------------------

QWidget* TNotificationOptionsPropertySheet::BuildPaging() {
  auto* page = new QWidget(this);
  PagingControls& c = pagingControls_;
  c.enable = new QCheckBox(QStringLiteral("&Enable pager notifications"), page);
  c.label = new QLabel(QStringLiteral("Choose a &subscriber:"), page);
  c.subscribers = new QComboBox(page);
  c.label->setBuddy(c.subscribers);
  c.test = new QPushButton(QStringLiteral("Send &Test Page"), page);
  c.note = new QLabel(Q(kNoPagingServerNote), page);
  c.note->setWordWrap(true);

  filling_ = true;
  c.enable->setChecked(paging_.Enabled());
  for (const std::string& name : paging_.Names()) c.subscribers->addItem(QString::fromStdString(name));
  c.subscribers->setCurrentIndex(paging_.Selected());
  filling_ = false;
  c.note->setVisible(!paging_.Available());

  connect(c.enable, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    paging_.SetEnabled(on);
    PagingEnabling();
    apply_->setEnabled(true);
  });
  connect(c.subscribers, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_) return;
    paging_.Choose(index);
    apply_->setEnabled(true);
  });
  connect(c.test, &QPushButton::clicked, this, [this] {
    const bool sent = paging_.SendTestPage();
    Tell(sent ? kPageSentText : kPageFailedText, !sent);
  });

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(c.enable);
  layout->addSpacing(6);
  layout->addWidget(c.label);
  layout->addWidget(c.subscribers);
  layout->addWidget(c.note);
  EndPage(*layout, c.test);
  PagingEnabling();
  return page;
}

void TNotificationOptionsPropertySheet::PagingEnabling() {
  const PagingControls& c = pagingControls_;
  c.enable->setEnabled(paging_.EnableCheckEnabled());
  c.label->setEnabled(paging_.ListEnabled());
  c.subscribers->setEnabled(paging_.ListEnabled());
  c.test->setEnabled(paging_.TestButtonEnabled());
}

// --- E-mail ---------------------------------------------------------------------------------------

QWidget* TNotificationOptionsPropertySheet::BuildEmail() {
  auto* page = new QWidget(this);
  EmailControls& c = emailControls_;
  c.enable = new QCheckBox(QStringLiteral("&Enable email notifications"), page);
  auto edit = [page](const std::string& text) {
    auto* e = new QLineEdit(QString::fromStdString(text), page);
    e->setMaxLength(static_cast<int>(kEmailFieldLimit));
    return e;
  };
  c.recipients = edit(email_.values.recipients);
  c.sender = edit(email_.values.sender);
  c.server = edit(email_.values.server);
  c.recipients->setPlaceholderText(QStringLiteral("admin@example.com, noc@example.com"));
  // The port keeps what is typed; Apply and OK refuse one out of its range (Validate).
  c.port = new zw::NumberSpinBox(page, kSmtpPortMin, kSmtpPortMax);
  c.port->setValue(std::stoi(email_.values.port));
  c.test = new QPushButton(QStringLiteral("Send &Test Email"), page);
  c.enable->setChecked(email_.values.enabled);

  auto* form = new QFormLayout;
  const std::pair<const char*, QWidget*> rows[] = {
      {"Recipient:", c.recipients}, {"Sender:", c.sender}, {"SMTP server:", c.server}, {"Port:", c.port}};
  for (const auto& [text, field] : rows) {
    auto* label = new QLabel(QString::fromUtf8(text), page);
    label->setBuddy(field);
    form->addRow(label, field);
    c.dependents << label << field;
  }
  c.dependents << c.test;

  connect(c.enable, &QCheckBox::toggled, this, [this] {
    EmailEnabling();
    EmailEdited();
  });
  for (QLineEdit* e : {c.recipients, c.sender, c.server}) {
    connect(e, &QLineEdit::textEdited, this, [this] { EmailEdited(); });
  }
  connect(c.port, &QSpinBox::valueChanged, this, [this] { EmailEdited(); });
  connect(c.test, &QPushButton::clicked, this, [this] { SendTestMessage(); });

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(c.enable);
  layout->addSpacing(6);
  layout->addLayout(form);
  EndPage(*layout, c.test);
  EmailEnabling();
  return page;
}

void TNotificationOptionsPropertySheet::SendTestMessage() {
  if (send_) return;
  ReadEmailControls();
  emailControls_.test->setEnabled(false);
  progress_ = new QProgressDialog(QStringLiteral("Sending the test email to %1...").arg(Q(email_.values.server)),
                                  QStringLiteral("Cancel"), 0, 0, this);
  progress_->setWindowTitle(Q(CurrentEdition().productTitle));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(0);
  progress_->setAutoReset(false);
  progress_->setAutoClose(false);
  connect(progress_, &QProgressDialog::canceled, this, [this] {
    if (send_) send_->Cancel();
  });
  // The outcome comes on the sending thread and is handed to this window's thread.
  send_ = std::make_unique<EmailTestSend>(email_, testTimeouts_, [this](const EmailOptionsPage::TestResult& result) {
    QMetaObject::invokeMethod(this, [this, result] { TestMessageDone(result); }, Qt::QueuedConnection);
  });
  progress_->show();
}

void TNotificationOptionsPropertySheet::TestMessageDone(const EmailOptionsPage::TestResult& result) {
  if (!send_) return;
  const bool cancelled = send_->Cancelled();
  send_.reset();
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  EmailEnabling();
  if (!cancelled) Tell(result.text, !result.sent);
}

void TNotificationOptionsPropertySheet::EmailEnabling() {
  for (QWidget* w : emailControls_.dependents) w->setEnabled(emailControls_.enable->isChecked());
}

void TNotificationOptionsPropertySheet::EmailEdited() { apply_->setEnabled(true); }

void TNotificationOptionsPropertySheet::ReadEmailControls() {
  const EmailControls& c = emailControls_;
  email_.values.enabled = c.enable->isChecked();
  email_.values.recipients = c.recipients->text().toStdString();
  email_.values.sender = c.sender->text().toStdString();
  email_.values.server = c.server->text().toStdString();
  email_.values.port = c.port->text().toStdString();
}

bool TNotificationOptionsPropertySheet::Apply() {
  ReadEmailControls();
  if (const std::optional<std::string> warning = email_.Validate()) {
    tabs_->setCurrentIndex(1);
    Tell(*warning, true);
    const EmailControls& c = emailControls_;
    QWidget* refused = c.recipients->text().isEmpty() ? static_cast<QWidget*>(c.recipients)
                       : c.sender->text().isEmpty()   ? static_cast<QWidget*>(c.sender)
                       : c.server->text().isEmpty()   ? static_cast<QWidget*>(c.server)
                                                      : static_cast<QWidget*>(c.port);
    zw::FocusRefusedField(refused);
    return false;
  }
  return email_.Apply();
}

void TNotificationOptionsPropertySheet::done(int result) {
  if (result == QDialog::Accepted && !Apply()) return;
  SetNotificationSheetLastPage(tabs_->currentIndex());
  QDialog::done(result);
}

void RunNotificationOptionsSheet(QWidget* parent, std::function<void()> help) {
  TNotificationOptionsPropertySheet sheet(parent, GlobalPagingAction(), nullptr, std::move(help));
  sheet.exec();
}

}  // namespace zx
