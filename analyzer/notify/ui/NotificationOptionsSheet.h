#pragma once
// The modal "Notification Options" sheet (Options > Notifications...): the "Paging" and "Email"
// tabs over a PagingOptionsPage and an EmailOptionsPage, with OK, Cancel, Apply and Help. The
// paging tab stores its changes as they are made; the e-mail tab's edits are checked and stored by
// Apply or OK (a failed check keeps the sheet open on the e-mail tab with the warning). The
// sheet opens on the tab it was closed on.
#include <functional>
#include <memory>

#include <QDialog>

#include "analyzer/notify/NotificationOptions.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace zw {
class MessageSink;
class NumberSpinBox;
}

namespace zx {

class TNotificationOptionsPropertySheet : public QDialog {
 public:
  // `messages` shows the sheet's boxes (null: message boxes over the sheet).
  TNotificationOptionsPropertySheet(QWidget* parent, ActionPage& pagingAction, zw::MessageSink* messages = nullptr,
                                    std::function<void()> help = {});
  ~TNotificationOptionsPropertySheet() override;

  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* ApplyButton() const { return apply_; }
  PagingOptionsPage& Paging() { return paging_; }
  EmailOptionsPage& Email() { return email_; }

  struct PagingControls {
    QCheckBox* enable = nullptr;
    QLabel* label = nullptr;
    QComboBox* subscribers = nullptr;
    QPushButton* test = nullptr;
    QLabel* note = nullptr;
  };
  struct EmailControls {
    QCheckBox* enable = nullptr;
    QLineEdit* recipients = nullptr;
    QLineEdit* sender = nullptr;
    QLineEdit* server = nullptr;
    zw::NumberSpinBox* port = nullptr;
    QPushButton* test = nullptr;
    QList<QWidget*> dependents;  // enabled with the check box
  };
  const PagingControls& PagingPage() const { return pagingControls_; }
  const EmailControls& EmailPage() const { return emailControls_; }

  // Apply: the e-mail values are checked and stored; false (with the warning shown) when a check
  // failed.
  bool Apply();
  // The time-outs of the test message (tests shorten them).
  void SetTestTimeouts(SmtpTimeouts timeouts) { testTimeouts_ = timeouts; }
  // The progress window of a test message on its way (null when none is), with its Cancel.
  QProgressDialog* TestProgress() const { return progress_; }
  bool SendingTestMessage() const { return send_ != nullptr; }

 protected:
  void done(int result) override;

 private:
  QWidget* BuildPaging();
  QWidget* BuildEmail();
  void PagingEnabling();
  void EmailEnabling();
  void EmailEdited();
  void ReadEmailControls();
  void Tell(std::string_view text, bool warning);
  void SendTestMessage();
  void TestMessageDone(const EmailOptionsPage::TestResult& result);

  PagingOptionsPage paging_;
  EmailOptionsPage email_;
  std::unique_ptr<zw::MessageSink> ownSink_;
  zw::MessageSink* messages_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* apply_ = nullptr;
  PagingControls pagingControls_;
  EmailControls emailControls_;
  SmtpTimeouts testTimeouts_ = EmailOptionsPage::TestMessageTimeouts();
  std::unique_ptr<EmailTestSend> send_;
  QProgressDialog* progress_ = nullptr;
  bool filling_ = false;
};

// Runs the sheet over `parent` for the global paging action.
void RunNotificationOptionsSheet(QWidget* parent, std::function<void()> help = {});

}  // namespace zx
