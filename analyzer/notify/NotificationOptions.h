#pragma once
// The models of the "Notification Options" sheet (Options > Notifications...): the "Paging" page
// and the "Email" page. All values live in the Notifications section.
//
// The paging page changes the global paging action and writes its values at once (Cancel does
// not take them back). Without a paging server the page says so: the subscriber list holds only
// "Beepwire! is not available", the enable box cannot be set, and a test page reports failure.
//
// The e-mail page edits copies; Apply (and OK) check the required fields while e-mail is on and
// then write them. The test message goes out with the values in the edits, on a thread of its own
// (EmailTestSend) so the window stays responsive, with a cancel and an overall deadline.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "analyzer/notify/Action.h"
#include "analyzer/notify/SmtpConnection.h"

namespace zx {

// The texts of the pages' message boxes.
inline constexpr std::string_view kPageSentText = "Page sent successfully.";
inline constexpr std::string_view kPageFailedText = "Failed to send page.";
inline constexpr std::string_view kEmailSentText = "Email sent successfully.";
inline constexpr std::string_view kEmailFailedPrefix = "Error while sending email:\r\n";
// Beside the subscriber list when there is no paging server.
inline constexpr std::string_view kNoPagingServerNote =
    "No paging server answers on the session bus (org.beepwire.Beepwire), so pages cannot be sent.";

// The longest value each e-mail field keeps.
inline constexpr std::size_t kEmailFieldLimit = 63;
inline constexpr int kSmtpPortMin = 1;
inline constexpr int kSmtpPortMax = 65535;

class PagingOptionsPage {
 public:
  explicit PagingOptionsPage(ActionPage& action);

  // Reads the action and asks the server for its names.
  void SetupWindow();

  bool Available() const { return available_; }
  bool Enabled() const { return action_.enabled; }
  // The subscriber list and its selection.
  const std::vector<std::string>& Names() const { return names_; }
  int Selected() const { return selected_; }

  // The enablers.
  bool EnableCheckEnabled() const { return available_; }
  bool ListEnabled() const { return available_ && action_.enabled; }
  bool TestButtonEnabled() const { return action_.enabled; }

  // The enable box was clicked: the action follows and PagingEnabled is written at once.
  void SetEnabled(bool on);
  // A subscriber was chosen: the action follows and PageSubscriber is written at once.
  void Choose(int index);
  // Sends the test page to the action's subscriber: true when it went out.
  bool SendTestPage();
  // The test page's text for this edition.
  static std::string TestPageText();

  bool Changed() const { return changed_; }

 private:
  ActionPage& action_;
  bool available_ = false;
  std::vector<std::string> names_;
  int selected_ = -1;
  bool changed_ = false;
};

struct EmailOptionsValues {
  bool enabled = false;
  std::string recipients;
  std::string sender;
  std::string server;
  std::string port = "25";
  bool operator==(const EmailOptionsValues&) const = default;
};

class EmailOptionsPage {
 public:
  // Reads EmailEnabled, EmailRecipients, EmailSender, SmtpServer and SmtpServerPort.
  void SetupWindow();

  EmailOptionsValues values;

  // Everything but the enable box is enabled while it is set.
  bool FieldsEnabled() const { return values.enabled; }

  // The warning that stops Apply: a required field left empty ("You must specify a sender.") or
  // a port that is not a number from 1 to 65535; none while e-mail is off (disabled fields are
  // not checked).
  std::optional<std::string> Validate() const;
  // Checks, then writes the values (each text cut to 63 characters); false when a check failed.
  bool Apply();

  // Sends the test message to the server in the edits; the text of the box to show and whether
  // it went out.
  struct TestResult {
    bool sent = false;
    std::string text;
  };
  TestResult SendTestMessage(SmtpTimeouts timeouts = TestMessageTimeouts()) const;
  // The same over `connection` (made with the time-outs to use), which another thread may abort.
  TestResult SendTestMessageOver(CSmtpConnection& connection) const;
  // The test message's time-outs: each step's as for every message, and a minute for the whole
  // conversation, however slowly a server answers within each step's time.
  static SmtpTimeouts TestMessageTimeouts();
  // The test message for this edition.
  static CMailMessage TestMessage(std::string sender, std::string recipients);
};

// The test message sent on a thread of its own: the constructor returns at once, and `done` is
// called on that thread with the outcome once the send is over, also after a cancel (Cancelled()
// says so). Cancel ends the conversation at once (a step waiting for the server fails now); the
// destructor cancels and waits for the thread.
class EmailTestSend {
 public:
  EmailTestSend(EmailOptionsPage page, SmtpTimeouts timeouts,
                std::function<void(const EmailOptionsPage::TestResult&)> done);
  ~EmailTestSend();
  EmailTestSend(const EmailTestSend&) = delete;
  EmailTestSend& operator=(const EmailTestSend&) = delete;

  void Cancel();
  bool Cancelled() const { return cancelled_; }

 private:
  CSmtpConnection connection_;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

// The sheet remembers its page for the rest of the run (0 paging, 1 e-mail; paging at first).
int NotificationSheetLastPage();
void SetNotificationSheetLastPage(int page);

}  // namespace zx
