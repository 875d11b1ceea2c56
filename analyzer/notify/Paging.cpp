#include "analyzer/notify/Paging.h"

namespace zx {

namespace {
PagingConversation* installedConversation = nullptr;
}  // namespace

PagingConversation& SharedPagingConversation() {
  static NoPagingServer shipped;
  return installedConversation != nullptr ? *installedConversation : shipped;
}

void SetPagingConversation(PagingConversation* conversation) { installedConversation = conversation; }

std::string SendPageCommand(std::string_view text, std::string_view subscriber) {
  std::string command = "[send page \"";
  command += text;
  command += "\" to \"";
  command += subscriber;
  command += "\" ]";
  return command;
}

bool PagingClient::IsServerAvailable() {
  PagingConversation& conversation = SharedPagingConversation();
  if (conversation.IsConnected()) return true;
  conversation.Connect();
  return conversation.IsConnected();
}

bool PagingClient::SendPage(std::string_view text, std::string_view subscriber, std::string& result) {
  PagingConversation& conversation = SharedPagingConversation();
  if (!conversation.IsConnected()) conversation.Connect();
  if (!conversation.IsConnected()) return false;
  if (!conversation.Execute(SendPageCommand(text, subscriber), kPagingExecuteTimeout)) return false;
  return conversation.Request(kPagingResultItem, result, kPagingRequestTimeout);
}

}  // namespace zx
