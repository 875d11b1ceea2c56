#include "analyzer/notify/Paging.h"

#include "analyzer/base/Edition.h"
#include "platform/MessageBox.h"

#include <algorithm>

namespace zx {

namespace {
PagingConversation* installedConversation = nullptr;
zw::MessageSink* pagingSink = nullptr;
bool goneShown = false;
PagingTimeouts timeoutsInUse;

// A text as it may stand between the double quotes of a command.
std::string QuotedSafely(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') out += '\'';
    else if (c == '[') out += '(';
    else if (c == ']') out += ')';
    else if (u < 0x20 || u == 0x7F) out += ' ';
    else out += c;
  }
  return out;
}

std::string_view CommandText(int id) { return kPagingCommandTable[static_cast<std::size_t>(id - 1)].format; }
}  // namespace

void SetPagingMessageSink(zw::MessageSink* sink) { pagingSink = sink; }

PagingTimeouts CurrentPagingTimeouts() { return timeoutsInUse; }
void SetPagingTimeouts(const PagingTimeouts& timeouts) { timeoutsInUse = timeouts; }

void PagingServerDisconnected() {
  if (goneShown) return;
  goneShown = true;
  if (pagingSink != nullptr) {
    pagingSink->Show(kPagingServerGoneText, CurrentEdition().productTitle, zw::mb::Ok | zw::mb::IconInformation);
  }
}

PagingConversation& SharedPagingConversation() {
  static NoPagingServer shipped;
  return installedConversation != nullptr ? *installedConversation : shipped;
}

void SetPagingConversation(PagingConversation* conversation) { installedConversation = conversation; }

std::string SendPageCommand(std::string_view text, std::string_view subscriber) {
  const std::string who = QuotedSafely(subscriber);
  std::string what = QuotedSafely(text);
  constexpr std::string_view head = "[send page \"", middle = "\" to \"", tail = "\" ]";
  const std::size_t fixed = head.size() + middle.size() + tail.size() + who.size();
  const std::size_t room = fixed < kPagingCommandBuffer - 1 ? kPagingCommandBuffer - 1 - fixed : 0;
  if (what.size() > room) {
    // Cut before a character's continuation bytes, never inside a character.
    std::size_t cut = room;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80; ++back) --cut;
    what.resize(cut);
  }
  std::string command(head);
  command += what;
  command += middle;
  command += who;
  command += tail;
  return command;
}

std::vector<std::string> SplitPagingNameList(std::string_view answer) {
  std::vector<std::string> names;
  answer = answer.substr(0, std::min(answer.size(), kPagingNameListLimit));
  std::size_t start = 0;
  while (start <= answer.size()) {
    std::size_t end = answer.find(',', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view token = answer.substr(start, end - start);
    if (!token.empty() && token.front() == '"') token.remove_prefix(1);
    if (const std::size_t quote = token.rfind('"'); quote != std::string_view::npos) token = token.substr(0, quote);
    if (!token.empty()) names.emplace_back(token);  // an empty answer names nobody
    start = end + 1;
  }
  return names;
}

bool PagingClient::EnsureConnected() {
  PagingConversation& conversation = SharedPagingConversation();
  if (conversation.IsConnected()) return true;
  conversation.Connect();
  if (!conversation.IsConnected()) return false;
  goneShown = false;  // the next disconnect is told again
  return true;
}

bool PagingClient::IsServerAvailable() { return EnsureConnected(); }

bool PagingClient::SendPage(std::string_view text, std::string_view subscriber, std::string& result) {
  if (!EnsureConnected()) return false;
  PagingConversation& conversation = SharedPagingConversation();
  if (!conversation.Execute(SendPageCommand(text, subscriber), timeoutsInUse.execute)) return false;
  return conversation.Request(kPagingResultItem, result, timeoutsInUse.request);
}

bool PagingClient::GetNames(int command, std::vector<std::string>& names) {
  if (!EnsureConnected()) return false;
  PagingConversation& conversation = SharedPagingConversation();
  if (!conversation.Execute(CommandText(command), timeoutsInUse.execute)) return false;
  std::string answer;
  if (!conversation.Request(kPagingResultItem, answer, timeoutsInUse.request)) return false;
  for (std::string& name : SplitPagingNameList(answer)) names.push_back(std::move(name));
  return true;
}

bool PagingClient::GetSubscriberNames(std::vector<std::string>& names) { return GetNames(4, names); }
bool PagingClient::GetGroupNames(std::vector<std::string>& names) { return GetNames(5, names); }

}  // namespace zx
