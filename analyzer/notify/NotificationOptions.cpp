#include "analyzer/notify/NotificationOptions.h"

#include <algorithm>
#include <charconv>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/notify/ActionEdit.h"
#include "analyzer/notify/GlobalPaging.h"

namespace zx {

namespace {

int g_lastPage = 0;

std::string Cut(const std::string& text) { return text.substr(0, std::min(text.size(), kEmailFieldLimit)); }

std::optional<int> PortNumber(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (port < kSmtpPortMin || port > kSmtpPortMax) return std::nullopt;
  return port;
}

}  // namespace

int NotificationSheetLastPage() { return g_lastPage; }
void SetNotificationSheetLastPage(int page) { g_lastPage = page; }

// --- Paging --------------------------------------------------------------------------------------

PagingOptionsPage::PagingOptionsPage(ActionPage& action) : action_(action) {}

void PagingOptionsPage::SetupWindow() {
  available_ = action_.IsPagingAvailable();
  names_.clear();
  selected_ = -1;
  if (available_) action_.FillSubscriberList(names_);
  if (!available_ || names_.empty()) {
    names_ = {std::string(kPagingNotAvailable)};
    selected_ = 0;
    return;
  }
  const auto it = std::find(names_.begin(), names_.end(), action_.text);
  selected_ = it == names_.end() ? 0 : static_cast<int>(it - names_.begin());
}

void PagingOptionsPage::SetEnabled(bool on) {
  action_.enabled = on;
  PutPrefInt(kNotificationsSection, "PagingEnabled", on ? 1 : 0);
  changed_ = true;
}

void PagingOptionsPage::Choose(int index) {
  if (!available_ || index < 0 || index >= static_cast<int>(names_.size())) return;
  selected_ = index;
  action_.text = names_[static_cast<std::size_t>(index)].substr(0, 255);
  PutPrefString(kNotificationsSection, "PageSubscriber", action_.text);
  changed_ = true;
}

std::string PagingOptionsPage::TestPageText() {
  return "This is a test page sent by " + std::string(CurrentEdition().productTitle) + ".";
}

bool PagingOptionsPage::SendTestPage() { return action_.SendPage(TestPageText().c_str()); }

// --- E-mail --------------------------------------------------------------------------------------

void EmailOptionsPage::SetupWindow() {
  values.enabled = GetPrefInt(kNotificationsSection, "EmailEnabled", 0) != 0;
  values.recipients = GetPrefString(kNotificationsSection, "EmailRecipients", "");
  values.sender = GetPrefString(kNotificationsSection, "EmailSender", "");
  values.server = GetPrefString(kNotificationsSection, "SmtpServer", "");
  values.port = std::to_string(GetPrefInt(kNotificationsSection, "SmtpServerPort", kDefaultSmtpPort));
}

std::optional<std::string> EmailOptionsPage::Validate() const {
  if (!values.enabled) return std::nullopt;
  const std::pair<const std::string*, const char*> required[] = {
      {&values.recipients, "recipient"}, {&values.sender, "sender"}, {&values.server, "server"}};
  for (const auto& [text, word] : required) {
    if (text->empty()) return std::string("You must specify a ") + word + ".";
  }
  if (!PortNumber(values.port)) {
    return "The port must be a number from " + std::to_string(kSmtpPortMin) + " to " + std::to_string(kSmtpPortMax) +
           ".";
  }
  return std::nullopt;
}

bool EmailOptionsPage::Apply() {
  if (Validate()) return false;
  PutPrefInt(kNotificationsSection, "EmailEnabled", values.enabled ? 1 : 0);
  PutPrefString(kNotificationsSection, "EmailRecipients", Cut(values.recipients));
  PutPrefString(kNotificationsSection, "EmailSender", Cut(values.sender));
  PutPrefString(kNotificationsSection, "SmtpServer", Cut(values.server));
  // A port that is not a number (e-mail off, so it was not checked) keeps the stored one.
  if (const std::optional<int> port = PortNumber(values.port)) PutPrefInt(kNotificationsSection, "SmtpServerPort", *port);
  return true;
}

CMailMessage EmailOptionsPage::TestMessage(std::string sender, std::string recipients) {
  const std::string title(CurrentEdition().productTitle);
  return {std::move(sender), std::move(recipients), title + " Test Message",
          "This is a test message sent by " + title + "."};
}

SmtpTimeouts EmailOptionsPage::TestMessageTimeouts() {
  SmtpTimeouts timeouts;
  timeouts.conversation = std::chrono::seconds(60);
  return timeouts;
}

EmailOptionsPage::TestResult EmailOptionsPage::SendTestMessage(SmtpTimeouts timeouts) const {
  CSmtpConnection connection(timeouts);
  return SendTestMessageOver(connection);
}

EmailOptionsPage::TestResult EmailOptionsPage::SendTestMessageOver(CSmtpConnection& connection) const {
  const CMailMessage message = TestMessage(Cut(values.sender), Cut(values.recipients));
  const int port = PortNumber(values.port).value_or(0);
  bool sent = connection.Connect(Cut(values.server), port);
  if (sent) {
    sent = connection.SendMessage(message);
    const std::string error = connection.LastError();
    connection.Disconnect();
    if (!sent) return {false, std::string(kEmailFailedPrefix) + error};
    return {true, std::string(kEmailSentText)};
  }
  return {false, std::string(kEmailFailedPrefix) + connection.LastError()};
}

EmailTestSend::EmailTestSend(EmailOptionsPage page, SmtpTimeouts timeouts,
                             std::function<void(const EmailOptionsPage::TestResult&)> done)
    : connection_(timeouts) {
  thread_ = std::thread([this, page = std::move(page), done = std::move(done)] {
    const EmailOptionsPage::TestResult result = page.SendTestMessageOver(connection_);
    if (done) done(result);
  });
}

EmailTestSend::~EmailTestSend() {
  Cancel();
  thread_.join();
}

void EmailTestSend::Cancel() {
  cancelled_ = true;
  connection_.Abort();
}

}  // namespace zx
